#pragma once
// The door commands for Synchronet that the README and the manual pages show, read out of them
// as a sysop would copy them into SCFG, so that the tests check and run the documents' own
// lines. A command is marked for the reader that finds it: in README.md a line
// "<!-- synchronet door command -->" just before a fenced block, each line of which is one
// command; in a manual page a comment line ".\" synchronet door command" just before .EX,
// whose lines up to .EE are one command each (a line ending in "\e" goes on on the next); in
// the plain-text README for an installed system each example line (indented by four blanks,
// a line ending in "\" going on on the next) under a paragraph that says "Synchronet command
// line", and every example line there that holds a specifier. Any
// other line of an example that holds one of Synchronet's command-line specifiers (%f, %n, %#,
// %h), and any `code` of the README's text that holds one with the door's name, is a command
// that escaped the marking, and is given as such.

#include <string>
#include <vector>

namespace tarvance::testing {

struct DocCommand {
  std::string file;     // "README.md", "doc/README.installed", "man/tarvance.1"
  int line = 0;         // where it stands
  std::string section;  // the heading it stands under
  std::string command;  // as the sysop types it into SCFG's Command Line
};

struct DocCommands {
  std::vector<DocCommand> marked;
  /// Example lines with a Synchronet specifier outside a marked command.
  std::vector<DocCommand> unmarked;
};

/// Reads README.md, doc/README.installed and man/*.1 and man/*.5 under `source_dir`.
DocCommands synchronet_door_commands(const std::string& source_dir);

}  // namespace tarvance::testing
