#include "control/check_problems.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace tarvance {
namespace {

// Scripts rely on the ids: each is short kebab-case and names one row; each row stands at its
// kind's place, so problem_kind finds it.
TEST(ProblemKinds, OneRowForEachKindWithAStableId) {
  std::set<std::string_view> ids;
  auto kebab = [](std::string_view id) {
    if (id.empty() || id.front() == '-' || id.back() == '-' || id.find("--") != id.npos) {
      return false;
    }
    return id.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") == id.npos;
  };
  for (size_t i = 0; i < problem_kinds().size(); ++i) {
    const ProblemKind& kind = problem_kinds()[i];
    SCOPED_TRACE(std::string(kind.id));
    EXPECT_EQ(static_cast<size_t>(kind.finding), i + 1);
    EXPECT_EQ(&problem_kind(kind.finding), &kind);
    EXPECT_TRUE(kebab(kind.id));
    EXPECT_LE(kind.id.size(), 40u);
    EXPECT_TRUE(ids.insert(kind.id).second) << "two rows with one id";
    EXPECT_FALSE(kind.problem.empty());
    EXPECT_FALSE(kind.fix.empty());
    // Causes stand before their consequences' rows or after them, never at their own.
    for (Finding cause : kind.caused_by) EXPECT_NE(cause, kind.finding);
  }
}

TEST(ProblemKinds, ExitStatusBySeverity) {
  EXPECT_EQ(exit_status(Severity::kWarning), 0);
  EXPECT_EQ(exit_status(Severity::kUnverified), 3);
  EXPECT_EQ(exit_status(Severity::kStops), 1);
  CheckProblems none;
  EXPECT_EQ(none.worst(), Severity::kWarning);
}

TEST(ProblemKinds, FillInNamesTheValues) {
  EXPECT_EQ(fill_in("{a} and {b}, {missing}.", {{"a", "one"}, {"b", "{a}"}}),
            "one and {a}, {missing}.");
  EXPECT_EQ(fill_in("no names {", {}), "no names {");
}

std::string listed(const CheckProblems& problems) {
  std::string out;
  const Fact facts = problems.facts();
  for (const auto& [unused, p] : facts.items()) {
    out += p.find("id")->json();
    if (const Fact* c = p.find("consequences")) out += "  under it: " + c->json();
  }
  return out;
}

// A consequence is listed under its cause whichever was raised first, and only when both are
// about the same subject (or the cause about everything); the worst severity counts them all.
TEST(CheckProblems, ConsequencesFoldUnderTheirCause) {
  CheckProblems problems;
  problems.raise(Problem(Finding::kMessageSlotEmpty, {{"slot", "8"}}));
  problems.raise(Problem(Finding::kDoorFileNotANumber).at("SFDOORS.DAT", 16).about("door file"));
  problems.raise(Problem(Finding::kMessagesMissing));
  problems.raise(Problem(Finding::kDataDirTooLong));
  problems.raise(Problem(Finding::kDoorFileShifted).about("another file"));
  EXPECT_EQ(listed(problems),
            "\"door-file-line-not-a-number\"\n"
            "\"rnfiles-too-long\"\n  under it: "
            "[{\"id\":\"message-slot-empty\",\"severity\":\"warning\",\"problem\":\"Message slot 8 "
            "is empty, and the door says it {where}: the caller would read an empty line.\"},"
            "{\"id\":\"messages-missing\",\"severity\":\"stops\",\"problem\":\"MESSAGES.TXT is "
            "not where the door looks for it, {file}: it would stop at start.\"}]\n"
            "\"door-file-shifted\"\n");
  EXPECT_EQ(problems.worst(), Severity::kStops);
  // The fix is the cause's alone.
  const Fact facts = problems.facts();
  const Fact& first = facts.items()[0].second;
  EXPECT_NE(first.find("fix"), nullptr);
  EXPECT_EQ(first.find("file")->json(), "\"SFDOORS.DAT\"\n");
  EXPECT_EQ(first.find("line")->json(), "16\n");
}

}  // namespace
}  // namespace tarvance

namespace tarvance {
namespace {

// The README's list of ids is the table's: every id in it, with its severity.
TEST(ProblemKinds, TheReadmeListsEveryId) {
  std::ifstream in(std::string(TARVANCE_SOURCE_DIR) + "/README.md");
  const std::string readme((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const ProblemKind& kind : problem_kinds()) {
    const std::string row =
        "| `" + std::string(kind.id) + "` | " + std::string(severity_name(kind.severity)) + " |";
    EXPECT_NE(readme.find(row), std::string::npos) << row;
  }
}

}  // namespace
}  // namespace tarvance
