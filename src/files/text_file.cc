// Implementation details: every operation works on the file's own 128-byte buffer and reaches
// DOS only to refill it (one read of up to 128 bytes) or to empty it (one write when it holds
// 128 characters, and at the close). A failure is recorded as the pending I/O result; while one
// is pending, reads, writes and the end-of-file test do nothing. A checked operation ends the
// program when it leaves a result pending.
//
// A line ends at CR, with one LF directly after it belonging to the line end, and also at a
// lone LF, so that files edited on Linux read line by line. Ctrl-Z and the end of the data end
// the text. A UTF-8 byte-order mark, which many editors put at the start of a file, is skipped
// by the first read of a file opened for reading, so every reader sees the text behind it.
//
// text_find_line, which the screening lists read a million lines with, finds every line end of
// a freshly filled buffer in one pass and then looks at each line where it lies; only a line
// that runs over the buffer's end is copied, and only an unusual line end (a CR that ends the
// buffer, a line longer than the buffer) goes the line-by-line readers' way.

#include "files/text_file.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "host/cp437.h"
#include "pc/dos.h"
#include "pc/dos_files.h"
#include "text/number_value.h"
#include "text/text_helpers.h"
#include "visit/visit.h"

namespace tarvance {

namespace {

constexpr uint16_t kNotAssigned = 102;
constexpr uint16_t kNotOpen = 103;
constexpr uint16_t kNotOpenForInput = 104;
constexpr uint16_t kNotOpenForOutput = 105;
constexpr uint16_t kBufferSize = 128;
constexpr uint16_t kNoHandle = 0xFFFF;
// text_read_number keeps this many characters of a number.
constexpr size_t kNumberCharacters = 32;
constexpr uint8_t kUtf8ByteOrderMark[] = {0xEF, 0xBB, 0xBF};

void fail(Visit& v, uint16_t code) { v.files.io_result = code; }
bool pending(const Visit& v) { return v.files.io_result != 0; }

void check(Visit& v, const TextFile& f, Io io) {
  if (io == Io::kChecked && pending(v)) run_time_error(io_result(v), Text(f.path));
}

bool is_open(const TextFile& f) { return f.mode == kModeInput || f.mode == kModeOutput; }

void set_closed(TextFile& f) {
  f.handle = kNoHandle;
  f.mode = kModeClosed;
  f.appending = false;
  f.at_file_start = false;
  f.buf_pos = 0;
  f.buf_end = 0;
}

void set_open(TextFile& f, uint16_t handle, uint16_t mode) {
  f.handle = handle;
  f.mode = mode;
  f.appending = false;
  f.at_file_start = mode == kModeInput;
  f.buf_pos = 0;
  f.buf_end = 0;
}

/// False, with I/O result 3, for a path longer than DOS takes. The local line that follows
/// names only the file ("not found"), so the host's log learns the path and the limit.
bool path_fits(Visit& v, const TextFile& f) {
  if (f.long_path.empty()) return true;
  std::string path;
  for (int i = 1; i <= f.long_path.length(); ++i) path += cp437_utf8(f.long_path.at(i));
  v.pc.report("path too long for DOS: " + path + " (" + std::to_string(f.long_path.length()) +
              " characters; the limit is " + std::to_string(kMaxDosPath) + ")");
  fail(v, dos_error::kPathNotFound);
  return false;
}

/// Cuts an appended file back to where the append began (a DOS write of no bytes cuts the file
/// at its position), so that text that reached the disk only in part is gone whole.
void take_back_append(Visit& v, TextFile& f) {
  if (!f.appending) return;
  uint32_t at;
  uint16_t done, error;
  if (v.pc.files.seek(f.handle, static_cast<int32_t>(f.append_start), SeekFrom::kStart, at,
                      error)) {
    v.pc.files.write(f.handle, f.buffer, 0, done, error);
  }
}

/// Writes out the buffered characters; false when that failed.
bool flush(Visit& v, TextFile& f) {
  uint16_t count = f.buf_pos;
  f.buf_pos = 0;
  if (count == 0) return true;
  uint16_t done, error;
  if (!v.pc.files.write(f.handle, f.buffer, count, done, error)) {
    fail(v, error);
    take_back_append(v, f);
    return false;
  }
  if (done < count) {
    fail(v, dos_error::kWriteFault);
    take_back_append(v, f);
    return false;
  }
  return true;
}

void close_file(Visit& v, TextFile& f) {
  bool flushed = f.mode != kModeOutput || flush(v, f);
  uint16_t error;
  if (!v.pc.files.close(f.handle, error) && flushed) fail(v, error);
  set_closed(f);
}

/// The steps every open begins with; false when the open cannot go on.
bool begin_open(Visit& v, TextFile& f) {
  if (!f.assigned) {
    fail(v, kNotAssigned);
    return false;
  }
  if (is_open(f)) close_file(v, f);
  return path_fits(v, f);
}

/// Refills the used-up buffer with one DOS read; false at the end of the data or after a failed
/// read.
bool refill(Visit& v, TextFile& f) {
  uint16_t done, error;
  f.buf_pos = 0;
  f.buf_end = 0;
  if (!v.pc.files.read(f.handle, f.buffer, kBufferSize, done, error)) {
    fail(v, error);
    return false;
  }
  f.buf_end = done;
  if (f.at_file_start) {
    f.at_file_start = false;
    if (done >= sizeof kUtf8ByteOrderMark &&
        std::memcmp(f.buffer, kUtf8ByteOrderMark, sizeof kUtf8ByteOrderMark) == 0) {
      f.buf_pos = sizeof kUtf8ByteOrderMark;
      if (f.buf_pos == f.buf_end) return refill(v, f);
    }
  }
  return done != 0;
}

/// The next character without taking it; none at the end of the data or after a failed read.
inline std::optional<uint8_t> peek(Visit& v, TextFile& f) {
  if (f.buf_pos < f.buf_end || refill(v, f)) return f.buffer[f.buf_pos];
  return std::nullopt;
}

/// Whether a character ends the text of a line: CR, LF or Ctrl-Z.
constexpr bool ends_line_text(uint8_t c) {
  return c <= kCtrlZ && (c == kCr || c == kLf || c == kCtrlZ);
}

/// The high bit of each character of a group of eight whose code may be below 27, as the three
/// line ends' codes are. The lowest marked character always is; one above it may be marked
/// only through the borrow of the subtraction.
inline uint64_t low_codes(uint64_t group) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kHighBits = 0x8080808080808080;
  return (group - kOnes * (kCtrlZ + 1)) & ~group & kHighBits;
}

#if defined(__SSE2__)
/// Which of the sixteen characters at `p` end a line's text, bit i for character i: the
/// processor compares the sixteen at once.
inline unsigned line_ends_of_sixteen(const uint8_t* p) {
  const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i ends =
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chars, _mm_set1_epi8(static_cast<char>(kCr))),
                                _mm_cmpeq_epi8(chars, _mm_set1_epi8(static_cast<char>(kLf)))),
                   _mm_cmpeq_epi8(chars, _mm_set1_epi8(static_cast<char>(kCtrlZ))));
  return static_cast<unsigned>(_mm_movemask_epi8(ends));
}
#endif

