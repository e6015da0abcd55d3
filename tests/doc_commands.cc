/*
 * Turns three kinds of document into one list of commands, each with its file, line number and
 * heading. synchronet_door_commands runs a separate line-by-line reader for the README, the
 * installed README and each manual page, and all of them append to the same DocCommands. Each
 * reader carries the current heading and the state of its marking from line to line, so lines must
 * be taken in order. The README and manual readers sort finds into marked and unmarked; the
 * installed README's reader adds to marked alone.
 */
#include "doc_commands.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace tarvance::testing {

namespace {

const std::string kReadmeMarker = "<!-- synchronet door command -->";
const std::string kManMarker = ".\\\" synchronet door command";
const std::string kPlainMarker = "Synchronet command line";

// A file that cannot be opened gives no lines and no error, so its commands are simply absent from
// the result.
std::vector<std::string> lines_of(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Looks at the character after each percent sign: in "50% of %n" the first is followed by a blank
// and the search goes on to the second. A percent sign that ends the line does not count.
bool has_specifier(const std::string& line) {
  for (size_t at = line.find('%'); at != std::string::npos && at + 1 < line.size();
       at = line.find('%', at + 1)) {
    if (std::string_view("fFnNhH#").find(line[at + 1]) != std::string_view::npos) return true;
  }
  return false;
}

/// A manual page's line as the reader sees it: the escapes for "\", "-", quotes and the
/// zero-width "\&" written out.
std::string roff_text(std::string line) {
  // "\e" comes last because the backslash it yields must not start another escape: "\e-" has to
  // become "\-", which an earlier "\e" would let shrink to "-".
  const std::pair<std::string, std::string> escapes[] = {
      {"\\&", ""}, {"\\-", "-"}, {"\\(dq", "\""}, {"\\(aq", "'"}, {"\\e", "\\"}};
  for (const auto& [escape, text] : escapes) {
    for (size_t at = line.find(escape); at != std::string::npos; at = line.find(escape, at)) {
      line.replace(at, escape.size(), text);
      at += text.size();
    }
  }
  return line;
}

std::string trimmed(const std::string& s) {
  size_t begin = s.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  return s.substr(begin, s.find_last_not_of(" \t") - begin + 1);
}

void read_readme(const std::string& path, DocCommands& out) {
  const std::vector<std::string> lines = lines_of(path);
  std::string section;
  bool in_block = false, marked = false, next_marked = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const int number = static_cast<int>(i) + 1;
    if (trimmed(line).starts_with("```")) {
      in_block = !in_block;
      // Only an opening fence takes up the mark, and either fence clears it, so one marker serves
      // one block.
      marked = in_block && next_marked;
      next_marked = false;
      continue;
    }
    if (!in_block) {
      // For "## Setup" this keeps "Setup"; with no blank in the line, npos + 1 wraps to 0 and the
      // whole line is kept.
      if (line.starts_with("#")) section = trimmed(line.substr(line.find(' ') + 1));
      // Set anew by each text line, so even a blank line between the marker and the fence cancels
      // the mark.
      next_marked = trimmed(line) == kReadmeMarker;
      // A command in the text's own `code`: the door's name with a specifier.
      for (size_t open = line.find('`'); open != std::string::npos;) {
        const size_t close = line.find('`', open + 1);
        if (close == std::string::npos) break;
        const std::string span = line.substr(open + 1, close - open - 1);
        if (has_specifier(span) && span.find("tarvance") != std::string::npos) {
          out.unmarked.push_back({"README.md", number, section, span});
        }
        open = line.find('`', close + 1);
      }
      continue;
    }
    if (marked && !trimmed(line).empty()) {
      out.marked.push_back({"README.md", number, section, line});
    } else if (!marked && has_specifier(line)) {
      out.unmarked.push_back({"README.md", number, section, line});
    }
  }
}

void read_man_page(const std::string& path, const std::string& name, DocCommands& out) {
  const std::vector<std::string> lines = lines_of(path);
  std::string section;
  bool in_example = false, marked = false, next_marked = false;
  DocCommand pending;  // a command that goes on on the next line
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const int number = static_cast<int>(i) + 1;
    if (line.starts_with(".SH") || line.starts_with(".SS")) {
      section = trimmed(line.substr(3));
      continue;
    }
    if (line == ".EX") {
      in_example = true;
      marked = next_marked;
      continue;
    }
    if (line == ".EE") {
      in_example = false;
      continue;
    }
    if (!in_example) {
      next_marked = line == kManMarker;
      continue;
    }
    std::string text = roff_text(line);
    if (!marked) {
      if (has_specifier(text)) out.unmarked.push_back({name, number, section, text});
      continue;
    }
    // The escapes are already written out, so a closing "\e" is seen here as a plain backslash.
    const bool goes_on = text.ends_with("\\");
    if (goes_on) text.pop_back();
    // An empty pending command means a new one starts, and its first line gives the number.
    // "tarvance \" followed by "  SL=20" becomes "tarvance SL=20".
    if (pending.command.empty()) {
      pending = {name, number, section, trimmed(text)};
    } else {
      pending.command += " " + trimmed(text);
    }
    if (!goes_on && !pending.command.empty()) {
      out.marked.push_back(pending);
      pending = DocCommand{};
    }
  }
}

/// The README for an installed system, plain text: its examples are the lines indented by four
/// blanks, its headings a line over a line of dashes.
void read_installed_readme(const std::string& path, const std::string& name, DocCommands& out) {
  const std::vector<std::string> lines = lines_of(path);
  std::string section, paragraph;
  bool commands = false, after_example = false, after_blank = false;
  DocCommand pending;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const int number = static_cast<int>(i) + 1;
    if (trimmed(line).empty()) {
      after_blank = true;  // the paragraph still speaks for the example that follows
      continue;
    }
    if (!line.starts_with("    ")) {
      if (i + 1 < lines.size() && lines[i + 1].starts_with("---")) section = trimmed(line);
      if (after_example || after_blank) paragraph.clear();
      after_example = after_blank = false;
      // Lines are joined by a blank so that the marker phrase is found even when it breaks after
      // "Synchronet".
      paragraph += " " + line;
      commands = paragraph.find(kPlainMarker) != std::string::npos;
      continue;
    }
    after_example = true;
    std::string text = trimmed(line);
    const bool goes_on = text.ends_with("\\");
    if (goes_on) text.pop_back();
    if (pending.command.empty()) {
      pending = {name, number, section, trimmed(text)};
    } else {
      pending.command += " " + trimmed(text);
    }
    if (goes_on) continue;
    // Tested on the joined command, so a specifier on a continuation line counts too; an example
    // with neither sign is dropped.
    if (commands || has_specifier(pending.command)) out.marked.push_back(pending);
    pending = DocCommand{};
  }
}

}  // namespace

DocCommands synchronet_door_commands(const std::string& source_dir) {
  DocCommands out;
  read_readme(source_dir + "/README.md", out);
  read_installed_readme(source_dir + "/doc/README.installed", "doc/README.installed", out);
  std::vector<std::filesystem::path> pages;
  for (const auto& entry : std::filesystem::directory_iterator(source_dir + "/man")) {
    const std::string extension = entry.path().extension().string();
    if (extension == ".1" || extension == ".5") pages.push_back(entry.path());
  }
  // Directory iteration has no set order; sorting keeps the list the same from run to run.
  std::sort(pages.begin(), pages.end());
  for (const auto& page : pages) {
    read_man_page(page.string(), "man/" + page.filename().string(), out);
  }
  return out;
}

}  // namespace tarvance::testing
