/*
 * Tests of the PDU decoder and of the character set conversions it relies on. Captured PDUs with
 * known numbers and texts go through decode_submit first, then hand-made ones for the fields those
 * lack. Broken PDUs must each be refused with a reason, and the last tests call the converters
 * directly on surrogates and escapes. The tests share no state, only the table of captured PDUs
 * that the first one loops over.
 */
#include "sim/sms_pdu.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvance::sms {
namespace {

// PDUs as smstools3's smsd (3.1.21) sent them for spool files, with the length it gave
// AT+CMGS.
struct Measured {
  const char* what;
  const char* hex;
  // Octets after the service centre part: the first PDU has 32 in all, and its leading 00 is not
  // counted, which leaves 31.
  int length;
  const char* number;
  const char* text;
  Alphabet alphabet;
};

const Measured kFromSmsd[] = {
    {"a short text in the default alphabet",
     "0011000B914151550521F30000FF13D9775D0E1ABFC965507A0EA2E162B59C0C", 31, "+14155550123",
     "Your code is 481592", Alphabet::kGsm7},
    {"characters of the extension table",
     "0011000C914477000910320000FF2A50797A5CD6816AA00DAA58956E52200068C3C36F7CA04D0FB4796D5EA0"
     "0D05B40182222001",
     51, "+447700900123", "Price: 5 {EUR} @ [x] ~ \\\\ ^ | _ $", Alphabet::kGsm7},
    {"UCS-2 for text the default alphabet lacks",
     "0011000B914151550521F30008FF1A041A043E0434002000340038003100350039003200202713000A", 40,
     "+14155550123", "\xD0\x9A\xD0\xBE\xD0\xB4 481592 \xE2\x9C\x93\n", Alphabet::kUcs2},
};

TEST(SmsPdu, DecodesWhatSmsdSends) {
  for (const Measured& m : kFromSmsd) {
    SCOPED_TRACE(m.what);
    Submit s;
    std::string error;
    ASSERT_TRUE(decode_submit(m.hex, m.length, s, error)) << error;
    EXPECT_EQ(s.number, m.number);
    EXPECT_EQ(s.number_type, 0x91);
    EXPECT_EQ(s.text, m.text);
    EXPECT_EQ(s.alphabet, m.alphabet);
    EXPECT_EQ(s.smsc, "");
    EXPECT_FALSE(s.part.has_value());
    EXPECT_FALSE(s.report_requested);
  }
}

TEST(SmsPdu, ReadsTheConcatenationHeaderOfEachPart) {
  // smsd's two parts of one long text (reference E3h); the header's fill bit is skipped.
  const char* first =
      "0051000B914151550521F30000FFA0050003E30201B2EFBA1C440D4AAD41E7B0081ABFC965507A0EA2E162B5"
      "9CCC05CABEEB72103528B5069DC32268FC269741E93988868BD572321728FBAECB41D4A0D41A740E8BA0F19B"
      "5C06A5E7201A2E56CBC95CA0ECBB2E075183526BD0392C82C66F7219949E8368B8582D277381B2EFBA1C440D"
      "4AAD41E7B0081ABFC965507A0EA2E162B59CCC05CABEEB";
  const char* second =
      "0051000B914151550521F30000FF5D050003E30202E4206A506A0D3A8745D0F84D2E83D273100D17ABE5642E"
      "50F65D9783A841A935E81C1641E337B90C4ACF41345CAC9693B940D9775D0EA206A5D6A07358048DDFE43228"
      "3D07D170B15A4EE602";
  Submit a, b;
  std::string error;
  // 14 octets of fields and 140 of user data.
  ASSERT_TRUE(decode_submit(first, 154, a, error)) << error;
  ASSERT_TRUE(decode_submit(second, 96, b, error)) << error;
  ASSERT_TRUE(a.part && b.part);
  EXPECT_EQ(a.part->reference, 0xE3);
  EXPECT_EQ(a.part->total, 2);
  EXPECT_EQ(a.part->sequence, 1);
  EXPECT_EQ(b.part->sequence, 2);
  std::string whole;
  for (int i = 0; i < 8; ++i) whole += "Your TARVANCE code is 481592. ";
  // Drops the last space, leaving 239 characters: 153 in the first part and 86 in the second.
  whole.pop_back();
  // 160 septets less the 7 that the header and its fill bit take.
  EXPECT_EQ(a.text.size(), 153u);
  EXPECT_EQ(a.text + b.text, whole);
}

TEST(SmsPdu, ReadsTheServiceCentreAndTheReportRequest) {
  // SMSC +447785016005, TP-SRR set, a national number, relative validity, 8-bit data.
  Submit s;
  std::string error;
  const char* hex =
      "0791447758100650"
      "3100"
      "0A81"
      "2143658709"
      "00"
      "04"
      "AD"
      "03"
      "010203";
  // The eight octets of the service centre part are not counted in the 16.
  ASSERT_TRUE(decode_submit(hex, 16, s, error)) << error;
  EXPECT_EQ(s.smsc, "+447785016005");
  // The type octet 81h is not international, so no plus sign is put before the number.
  EXPECT_EQ(s.number, "1234567890");
  EXPECT_TRUE(s.report_requested);
  EXPECT_EQ(s.alphabet, Alphabet::kEightBit);
  EXPECT_EQ(s.text, std::string("\x01\x02\x03"));
}

TEST(SmsPdu, RefusesBrokenPdus) {
  // The first captured PDU, which decodes as it stands with a length of 31, so each case made from
  // it fails only for what was changed.
  const std::string good = "0011000B914151550521F30000FF13D9775D0E1ABFC965507A0EA2E162B59C0C";
  struct Case {
    const char* what;
    std::string hex;
    int length;
  };
  // Apart from the hex and length cases, each length agrees with its PDU. Otherwise the length
  // check would refuse it before the field under test was read.
  const Case cases[] = {
      {"odd hex", good.substr(1), 31},
      {"not hex", "0011000B914151550521F30000FF13D9775D0E1ABFC965507A0EA2E162B59C0G", 31},
      {"length too short", good, 30},
      {"length too long", good, 32},
      {"an SMS-DELIVER", "0010" + good.substr(4), 31},
      {"no number", "001100009100000000", 8},
      {"user data past 160 septets", "0011000B914151550521F30000FFA1" + std::string(282, '0'), 155},
      {"compressed text",
       "0011000B914151550521F30020FF01"
       "00",
       15},
      {"a header longer than the data",
       "0051000B914151550521F30000FF0208"
       "00",
       16},
      {"a cut header",
       "0051000B914151550521F30004FF0302"
       "0003",
       17},
      {"part 3 of 2",
       "0051000B914151550521F30004FF0605"
       "0003010203",
       20},
      {"trailing octets", good + "00", 32},
  };
  for (const Case& c : cases) {
    Submit s;
    std::string error;
    EXPECT_FALSE(decode_submit(c.hex, c.length, s, error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  // Cut at every octet: an error each time, never a read past the end.
  for (size_t n = 0; n + 2 <= good.size(); n += 2) {
    Submit s;
    std::string error;
    // The length shrinks with the cut, so the length check passes and the field reads themselves
    // must notice the end. At n = 0 there is not even a service centre length to read.
    EXPECT_FALSE(decode_submit(good.substr(0, n), static_cast<int>(n / 2) - 1, s, error)) << n;
  }
}

TEST(SmsPdu, Ucs2SurrogatesAndStrays) {
  // The explicit sizes here keep the zero bytes, which would otherwise end the string early.
  EXPECT_EQ(ucs2_utf8(std::string("\xD8\x3D\xDE\x00", 4)), "\xF0\x9F\x98\x80");  // U+1F600
  // A low surrogate with no high one before it is replaced alone, and the A after it survives.
  EXPECT_EQ(ucs2_utf8(std::string("\xDE\x00\x00\x41", 4)),
            "\xEF\xBF\xBD"
            "A");
  // The odd byte at the end becomes one replacement character.
  EXPECT_EQ(ucs2_utf8(std::string("\x00\x41\x00", 3)), "A\xEF\xBF\xBD");
}

TEST(SmsPdu, UnknownEscapeGivesTheSeptetItself) {
  // The extension table lacks 41h, so A comes out and the escape vanishes; 65h is in it and gives
  // the euro sign. The closing 00h is an @, not an end of text.
  EXPECT_EQ(gsm7_utf8({0x1B, 0x41, 0x1B, 0x65, 0x00}), "A\xE2\x82\xAC@");
}

}  // namespace
}  // namespace tarvance::sms
