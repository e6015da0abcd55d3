// Implementation details: each file is written whole to a fresh name made with O_EXCL in the
// directory, fsynced and renamed over the final name, so a reader never sees half a file and a
// link planted under either name is neither followed nor written through.

#include "sim/voice_recording.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tarvance {

namespace {

// Low byte first, as RIFF files want it: 0x1234 becomes 34 12. Bits above the sixteenth are
// dropped.
void u16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void u32(std::string& out, uint32_t v) {
  u16(out, v & 0xFFFF);
  u16(out, v >> 16);
}

// Microseconds on the simulator's clock become seconds since the origin, with six decimals so that
// nothing is rounded away: 2500000 with an origin of 1000000 gives "1.500000".
std::string at(int64_t us, int64_t origin_us) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", (us - origin_us) / 1e6);
  return text;
}

// Returns true only once the content stands under its final name. On failure it sets error, tries
// to remove the temporary file and leaves whatever already had the final name.
bool write_file(int directory_fd, const std::string& name, const std::string& content,
                std::string& error) {
  const std::string temporary = "." + name + ".part";
  // A part file left by an interrupted run would make O_EXCL fail. The result is ignored, because
  // usually there is nothing to remove.
  unlinkat(directory_fd, temporary.c_str(), 0);
  int fd = openat(directory_fd, temporary.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "cannot create " + temporary + ": " + std::strerror(errno);
    return false;
  }
  size_t done = 0;
  while (done < content.size()) {
    // write() may take only part of the data, so the loop goes on from done. A return of zero
    // counts as failure, or the loop could run for ever.
    ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The message is built before close() and unlinkat(), which may change errno.
      error = "cannot write " + temporary + ": " + std::strerror(errno);
      close(fd);
      unlinkat(directory_fd, temporary.c_str(), 0);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // Data has to be on disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  if (fsync(fd) != 0 || close(fd) != 0) {
    error = "cannot write " + temporary + ": " + std::strerror(errno);
    unlinkat(directory_fd, temporary.c_str(), 0);
    return false;
  }
  if (renameat(directory_fd, temporary.c_str(), directory_fd, name.c_str()) != 0) {
    error = "cannot rename " + temporary + " to " + name + ": " + std::strerror(errno);
    unlinkat(directory_fd, temporary.c_str(), 0);
    return false;
  }
  return true;
}

}  // namespace

std::string wav_file(const VoiceModem::Recording& recording) {
  const bool mulaw = recording.format == SampleFormat::kMulaw;
  const uint32_t bytes_per_sample = static_cast<uint32_t>(sample_bytes(recording.format));
  const uint32_t data = static_cast<uint32_t>(recording.audio.size());
  // Mu-law is not plain PCM, so its format chunk carries a two-byte extension size and a fact
  // chunk follows it.
  const uint32_t fmt_size = mulaw ? 18 : 16;
  std::string out = "RIFF";
  // The RIFF size leaves out its own eight-byte header but counts the padding. For 1201 bytes of
  // mu-law it is 4 + 26 + 12 + 8 + 1201 + 1 = 1252, and the file has 1260 bytes.
  u32(out, 4 + (8 + fmt_size) + (mulaw ? 12 : 0) + 8 + data + (data & 1));
  out += "WAVEfmt ";
  u32(out, fmt_size);
  u16(out, mulaw ? 7 : 1);  // WAVE_FORMAT_MULAW or PCM
  u16(out, 1);              // mono
  u32(out, kTelephoneRate);
  u32(out, kTelephoneRate * bytes_per_sample);
  u16(out, bytes_per_sample);
  u16(out, 8 * bytes_per_sample);
  if (mulaw) {
    u16(out, 0);  // no extra format bytes
    out += "fact";
    u32(out, 4);
    // A mu-law sample is one byte, so the byte count is also the sample count.
    u32(out, data);  // samples
  }
  out += "data";
  u32(out, data);
  out += recording.audio;
  // The pad byte is not part of the size written in the data chunk, so readers do not take it for
  // a sample.
  if (data & 1) out += '\0';  // chunks are padded to an even size
  return out;
}

