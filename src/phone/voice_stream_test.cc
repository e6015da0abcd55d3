#include "phone/voice_stream.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvance {
namespace {

// What the reader makes of `bytes`, one token each: "L:OK" a line, "E:b" an event, "K:1" a
// key, "XON", "XOFF".
std::string read_all(std::string_view bytes) {
  VoiceInputReader reader;
  std::string out;
  for (char c : bytes) {
    VoiceInput in = reader.take(static_cast<uint8_t>(c));
    switch (in.kind) {
      case VoiceInput::Kind::kNothing: continue;
      case VoiceInput::Kind::kLine: out += "L:" + in.line; break;
      case VoiceInput::Kind::kEvent: out += std::string("E:") + in.code; break;
      case VoiceInput::Kind::kKey: out += std::string("K:") + in.code; break;
      case VoiceInput::Kind::kXon: out += "XON"; break;
      case VoiceInput::Kind::kXoff: out += "XOFF"; break;
    }
    out += ' ';
  }
  return out;
}

const std::string D(1, '\x10');

TEST(VoiceStream, TheModemsBytesAreTakenApart) {
  struct Case {
    std::string bytes;
    const char* tokens;
  };
  const Case cases[] = {
      {"\r\nOK\r\n", "L:OK "},
      {"\r\n1,\"UNSIGNED PCM\",8,0,(8000),(0),(0)\r\n\r\nOK\r\n",
       "L:1,\"UNSIGNED PCM\",8,0,(8000),(0),(0) L:OK "},
      // Framed touch tones: one key however often it repeats while the tone lasts.
      {D + "/" + D + "1" + D + "1" + D + "1" + D + "~", "K:1 "},
      {D + "/" + D + "1" + D + "~" + D + "/" + D + "1" + D + "~", "K:1 K:1 "},
      // Plain ones: each DLE <key> is a press.
      {D + "5" + D + "5" + D + "#", "K:5 K:5 K:# "},
      // Events between the lines and inside one.
      {"\r\nVC" + D + "bON\r\n" + D + "s", "E:b L:VCON E:s "},
      {D + "d" + D + "l" + D + "q" + D + "u", "E:d E:l E:q E:u "},
      // XON and XOFF never land in a line.
      {"\x13\r\nO\x11K\r\n", "XOFF XON L:OK "},
      // A DLE event that looks like XOFF is an event.
      {D + "\x13", "E:\x13 "},
  };
  for (const Case& c : cases) EXPECT_EQ(read_all(c.bytes), c.tokens) << c.bytes;
}

TEST(VoiceStream, ALongLineIsCutAndControlBytesLeftOut) {
  std::string longer(VoiceInputReader::kMaxLine + 40, 'x');
  EXPECT_EQ(read_all("\x01" + longer + "\r"),
            "L:" + std::string(VoiceInputReader::kMaxLine, 'x') + " ");
}

TEST(VoiceStream, EveryDleIsDoubledAndNothingElseChanges) {
  std::string audio;
  for (int b = 0; b < 256; ++b) audio += static_cast<char>(b);
  audio += std::string(3, '\x10');
  std::string out = "head";
  append_shielded(audio, out);
  std::string expected = "head";
  for (int b = 0; b < 256; ++b) {
    expected += static_cast<char>(b);
    if (b == 0x10) expected += '\x10';
  }
  expected += std::string(6, '\x10');
  EXPECT_EQ(out, expected);
}

TEST(VoiceStream, EventsAreNamedForTheLog) {
  EXPECT_EQ(event_name('b'), "busy tone");
  EXPECT_EQ(event_name('l'), "loop current broken");
  EXPECT_EQ(event_name('s'), "silence");
  EXPECT_EQ(event_name('z'), "DLE z");
  EXPECT_EQ(event_name('\x13'), "DLE 13h");
  EXPECT_TRUE(is_touch_tone('*'));
  EXPECT_TRUE(is_touch_tone('D'));
  EXPECT_FALSE(is_touch_tone('d'));  // dial tone, not the key D
}

}  // namespace
}  // namespace tarvance
