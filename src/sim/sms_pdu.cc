// Implementation details: the PDU is turned into octets first, then read field by field with
// a cursor that refuses to run past the end, so a short or cut PDU is an error and never a
// read beyond it. Septets are unpacked from the user data least significant bit first; with a
// user data header, the fill bits that align the text to a septet boundary are skipped.

#include "sim/sms_pdu.h"

#include <array>

namespace tarvance::sms {

namespace {

// The default alphabet, septet by septet (1Bh, the escape, never reaches the table).
constexpr std::array<char16_t, 128> kGsm7 = {
    u'@',      u'\u00A3', u'$',      u'\u00A5', u'\u00E8', u'\u00E9', u'\u00F9', u'\u00EC',
    u'\u00F2', u'\u00C7', u'\n',     u'\u00D8', u'\u00F8', u'\r',     u'\u00C5', u'\u00E5',
    u'\u0394', u'_',      u'\u03A6', u'\u0393', u'\u039B', u'\u03A9', u'\u03A0', u'\u03A8',
    u'\u03A3', u'\u0398', u'\u039E', u' ',      u'\u00C6', u'\u00E6', u'\u00DF', u'\u00C9',
    u' ',      u'!',      u'"',      u'#',      u'\u00A4', u'%',      u'&',      u'\'',
    u'(',      u')',      u'*',      u'+',      u',',      u'-',      u'.',      u'/',
    u'0',      u'1',      u'2',      u'3',      u'4',      u'5',      u'6',      u'7',
    u'8',      u'9',      u':',      u';',      u'<',      u'=',      u'>',      u'?',
    u'\u00A1', u'A',      u'B',      u'C',      u'D',      u'E',      u'F',      u'G',
    u'H',      u'I',      u'J',      u'K',      u'L',      u'M',      u'N',      u'O',
    u'P',      u'Q',      u'R',      u'S',      u'T',      u'U',      u'V',      u'W',
    u'X',      u'Y',      u'Z',      u'\u00C4', u'\u00D6', u'\u00D1', u'\u00DC', u'\u00A7',
    u'\u00BF', u'a',      u'b',      u'c',      u'd',      u'e',      u'f',      u'g',
    u'h',      u'i',      u'j',      u'k',      u'l',      u'm',      u'n',      u'o',
    u'p',      u'q',      u'r',      u's',      u't',      u'u',      u'v',      u'w',
    u'x',      u'y',      u'z',      u'\u00E4', u'\u00F6', u'\u00F1', u'\u00FC', u'\u00E0',
};

constexpr uint8_t kEscape = 0x1B;

// The extension table: the septet after an escape, and what it stands for.
char16_t gsm7_extension(uint8_t septet) {
  switch (septet) {
    case 0x0A: return u'\f';
    case 0x14: return u'^';
    case 0x28: return u'{';
    case 0x29: return u'}';
    case 0x2F: return u'\\';
    case 0x3C: return u'[';
    case 0x3D: return u'~';
    case 0x3E: return u']';
    case 0x40: return u'|';
    case 0x65: return u'\u20AC';
    // 0 stands for a septet the table lacks; gsm7_utf8 then takes the character from the default
    // alphabet.
    default: return 0;
  }
}

// The size of the code point picks one to four bytes: U+20AC is below 10000h and becomes E2 82 AC.
// Surrogates are not checked for here, so ucs2_utf8 replaces unpaired ones before it calls.
void append_utf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

int hex_value(char h) {
  if (h >= '0' && h <= '9') return h - '0';
  if (h >= 'A' && h <= 'F') return h - 'A' + 10;
  if (h >= 'a' && h <= 'f') return h - 'a' + 10;
  return -1;
}

// Reads the octets of a PDU in order; every read past the end fails.
class Cursor {
 public:
  explicit Cursor(std::string_view octets) : octets_(octets) {}
  // A failed take leaves both the position and the output as they were.
  bool take(uint8_t& value) {
    if (at_ >= octets_.size()) return false;
    value = static_cast<uint8_t>(octets_[at_++]);
    return true;
  }
  bool take(size_t count, std::string_view& part) {
    // at_ never passes the size, so this subtraction cannot wrap, whatever count is asked for. A
    // count of 0 succeeds with an empty part, even at the end.
    if (octets_.size() - at_ < count) return false;
    part = octets_.substr(at_, count);
    at_ += count;
    return true;
  }
  size_t left() const { return octets_.size() - at_; }

