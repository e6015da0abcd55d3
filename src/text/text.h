#pragma once
// The system's text value: a length-counted string of 0 to 255 code page 437 bytes.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvance {

/// A length-counted text of at most 255 eight-bit characters (code page 437). Positions count
/// from 1. Every construction and concatenation cuts the result to 255 characters, as the
/// system's fixed-size strings do.
class Text {
 public:
  static constexpr int kMaxLength = 255;

  Text() = default;
  Text(const char* s) : Text(std::string_view(s)) {}  // NOLINT: literals read as text
  Text(std::string_view s) { assign(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
  Text(const uint8_t* bytes, size_t n) { assign(bytes, n); }
  static Text of_char(uint8_t ch) { return Text(&ch, 1); }

  int length() const { return length_; }
  bool empty() const { return length_ == 0; }
  /// The character at position `pos` (1 to length).
  uint8_t at(int pos) const { return chars_[pos - 1]; }
  uint8_t& at(int pos) { return chars_[pos - 1]; }
  const uint8_t* data() const { return chars_.data(); }
  uint8_t* data() { return chars_.data(); }
  /// Sets the length; characters beyond the old length keep whatever the storage held.
  void set_length(int n) { length_ = static_cast<uint8_t>(std::clamp(n, 0, kMaxLength)); }
  std::string_view view() const {
    return std::string_view(reinterpret_cast<const char*>(chars_.data()), length_);
  }
  std::string str() const { return std::string(view()); }

  Text& operator+=(const Text& tail) {
    int n = std::min(tail.length_ + 0, kMaxLength - length_);
    std::copy_n(tail.chars_.begin(), n, chars_.begin() + length_);
    length_ = static_cast<uint8_t>(length_ + n);
    return *this;
  }
  Text& operator+=(uint8_t ch) { return *this += of_char(ch); }
  friend Text operator+(Text head, const Text& tail) { return head += tail; }
  friend Text operator+(Text head, const char* tail) { return head += Text(tail); }
  friend Text operator+(Text head, uint8_t ch) { return head += ch; }
  friend Text operator+(const char* head, const Text& tail) { return Text(head) += tail; }
  // Compared in place: the texts are short and most comparisons (a list's lines against the
  // caller's number) differ early, where a call to the library's memcmp would cost more.
  friend bool operator==(const Text& a, const Text& b) {
    if (a.length_ != b.length_) return false;
    for (int i = 0; i < a.length_; ++i) {
      if (a.chars_[i] != b.chars_[i]) return false;
    }
    return true;
  }

 private:
  void assign(const uint8_t* bytes, size_t n) {
    length_ = static_cast<uint8_t>(std::min<size_t>(n, kMaxLength));
    std::copy_n(bytes, length_, chars_.begin());
  }

  uint8_t length_ = 0;
  // Left uninitialised: only the first length_ characters are ever read, and a text is made
  // for every line the program reads.
  std::array<uint8_t, kMaxLength> chars_;
};

/// Six spaces: the start of most lines written to the caller and to the log.
inline const Text indent{"      "};

/// Control characters by name, for building texts that go to the caller.
inline constexpr uint8_t kBel = 7;
inline constexpr uint8_t kBackspace = 8;
inline constexpr uint8_t kLf = 10;
inline constexpr uint8_t kCr = 13;
inline constexpr uint8_t kCtrlZ = 26;
inline constexpr uint8_t kEsc = 27;
inline const Text crlf{"\r\n"};

}  // namespace tarvance