/// How many of the `n` characters at `p` come before the first that ends a line's text; those
/// are copied to `out` when it is given (it must have room for `n`, and may receive more of
/// them than the count). Characters are taken sixteen at a time where the processor compares
/// sixteen at once, else eight at a time as far as the first one with a low code, which is
/// then tested on its own.
inline size_t line_text_run(const uint8_t* p, size_t n, uint8_t* out = nullptr) {
  size_t i = 0;
#if defined(__SSE2__)
  for (; n - i >= 16; i += 16) {
    if (out != nullptr) std::memcpy(out + i, p + i, 16);
    if (unsigned ends = line_ends_of_sixteen(p + i); ends != 0) {
      return i + static_cast<size_t>(std::countr_zero(ends));
    }
  }
#endif
  while (n - i >= 8) {
    uint64_t group;
    std::memcpy(&group, p + i, 8);
    if (out != nullptr) std::memcpy(out + i, &group, 8);
    uint64_t low = low_codes(group);
    if (low == 0) {
      i += 8;
      continue;
    }
    if constexpr (std::endian::native == std::endian::little) {
      i += static_cast<size_t>(std::countr_zero(low)) / 8;
    } else {
      while (p[i] > kCtrlZ) ++i;
    }
    if (ends_line_text(p[i])) return i;
    ++i;
  }
  for (; i < n; ++i) {
    if (ends_line_text(p[i])) return i;
    if (out != nullptr) out[i] = p[i];
  }
  return n;
}