 private:
  std::string_view octets_;
  size_t at_ = 0;
};

// Semi-octets, low nibble first, as addresses are written: `digits` of them.
std::string address_digits(std::string_view octets, size_t digits) {
  static const char kDigit[] = "0123456789*#abc";
  std::string out;
  for (size_t i = 0; i < digits; ++i) {
    uint8_t b = static_cast<uint8_t>(octets[i / 2]);
    uint8_t nibble = i % 2 == 0 ? b & 0x0F : b >> 4;
    // This matters most for the service centre, whose length is known in octets only, so its digit
    // count is always even and may include the filler.
    if (nibble == 0x0F) break;  // the filler of an odd count
    out += kDigit[nibble];
  }
  return out;
}

// Septet i starts at bit 7 * i, so it may straddle two octets; `octets` must hold all count * 7
// bits. From D9 77, septet 0 is 59h (Y); septet 1 takes the top bit of D9 and the low six bits of
// 77, giving 6Fh (o).
std::vector<uint8_t> unpack_septets(std::string_view octets, size_t count) {
  std::vector<uint8_t> septets;
  septets.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    size_t bit = i * 7;
    size_t byte = bit / 8;
    unsigned shift = bit % 8;
    unsigned v = static_cast<uint8_t>(octets[byte]) >> shift;
    // At a shift of 0 or 1 the whole septet lies in this octet; beyond that its high bits come
    // from the next one.
    if (shift > 1 && byte + 1 < octets.size()) {
      v |= static_cast<unsigned>(static_cast<uint8_t>(octets[byte + 1])) << (8 - shift);
    }
    septets.push_back(static_cast<uint8_t>(v & 0x7F));
  }
  return septets;
}

Alphabet alphabet_of(uint8_t dcs, bool& compressed) {
  compressed = false;
  switch (dcs >> 4) {
    case 0x0:
    case 0x1:
    case 0x2:
    case 0x3:  // general data coding
    case 0x4:
    case 0x5:
    case 0x6:
    case 0x7:  // the same, marked for automatic deletion
      // Bit 5 means compression in these groups only; the groups below use it otherwise, so they
      // leave the flag false.
      compressed = (dcs & 0x20) != 0;
      // Bits 3 and 2 choose the alphabet: coding 04h gives 1, 08h gives 2. The value 3 falls to
      // the default alphabet.
      switch ((dcs >> 2) & 3) {
        case 1: return Alphabet::kEightBit;
        case 2: return Alphabet::kUcs2;
        default: return Alphabet::kGsm7;
      }
    case 0xE: return Alphabet::kUcs2;  // message waiting, stored, UCS-2
    case 0xF: return (dcs & 0x04) != 0 ? Alphabet::kEightBit : Alphabet::kGsm7;
    default: return Alphabet::kGsm7;  // message waiting groups and reserved codings
  }
}

// The information elements of a user data header; only concatenation is read.
bool read_header(std::string_view header, std::optional<Part>& part, std::string& error) {
  Cursor c(header);
  while (c.left() > 0) {
    uint8_t id, length;
    std::string_view data;
    // `header` starts after the header's own length octet. Each element is an id, a length and
    // that many octets, and all three are taken before the id is looked at, so unknown elements
    // are stepped over whole.
    if (!c.take(id) || !c.take(length) || !c.take(length, data)) {
      error = "the user data header is cut short";
      return false;
    }
    Part p;
    if (id == 0x00 && length == 3) {
      // An eight-bit reference: 00 03 E3 02 01 is part 1 of 2 with reference E3h.
      p = Part{static_cast<uint8_t>(data[0]), static_cast<uint8_t>(data[1]),
               static_cast<uint8_t>(data[2])};
    } else if (id == 0x08 && length == 4) {
      // The same with a 16-bit reference, high octet first.
      p = Part{static_cast<uint8_t>(data[0]) << 8 | static_cast<uint8_t>(data[1]),
               static_cast<uint8_t>(data[2]), static_cast<uint8_t>(data[3])};
    } else {
      continue;
    }
    if (p.total < 1 || p.sequence < 1 || p.sequence > p.total) {
      error = "the concatenation header numbers part " + std::to_string(p.sequence) + " of " +
              std::to_string(p.total);
      return false;
    }
    // Should the header hold several concatenation elements, the last one counts.
    part = p;
  }
  return true;
}

}  // namespace

