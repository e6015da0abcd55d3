// Implementation details: every operation works on the file's own 128-byte buffer and reaches
// DOS only to refill it (one read of up to 128 bytes) or to empty it (one write when it holds
// 128 characters, and at the close). A failure is recorded as the pending I/O result; while one
// is pending, reads, writes and the end-of-file test do nothing. A checked operation ends the
// program when it leaves a result pending.
//
// A line ends at CR, with one LF directly after it belonging to the line end, and also at a
// lone LF, so that files edited on Linux read line by line. Ctrl-Z and the end of the data end
// the text.

#include "files/text_file.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "control/visit.h"
#include "platform/dos_files.h"
#include "text/number_value.h"
#include "text/text_helpers.h"

namespace tarvance {

namespace {

constexpr uint16_t kNotAssigned = 102;
constexpr uint16_t kNotOpen = 103;
constexpr uint16_t kNotOpenForInput = 104;
constexpr uint16_t kNotOpenForOutput = 105;
constexpr uint16_t kBadNumber = 106;
constexpr uint16_t kBufferSize = 128;
constexpr uint16_t kNoHandle = 0xFFFF;
// text_read_number keeps this many characters of a number.
constexpr size_t kNumberCharacters = 32;

void fail(Visit& v, uint16_t code) { v.files.io_result = code; }
bool pending(const Visit& v) { return v.files.io_result != 0; }

void check(Visit& v, Io io) {
  if (io == Io::kChecked && pending(v)) run_time_error(io_result(v));
}

bool is_open(const TextFile& f) { return f.mode == kModeInput || f.mode == kModeOutput; }

void set_closed(TextFile& f) {
  f.handle = kNoHandle;
  f.mode = kModeClosed;
  f.buf_pos = 0;
  f.buf_end = 0;
}

void set_open(TextFile& f, uint16_t handle, uint16_t mode) {
  f.handle = handle;
  f.mode = mode;
  f.buf_pos = 0;
  f.buf_end = 0;
}

/// Writes out the buffered characters; false when that failed.
bool flush(Visit& v, TextFile& f) {
  uint16_t count = f.buf_pos;
  f.buf_pos = 0;
  if (count == 0) return true;
  uint16_t done, error;
  if (!v.pc.files.write(f.handle, f.buffer, count, done, error)) {
    fail(v, error);
    return false;
  }
  if (done < count) {
    fail(v, dos_error::kWriteFault);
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
  if (f.path_too_long) {
    fail(v, dos_error::kPathNotFound);
    return false;
  }
  return true;
}

/// The next character without taking it; none at the end of the data or after a failed read.
std::optional<uint8_t> peek(Visit& v, TextFile& f) {
  if (f.buf_pos >= f.buf_end) {
    uint16_t done, error;
    f.buf_pos = 0;
    f.buf_end = 0;
    if (!v.pc.files.read(f.handle, f.buffer, kBufferSize, done, error)) {
      fail(v, error);
      return std::nullopt;
    }
    f.buf_end = done;
    if (done == 0) return std::nullopt;
  }
  return f.buffer[f.buf_pos];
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

Text read_text(Visit& v, TextFile& f, uint8_t max) {
  Text out;
  if (!ready_for_input(v, f)) return out;
  while (out.length() < max) {
    std::optional<uint8_t> c = peek(v, f);
    if (!c || *c == kCtrlZ || *c == kCr || *c == kLf) break;
    out += *c;
    ++f.buf_pos;
  }
  return out;
}

void read_line_end(Visit& v, TextFile& f) {
  if (!ready_for_input(v, f)) return;
  for (;;) {
    std::optional<uint8_t> c = peek(v, f);
    if (!c || *c == kCtrlZ) return;
    ++f.buf_pos;
    if (*c == kLf) return;
    if (*c == kCr) {
      std::optional<uint8_t> next = peek(v, f);
      if (next && *next == kLf) ++f.buf_pos;
      return;
    }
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
  f.path_too_long = path.length() > 64;
  size_t n = std::min<size_t>(path.length(), 64);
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
  check(v, io);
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
  check(v, io);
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
  check(v, io);
}

void text_flush(Visit& v, TextFile& f, Io io) {
  if (ready_for_output(v, f)) flush(v, f);
  check(v, io);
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
  check(v, io);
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
    }
  }
  check(v, io);
}

Text text_read(Visit& v, TextFile& f, uint8_t max, Io io) {
  Text out = read_text(v, f, max);
  check(v, io);
  return out;
}

void text_read_line_end(Visit& v, TextFile& f, Io io) {
  read_line_end(v, f);
  check(v, io);
}

Text text_read_line(Visit& v, TextFile& f, uint8_t max, Io io) {
  Text out = text_read(v, f, max, io);
  text_read_line_end(v, f, io);
  return out;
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
      if (error_position != 0) fail(v, kBadNumber);
    }
  }
  check(v, io);
  return value;
}

bool text_eof(Visit& v, TextFile& f, Io io) {
  bool eof = true;
  if (ready_for_input(v, f)) {
    std::optional<uint8_t> c = peek(v, f);
    eof = !c || *c == kCtrlZ;
  }
  check(v, io);
  return eof;
}

void text_write(Visit& v, TextFile& f, const Text& text, Io io) {
  write_text(v, f, text);
  check(v, io);
}

void text_write(Visit& v, TextFile& f, int32_t number, Io io) {
  write_text(v, f, number_to_text(number));
  check(v, io);
}

void text_write_line(Visit& v, TextFile& f, const Text& text, Io io) {
  write_text(v, f, text);
  write_text(v, f, crlf);
  check(v, io);
}

void text_close(Visit& v, TextFile& f, Io io) {
  if (is_open(f)) {
    close_file(v, f);
  } else {
    fail(v, kNotOpen);
  }
  check(v, io);
}

void text_erase(Visit& v, TextFile& f, Io io) {
  uint16_t error;
  if (!f.assigned) {
    fail(v, kNotAssigned);
  } else if (f.path_too_long) {
    fail(v, dos_error::kPathNotFound);
  } else if (!v.pc.files.remove(f.path, error)) {
    fail(v, error);
  }
  check(v, io);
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
