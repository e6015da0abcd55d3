#include "phone/sms_message.h"

#include <gtest/gtest.h>

#include "sim/sms_pdu.h"

namespace tarvance {
namespace {

// The PDU smsd itself wrote for this message, measured against the simulated GSM modem: the
// door's encoder writes the same octets.
TEST(SubmitPdu, IsTheOneSmsdWrites) {
  int octets = 0;
  EXPECT_EQ(submit_pdu("14155550123", "Your code is 481592", octets),
            "0011000B914151550521F30000FF13D9775D0E1ABFC965507A0EA2E162B59C0C");
  EXPECT_EQ(octets, 31);
}

// What the simulator's decoder (written apart from the encoder) reads back, for the
// characters that sit elsewhere in the 7-bit alphabet or take its escape, and for a text cut
// at 160 septets.
TEST(SubmitPdu, DecodesToTheTextSent) {
  struct Case {
    std::string text, shown;
  } cases[] = {
      {"Plain text 0123456789.", "Plain text 0123456789."},
      {"a@b $5 x_y", "a@b $5 x_y"},
      {"[x] {y} ~z^ a|b \\", "[x] {y} ~z^ a|b \\"},
      {"back`tick and \x80", "back?tick and ?"},
      {std::string(170, 'x'), std::string(160, 'x')},
      {std::string(79, 'x') + "[" + std::string(10, 'y'), std::string(79, 'x') + "[" + std::string(10, 'y')},
  };
  for (const Case& c : cases) {
    int octets = 0;
    const std::string pdu = submit_pdu("447700900123", c.text, octets);
    sms::Submit s;
    std::string error;
    ASSERT_TRUE(sms::decode_submit(pdu, octets, s, error)) << c.text << ": " << error;
    EXPECT_EQ(s.number, "+447700900123");
    EXPECT_EQ(s.number_type, 0x91);
    EXPECT_EQ(s.text, c.shown);
  }
}

TEST(InternationalNumber, TakesOnlyTheDoorFilesForm) {
  EXPECT_EQ(international_number("415-555-0123", 1), "14155550123");
  EXPECT_EQ(international_number("415 555 0123", 1), "14155550123");
  EXPECT_EQ(international_number("020.555.0123", 44), "440205550123");
  for (const char* bad : {"", "555-0123", "415-555-01234", "+44 20 7946 0958", "415-55X-0123",
                          "415/555/0123", "1-415-555-0123"}) {
    EXPECT_FALSE(international_number(bad, 1)) << bad;
  }
  EXPECT_EQ(shown_number("14155550123", 1), "+1 415 555 0123");
}

TEST(SmsPlainText, KeepsPrintableAsciiOnly) {
  EXPECT_EQ(sms_plain_text("ab\x1A" "c\x1B" "d\xE9"), "ab?c?d?");
  EXPECT_EQ(sms_plain_text(std::string(200, 'z')).size(), 160u);
}

}  // namespace
}  // namespace tarvance
