#include "tools/frontend/challenge_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvance::frontend {
namespace {

const std::string kOurs = "0123456789abcdef0123456789abcdef";
const std::string kOursFramed = "\x1B_" + kOurs + "\x1B\\";

// The BBS's output fed in the pieces given; what the caller gets, and the challenges offered.
struct Filtered {
  std::string passed;
  std::vector<std::string> offered;
  bool holding = false;
};

Filtered feed(const std::vector<std::string>& pieces) {
  ChallengeFilter f;
  Filtered out;
  for (const std::string& p : pieces) {
    f.filter(
        p, [&](std::string_view b) { out.passed += b; },
        [&](std::string_view c) {
          out.offered.emplace_back(c);
          return c == kOurs;
        });
  }
  out.holding = f.holding();
  return out;
}

TEST(ChallengeFilter, OurChallengeIsTakenOutAndEverythingElsePassesInOrder) {
  const struct {
    const char* what;
    std::string in;
    std::string passed;
    size_t offered;
  } cases[] = {
      {"plain text", "Welcome\r\n", "Welcome\r\n", 0},
      {"ours among the BBS's bytes", "before" + kOursFramed + "after", "beforeafter", 1},
      {"ours twice", kOursFramed + "-" + kOursFramed, "-", 2},
      {"another challenge-shaped string, not ours", "a\x1B_ffffffffffffffffffffffffffffffff\x1B\\b",
       "a\x1B_ffffffffffffffffffffffffffffffff\x1B\\b", 1},
      {"an ANSI sequence", "\x1B[2J\x1B[1;1H", "\x1B[2J\x1B[1;1H", 0},
      {"an APC string of another shape", "\x1B_hello\x1B\\x", "\x1B_hello\x1B\\x", 0},
      {"upper-case digits", "\x1B_0123456789ABCDEF0123456789abcdef\x1B\\",
       "\x1B_0123456789ABCDEF0123456789abcdef\x1B\\", 0},
      {"one digit too many", "\x1B_" + kOurs + "0\x1B\\", "\x1B_" + kOurs + "0\x1B\\", 0},
      {"an ESC that breaks it starts it again", "\x1B_01\x1B" + kOursFramed.substr(1) + "!",
       "\x1B_01!", 1},
      {"ESC ESC", "\x1B\x1B[0m", "\x1B\x1B[0m", 0},
      {"ours right after a look-alike without its end",
       "\x1B_ffffffffffffffffffffffffffffffff" + kOursFramed + "!",
       "\x1B_ffffffffffffffffffffffffffffffff!", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Filtered f = feed({c.in});
    EXPECT_EQ(f.passed, c.passed);
    EXPECT_EQ(f.offered.size(), c.offered);
    EXPECT_FALSE(f.holding);
  }
}

// A challenge cut anywhere, as two reads may cut it, is found all the same.
TEST(ChallengeFilter, AChallengeSplitOverReadsIsFoundAtEveryCut) {
  const std::string stream = "menu\r\n" + kOursFramed + "bye\r\n";
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    for (size_t second = cut; second <= stream.size(); second += 7) {
      Filtered f =
          feed({stream.substr(0, cut), stream.substr(cut, second - cut), stream.substr(second)});
      ASSERT_EQ(f.passed, "menu\r\nbye\r\n") << cut << " " << second;
      ASSERT_EQ(f.offered, std::vector<std::string>{kOurs}) << cut << " " << second;
    }
  }
}

// Bytes that only look like the start of a challenge wait no longer than it takes to tell,
// and never change places with what follows.
TEST(ChallengeFilter, ALookAlikeIsHeldOnlyUntilItCannotBeOne) {
  ChallengeFilter f;
  std::string passed;
  auto pass = [&](std::string_view b) { passed += b; };
  auto take = [](std::string_view) { return true; };
  f.filter("x\x1B_0123", pass, take);
  EXPECT_EQ(passed, "x");
  EXPECT_TRUE(f.holding());
  f.filter("g", pass, take);  // not a hex digit: it was no challenge
  EXPECT_EQ(passed, "x\x1B_0123g");
  EXPECT_FALSE(f.holding());
  // A BBS that stops in the middle of one: its owner gives up on it after kHoldMs.
  f.filter("\x1B_ab", pass, take);
  EXPECT_TRUE(f.holding());
  EXPECT_EQ(f.release(), "\x1B_ab");
  EXPECT_FALSE(f.holding());
  f.filter("c", pass, take);
  EXPECT_EQ(passed, "x\x1B_0123gc");
  // A lone ESC at the end of a read waits for the next byte only.
  f.filter("\x1B", pass, take);
  EXPECT_TRUE(f.holding());
  f.filter("[0m", pass, take);
  EXPECT_EQ(passed, "x\x1B_0123gc\x1B[0m");
}

}  // namespace
}  // namespace tarvance::frontend