// Indexes count from 0 and file names from 1, so index 0 gives call-1.txt.
std::string call_listing_name(size_t index) { return "call-" + std::to_string(index + 1) + ".txt"; }

// Only the second and later recordings of a call carry their own number: for index 0 these are
// call-1.wav, call-1.2.wav and so on.
std::string call_recording_name(size_t index, size_t recording) {
  // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) of a literal added to a
  // temporary string.
  std::string name = "call-";
  name += std::to_string(index + 1);
  if (recording > 0) {
    name += '.';
    name += std::to_string(recording + 1);
  }
  name += ".wav";
  return name;
}

// A negative time marks something that did not happen, and its line is left out. The counts at the
// end are written even when they are zero.
std::string call_listing(const VoiceModem::Call& call, size_t index, int64_t origin_us) {
  std::string out = "# tarvance-modemsim voice call " + std::to_string(index + 1) +
                    "; times in seconds from the start\n";
  out += "dialled " + call.number + " at " + at(call.dialled_us, origin_us) + "\n";
  // A call that reached VCON gets the timed line below instead of the bare result.
  if (!call.result.empty() && call.vcon_us < 0) out += call.result + "\n";
  if (call.vcon_us >= 0) out += "VCON at " + at(call.vcon_us, origin_us) + "\n";
  if (call.picked_up_us >= 0) out += "picked-up at " + at(call.picked_up_us, origin_us) + "\n";
  for (const VoiceModem::KeyPress& k : call.keys) {
    out += std::string("key ") + k.key + " at " + at(k.at_us, origin_us) + "\n";
  }
  if (call.gone_us >= 0) out += "gone at " + at(call.gone_us, origin_us) + "\n";
  if (call.ended_us >= 0) out += "ended at " + at(call.ended_us, origin_us) + "\n";
  for (size_t r = 0; r < call.recordings.size(); ++r) {
    const VoiceModem::Recording& rec = call.recordings[r];
    // Uses the same name function as write_call_files(), so the listing names the WAV file next to
    // it.
    out += "recording " + call_recording_name(index, r) + " " + format_name(rec.format) + " " +
           std::to_string(rec.audio.size()) + " bytes\n";
    for (const VoiceModem::Burst& b : rec.bursts) {
      out += "audio " + std::to_string(b.offset) + " " + std::to_string(b.bytes) + " arrived " +
             at(b.arrived_us, origin_us) + " played " + at(b.played_us, origin_us) + "\n";
    }
  }
  out += "unheard " + std::to_string(call.unheard_bytes) + "\n";
  out += "lost " + std::to_string(call.lost_bytes) + "\n";
  out += "underruns " + std::to_string(call.underruns) + "\n";
  return out;
}

// Returns an open descriptor that the caller must close, or -1 with error set.
int open_recordings_directory(const std::string& path, std::string& error) {
  if (path.empty()) {
    error = "no directory named for the recordings";
    return -1;
  }
  // An existing path is accepted for now; the open below decides whether it really is a directory.
  // Mode 0700 applies only to one made here.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot create " + path + ": " + std::strerror(errno);
    return -1;
  }
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Depending on the system, a symbolic link refused by these flags gives either ELOOP or
    // ENOTDIR, so both lead to the same message.
    error = errno == ELOOP || errno == ENOTDIR
                ? path + " is not a directory (a symbolic link is not followed)"
                : "cannot open " + path + ": " + std::strerror(errno);
    return -1;
  }
  return fd;
}

// The recordings are written first and the listing last, so a new listing names only files already
// in place. The first failure stops the work, and files finished before it stay.
bool write_call_files(int directory_fd, const VoiceModem::Call& call, size_t index,
                      int64_t origin_us, std::string& error) {
  for (size_t r = 0; r < call.recordings.size(); ++r) {
    if (!write_file(directory_fd, call_recording_name(index, r), wav_file(call.recordings[r]),
                    error)) {
      return false;
    }
  }
  return write_file(directory_fd, call_listing_name(index), call_listing(call, index, origin_us),
                    error);
}

}  // namespace tarvance