#if defined(__x86_64__) && defined(__GNUC__)
/// Whether the processor compares 32 characters at once (AVX2), as most since 2013 do.
const bool kWideCompares = __builtin_cpu_supports("avx2");

/// The line ends of a full buffer, 32 characters at a time: bit i of bits[i / 64] for
/// position i.
[[gnu::target("avx2")]] void whole_buffer_wide(const uint8_t* p, uint64_t bits[2]) {
  const __m256i cr = _mm256_set1_epi8(static_cast<char>(kCr));
  const __m256i lf = _mm256_set1_epi8(static_cast<char>(kLf));
  const __m256i z = _mm256_set1_epi8(static_cast<char>(kCtrlZ));
  uint32_t masks[4];
  for (int i = 0; i < 4; ++i) {
    const __m256i chars = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
    const __m256i ends = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(chars, cr), _mm256_cmpeq_epi8(chars, lf)),
        _mm256_cmpeq_epi8(chars, z));
    masks[i] = static_cast<uint32_t>(_mm256_movemask_epi8(ends));
  }
  bits[0] = masks[0] | uint64_t{masks[1]} << 32;
  bits[1] = masks[2] | uint64_t{masks[3]} << 32;
}
#endif

/// The characters that end a line's text (CR, LF, Ctrl-Z) still ahead in a buffer: bit i of
/// the 128 stands for position i. Found in one pass over the buffer, then taken lowest first.
class LineEnds {
 public:
  LineEnds() = default;
  LineEnds(const uint8_t* buffer, size_t n) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (n == kBufferSize && kWideCompares) {
      whole_buffer_wide(buffer, bits_);
      return;
    }
#endif
    // Each half is gathered in a register of its own: the compiler keeps neither in one when
    // the half is chosen by the position.
    bits_[0] = half(buffer, std::min<size_t>(n, 64));
    bits_[1] = n > 64 ? half(buffer + 64, n - 64) : 0;
  }
  /// The line ends among the first `n` (at most 64) characters at `p`.
  static uint64_t half(const uint8_t* p, size_t n) {
    uint64_t bits = 0;
    size_t i = 0;
#if defined(__SSE2__)
    for (; n - i >= 16; i += 16) bits |= uint64_t{line_ends_of_sixteen(p + i)} << i;
#endif
    for (; i < n; ++i) {
      if (ends_line_text(p[i])) bits |= uint64_t{1} << i;
    }
    return bits;
  }

  /// The position of the first line end left, or `none` when there is none.
  size_t first(size_t none) const {
    if (bits_[0] != 0) return static_cast<size_t>(std::countr_zero(bits_[0]));
    if (bits_[1] != 0) return 64 + static_cast<size_t>(std::countr_zero(bits_[1]));
    return none;
  }
  /// Forgets the first line end left.
  void take_first() {
    if (bits_[0] != 0) {
      bits_[0] &= bits_[0] - 1;
    } else {
      bits_[1] &= bits_[1] - 1;
    }
  }
  /// Forgets every line end before `position`.
  void skip_to(size_t position) {
    if (position >= 64) {
      bits_[0] = 0;
      bits_[1] &= position >= 128 ? 0 : ~uint64_t{0} << (position - 64);
    } else {
      bits_[0] &= ~uint64_t{0} << position;
    }
  }

 private:
  uint64_t bits_[2] = {0, 0};
};
static_assert(kBufferSize == 128);

/// Copies the `n` characters of a line's text: a few wide moves where a call to the library's
/// memcpy, or the string instruction the compiler would put in its place, costs more.
inline void copy_short(uint8_t* to, const uint8_t* from, size_t n) {
  if (n >= 8) {
    for (size_t i = 0; i + 8 < n; i += 8) std::memcpy(to + i, from + i, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);  // the last eight, overlapping
  } else {
    for (size_t i = 0; i < n; ++i) to[i] = from[i];
  }
}

