#include "phone/one_time_code.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tarvance {
namespace {

constexpr int64_t kMinuteUs = 60 * 1000000LL;

TEST(OneTimeCode, SixDigitsEachTimeAFreshOne) {
  std::set<std::string> seen;
  std::array<int, 10> digit_counts{};
  for (int i = 0; i < 200; ++i) {
    OneTimeCode c;
    ASSERT_TRUE(c.draw(0));
    const std::string d(c.digits());
    ASSERT_EQ(d.size(), 6u);
    for (char ch : d) {
      ASSERT_TRUE(ch >= '0' && ch <= '9') << d;
      ++digit_counts[ch - '0'];
    }
    seen.insert(d);
  }
  EXPECT_GT(seen.size(), 195u);  // a repeat among 200 draws of a million is rare; many are not
  for (int n : digit_counts) EXPECT_GT(n, 60);  // 120 expected of each digit
}

// Valid 10 minutes from the draw and accepted once; a wrong answer uses nothing up.
TEST(OneTimeCode, ItsLifeAndOneUse) {
  OneTimeCode c;
  ASSERT_TRUE(c.draw(5 * kMinuteUs));
  const Text right(c.digits());
  Text wrong = right;
  wrong.at(6) = wrong.at(6) == '9' ? '0' : static_cast<uint8_t>(wrong.at(6) + 1);
  EXPECT_FALSE(c.accept(wrong, 6 * kMinuteUs));
  EXPECT_FALSE(c.accept(Text(std::string(c.digits()) + "0"), 6 * kMinuteUs));
  EXPECT_FALSE(c.expired(15 * kMinuteUs - 1));
  EXPECT_TRUE(c.accept(right, 15 * kMinuteUs - 1));
  EXPECT_FALSE(c.accept(right, 15 * kMinuteUs - 1)) << "accepted twice";

  OneTimeCode late;
  ASSERT_TRUE(late.draw(0));
  EXPECT_TRUE(late.expired(10 * kMinuteUs));
  EXPECT_FALSE(late.accept(Text(late.digits()), 10 * kMinuteUs));
  EXPECT_FALSE(OneTimeCode().accept(Text("000000"), 0)) << "a code never drawn";
}

}  // namespace
}  // namespace tarvance
