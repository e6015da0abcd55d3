// Implementation details: a fact holds UTF-8 once it is made (a text of code page 437 turns
// into its glyphs then, its control characters kept as they are), so each writer only has to
// make it safe for where it goes: JSON escapes, and for the sysop's terminal every control
// character and every byte that is not UTF-8 written out as an escape, so that no line of a
// file or name from a caller can reach the terminal as a control sequence.

#include "control/check_report.h"

#include <cstdio>

#include "host/cp437.h"

namespace tarvance {

namespace {

/// The length of the valid UTF-8 sequence at the start of `s` and its code point; 0 when the
/// first byte does not begin one.
size_t utf8_sequence(std::string_view s, char32_t& code) {
  const auto b = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  const uint8_t first = b(0);
  size_t n;
  char32_t min;
  if (first < 0x80) {
    code = first;
    return 1;
  } else if ((first & 0xE0) == 0xC0) {
    n = 2, code = first & 0x1F, min = 0x80;
  } else if ((first & 0xF0) == 0xE0) {
    n = 3, code = first & 0x0F, min = 0x800;
  } else if ((first & 0xF8) == 0xF0) {
    n = 4, code = first & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (b(i) & 0x3F);
  }
  bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  return code < min || code > 0x10FFFF || surrogate ? 0 : n;
}

bool is_control(char32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

std::string hex_escape(const char* form, unsigned value) {
  char buffer[12];
  std::snprintf(buffer, sizeof buffer, form, value);
  return buffer;
}

/// The text as the sysop's terminal may show it.
std::string plain_safe(std::string_view s) {
  std::string out;
  while (!s.empty()) {
    char32_t code;
    size_t n = utf8_sequence(s, code);
    if (n == 0) {
      out += hex_escape("\\x%02X", static_cast<uint8_t>(s[0]));
      n = 1;
    } else if (is_control(code)) {
      out += hex_escape(code < 0x80 ? "\\x%02X" : "\\u%04X", static_cast<unsigned>(code));
    } else {
      out += s.substr(0, n);
    }
    s.remove_prefix(n);
  }
  return out;
}

bool is_upper(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::string quoted(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  out += text;
  out += '"';
  return out;
}

/// A fact's name as the sysop reads it: an underscore is a space, except inside a name written
/// in capitals (TARVANCE_HOST).
std::string label(const std::string& key) {
  std::string out = key;
  for (size_t i = 0; i < out.size(); ++i) {
    bool in_capitals = i > 0 && i + 1 < out.size() && is_upper(out[i - 1]) && is_upper(out[i + 1]);
    if (out[i] == '_' && !in_capitals) out[i] = ' ';
  }
  return out;
}

}  // namespace

std::string json_string(std::string_view s) {
  std::string out = "\"";
  while (!s.empty()) {
    char32_t code;
    size_t n = utf8_sequence(s, code);
    if (n == 0) {
      out += "\\ufffd";
      n = 1;
    } else if (code == '"' || code == '\\') {
      out += '\\';
      out += static_cast<char>(code);
    } else if (code == '\n') {
      out += "\\n";
    } else if (code == '\r') {
      out += "\\r";
    } else if (code == '\t') {
      out += "\\t";
    } else if (is_control(code)) {
      out += hex_escape("\\u%04x", static_cast<unsigned>(code));
    } else {
      out += s.substr(0, n);
    }
    s.remove_prefix(n);
  }
  return out + "\"";
}

std::string text_utf8(const Text& text) { return cp437_text_utf8(text.view()); }

Fact Fact::text(const Text& text) { return host_text(text_utf8(text)); }

Fact Fact::host_text(std::string bytes) {
  Fact f(Kind::kQuoted);
  f.string_ = std::move(bytes);
  return f;
}

Fact& Fact::add(std::string key, Fact value) {
  items_.emplace_back(std::move(key), std::move(value));
  return *this;
}

Fact& Fact::push(Fact value) {
  items_.emplace_back(std::string(), std::move(value));
  return *this;
}

const Fact* Fact::find(std::string_view key) const {
  for (const auto& [name, value] : items_) {
    if (name == key) return &value;
  }
  return nullptr;
}

std::string Fact::json() const {
  std::string out;
  write_json(out);
  return out + "\n";
}

void Fact::write_json(std::string& out) const {
  switch (kind_) {
    case Kind::kNone: out += "null"; break;
    case Kind::kBool: out += number_ != 0 ? "true" : "false"; break;
    case Kind::kNumber: out += std::to_string(number_); break;
    case Kind::kWords:
    case Kind::kQuoted: out += json_string(string_); break;
    case Kind::kList:
    case Kind::kObject: {
      const bool object = kind_ == Kind::kObject;
      out += object ? '{' : '[';
      for (size_t i = 0; i < items_.size(); ++i) {
        if (i > 0) out += ',';
        if (object) out += json_string(items_[i].first) + ':';
        items_[i].second.write_json(out);
      }
      out += object ? '}' : ']';
      break;
    }
  }
}

std::string Fact::plain_scalar() const {
  switch (kind_) {
    case Kind::kNone: return "none";
    case Kind::kBool: return number_ != 0 ? "yes" : "no";
    case Kind::kNumber: return std::to_string(number_);
    case Kind::kWords: return plain_safe(string_);
    case Kind::kQuoted: return quoted(plain_safe(string_));
    case Kind::kList:
    case Kind::kObject: return items_.empty() ? "none" : "";
  }
  return "";
}

std::string Fact::plain() const {
  std::string out;
  write_plain(out, 0);
  return out;
}

void Fact::write_plain(std::string& out, int indent) const {
  const std::string margin(static_cast<size_t>(indent), ' ');
  for (const auto& [key, value] : items_) {
    bool nested =
        (value.kind_ == Kind::kList || value.kind_ == Kind::kObject) && !value.items_.empty();
    if (kind_ == Kind::kObject) {
      out += margin + label(key) + ":";
      if (nested) {
        out += "\n";
        value.write_plain(out, indent + 2);
      } else {
        out += ' ';
        out += value.plain_scalar();
        out += '\n';
      }
      continue;
    }
    // A list item: its scalar, or its facts with the first of them on the dash's line.
    out += margin + "- ";
    if (!nested) {
      out += value.plain_scalar() + "\n";
      continue;
    }
    std::string inner;
    value.write_plain(inner, indent + 2);
    out += inner.substr(static_cast<size_t>(indent) + 2);
  }
}

}  // namespace tarvance