bool ready_for_input(Visit& v, TextFile& f) {
  if (pending(v)) return false;
  if (f.mode != kModeInput) {
    fail(v, kNotOpenForInput);
    return false;
  }
  return true;
}

bool ready_for_output(Visit& v, TextFile& f) {
  if (pending(v)) return false;
  if (f.mode != kModeOutput) {
    fail(v, kNotOpenForOutput);
    return false;
  }
  return true;
}

// Both readers below work on the buffer a run of characters at a time, refilling it only when
// a run reaches its end.
/// Adds the line's text to `out`, as far as `max` characters in all.
void read_text_onto(Visit& v, TextFile& f, uint8_t max, Text& out) {
  if (!ready_for_input(v, f)) return;
  size_t length = static_cast<size_t>(out.length());
  while (length < max) {
    if (f.buf_pos >= f.buf_end && !refill(v, f)) break;
    size_t room = std::min<size_t>(f.buf_end - f.buf_pos, max - length);
    size_t run = line_text_run(f.buffer + f.buf_pos, room, out.data() + length);
    length += run;
    f.buf_pos = static_cast<uint16_t>(f.buf_pos + run);
    if (run < room) break;  // at the line's end
  }
  out.set_length(static_cast<int>(length));
}

Text read_text(Visit& v, TextFile& f, uint8_t max) {
  Text out;
  read_text_onto(v, f, max, out);
  return out;
}

void read_line_end(Visit& v, TextFile& f) {
  if (!ready_for_input(v, f)) return;
  if (f.buf_end - f.buf_pos >= 2 && f.buffer[f.buf_pos] == kCr && f.buffer[f.buf_pos + 1] == kLf) {
    f.buf_pos = static_cast<uint16_t>(f.buf_pos + 2);  // the usual case: a line read whole
    return;
  }
  uint8_t c;
  for (;;) {
    if (f.buf_pos >= f.buf_end && !refill(v, f)) return;
    f.buf_pos = static_cast<uint16_t>(f.buf_pos +
                                      line_text_run(f.buffer + f.buf_pos, f.buf_end - f.buf_pos));
    if (f.buf_pos < f.buf_end) {
      c = f.buffer[f.buf_pos];
      break;
    }
  }
  if (c == kCtrlZ) return;
  ++f.buf_pos;
  if (c == kCr) {
    std::optional<uint8_t> next = peek(v, f);
    if (next && *next == kLf) ++f.buf_pos;
  }
}

void write_text(Visit& v, TextFile& f, const Text& text) {
  if (!ready_for_output(v, f)) return;
  for (int i = 1; i <= text.length(); ++i) {
    f.buffer[f.buf_pos++] = text.at(i);
    if (f.buf_pos == kBufferSize && !flush(v, f)) return;
  }
}

/// Places an appended file's writing position: over the first Ctrl-Z in the 128-byte block
/// that holds the last byte, or at the end when that block has none.
bool position_for_appending(Visit& v, uint16_t handle) {
  DosFiles& files = v.pc.files;
  uint16_t error;
  uint32_t size;
  if (!files.seek(handle, 0, SeekFrom::kEnd, size, error)) {
    fail(v, error);
    return false;
  }
  if (size == 0) return true;
  uint32_t block = (size - 1) / kBufferSize * kBufferSize;
  uint32_t at;
  uint8_t scratch[kBufferSize];
  uint16_t n;
  if (!files.seek(handle, static_cast<int32_t>(block), SeekFrom::kStart, at, error) ||
      !files.read(handle, scratch, kBufferSize, n, error)) {
    fail(v, error);
    return false;
  }
  uint16_t keep = static_cast<uint16_t>(std::find(scratch, scratch + n, kCtrlZ) - scratch);
  if (!files.seek(handle, static_cast<int32_t>(block + keep), SeekFrom::kStart, at, error)) {
    fail(v, error);
    return false;
  }
  return true;
}

}  // namespace

