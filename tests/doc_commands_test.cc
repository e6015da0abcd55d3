// The door commands for Synchronet that the README and the manual pages show: Synchronet keeps
// 100 characters of a command line and cuts the rest without a word, and %f does not name the
// SpitFire drop file. e2e_synchronet_test.cc runs each of them through the stand-in host.

#include "doc_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "synchronet_node.h"

namespace tarvance::testing {
namespace {

std::string listing(const std::vector<DocCommand>& commands) {
  std::string out;
  for (const DocCommand& c : commands) {
    out += c.file + ":" + std::to_string(c.line) + " (" + c.section + ", " +
           std::to_string(c.command.size()) + " characters): " + c.command + "\n";
  }
  return out;
}

TEST(SynchronetCommands, EveryOneShownFitsInAHundredCharactersWithoutPercentF) {
  DocCommands docs = synchronet_door_commands(TARVANCE_SOURCE_DIR);
  // Each set-up the README explains for Synchronet shows its command: the door alone, and the
  // door behind the front end.
  EXPECT_GE(docs.marked.size(), 2u) << listing(docs.marked);
  for (const DocCommand& c : docs.marked) {
    SCOPED_TRACE(c.file + ":" + std::to_string(c.line));
    EXPECT_LE(c.command.size(), SynchronetNode::kCommandLimit) << c.command;
    EXPECT_EQ(c.command.find("%f"), std::string::npos) << c.command;
    EXPECT_EQ(c.command.find("%F"), std::string::npos) << c.command;
    EXPECT_NE(c.command.find("tarvance"), std::string::npos) << c.command;
  }
}

// The manual pages and the installed system's README show the README's commands, which the
// end-to-end tests run.
TEST(SynchronetCommands, TheOtherDocumentsShowTheReadmesCommands) {
  DocCommands docs = synchronet_door_commands(TARVANCE_SOURCE_DIR);
  std::vector<std::string> readme;
  for (const DocCommand& c : docs.marked) {
    if (c.file == "README.md") readme.push_back(c.command);
  }
  size_t in_pages = 0;
  for (const DocCommand& c : docs.marked) {
    if (c.file == "README.md") continue;
    ++in_pages;
    EXPECT_NE(std::find(readme.begin(), readme.end(), c.command), readme.end())
        << c.file << ":" << c.line << ": " << c.command;
  }
  // tarvance(1), tarvance-frontend(1) and the installed README's two.
  EXPECT_GE(in_pages, 4u) << listing(docs.marked);
}

// A command with Synchronet's specifiers that is not marked would escape the checks above.
TEST(SynchronetCommands, NoneEscapesTheMarking) {
  DocCommands docs = synchronet_door_commands(TARVANCE_SOURCE_DIR);
  EXPECT_TRUE(docs.unmarked.empty()) << listing(docs.unmarked);
}

}  // namespace
}  // namespace tarvance::testing
