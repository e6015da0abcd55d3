#pragma once
// The text-file layer through which every file of the program is opened, read and written:
// one 128-byte buffer per file, DOS sharing modes, appending past a trailing Ctrl-Z, and the
// program-wide I/O result.
//
// Every operation is "checked" by default: a failure ends the program at once with the I/O
// result as exit code (after the exit handler), and a local line names it. The few callers that
// test the result themselves pass Io::kTested and read io_result() right after.

#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "text/text.h"

namespace tarvance {

struct Visit;

enum class Io { kChecked, kTested };

/// The file modes as the record stores them.
inline constexpr uint16_t kModeClosed = 0xD7B0;
inline constexpr uint16_t kModeInput = 0xD7B1;
inline constexpr uint16_t kModeOutput = 0xD7B2;
inline constexpr uint16_t kModeAppend = 0xD7B3;  // only while an append open is in progress

struct TextFile {
  uint16_t handle = 0xFFFF;
  uint16_t mode = kModeClosed;
  uint16_t buffer_size = 128;
  uint16_t buf_pos = 0;
  uint16_t buf_end = 0;
  char path[65] = {};          // 64 characters and the terminating zero
  bool assigned = false;       // text_assign has bound a path
  Text long_path;              // the path given, when it had more than 64: opens fail with 3
  bool at_file_start = false;  // open for reading and nothing read yet
  bool appending = false;      // opened by text_append: a failed write takes the text back
  uint32_t append_start = 0;   // where text_append began writing
  uint8_t buffer[128] = {};
};

void text_assign(Visit& v, TextFile& f, const Text& path);
void text_reset(Visit& v, TextFile& f, Io io = Io::kChecked);
void text_rewrite(Visit& v, TextFile& f, Io io = Io::kChecked);
void text_append(Visit& v, TextFile& f, Io io = Io::kChecked);
/// Creates the file or empties it, held for this program alone until it is closed; a file that
/// another program holds so is left as it is and gives I/O result 32.
void text_rewrite_exclusive(Visit& v, TextFile& f, Io io = Io::kChecked);
/// Writes out the buffered characters of a file open for writing; the file stays open.
void text_flush(Visit& v, TextFile& f, Io io = Io::kChecked);
/// Like text_rewrite, but the file gets the text only at text_close, once all of it is there:
/// a failure or a crash before leaves the old file. The text goes to a fresh file that replaces
/// the old one when that keeps the old one's owner, links and directory as they are, and over
/// the old text in one write otherwise (see DosFiles::create_replacement).
void text_rewrite_replacing(Visit& v, TextFile& f, Io io = Io::kChecked);
/// The current line's characters up to the next CR (or LF, or Ctrl-Z), at most `max`.
Text text_read(Visit& v, TextFile& f, uint8_t max, Io io = Io::kChecked);
/// Skips the rest of the line and its line end.
void text_read_line_end(Visit& v, TextFile& f, Io io = Io::kChecked);
/// text_read then text_read_line_end: a line cut to `max` characters.
Text text_read_line(Visit& v, TextFile& f, uint8_t max, Io io = Io::kChecked);
/// What the lines a test can take look like: their text (as read, cut to its width) begins with
/// the first `head_length` characters of `head` (at most 16, compared at once), or with
/// `prefix_of_head` is not empty and no longer than those characters and begins them; or else
/// it begins with `other`, when that is set. text_find_line shows its test every line that
/// looks so, and may count any other line without showing it. A head of no characters shows
/// every line.
struct LineStart {
  int head_length = 0;
  uint8_t head[16] = {};
  bool prefix_of_head = false;
  std::optional<uint8_t> other;
};

/// Reads lines as text_read_line reads them, each cut to `max` characters, until `wanted`
/// takes one or the text ends; gives the number (from 1) of the line taken, 0 when none. The
/// file stands after the line taken. The same DOS reads as the line-by-line loop (text_eof,
/// then text_read_line) make, but a line that lies whole in the buffer is looked at where it
/// lies, without a copy or a call into the layer for each line. With `start`, `wanted` need
/// not see a line that does not begin as `start` says; such lines count all the same.
template <typename Wanted>
int text_find_line(Visit& v, TextFile& f, uint8_t max, const LineStart& start, Wanted&& wanted,
                   Io io = Io::kChecked);
template <typename Wanted>
int text_find_line(Visit& v, TextFile& f, uint8_t max, Wanted&& wanted, Io io = Io::kChecked) {
  return text_find_line(v, f, max, LineStart{}, std::forward<Wanted>(wanted), io);
}
int32_t text_read_number(Visit& v, TextFile& f, Io io = Io::kChecked);
bool text_eof(Visit& v, TextFile& f, Io io = Io::kChecked);
void text_write(Visit& v, TextFile& f, const Text& text, Io io = Io::kChecked);
void text_write(Visit& v, TextFile& f, int32_t number, Io io = Io::kChecked);
void text_write_line(Visit& v, TextFile& f, const Text& text = Text(), Io io = Io::kChecked);
void text_close(Visit& v, TextFile& f, Io io = Io::kChecked);
void text_erase(Visit& v, TextFile& f, Io io = Io::kChecked);
/// The pending I/O result, reset to 0.
uint16_t io_result(Visit& v);

/// text_find_line with the line test as a function and its context.
using LineTest = bool (*)(void* context, std::string_view line);
int text_find_line_with(Visit& v, TextFile& f, uint8_t max, const LineStart& start, LineTest wanted,
                        void* context, Io io);

template <typename Wanted>
int text_find_line(Visit& v, TextFile& f, uint8_t max, const LineStart& start, Wanted&& wanted,
                   Io io) {
  using W = std::remove_reference_t<Wanted>;
  auto test = [](void* context, std::string_view line) {
    return (*static_cast<W*>(context))(line);
  };
  return text_find_line_with(v, f, max, start, test,
                             const_cast<void*>(static_cast<const void*>(&wanted)), io);
}

/// The text with every control character written as "?": a caller's logon text written into a
/// line of a file can then never end that line or the file's text.
Text as_one_line(const Text& text);

}  // namespace tarvance