void text_assign(Visit&, TextFile& f, const Text& path) {
  set_closed(f);
  f.assigned = true;
  f.long_path = path.length() > kMaxDosPath ? path : Text();
  size_t n = std::min(path.length(), kMaxDosPath);
  std::memcpy(f.path, path.data(), n);
  f.path[n] = 0;
}

void text_reset(Visit& v, TextFile& f, Io io) {
  if (begin_open(v, f)) {
    // Read access; on DOS 3 and later others may read and write the file meanwhile.
    uint8_t mode = v.pc.dos.major_version() >= 3 ? open_mode::kRead | open_mode::kDenyNone
                                                 : open_mode::kRead | open_mode::kCompatibility;
    uint16_t handle, error;
    if (v.pc.files.open(f.path, mode, handle, error)) {
      set_open(f, handle, kModeInput);
    } else {
      fail(v, error);
    }
  }
  check(v, f, io);
}

void text_rewrite(Visit& v, TextFile& f, Io io) {
  if (begin_open(v, f)) {
    uint16_t handle, error;
    if (v.pc.files.create(f.path, handle, error)) {
      set_open(f, handle, kModeOutput);
    } else {
      fail(v, error);
    }
  }
  check(v, f, io);
}

void text_rewrite_exclusive(Visit& v, TextFile& f, Io io) {
  if (begin_open(v, f)) {
    uint16_t handle, error;
    if (v.pc.files.create_exclusive(f.path, handle, error)) {
      set_open(f, handle, kModeOutput);
    } else {
      fail(v, error);
    }
  }
  check(v, f, io);
}

void text_flush(Visit& v, TextFile& f, Io io) {
  if (ready_for_output(v, f)) flush(v, f);
  check(v, f, io);
}

void text_rewrite_replacing(Visit& v, TextFile& f, Io io) {
  if (begin_open(v, f)) {
    uint16_t handle, error;
    if (v.pc.files.create_replacement(f.path, handle, error)) {
      set_open(f, handle, kModeOutput);
    } else {
      fail(v, error);
    }
  }
  check(v, f, io);
}

void text_append(Visit& v, TextFile& f, Io io) {
  if (begin_open(v, f)) {
    f.mode = kModeAppend;
    const uint8_t mode = open_mode::kReadWrite | open_mode::kCompatibility;
    uint16_t handle, error;
    bool opened = v.pc.files.open(f.path, mode, handle, error);
    // Only a missing file is created; a file that exists but cannot be opened is left as it is.
    if (!opened && error == dos_error::kFileNotFound) {
      opened = v.pc.files.open_or_create(f.path, mode, handle, error);
    }
    if (!opened) {
      set_closed(f);
      fail(v, error);
    } else if (!position_for_appending(v, handle)) {
      v.pc.files.close(handle, error);
      set_closed(f);
    } else {
      set_open(f, handle, kModeOutput);
      uint32_t at;
      if (v.pc.files.seek(handle, 0, SeekFrom::kCurrent, at, error)) {
        f.appending = true;
        f.append_start = at;
      }
    }
  }
  check(v, f, io);
}

Text text_read(Visit& v, TextFile& f, uint8_t max, Io io) {
  Text out = read_text(v, f, max);
  check(v, f, io);
  return out;
}

void text_read_line_end(Visit& v, TextFile& f, Io io) {
  read_line_end(v, f);
  check(v, f, io);
}

Text text_read_line(Visit& v, TextFile& f, uint8_t max, Io io) {
  Text out = read_text(v, f, max);
  read_line_end(v, f);  // does nothing when the read left a failure pending
  check(v, f, io);
  return out;
}

