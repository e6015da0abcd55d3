#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvance {
namespace {

struct Key {
  uint8_t character;
  uint8_t scan;
  bool operator==(const Key&) const = default;
};

void PrintTo(const Key& k, std::ostream* os) {
  *os << "{" << int{k.character} << ", " << int{k.scan} << "}";
}

// The keys the BIOS keyboard holds after the terminal sent `bytes` and then nothing more.
std::vector<Key> decode(const std::string& bytes, bool utf8 = true) {
  Memory memory;
  Keyboard keyboard(memory);
  KeyDecoder decoder(keyboard, utf8);
  for (char b : bytes) decoder.byte(static_cast<uint8_t>(b));
  decoder.pause();
  std::vector<Key> keys;
  while (keyboard.key_waiting()) {
    uint16_t k = keyboard.read_key();
    keys.push_back({static_cast<uint8_t>(k), static_cast<uint8_t>(k >> 8)});
  }
  return keys;
}

const Key kAltX{0, scan::kAltX};
const Key kEscape{27, 1};

TEST(KeyDecoder, AltXHoweverTheTerminalSendsIt) {
  const std::pair<const char*, std::string> ways[] = {
      {"ESC x", "\x1bx"},
      {"ESC X", "\x1bX"},
      {"8-bit meta, the byte alone", "\xf8"},
      {"8-bit meta as UTF-8", "\xc3\xb8"},
  };
  for (const auto& [what, bytes] : ways) {
    EXPECT_EQ(decode(bytes), std::vector<Key>{kAltX}) << what;
  }
  // A terminal whose locale is not UTF-8 sends the byte alone.
  EXPECT_EQ(decode("\xf8", false), std::vector<Key>{kAltX});
}

TEST(KeyDecoder, EscapeAndAnyOtherKeyPassesTheKeyOn) {
  const std::pair<std::string, std::vector<Key>> cases[] = {
      {"\x1bY", {kEscape, {'Y', 21}}},
      {"\x1b"
       "1",
       {kEscape, {'1', 2}}},
      {"\x1b\r", {kEscape, {13, scan::kEnter}}},
      {"\x1b\x1bx", {kEscape, kAltX}},
      {"\x1b", {kEscape}},                     // nothing followed within the escape delay
      {"\x1b\xc3\xa9", {kEscape, {0x82, 0}}},  // é
  };
  for (const auto& [bytes, keys] : cases) {
    EXPECT_EQ(decode(bytes), keys) << ::testing::PrintToString(bytes);
  }
}

TEST(KeyDecoder, CharactersBecomeTheirPcKeys) {
  const std::pair<std::string, std::vector<Key>> cases[] = {
      {"y", {{'y', 21}}},
      {"\r\n", {{13, scan::kEnter}, {13, scan::kEnter}}},
      {"\x7f\b", {{8, scan::kBackspace}, {8, scan::kBackspace}}},
      {"\t", {{9, 15}}},
      {"\x18", {{24, 0}}},                           // Ctrl-X
      {"\xc3\xa9\xc3\xbc", {{0x82, 0}, {0x81, 0}}},  // é ü: code page 437 has them
      {"\xe2\x96\x91", {{0xB0, 0}}},                 // a light shade
      {"\xe2\x82\xac", {}},                          // the euro sign: no PC key
      {"\xe1"
       "a",
       {{0, 30}, {'a', 30}}},  // meta-a, not the start of a character
  };
  for (const auto& [bytes, keys] : cases) {
    EXPECT_EQ(decode(bytes), keys) << ::testing::PrintToString(bytes);
  }
}

TEST(KeyDecoder, ACharacterMayArriveInPieces) {
  Memory memory;
  Keyboard keyboard(memory);
  KeyDecoder decoder(keyboard, true);
  decoder.byte(0xC3);
  decoder.pause();
  EXPECT_FALSE(keyboard.key_waiting());
  decoder.byte(0xA9);
  ASSERT_TRUE(keyboard.key_waiting());
  EXPECT_EQ(keyboard.read_key(), 0x82);
}

}  // namespace
}  // namespace tarvance
