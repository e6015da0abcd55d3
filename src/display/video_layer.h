#pragma once
// The lowest layer of the sysop's screen: finds out at start-up which display adapter and text
// mode are in use and where the screen lives in memory, then reads and writes the screen in
// video memory directly, waiting for the retrace on adapters that would show snow. Also the
// hardware cursor (through the video BIOS) and the processor class.

#include <cstdint>

#include "text/text.h"

namespace tarvance {

struct Visit;

/// Bit 15 of an attribute word: write the characters only and leave the attributes on the
/// screen as they are.
inline constexpr uint16_t keep_attribute = 0x8000;

/// Adapter classes of the active and the alternate display.
namespace adapter_class {
inline constexpr uint8_t kNone = 0;
inline constexpr uint8_t kMonochrome = 1;
inline constexpr uint8_t kCga = 2;
inline constexpr uint8_t kEgaColour = 4;
inline constexpr uint8_t kEgaMonochrome = 5;
inline constexpr uint8_t kVgaMonochrome = 7;
inline constexpr uint8_t kVgaColour = 8;
}  // namespace adapter_class

/// Hercules cards found beside (or as) a monochrome display.
enum class HerculesModel : uint8_t { kNone, kGraphicsCard, kGraphicsCardPlus, kInColor };

/// The screen being written (each window keeps its own copy).
struct VideoState {
  uint8_t rows = 25;
  uint8_t columns = 80;
  uint16_t screen_bytes = 4000;    // rows x columns x 2
  uint8_t check_snow = 0;          // nonzero: every access waits for the display retrace
  uint16_t write_position = 0;     // byte offset of the next cell the "here" operations use
  uint16_t buffer_offset = 0;
  uint16_t buffer_segment = 0xB800;
};

/// The layer's state, set by detection.
struct VideoLayer {
  VideoState state;                // what writes go to now
  VideoState screen;               // the screen itself
  uint8_t adapter_class = adapter_class::kNone;
  uint8_t alternate_class = adapter_class::kNone;
  HerculesModel hercules = HerculesModel::kNone;
  uint8_t highest_page = 0;
  uint8_t page = 0;                // the page being written
  uint16_t page0_segment = 0xB800;
  uint8_t model_byte = 0;          // F000:FFFE
  uint8_t mode = 3;                // the BIOS text mode
  uint8_t processor_class = 0;
  uint16_t startup_cursor_shape = 0x0607;
  uint16_t underline_cursor_shape = 0x0607;
  bool multitasker_buffer = false;
  uint16_t default_attribute = 0x07;  // the current window's text colour
};

/// Adapter detection, then the processor class; runs once, before the window manager starts.
void video_init(Visit& v);
/// 0 8086/8088, 1 80186/80188, 2 80286, 3 80386 or later.
uint8_t cpu_class(Visit& v);
/// Asks a multitasker for the program's own video buffer; when one is given, writes go there
/// without waiting for the retrace. Returns whether such a buffer is in use.
bool use_multitasker_buffer(Visit& v);

/// Writes from (row, column), running on to the next rows; the write position ends just after
/// the last cell written.
void write_at(Visit& v, int row, int column, uint16_t attribute, const Text& text);
/// Writes on the row from column (first + last + 1 - length) div 2.
void write_centred(Visit& v, int row, int first, int last, uint16_t attribute, const Text& text);
/// Writes from the write position and moves it past the text.
void write_here(Visit& v, uint16_t attribute, const Text& text);
/// `count` copies of `ch` on each of `rows` rows from the write position, the same column on
/// the following rows; the write position ends after the last cell.
void fill_here(Visit& v, int rows, int count, uint16_t attribute, uint8_t ch);
void fill_rect(Visit& v, int row, int column, int height, int width, uint16_t attribute,
               uint8_t ch);
/// Copies the rectangle's cells row after row into `buffer` (height x width x 2 bytes at that
/// linear address); nothing when height or width is 0.
void save_rect(Visit& v, int row, int column, int height, int width, uint32_t buffer);
/// Copies a buffer of save_rect's layout back to the rectangle.
void restore_rect(Visit& v, int row, int column, int height, int width, uint32_t buffer);
void set_write_position(Visit& v, int row, int column);

/// Moves the hardware cursor of the page being written.
void set_cursor(Visit& v, int row, int column);
/// The hardware cursor's row and column on the page being written, from 1.
int cursor_row(Visit& v);
int cursor_column(Visit& v);
uint16_t get_cursor_shape(Visit& v);
/// Start line in the high byte, end line in the low byte; 0x2000 hides the cursor.
void set_cursor_shape(Visit& v, uint16_t shape);
/// Writes go to `page` when it is not above the highest page.
void select_page(Visit& v, uint8_t page);

/// Characters only, the attributes on the screen kept.
void write_chars_at(Visit& v, int row, int column, const Text& text);
/// `count` attributes from (row, column), the characters kept.
void write_attributes_at(Visit& v, int row, int column, uint8_t attribute, int count);
/// The rectangle's attributes, the characters kept.
void fill_attributes(Visit& v, int row, int column, int height, int width, uint8_t attribute);
/// Moves the rectangle's cells to (to_row, to_column); overlapping moves come out right.
void move_rect(Visit& v, int row, int column, int height, int width, int to_row,
               int to_column);

}  // namespace tarvance