namespace {

/// Whether a line can begin as `start` says, from the `n` characters of its text at `p`
/// (`whole`: all of it, else its first characters, more to come), which lie in a buffer of
/// kBufferSize characters at `buffer`.
class StartTest {
 public:
  explicit StartTest(const LineStart& start) : start_(start) {
    length_ = static_cast<size_t>(std::clamp(start.head_length, 0, 16));
#if defined(__SSE2__)
    head_ = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start.head));
#endif
  }
  bool every_line() const { return length_ == 0; }
  bool can_begin(const uint8_t* buffer, const uint8_t* p, size_t n, bool whole) const {
    if (length_ == 0) return true;
    if (start_.other && n > 0 && p[0] == *start_.other) return true;
    if (start_.prefix_of_head) {
      // More to come: the line can still be a prefix while what is here is one.
      if (n == 0 || n > length_) return false;
    } else if (n < length_) {
      return !whole && heads(p, n);
    }
    const size_t compared = std::min(n, length_);
#if defined(__SSE2__)
    if (p + 16 <= buffer + kBufferSize) {
      const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const unsigned same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chars, head_)));
      const unsigned mask = compared == 16 ? 0xFFFFu : (1u << compared) - 1;
      return (same & mask) == mask;
    }
#endif
    return heads(p, compared);
  }

 private:
  /// Whether the `n` characters at `p` are the first of the head.
  bool heads(const uint8_t* p, size_t n) const {
    for (size_t i = 0; i < n; ++i) {
      if (p[i] != start_.head[i]) return false;
    }
    return true;
  }
  const LineStart& start_;
  size_t length_;
#if defined(__SSE2__)
  __m128i head_;
#endif
};

}  // namespace

int text_find_line_with(Visit& v, TextFile& f, uint8_t max, const LineStart& start, LineTest wanted,
                        void* context, Io io) {
  const StartTest starts(start);
  bool found = false;
  int lines = 0;         // counted
  Text joined;           // a line that runs over the end of the buffer, put together
  LineEnds ends;         // of the buffer from buf_pos on, while `scanned`
  bool scanned = false;  // cleared by whatever else may move in the buffer or refill it
  auto scan = [&] {
    ends = LineEnds(f.buffer, f.buf_end);
    ends.skip_to(f.buf_pos);
    scanned = true;
  };
  while (!found && ready_for_input(v, f)) {
    // text_eof
    if (f.buf_pos >= f.buf_end) {
      if (!refill(v, f)) break;
      scanned = false;
    }
    if (!scanned) scan();
    // The lines that lie whole in the buffer with their line ends, looked at where they lie;
    // the place in the buffer is kept in a register until the loop leaves them.
    const uint8_t* const buffer = f.buffer;
    const size_t data_end = f.buf_end;
    size_t pos = f.buf_pos;
    bool text_over = false;      // a Ctrl-Z is next
    bool cr_at_the_end = false;  // a line ended at a CR that ends the buffer
    for (;;) {
      const size_t end = ends.first(data_end);
      if (end == data_end) break;  // the buffer is used up, or its last line runs over its end
      const uint8_t c = buffer[end];
      if (end == pos && c == kCtrlZ) {
        text_over = true;
        break;
      }
      ++lines;
      const size_t length = std::min<size_t>(end - pos, max);
      if (starts.can_begin(buffer, buffer + pos, length, true)) {
        found =
            wanted(context, std::string_view(reinterpret_cast<const char*>(buffer + pos), length));
      }
      // text_read_line_end
      if (c == kLf) {
        ends.take_first();
        pos = end + 1;
      } else if (c == kCr) {
        if (end + 1 == data_end) {  // whether an LF follows is for the next buffer to tell
          pos = end;
          cr_at_the_end = true;
          break;
        }
        ends.take_first();
        pos = end + 1;
        if (buffer[pos] == kLf) {
          ends.take_first();
          ++pos;
        }
      } else {
        pos = end;  // the Ctrl-Z stays ahead
        text_over = true;
        break;
      }
      if (found) break;
    }
    f.buf_pos = static_cast<uint16_t>(pos);
    if (text_over) break;
    if (cr_at_the_end) {
      read_line_end(v, f);
      scanned = false;
      continue;
    }
    if (found || pos == data_end) continue;
    // A line that runs over the end of the buffer: not empty, and without a line end here. It
    // is looked at where it lies when the buffer holds the `max` characters read of it, else
    // put together with the start of the next buffer; a line not shown is only skipped.
    ++lines;
    const size_t part = data_end - pos;
    bool joining = starts.can_begin(buffer, buffer + pos, std::min<size_t>(part, max), part >= max);
    if (joining && part >= max) {
      found = wanted(context, std::string_view(reinterpret_cast<const char*>(buffer + pos), max));
      joining = false;
    } else if (joining) {
      copy_short(joined.data(), buffer + pos, part);
      joined.set_length(static_cast<int>(part));
    }
    f.buf_pos = static_cast<uint16_t>(data_end);
    scanned = false;
    size_t end = 0;
    if (refill(v, f)) {
      scan();
      end = ends.first(f.buf_end);
      if (end == f.buf_end) {
        // A line longer than the buffer.
        if (joining) read_text_onto(v, f, max, joined);
        scanned = false;
      } else if (joining) {
        const size_t take = std::min<size_t>(end - f.buf_pos, max - part);
        copy_short(joined.data() + part, f.buffer + f.buf_pos, take);
        joined.set_length(static_cast<int>(part + take));
      }
    }
    // Looked at before the line end is read, which may refill the buffer beneath it.
    if (joining) found = !pending(v) && wanted(context, joined.view());
    // text_read_line_end, here without a call when the line end lies in the buffer
    if (scanned) {
      f.buf_pos = static_cast<uint16_t>(end);
      const uint8_t c = f.buffer[end];
      if (c == kCtrlZ) continue;  // it stays ahead, and ends the text
      ends.take_first();
      if (c == kLf) {
        ++f.buf_pos;
        continue;
      }
      if (end + 1 < f.buf_end) {
        ++f.buf_pos;
        if (f.buffer[end + 1] == kLf) {
          ++f.buf_pos;
          ends.take_first();
        }
        continue;
      }
    }
    read_line_end(v, f);
    scanned = false;
  }
  check(v, f, io);
  return found ? lines : 0;
}

