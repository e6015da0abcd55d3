#pragma once
// The files a voice call leaves for a test to read: the audio the callee heard as a WAV file
// (8000 samples a second, mono, in the format played) and a listing of the call with the time
// of each thing that happened and of each stretch of audio.
//
//   # tarvance-modemsim voice call 1; times in seconds from the start
//   dialled 5550123 at 0.000000
//   VCON at 14.000000
//   picked-up at 9.000000
//   key 1 at 18.250000
//   gone at 40.000000
//   ended at 41.120000
//   recording call-1.wav u-law 163840 bytes
//   audio 0 4096 arrived 14.210000 played 14.210000
//   unheard 0
//   lost 0
//   underruns 0

#include <cstdint>
#include <string>

#include "sim/voice_modem.h"

namespace tarvance {

/// A recording as a WAV file: PCM for 8- and 16-bit linear, G.711 µ-law (format 7, with its
/// fact chunk) for u-law.
std::string wav_file(const VoiceModem::Recording& recording);

/// The names of call `index`'s (from 0) files: "call-1.txt", and "call-1.wav" for its first
/// recording, "call-1.2.wav" for a second format played in the same call.
std::string call_listing_name(size_t index);
std::string call_recording_name(size_t index, size_t recording);

/// The call's listing, times in seconds from `origin_us`.
std::string call_listing(const VoiceModem::Call& call, size_t index, int64_t origin_us);

/// Opens the directory `path` for the recordings, creating it (mode 0700) if it is not there.
/// Neither it nor any file written in it is reached through a symbolic link. Gives the
/// descriptor, or -1 with the reason in `error`.
int open_recordings_directory(const std::string& path, std::string& error);

/// Writes call `index`'s listing and recordings into the directory `directory_fd`, replacing
/// files of the same names (a symbolic link of that name is replaced, never followed). Gives
/// false with the reason in `error`.
bool write_call_files(int directory_fd, const VoiceModem::Call& call, size_t index,
                      int64_t origin_us, std::string& error);

}  // namespace tarvance
