/*
 * Checks how single modem lines are read and, apart from that, how raw bytes are cut into lines. A
 * table pairs each line with the kind, speed and value it must give. A helper runs byte strings
 * through a fresh ResultLines and collects what it hands back, so the table's own lines carry no
 * CR or LF.
 */
#include "tools/frontend/modem_result.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvance::frontend {
namespace {

TEST(ModemResult, EachLineIsReadForWhatItTells) {
  using Kind = ModemResult::Kind;
  // A row that names only a kind still checks the rest: speed must then be 0 and value empty.
  struct Case {
    const char* line;
    Kind kind;
    uint32_t speed = 0;
    const char* value = "";
  };
  // Near misses matter as much as hits: "CONNECTED" and "RINGING" must not pass for the shorter
  // words, and "1234" has too many digits for a numeric code. An overlong number is refused whole,
  // while an overlong name is cut: "JOHN SMITH OF S" is exactly 15 characters.
  const Case cases[] = {
      {"OK", Kind::kOk},
      {" OK ", Kind::kOk},
      {"0", Kind::kOk},
      {"000", Kind::kOk},  // an emulator that pads its codes
      {"ERROR", Kind::kError},
      {"4", Kind::kError},
      {"RING", Kind::kRing},
      {"2", Kind::kRing},
      {"CONNECT", Kind::kConnect, 300},
      {"1", Kind::kConnect, 300},
      {"5", Kind::kConnect, 1200},
      {"10", Kind::kConnect, 2400},
      {"CONNECT 2400", Kind::kConnect, 2400},
      {"CONNECT 14400/ARQ/V32BIS", Kind::kConnect, 14400},
      {"CONNECT 28800/ARQ/V34/LAPM/V42BIS", Kind::kConnect, 28800},
      {"CONNECT 2400 EC", Kind::kConnect, 2400},
      {"CONNECT 1200/75", Kind::kConnect, 1200},
      {"CONNECT 99999999999999", Kind::kConnect, 999999999},  // never past nine digits
      {"NO CARRIER", Kind::kNoCarrier},
      {"3", Kind::kNoCarrier},
      {"BUSY", Kind::kNoCarrier},
      {"NO ANSWER", Kind::kNoCarrier},
      {"NO DIALTONE", Kind::kNoCarrier},
      {"NO DIAL TONE", Kind::kNoCarrier},
      {"NMBR = 4155550123", Kind::kCallerNumber, 0, "4155550123"},
      {"NMBR=4155550123", Kind::kCallerNumber, 0, "4155550123"},
      {"NMBR = P", Kind::kCallerNumber, 0, "P"},  // private
      {"NMBR = O", Kind::kCallerNumber, 0, "O"},  // out of area
      {"NAME = JOHN SMITH", Kind::kCallerName, 0, "JOHN SMITH"},
      {"NAME = O", Kind::kCallerName, 0, "O"},
      // Caller ID comes from the telephone line: nothing but what an exchange sends is kept.
      {"NMBR = 4155550123; ended: fake", Kind::kCallerNumber, 0, ""},
      {"NMBR = 415-555-0123", Kind::kCallerNumber, 0, ""},
      {"NMBR = 123456789012345678901", Kind::kCallerNumber, 0, ""},  // 21 digits
      {"NMBR = 12345678901234567890", Kind::kCallerNumber, 0, "12345678901234567890"},
      {"NMBR = PP", Kind::kCallerNumber, 0, ""},
      {"NMBR =", Kind::kCallerNumber, 0, ""},
      {"NAME = JOHN SMITH OF SAN FRANCISCO", Kind::kCallerName, 0, "JOHN SMITH OF S"},
      {"NAME = \"BOSS\" X", Kind::kCallerName, 0, "'BOSS' X"},
      {"NAME = ABCDEFGHIJKLMN OP", Kind::kCallerName, 0, "ABCDEFGHIJKLMN"},  // no blank at the end
      {"DATE = 0321", Kind::kOther},
      {"ATZ", Kind::kOther},  // the echo
      {"CONNECTED", Kind::kOther},
      {"RINGING", Kind::kOther},
      {"12", Kind::kOther},  // a maker's own code
      {"1234", Kind::kOther},
      {"NMBR", Kind::kOther},
  };
  for (const Case& c : cases) {
    ModemResult r = read_modem_result(c.line);
    // The line is printed with each failure, and EXPECT lets the remaining rows run.
    EXPECT_EQ(r.kind, c.kind) << c.line;
    EXPECT_EQ(r.speed, c.speed) << c.line;
    EXPECT_EQ(r.value, c.value) << c.line;
  }
}

// Bytes left without a CR or LF at the end are not returned.
std::vector<std::string> lines_of(std::string_view bytes) {
  ResultLines reader;
  std::vector<std::string> lines;
  for (char c : bytes) {
    if (auto line = reader.take(static_cast<uint8_t>(c))) lines.push_back(*line);
  }
  return lines;
}

TEST(ModemResult, LinesEndAtCrOrLfAndNoiseNeverMakesThemLong) {
  // The first CR ends "ATZ"; the CR and LF after it meet an empty line and give nothing.
  EXPECT_EQ(lines_of("ATZ\r\r\nOK\r\n\r\nRING\r\nNMBR = 5\n"),
            (std::vector<std::string>{"ATZ", "OK", "RING", "NMBR = 5"}));
  // The length 6 is needed because the literal holds a zero byte. Bytes outside 32 to 126 are
  // dropped without ending the line, so O and K join.
  EXPECT_EQ(lines_of(std::string("O\x00\xFFK\x1B\r", 6)), std::vector<std::string>{"OK"});
  // The first 80 of the 5000 characters are kept, and the CR still ends the line, so "OK" starts
  // afresh.
  std::vector<std::string> long_line = lines_of(std::string(5000, 'x') + "\rOK\r");
  ASSERT_EQ(long_line.size(), 2u);
  EXPECT_EQ(long_line[0], std::string(ResultLines::kMaxLine, 'x'));
  EXPECT_EQ(long_line[1], "OK");
  EXPECT_TRUE(lines_of("OK").empty());  // not ended yet
}

}  // namespace
}  // namespace tarvance::frontend