int32_t text_read_number(Visit& v, TextFile& f, Io io) {
  int32_t value = 0;
  if (ready_for_input(v, f)) {
    std::optional<uint8_t> c;
    while ((c = peek(v, f)) && *c <= ' ' && *c != kCtrlZ) ++f.buf_pos;
    std::string digits;
    while ((c = peek(v, f)) && *c > ' ') {
      if (digits.size() < kNumberCharacters) digits += static_cast<char>(*c);
      ++f.buf_pos;
    }
    if (!digits.empty() && !pending(v)) {
      uint16_t error_position;
      value = number_value(digits, error_position);
      if (error_position != 0) fail(v, kInvalidNumericFormat);
    }
  }
  check(v, f, io);
  return value;
}

bool text_eof(Visit& v, TextFile& f, Io io) {
  bool eof = true;
  if (ready_for_input(v, f)) {
    std::optional<uint8_t> c = peek(v, f);
    eof = !c || *c == kCtrlZ;
  }
  check(v, f, io);
  return eof;
}

void text_write(Visit& v, TextFile& f, const Text& text, Io io) {
  write_text(v, f, text);
  check(v, f, io);
}

void text_write(Visit& v, TextFile& f, int32_t number, Io io) {
  write_text(v, f, number_to_text(number));
  check(v, f, io);
}

void text_write_line(Visit& v, TextFile& f, const Text& text, Io io) {
  write_text(v, f, text);
  write_text(v, f, crlf);
  check(v, f, io);
}

void text_close(Visit& v, TextFile& f, Io io) {
  if (is_open(f)) {
    close_file(v, f);
  } else {
    fail(v, kNotOpen);
  }
  check(v, f, io);
}

void text_erase(Visit& v, TextFile& f, Io io) {
  uint16_t error;
  if (!f.assigned) {
    fail(v, kNotAssigned);
  } else if (path_fits(v, f) && !v.pc.files.remove(f.path, error)) {
    fail(v, error);
  }
  check(v, f, io);
}

uint16_t io_result(Visit& v) {
  uint16_t result = v.files.io_result;
  v.files.io_result = 0;
  return result;
}

Text as_one_line(const Text& text) {
  Text line = text;
  for (int i = 1; i <= line.length(); ++i) {
    if (line.at(i) < 32 || line.at(i) == 127) line.at(i) = '?';
  }
  return line;
}

}  // namespace tarvance
