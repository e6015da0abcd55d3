/*
 * Checks the text helpers, and the 255-character limit of Text beneath them, mainly with tables of
 * small cases run through one loop. In the tables, helpers that change their argument get a fresh
 * Text per case, while the others take literals through Text's implicit conversions. The cases
 * lean on the edges: position 0, counts of 0, starts past the end and empty text.
 */
#include "text/text_helpers.h"

#include <gtest/gtest.h>

namespace tarvance {
namespace {

TEST(Text, ConcatenationIsCutTo255) {
  Text a;
  repeat_char(a, 'x', 250);
  // Five of the ten digits fit after 250 characters, so position 255 holds '5' and the rest is
  // dropped without an error.
  Text b = a + "1234567890";
  EXPECT_EQ(b.length(), 255);
  EXPECT_EQ(b.at(255), '5');
  EXPECT_EQ(Text(std::string(300, 'y')).length(), 255);
}

TEST(TextHelpers, NumberToText) {
  // A width of -1 selects number_to_text; 0 and above go to number_to_text_width, where a width
  // smaller than the number must leave it whole.
  struct Case { int32_t value; int width; const char* want; };
  const Case cases[] = {
      {0, -1, "0"},          {-5, -1, "-5"},       {42, -1, "42"},
      {INT32_MIN, -1, "-2147483648"},              {INT32_MAX, -1, "2147483647"},
      {7, 2, " 7"},          {123, 2, "123"},      {-5, 4, "  -5"},
      {10, 4, "  10"},       {1234, 4, "1234"},    {12345, 4, "12345"},
      {0, 0, "0"},
  };
  for (const Case& c : cases) {
    Text got = c.width < 0 ? number_to_text(c.value)
                           : number_to_text_width(c.value, static_cast<uint8_t>(c.width));
    EXPECT_EQ(got.str(), c.want) << c.value << " width " << c.width;
  }
}

TEST(TextHelpers, CaseChangesTouchOnlyAsciiLetters) {
  Text t("ABC[\x84z9");
  lower_case(t);
  EXPECT_EQ(t.str(), "abc[\x84z9");
  upper_case(t);
  EXPECT_EQ(t.str(), "ABC[\x84Z9");
  // '@' and '`' lie just below 'A' and 'a', and '{' just above 'z', so a range test that is off by
  // one would change them.
  Text accents("\x84\x8e@`{");
  upper_case(accents);
  EXPECT_EQ(accents.str(), "\x84\x8e@`{");
  lower_case(accents);
  EXPECT_EQ(accents.str(), "\x84\x8e@`{");
}

TEST(TextHelpers, TrimRightChar) {
  struct Case { const char* in; char ch; const char* want; };
  const Case cases[] = {
      {"C:\\BBS\\DOORS\\\\", '\\', "C:\\BBS\\DOORS"},
      {"C:\\BBS", '\\', "C:\\BBS"},
      {"   ", ' ', ""},
      {"  x  ", ' ', "  x"},
      {"", ' ', ""},
      {"\\", '\\', ""},
  };
  for (const Case& c : cases) {
    Text t(c.in);
    trim_right_char(t, c.ch);
    EXPECT_EQ(t.str(), c.want) << c.in;
  }
}

TEST(TextHelpers, RepeatChar) {
  Text t("old");
  repeat_char(t, 205, 43);
  EXPECT_EQ(t.length(), 43);
  EXPECT_EQ(t.at(1), 205);
  EXPECT_EQ(t.at(43), 205);
  repeat_char(t, 'x', 0);
  EXPECT_TRUE(t.empty());
}

TEST(TextHelpers, FindAndCount) {
  struct Case { const char* text; const char* pattern; int n; int pos; int count; };
  // In "aaaa" the search jumps past each match of "aa", giving positions 1 and 3; with overlaps
  // the second would be 2. An n of 0 finds nothing, even where the count is 2.
  const Case cases[] = {
      {"CONNECT 2400", "CONNECT", 1, 1, 1},
      {"CONNECT 2400", "CONNECT", 2, 0, 1},
      {"aaaa", "aa", 2, 3, 2},
      {"aaaa", "aa", 3, 0, 2},
      {"abc", "", 1, 0, 0},
      {"ab", "abc", 1, 0, 0},
      {"abcabc", "bc", 0, 0, 2},
      {"OK0CONNECT1RING2", "NO", 1, 0, 0},
      {"Abc", "abc", 1, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_nth(c.text, c.pattern, c.n), c.pos) << c.text << " / " << c.pattern;
    EXPECT_EQ(count_occurrences(c.text, c.pattern), c.count) << c.text << " / " << c.pattern;
  }
}

TEST(TextHelpers, FindNthChar) {
  EXPECT_EQ(find_nth_char("SL=20", '=', 1), 3);
  EXPECT_EQ(find_nth_char("a=b=c", '=', 2), 4);
  EXPECT_EQ(find_nth_char("a=b=c", '=', 3), 0);
  EXPECT_EQ(find_nth_char("a=b", '=', 0), 0);
  EXPECT_EQ(find_nth_char("", '=', 1), 0);
}

TEST(TextHelpers, ReplaceChar) {
  struct Case { const char* in; char new_ch; int start; int n; const char* want; };
  // Start 0 acts as 1. From start 3 in "a a a" the space at position 2 is passed over, so just the
  // one at 4 changes, although n allows five.
  const Case cases[] = {
      {" 7", '0', 1, 1, "07"},         {" 7", '0', 0, 1, "07"},
      {" 7", '0', 3, 1, " 7"},         {"a a a", '_', 2, 1, "a_a a"},
      {"a a a", '_', 1, 5, "a_a_a"},   {"a a a", '_', 1, 0, "a a a"},
      {"a a a", '_', 3, 5, "a a_a"},   {"", '_', 1, 1, ""},
  };
  for (const Case& c : cases) {
    Text t(c.in);
    replace_char(t, ' ', c.new_ch, static_cast<uint8_t>(c.start), static_cast<uint8_t>(c.n));
    EXPECT_EQ(t.str(), c.want) << c.in << " start " << c.start;
  }
}

TEST(TextHelpers, DeleteText) {
  struct Case { int index; int count; const char* want; };
  // Index 0 spends one of the count on the place before the text: 0,2 covers places 0 and 1 and
  // removes just A, while 0,1 removes nothing.
  const Case cases[] = {
      {2, 2, "ADE"}, {4, 10, "ABC"}, {6, 1, "ABCDE"}, {0, 2, "BCDE"},
      {0, 1, "ABCDE"}, {1, 0, "ABCDE"}, {5, 1, "ABCD"}, {1, 255, ""}, {0, 255, ""},
  };
  for (const Case& c : cases) {
    Text t("ABCDE");
    delete_text(t, static_cast<uint8_t>(c.index), static_cast<uint8_t>(c.count));
    EXPECT_EQ(t.str(), c.want) << c.index << "," << c.count;
  }
  Text empty;
  delete_text(empty, 1, 1);
  EXPECT_TRUE(empty.empty());
}

TEST(TextHelpers, CopyText) {
  struct Case { int index; int count; const char* want; };
  // Here index 0 means 1 without shortening the count, so 0,2 yields both A and B, unlike the same
  // arguments to delete_text.
  const Case cases[] = {
      {0, 2, "AB"}, {1, 2, "AB"}, {4, 10, "DE"}, {6, 1, ""}, {2, 0, ""}, {5, 1, "E"},
      {1, 255, "ABCDE"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(copy_text("ABCDE", static_cast<uint8_t>(c.index), static_cast<uint8_t>(c.count))
                  .str(),
              c.want)
        << c.index << "," << c.count;
  }
  EXPECT_EQ(copy_text("415-555-0123", 5, 8).str(), "555-0123");
  EXPECT_EQ(copy_text("415", 5, 8).str(), "");
}

TEST(TextHelpers, PaddingAndCentring) {
  EXPECT_EQ(pad_right("AB", 4).str(), "AB  ");
  EXPECT_EQ(pad_left("AB", 4).str(), "  AB");
  EXPECT_EQ(pad_right("ABCDE", 4).str(), "ABCDE");
  EXPECT_EQ(pad_left("ABCDE", 4).str(), "ABCDE");
  EXPECT_EQ(centre_text("AB", 5).str(), " AB  ");
  EXPECT_EQ(centre_text("ABC", 2).str(), "ABC");
  EXPECT_EQ(centre_text("ABC", 3).str(), "ABC");
  EXPECT_EQ(centre_text("", 3).str(), "   ");
  // The 34 spare columns split 17 and 17, so the 45-column frame fills zero-based offsets 17 to
  // 61.
  Text frame(std::string(45, '='));
  Text line = centre_text(frame, 79);
  EXPECT_EQ(line.length(), 79);
  EXPECT_EQ(line.view().find('='), 17u);
  EXPECT_EQ(line.view().rfind('='), 61u);
}

}  // namespace
}  // namespace tarvance
