// Implementation details: a line is cut at its commas outside quotes and brackets. The first
// field is the method's number and the second its name; of the fields after them a bare
// number up to 32 is the bits a sample (V.253 puts it third), and every number of 1000 or
// more, bare or in a bracketed list or range ("(8000)", "(7200,8000,11025)", "(7200-11025)"),
// is a rate. The name decides the kind: a name with ULAW (or MU-LAW, G.711U) is µ-law, one
// with LINEAR or PCM is linear, signed or unsigned as it says (8-bit linear is unsigned and
// 16-bit linear signed where it does not, as vgetty reads them), and anything else (ADPCM,
// A-law, CELP) is a format the door does not make.

#include "phone/voice_formats.h"

#include <cctype>

namespace tarvance {

namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  bool quoted = false;
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '(') ++depth;
    if (c == ')' && depth > 0) --depth;
    if (c == ',' && depth == 0) {
      fields.push_back(trimmed(line.substr(start, i - start)));
      start = i + 1;
    }
  }
  fields.push_back(trimmed(line.substr(start)));
  return fields;
}

std::optional<int> number_of(std::string_view s) {
  if (s.empty() || s.size() > 6) return std::nullopt;
  int n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

constexpr int kMaxBits = 32;
constexpr int kLowestRate = 1000;

// Whether a rate field (a number, or a bracketed list of numbers and ranges) takes 8000.
bool takes_telephone_rate(std::string_view field) {
  if (!field.empty() && field.front() == '(') field.remove_prefix(1);
  if (!field.empty() && field.back() == ')') field.remove_suffix(1);
  size_t start = 0;
  for (size_t i = 0; i <= field.size(); ++i) {
    if (i < field.size() && field[i] != ',') continue;
    std::string_view item = trimmed(field.substr(start, i - start));
    start = i + 1;
    const size_t dash = item.find('-');
    if (dash == std::string_view::npos) {
      if (number_of(item) == kTelephoneRate) return true;
      continue;
    }
    std::optional<int> low = number_of(trimmed(item.substr(0, dash)));
    std::optional<int> high = number_of(trimmed(item.substr(dash + 1)));
    if (low && high && *low <= kTelephoneRate && kTelephoneRate <= *high) return true;
  }
  return false;
}

// Whether a field holds a rate at all (a number of 1000 or more somewhere in it).
bool is_rate_field(std::string_view field) {
  int n = 0;
  bool digits = false;
  for (size_t i = 0; i <= field.size(); ++i) {
    const char c = i < field.size() ? field[i] : ',';
    if (c >= '0' && c <= '9') {
      n = n < 100000 ? n * 10 + (c - '0') : n;
      digits = true;
      continue;
    }
    if (digits && n >= kLowestRate) return true;
    n = 0;
    digits = false;
  }
  return false;
}

std::string upper_name(std::string_view name) {
  std::string up;
  for (char c : name) {
    if (c == '"') continue;
    // Blanks, hyphens and underscores are spelt every way ("8-BIT", "8 BIT", "U-LAW", "ULAW").
    if (c == ' ' || c == '-' || c == '_') continue;
    up += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return up;
}

bool has(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }

std::optional<SampleFormat> format_of(const std::string& up, int bits) {
  if (has(up, "ALAW") || has(up, "G.711A") || has(up, "G711A")) return std::nullopt;
  if (has(up, "ULAW") || has(up, "MULAW") || has(up, "\xC2\xB5LAW") || has(up, "G.711U") ||
      has(up, "G711U")) {
    if (bits != 0 && bits != 8) return std::nullopt;
    return SampleFormat::kMulaw;
  }
  if (has(up, "ADPCM") || has(up, "CELP") || has(up, "GSM")) return std::nullopt;
  if (!has(up, "LINEAR") && !has(up, "PCM")) return std::nullopt;
  if (bits == 0) bits = has(up, "16BIT") ? 16 : 8;
  const bool is_unsigned = has(up, "UNSIGNED");
  const bool is_signed = !is_unsigned && has(up, "SIGNED");
  if (bits == 8 && !is_signed) return SampleFormat::kLinear8;
  if (bits == 16 && !is_unsigned) return SampleFormat::kLinear16;
  return std::nullopt;
}

}  // namespace

std::vector<OfferedFormat> parse_offered_formats(const std::vector<std::string>& lines) {
  std::vector<OfferedFormat> offered;
  for (const std::string& text : lines) {
    std::string_view line = trimmed(text);
    if (line.starts_with("+VSM:")) line = trimmed(line.substr(5));
    std::vector<std::string_view> fields = fields_of(line);
    if (fields.size() < 2) continue;
    std::optional<int> code = number_of(fields[0]);
    std::string_view name = fields[1];
    if (!code || name.size() < 2 || name.front() != '"' || name.back() != '"') continue;
    OfferedFormat f;
    f.code = *code;
    f.name = std::string(name.substr(1, name.size() - 2));
    for (size_t i = 2; i < fields.size(); ++i) {
      std::optional<int> bare = number_of(fields[i]);
      if (bare && *bare > 0 && *bare <= kMaxBits && f.bits == 0 && i == 2) {
        f.bits = *bare;
      } else if (is_rate_field(fields[i]) && takes_telephone_rate(fields[i])) {
        f.at_telephone_rate = true;
      }
    }
    f.format = format_of(upper_name(f.name), f.bits);
    offered.push_back(std::move(f));
  }
  return offered;
}

uint32_t speed_needed(SampleFormat format) {
  return static_cast<uint32_t>(kTelephoneRate) * static_cast<uint32_t>(sample_bytes(format)) * 10;
}

const OfferedFormat* choose_format(const std::vector<OfferedFormat>& offered, uint32_t speed) {
  for (const OfferedFormat& f : offered) {
    if (f.format && f.at_telephone_rate && speed_needed(*f.format) <= speed) return &f;
  }
  return nullptr;
}

std::string describe_offered(const std::vector<OfferedFormat>& offered, uint32_t speed) {
  if (offered.empty()) return "none";
  // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) of a literal added to a
  // temporary string.
  std::string out;
  for (const OfferedFormat& f : offered) {
    if (!out.empty()) out += ", ";
    out += std::to_string(f.code);
    out += " \"";
    out += f.name;
    out += '"';
    if (f.bits != 0) {
      out += ' ';
      out += std::to_string(f.bits);
      out += " bits";
    }
    if (!f.format) {
      out += " (not made by the door)";
      continue;
    }
    out += " (";
    out += format_name(*f.format);
    if (!f.at_telephone_rate) {
      out += ", not at 8000 samples a second";
    } else if (speed_needed(*f.format) > speed) {
      out += ", needs ";
      out += std::to_string(speed_needed(*f.format));
      out += " bit/s";
    }
    out += ')';
  }
  return out;
}

}  // namespace tarvance
