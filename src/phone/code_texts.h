#pragma once
// The texts of the code dialogue: the sysop's, in CODES.TXT beside MESSAGES.TXT in the data
// directory (MESSAGES.TXT keeps its format and its 20 slots), with a default for every text
// built in. Each line of the file is blank, a comment (";" or "#" first) or
//
//   NAME = text
//
// NAME one of kCodeTextNames in any letter case. A text of several lines repeats its NAME, one
// line each, in order; a NAME given in the file replaces all of its default lines. In a text,
// %n stands for the caller's number as the offer shows it (in Offer: the way offered), %b for
// the BBS's name (BbsName in tarvance.conf), %c for the code (only where a way sends it: the
// message itself, the spoken words) and %% for "%".

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace tarvance {

struct Visit;

/// The texts file's name, in the data directory.
inline const Text kCodeTextsFileName{"CODES.TXT"};

/// One text of the dialogue and its default lines.
struct CodeTextDefault {
  std::string_view name;
  std::vector<std::string_view> lines;
};

/// Every text the file may give, with its default: the caller's explanation and prompts, the
/// refusals of the limits, the text message itself. A new way adds its own rows (the spoken
/// call its prompt and its words).
std::span<const CodeTextDefault> code_text_defaults();

class CodeTexts {
 public:
  /// The built-in texts.
  CodeTexts();
  /// The lines of text `name` (one of code_text_defaults()).
  const std::vector<Text>& lines(std::string_view name) const;
  /// The first line of text `name`.
  const Text& line(std::string_view name) const;
  /// The text's first line with its placeholders filled: `number` for %n, `bbs` for %b, `code`
  /// for %c.
  Text filled(std::string_view name, std::string_view number = {}, std::string_view bbs = {},
              std::string_view code = {}) const;
  /// Reads the sysop's file in place of the defaults it names. Each line that is not a text
  /// goes to `problems` ("CODES.TXT, line 3: ..."). A missing file is no problem: the defaults
  /// stand.
  void read(Visit& v, std::vector<Text>& problems);
  /// Whether the file was found, and its path as the DOS file services name it.
  const Text& path() const { return path_; }

 private:
  std::vector<std::pair<std::string_view, std::vector<Text>>> texts_;
  Text path_;
};

/// `line` with %n, %b, %c and %% filled.
Text fill_placeholders(const Text& line, std::string_view number, std::string_view bbs,
                       std::string_view code);

}  // namespace tarvance
