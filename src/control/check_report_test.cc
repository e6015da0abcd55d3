/*
 * Checks how a tree of facts is turned into text. The string escaper is tried first by itself on a
 * table of inputs. One shared sample tree is then written as JSON and as plain text and compared
 * whole with the expected output, so a change to the sample must be carried into both
 * expectations. The last test looks facts up by name.
 */
#include "control/check_report.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvance {
namespace {

TEST(JsonString, EscapesWhatJsonRequiresAndReplacesWhatIsNotUtf8) {
  // Each pair is the input and its JSON form. A rejected sequence costs one byte at a time, so ED
  // A0 80 gives three replacements: the lead byte fails, then each continuation byte fails alone.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "\"plain\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\BBS", "\"C:\\\\BBS\""},
      {"a\r\nb\tc", "\"a\\r\\nb\\tc\""},
      {std::string("\x07\x1b[2J\x7f", 6), "\"\\u0007\\u001b[2J\\u007f\""},
      {std::string("\0", 1), "\"\\u0000\""},
      {"\xc2\x85\xc2\x9b", "\"\\u0085\\u009b\""},  // C1 controls (NEL, CSI)
      {"\xc3\xa9 \xe2\x95\x90 \xf0\x9f\x93\x9e", "\"\xc3\xa9 \xe2\x95\x90 \xf0\x9f\x93\x9e\""},
      {"\xff", "\"\\ufffd\""},                                   // never a UTF-8 byte
      {"\xe2\x95", "\"\\ufffd\\ufffd\""},                        // a sequence cut short
      {"\xc0\x80", "\"\\ufffd\\ufffd\""},                        // an overlong form
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},             // a surrogate
      {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},  // beyond U+10FFFF
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(json_string(in), out) << in;
}

Fact sample() {
  Fact slots = Fact::list();
  slots.push(Fact::object().add("slot", 1).add("text", Fact::text(Text("Hello\x07 \xCD"))));
  slots.push(Fact::object().add("slot", 2).add("text", Fact::text(Text())));
  // The name with both lower case and capitals loses only the underscores that are not between two
  // capitals or digits.
  return Fact::object()
      .add("would_run", true)
      .add("SL", 20)
      .add("rnfiles", Fact())
      .add("path", Fact::host_text("/srv/bbs\xff"))
      .add("kind", "device")
      .add("TARVANCE_COM1", "set")
      .add("written_as_AAA-EEE-NNNN", false)
      .add("empty_list", Fact::list())
      .add("phones", Fact::list().push("415-555-0123").push(Fact::text(Text("602"))))
      .add("slots", slots);
}

TEST(Fact, JsonIsOneObjectWithTheSameFacts) {
  EXPECT_EQ(sample().json(),
            "{\"would_run\":true,\"SL\":20,\"rnfiles\":null,\"path\":\"/srv/bbs\\ufffd\","
            "\"kind\":\"device\",\"TARVANCE_COM1\":\"set\",\"written_as_AAA-EEE-NNNN\":false,"
            "\"empty_list\":[],\"phones\":[\"415-555-0123\",\"602\"],"
            "\"slots\":[{\"slot\":1,\"text\":\"Hello\\u0007 \xe2\x95\x90\"},"
            "{\"slot\":2,\"text\":\"\"}]}\n");
}

// The plain form names each fact on its own line; texts from files are quoted, and nothing in
// them reaches the sysop's terminal as a control character.
TEST(Fact, PlainTextForTheSysop) {
  // An item's facts are written at indent 4 and the first four spaces cut off, which puts "slot"
  // right after the dash.
  EXPECT_EQ(sample().plain(),
            "would run: yes\n"
            "SL: 20\n"
            "rnfiles: none\n"
            "path: \"/srv/bbs\\xFF\"\n"
            "kind: device\n"
            "TARVANCE_COM1: set\n"
            "written as AAA-EEE-NNNN: no\n"
            "empty list: none\n"
            "phones:\n"
            "  - 415-555-0123\n"
            "  - \"602\"\n"
            "slots:\n"
            "  - slot: 1\n"
            "    text: \"Hello\\x07 \xe2\x95\x90\"\n"
            "  - slot: 2\n"
            "    text: \"\"\n");
}

TEST(Fact, FindsANamedFact) {
  // Kept in a variable because find() returns a pointer into the tree.
  Fact f = sample();
  ASSERT_NE(f.find("SL"), nullptr);
  EXPECT_EQ(f.find("SL")->json(), "20\n");
  EXPECT_EQ(f.find("missing"), nullptr);
  // A fact without a value is still found, unlike a missing name.
  EXPECT_TRUE(f.find("rnfiles")->is_none());
}

}  // namespace
}  // namespace tarvance
