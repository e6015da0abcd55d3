/*
 * Checks the recording writer from the bytes of a WAV header up to the files of a finished call.
 * The header test builds recordings by hand, while the file tests take theirs from simulated calls
 * and compare what lands on disk with what wav_file and call_listing return for the same call.
 * File tests follow one order: open the directory, write through its descriptor, close it, then
 * read back by path.
 */
#include "sim/voice_recording.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "temp_dir.h"
#include "voice_dte.h"

namespace tarvance {
namespace {

// Goes from the highest byte down, so 40 1F 00 00 gives 0x1F40, 8000. The cast keeps a byte of
// 0x80 or more from being sign-extended into the bits above it. The caller must keep `at + bytes`
// within the string and `bytes` at 4 or less.
uint32_t le(const std::string& s, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
  return v;
}

TEST(VoiceRecording, WavFilesInTheFormatPlayed) {
  struct Case {
    SampleFormat format;
    uint32_t tag, bits, fmt_size;
  };
  const Case cases[] = {
      {SampleFormat::kLinear8, 1, 8, 16},
      {SampleFormat::kLinear16, 1, 16, 16},
      {SampleFormat::kMulaw, 7, 8, 18},
  };
  for (const Case& c : cases) {
    VoiceModem::Recording r{c.format, "abcde", {}};
    // 16-bit audio needs whole samples, so 6 bytes make three; the 5 bytes of the other formats
    // force the pad byte.
    if (c.format == SampleFormat::kLinear16) r.audio = "abcdef";
    std::string w = wav_file(r);
    ASSERT_EQ(w.substr(0, 4), "RIFF");
    EXPECT_EQ(le(w, 4, 4), w.size() - 8);
    EXPECT_EQ(w.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le(w, 16, 4), c.fmt_size);
    EXPECT_EQ(le(w, 20, 2), c.tag);
    EXPECT_EQ(le(w, 22, 2), 1u);  // mono
    EXPECT_EQ(le(w, 24, 4), 8000u);
    EXPECT_EQ(le(w, 28, 4), 8000u * c.bits / 8);
    EXPECT_EQ(le(w, 32, 2), c.bits / 8);
    EXPECT_EQ(le(w, 34, 2), c.bits);
    // The first chunk after fmt starts at 36, or at 38 for u-law, whose 12-byte fact chunk then
    // moves data to 50.
    size_t data = 20 + c.fmt_size;
    if (c.format == SampleFormat::kMulaw) {
      EXPECT_EQ(w.substr(data, 4), "fact");
      EXPECT_EQ(le(w, data + 8, 4), 5u);
      data += 12;
    }
    EXPECT_EQ(w.substr(data, 4), "data");
    // The chunk's size leaves the pad out: 5 here, though 6 bytes follow. The RIFF size above
    // counts it.
    EXPECT_EQ(le(w, data + 4, 4), r.audio.size());
    EXPECT_EQ(w.substr(data + 8, r.audio.size()), r.audio);
    EXPECT_EQ(w.size() % 2, 0u);  // an odd data chunk is padded
  }
}

TEST(VoiceRecording, TheFilesOfACallReplaceLinksInsteadOfFollowingThem) {
  testing::TempDir dir;
  std::string error;
  VoiceModem::Call call = testing::play_call(std::string(4000, 'x'), SampleFormat::kLinear8, error);
  ASSERT_FALSE(call.number.empty()) << error;
  dir.write("outside", "keep me");
  // The failure shows that `rec` is created by the open below.
  ASSERT_EQ(symlink((dir.path() + "/outside").c_str(), (dir.path() + "/rec/call-1.wav").c_str()),
            -1);  // no directory yet
  int fd = open_recordings_directory(dir.path() + "/rec", error);
  ASSERT_GE(fd, 0) << error;
  struct stat st;
  ASSERT_EQ(stat((dir.path() + "/rec").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The target is relative to `rec`, so it names the file written above; a write through the link
  // would change its text.
  ASSERT_EQ(symlink("../outside", (dir.path() + "/rec/call-1.wav").c_str()), 0);
  ASSERT_TRUE(write_call_files(fd, call, 0, 0, error)) << error;
  close(fd);
  EXPECT_EQ(dir.read("outside"), "keep me");
  // lstat looks at the name itself; stat would report a regular file even through a surviving
  // link.
  ASSERT_EQ(lstat((dir.path() + "/rec/call-1.wav").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(dir.read("rec/call-1.wav"), wav_file(call.recordings[0]));
  std::string listing = dir.read("rec/call-1.txt");
  EXPECT_EQ(listing, call_listing(call, 0, 0));
  for (const char* line : {"dialled 5550123 at 0.000000\n", "VCON at ", "picked-up at ",
                           "key 1 at ", "recording call-1.wav 8-bit linear 4000 bytes\n",
                           "audio 0 ", "unheard 0\n", "lost 0\n", "underruns 0\n"}) {
    EXPECT_NE(listing.find(line), std::string::npos) << line << " in " << listing;
  }
  EXPECT_FALSE(dir.exists("rec/.call-1.wav.part"));
}

TEST(VoiceRecording, ADirectoryThatIsALinkIsRefused) {
  testing::TempDir dir;
  ASSERT_EQ(mkdir((dir.path() + "/real").c_str(), 0700), 0);
  // The link leads to a real directory, so only its being a link can cause the refusal.
  ASSERT_EQ(symlink("real", (dir.path() + "/link").c_str()), 0);
  std::string error;
  EXPECT_EQ(open_recordings_directory(dir.path() + "/link", error), -1);
  EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
  dir.write("file", "x");
  EXPECT_EQ(open_recordings_directory(dir.path() + "/file", error), -1);
}

TEST(VoiceRecording, ASecondFormatInOneCallIsASecondFile) {
  testing::VoiceDte dte;
  dte.modem.on_dial(VoiceCallee::answers(1));
  ASSERT_TRUE(dte.command("AT+FCLASS=8"));
  ASSERT_TRUE(dte.command("ATD5550123", "VCON\r\n", 60000));
  for (const char* format : {"AT+VSM=1,8000", "AT+VSM=4,8000", "AT+VSM=4,8000"}) {
    ASSERT_TRUE(dte.command(format));
    ASSERT_TRUE(dte.command("AT+VTX", "CONNECT\r\n"));
    // format[7] is the digit after "AT+VSM=", so the audio itself tells which format it was played
    // in.
    dte.play(std::string(800, format[7]));
    ASSERT_TRUE(dte.wait_for("OK\r\n", 1000));
  }
  ASSERT_TRUE(dte.command("ATH"));
  const VoiceModem::Call& call = dte.modem.calls()[0];
  ASSERT_EQ(call.recordings.size(), 2u);  // the same format twice is one recording
  EXPECT_EQ(call.recordings[1].audio, std::string(1600, '4'));
  testing::TempDir dir;
  std::string error;
  // This directory exists already, which the open must accept too.
  int fd = open_recordings_directory(dir.path(), error);
  ASSERT_GE(fd, 0) << error;
  ASSERT_TRUE(write_call_files(fd, call, 0, 0, error)) << error;
  close(fd);
  EXPECT_EQ(dir.read("call-1.wav"), wav_file(call.recordings[0]));
  EXPECT_EQ(dir.read("call-1.2.wav"), wav_file(call.recordings[1]));
  EXPECT_NE(dir.read("call-1.txt").find("recording call-1.2.wav u-law 1600 bytes\n"),
            std::string::npos);
}

}  // namespace
}  // namespace tarvance