std::optional<std::string> from_hex(std::string_view hex) {
  // Empty input passes and gives an empty string, not nullopt, so callers must handle that case
  // themselves.
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = hex_value(hex[i]), lo = hex_value(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi << 4 | lo);
  }
  return out;
}

std::string gsm7_utf8(const std::vector<uint8_t>& septets) {
  std::string out;
  for (size_t i = 0; i < septets.size(); ++i) {
    // The mask keeps the index inside the 128 entries of the table.
    uint8_t s = septets[i] & 0x7F;
    if (s == kEscape && i + 1 < septets.size()) {
      uint8_t next = septets[++i] & 0x7F;
      char16_t extended = gsm7_extension(next);
      append_utf8(out, extended != 0 ? extended : kGsm7[next]);
      continue;
    }
    // An escape that is the last septet has nothing to extend and ends up here; its table entry is
    // a space.
    append_utf8(out, kGsm7[s]);
  }
  return out;
}

std::string ucs2_utf8(std::string_view bytes) {
  std::string out;
  constexpr uint32_t kReplacement = 0xFFFD;
  size_t i = 0;
  auto unit = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 8 |
           static_cast<uint8_t>(bytes[at + 1]);
  };
  for (; i + 1 < bytes.size(); i += 2) {
    uint32_t u = unit(i);
    // A high surrogate is joined only if a whole second unit follows, hence i + 3.
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
      uint32_t low = unit(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        // D83D DE00 gives 10000h + F400h + 200h = 1F600h.
        append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        // Steps over the low half; the loop itself steps over the high one.
        i += 2;
        continue;
      }
    }
    // Only the unpaired unit is replaced. The unit after it is read afresh in the next round, so
    // an ordinary character there is kept.
    append_utf8(out, u >= 0xD800 && u < 0xE000 ? kReplacement : u);
  }
  if (i < bytes.size()) append_utf8(out, kReplacement);
  return out;
}

