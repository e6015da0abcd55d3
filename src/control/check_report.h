#pragma once
// The installation check's report: a tree of facts, written as plain text for the sysop or as
// one JSON object for scripts, so that the two forms always hold the same facts.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/text.h"

namespace tarvance {

class Fact {
 public:
  /// No value: "none" in the plain text, null in JSON.
  Fact() = default;
  Fact(bool value) : kind_(Kind::kBool), number_(value) {}       // NOLINT: a fact is its value
  Fact(int value) : Fact(static_cast<int64_t>(value)) {}         // NOLINT
  Fact(int64_t value) : kind_(Kind::kNumber), number_(value) {}  // NOLINT
  /// The check's own words, UTF-8.
  Fact(const char* words) : Fact(std::string(words)) {}                        // NOLINT
  Fact(std::string words) : kind_(Kind::kWords), string_(std::move(words)) {}  // NOLINT
  /// A text as the door holds it (code page 437: a file's line, the caller's name): quoted in
  /// the plain text.
  static Fact text(const Text& text);
  /// Words from the host (a path, an environment variable's value), which need not be UTF-8:
  /// quoted in the plain text.
  static Fact host_text(std::string bytes);
  static Fact list() { return Fact(Kind::kList); }
  static Fact object() { return Fact(Kind::kObject); }

  /// Appends a named fact to an object, and gives the object.
  Fact& add(std::string key, Fact value);
  /// Appends a fact to a list, and gives the list.
  Fact& push(Fact value);
  bool is_none() const { return kind_ == Kind::kNone; }
  /// The named fact of an object, or null.
  const Fact* find(std::string_view key) const;
  const std::vector<std::pair<std::string, Fact>>& items() const { return items_; }

  /// One JSON value on one line, ended by a line end.
  std::string json() const;
  /// One line "name: value" a fact (an underscore in a name written as a space, unless the name
  /// is in capitals there), the facts of an object or a list indented below its name, each item
  /// of a list after "- ".
  std::string plain() const;

 private:
  enum class Kind { kNone, kBool, kNumber, kWords, kQuoted, kList, kObject };
  explicit Fact(Kind kind) : kind_(kind) {}
  void write_json(std::string& out) const;
  void write_plain(std::string& out, int indent) const;
  std::string plain_scalar() const;

  Kind kind_ = Kind::kNone;
  int64_t number_ = 0;
  std::string string_;
  std::vector<std::pair<std::string, Fact>> items_;  // a list's items have no names
};

/// A text of code page 437 as UTF-8: each character as its glyph, the control characters as
/// they are.
std::string text_utf8(const Text& text);

/// `utf8` as a JSON string, quotes included: the escapes JSON requires, the C1 control
/// characters escaped too, and every byte that is not part of valid UTF-8 as U+FFFD.
std::string json_string(std::string_view utf8);

}  // namespace tarvance
