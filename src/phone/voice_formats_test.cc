/*
 * Feeds literal AT+VSM=? lines to the parser and checks what comes out, so no modem is needed.
 * Parsed entries then go through the choice and the sysop's description at several line speeds,
 * which ties name, rate and speed together. The speed figures are also checked alone, since the
 * choice rests on them.
 */
#include "phone/voice_formats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvance {
namespace {

using F = SampleFormat;

struct Listed {
  const char* line;
  int code;
  const char* name;
  // Stays 0 when the third field is not a bare number from 1 to 32, even if the name gives a
  // width: "16-BIT LINEAR" expects 0 here, and its 16 is read from the name only to settle the
  // format.
  int bits;
  bool at_8000;
  std::optional<SampleFormat> format;
};

TEST(VoiceFormats, EachListingLineIsKnownByItsNameAndBits) {
  const Listed cases[] = {
      // V.253's own codes and fields.
      {"1,\"UNSIGNED PCM\",8,0,(8000),(0),(0)", 1, "UNSIGNED PCM", 8, true, F::kLinear8},
      {"0,\"SIGNED PCM\",16,0,(8000),(0),(0)", 0, "SIGNED PCM", 16, true, F::kLinear16},
      {"4,\"G.711 ULAW\",8,0,(8000),(0),(0)", 4, "G.711 ULAW", 8, true, F::kMulaw},
      {"5,\"G.711 ALAW\",8,0,(8000),(0),(0)", 5, "G.711 ALAW", 8, true, std::nullopt},
      {"0,\"SIGNED PCM\",8,0,(8000),(0),(0)", 0, "SIGNED PCM", 8, true, std::nullopt},
      {"1,\"UNSIGNED PCM\",16,0,(8000),(0),(0)", 1, "UNSIGNED PCM", 16, true, std::nullopt},
      {"2,\"ADPCM\",4,0,(8000),(0),(0)", 2, "ADPCM", 4, true, std::nullopt},
      // A vendor's own numbers, a list of rates, a range.
      {"128,\"8-BIT LINEAR\",(8000)", 128, "8-BIT LINEAR", 0, true, F::kLinear8},
      {"129,\"16-BIT LINEAR\",(8000)", 129, "16-BIT LINEAR", 0, true, F::kLinear16},
      {"130,\"8-BIT ULAW\",(8000)", 130, "8-BIT ULAW", 0, true, F::kMulaw},
      {"128,\"8-BIT LINEAR\",(7200,8000,11025)", 128, "8-BIT LINEAR", 0, true, F::kLinear8},
      {"128,\"8 bit linear\",(7200-11025)", 128, "8 bit linear", 0, true, F::kLinear8},
      {"140,\"2-BIT ADPCM\",(7200)", 140, "2-BIT ADPCM", 0, false, std::nullopt},
      {"1,\"UNSIGNED PCM\",8,0,(7200,11025),(0),(0)", 1, "UNSIGNED PCM", 8, false, F::kLinear8},
      {"  +VSM: 132,\"U-LAW\",8000", 132, "U-LAW", 0, true, F::kMulaw},
      {"2,\"ZYXEL CELP\",0,0,(9600),(0),(0)", 2, "ZYXEL CELP", 0, false, std::nullopt},
  };
  for (const Listed& c : cases) {
    std::vector<OfferedFormat> got = parse_offered_formats({c.line});
    // Stops the test here on a wrong count, since got[0] below must exist.
    ASSERT_EQ(got.size(), 1u) << c.line;
    EXPECT_EQ(got[0].code, c.code) << c.line;
    EXPECT_EQ(got[0].name, c.name) << c.line;
    EXPECT_EQ(got[0].bits, c.bits) << c.line;
    EXPECT_EQ(got[0].at_telephone_rate, c.at_8000) << c.line;
    EXPECT_EQ(got[0].format, c.format) << c.line;
  }
}

TEST(VoiceFormats, LinesThatListNoFormatArePassedOver) {
  // The lines fail at different checks: "OK" has one field, "0,8" has no quoted name, "x" is no
  // number, and the last has a lone quote that would otherwise count as both the opening and the
  // closing one.
  EXPECT_TRUE(parse_offered_formats({"", "OK", "AT+VSM=?", "ERROR", "0,8", "\"SIGNED PCM\"",
                                     "x,\"PCM\",(8000)", "1,PCM,(8000)", "1,\""})
                  .empty());
}

TEST(VoiceFormats, TheFirstTheDoorMakesThatTheLineCarriesIsChosen) {
  const std::vector<std::string> listing = {
      "2,\"ADPCM\",4,0,(8000),(0),(0)",          // not made
      "1,\"UNSIGNED PCM\",8,0,(11025),(0),(0)",  // not at 8000
      "0,\"SIGNED PCM\",16,0,(8000),(0),(0)",    // needs 160000 bit/s
      "4,\"G.711 ULAW\",8,0,(8000),(0),(0)",    "1,\"UNSIGNED PCM\",8,0,(8000),(0),(0)",
  };
  std::vector<OfferedFormat> offered = parse_offered_formats(listing);
  ASSERT_EQ(offered.size(), 5u);
  // The result points into offered, so that vector must outlive it unchanged. At 115200 the 16-bit
  // entry is passed over for its 160000; at 230400 it fits and wins by coming before code 4. At
  // 57600 even 80000 is too much.
  const OfferedFormat* at_115200 = choose_format(offered, 115200);
  ASSERT_NE(at_115200, nullptr);
  EXPECT_EQ(at_115200->code, 4);
  const OfferedFormat* at_230400 = choose_format(offered, 230400);
  ASSERT_NE(at_230400, nullptr);
  EXPECT_EQ(at_230400->format, SampleFormat::kLinear16);
  EXPECT_EQ(choose_format(offered, 57600), nullptr);
  EXPECT_EQ(describe_offered(offered, 115200),
            "2 \"ADPCM\" 4 bits (not made by the door), 1 \"UNSIGNED PCM\" 8 bits (8-bit "
            "linear, not at 8000 samples a second), 0 \"SIGNED PCM\" 16 bits (16-bit linear, "
            "needs 160000 bit/s), 4 \"G.711 ULAW\" 8 bits (u-law), 1 \"UNSIGNED PCM\" 8 bits "
            "(8-bit linear)");
  EXPECT_EQ(describe_offered({}, 115200), "none");
}

// Mu-law takes one byte a sample like 8-bit linear, so 8000 * 1 * 10 fits 115200 where 8000 * 2 *
// 10 does not.
TEST(VoiceFormats, SixteenBitsAtTheTelephoneRateNeedMoreThan115200) {
  EXPECT_EQ(speed_needed(SampleFormat::kLinear8), 80000u);
  EXPECT_EQ(speed_needed(SampleFormat::kMulaw), 80000u);
  EXPECT_EQ(speed_needed(SampleFormat::kLinear16), 160000u);
}

}  // namespace
}  // namespace tarvance