// Reads the fields strictly in the order they are sent, because the place and size of each depend
// on those before it. Every failure sets `error` and returns at once, leaving in `s` whatever was
// read up to then.
bool decode_submit(std::string_view hex, int tpdu_octets, Submit& s, std::string& error) {
  std::optional<std::string> octets = from_hex(hex);
  if (!octets) {
    error = "the PDU is not an even count of hex digits";
    return false;
  }
  s = Submit{};
  Cursor c(*octets);
  uint8_t smsc_length;
  std::string_view smsc;
  if (!c.take(smsc_length) || !c.take(smsc_length, smsc)) {
    error = "the PDU ends inside its service centre address";
    return false;
  }
  if (smsc_length > 0) {
    bool international = (static_cast<uint8_t>(smsc[0]) & 0x70) == 0x10;
    // The service centre's length counts octets and includes the type octet, so a length of 7
    // leaves six octets, or up to 12 digits.
    s.smsc = (international ? "+" : "") + address_digits(smsc.substr(1), (smsc_length - 1) * 2);
  }
  // The count given with AT+CMGS leaves out the service centre part, so it is compared only once
  // that part has been taken.
  if (static_cast<int>(c.left()) != tpdu_octets) {
    error = "the PDU has " + std::to_string(c.left()) + " octets after the service centre, " +
            "not the " + std::to_string(tpdu_octets) + " that AT+CMGS gave";
    return false;
  }
  auto cut = [&](const char* where) {
    error = std::string("the PDU ends inside ") + where;
    return false;
  };
  if (!c.take(s.first_octet)) return cut("its first octet");
  // The low two bits are the message type, and 01 is SMS-SUBMIT.
  if ((s.first_octet & 0x03) != 0x01) {
    error = "the PDU is not an SMS-SUBMIT (message type " + std::to_string(s.first_octet & 3) + ")";
    return false;
  }
  s.report_requested = (s.first_octet & 0x20) != 0;
  bool has_header = (s.first_octet & 0x40) != 0;
  if (!c.take(s.reference)) return cut("its message reference");
  uint8_t digits;
  std::string_view address;
  // Unlike the service centre's, this length counts digits, not octets, and leaves out the type
  // octet: 11 digits take six octets.
  if (!c.take(digits) || !c.take(s.number_type) || !c.take((digits + 1) / 2, address)) {
    return cut("its destination address");
  }
  if (digits == 0) {
    error = "the PDU has no destination number";
    return false;
  }
  switch (s.number_type & 0x70) {
    case 0x10: s.number = "+" + address_digits(address, digits); break;
    case 0x50:  // alphanumeric: septets packed into the semi-octets
      // The length still counts semi-octets of four bits each, so 7 of them hold 28 bits, which is
      // 4 septets.
      s.number = gsm7_utf8(unpack_septets(address, digits * 4 / 7));
      break;
    default: s.number = address_digits(address, digits); break;
  }
  if (!c.take(s.protocol) || !c.take(s.coding)) return cut("its protocol and coding");
  bool compressed;
  s.alphabet = alphabet_of(s.coding, compressed);
  if (compressed) {
    error = "the PDU's text is compressed, which no modem sends";
    return false;
  }
  std::string_view validity;
  // Bits 4 and 3 of the first octet index this: 11h gives 2, a one-octet period. The period is
  // taken only to step over it.
  static constexpr size_t kValidityOctets[4] = {0, 7, 1, 7};  // by TP-VPF
  if (!c.take(kValidityOctets[(s.first_octet >> 3) & 3], validity)) {
    return cut("its validity period");
  }
  uint8_t length;
  if (!c.take(length)) return cut("its user data length");
  // The length counts septets in the default alphabet and octets otherwise. 19 septets are 133
  // bits, which round up to 17 octets.
  size_t ud_octets = s.alphabet == Alphabet::kGsm7 ? (length * 7 + 7) / 8 : length;
  // Both limits are the same room: 160 septets fill exactly 140 octets.
  size_t limit = s.alphabet == Alphabet::kGsm7 ? 160 : 140;
  if (length > limit) {
    error = "the user data length " + std::to_string(length) + " is over " + std::to_string(limit);
    return false;
  }
  std::string_view data;
  if (!c.take(ud_octets, data)) return cut("its user data");
  if (c.left() != 0) {
    error = "the PDU goes on " + std::to_string(c.left()) + " octets past its user data";
    return false;
  }
  size_t header_octets = 0;
  if (has_header) {
    // The first octet of the user data gives the header's length without counting itself, hence
    // the 1 added. This check keeps the substr calls below within the data.
    if (data.empty() || static_cast<uint8_t>(data[0]) + 1u > data.size()) {
      error = "the user data header is longer than the user data";
      return false;
    }
    header_octets = static_cast<uint8_t>(data[0]) + 1u;
    if (!read_header(data.substr(1, header_octets - 1), s.part, error)) return false;
  }
  switch (s.alphabet) {
    case Alphabet::kGsm7: {
      // The header's bits rounded up to whole septets: a header of 6 octets has 48 bits and takes
      // 7 septets, the last bit being fill.
      size_t skip = (header_octets * 8 + 6) / 7;
      // The octet check above does not cover this: 7 septets fill 7 octets, so a 7-octet header
      // passes there, yet it needs 8 septets. Without this test the iterator below would go past
      // the end.
      if (skip > length) {
        error = "the user data header is longer than the user data";
        return false;
      }
      // Septets are counted from the start of the user data, header included, so everything is
      // unpacked and the header's share is then dropped.
      std::vector<uint8_t> septets = unpack_septets(data, length);
      s.text = gsm7_utf8(std::vector<uint8_t>(septets.begin() + skip, septets.end()));
      break;
    }
    case Alphabet::kEightBit: s.text = std::string(data.substr(header_octets)); break;
    case Alphabet::kUcs2: s.text = ucs2_utf8(data.substr(header_octets)); break;
  }
  return true;
}

}  // namespace tarvance::sms
