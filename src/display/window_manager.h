#pragma once
// A stack of text windows over the PC text screen. Each window is a rectangle with an optional
// frame, title and shadow, its own colours and cursor. Opening a window saves the screen under
// it and closing puts it back, so windows close in the reverse order of opening; a lower window
// can be brought to the front with the contents of every window kept. The current window holds
// the text console: the console writes inside its interior, in its colour, and the hardware
// cursor follows it.

#include <array>
#include <cstdint>
#include <functional>

#include "display/video_layer.h"
#include "text/text.h"

namespace tarvance {

struct Visit;

/// Option bits of a window (set_window_options and the record's options).
inline constexpr uint16_t option_child = 0x0001;         // inside the current window's interior
inline constexpr uint16_t option_fixed = 0x0002;         // no save area, never moved
inline constexpr uint16_t option_shadow_left = 0x0004;
inline constexpr uint16_t option_shadow_right = 0x0008;
inline constexpr uint16_t option_explode = 0x0010;       // grows from the centre when drawn
inline constexpr uint16_t option_hidden = 0x0020;        // drawn in memory, shown when selected
inline constexpr uint16_t option_virtual = 0x0040;       // drawn in the virtual screen
inline constexpr uint16_t option_cursor_off = 0x0080;
inline constexpr uint16_t option_no_clear = 0x0100;
inline constexpr uint16_t option_refuse_select = 0x0400;  // set in a record only
/// State bits kept in a record's options.
inline constexpr uint16_t state_on_screen = 0x1000;
inline constexpr uint16_t state_hidden_kind = 0x2000;
inline constexpr uint16_t state_virtual_kind = 0x4000;

/// Window errors, passed to window_error_handler when one is installed.
namespace window_error {
inline constexpr int kNoMemory = 1;
inline constexpr int kStackFull = 2;
inline constexpr int kVirtualScreenInUse = 3;
inline constexpr int kFixedAboveMovable = 4;
inline constexpr int kOnlyBaseWindow = 5;
inline constexpr int kHiddenOwnerLost = 6;
inline constexpr int kVirtualOwnerLost = 7;
}  // namespace window_error

/// Frame edges for write_frame_title.
inline constexpr int kTopEdge = 4;
inline constexpr int kBottomEdge = 5;
/// Title alignments.
inline constexpr int kAlignLeft = 8;
inline constexpr int kAlignRight = 9;
inline constexpr int kAlignCentre = 0;

/// Positions of a frame row: corners, edges, then tees, dividers and the cross.
inline constexpr int kFrameCharacters = 15;
/// The 14 frame styles (style n is frame_table[n - 1]), code page 437.
extern const std::array<std::array<uint8_t, kFrameCharacters>, 14> frame_table;

/// One window. Rows and columns are screen coordinates from 1 (for a window drawn in memory,
/// coordinates inside its memory image).
struct WindowRecord {
  uint8_t top = 1, left = 1, height = 25, width = 80, bottom = 25, right = 80;
  uint8_t interior_top = 1, interior_left = 1, interior_height = 25, interior_width = 80;
  uint8_t interior_bottom = 25, interior_right = 80;
  uint16_t text_colour = 0x07;
  uint16_t frame_colour = 0x07;
  uint16_t default_text_colour = 0x07;
  uint8_t frame_style = 0;
  uint8_t frame_style_opened = 0;
  uint8_t id = 0;
  uint8_t cursor_row = 1, cursor_column = 1;  // inside the interior, from 1
  uint16_t options = 0;
  uint16_t cursor_shape = 0x0607;
  uint8_t save_left = 1, save_width = 0, save_height = 0;  // the rectangle from row `top`
  uint16_t save_size = 0;
  uint32_t save_buffer = 0;  // linear address; for a window drawn in memory, its image
  VideoState video;
  uint8_t shown_top = 1, shown_left = 1;  // where a window drawn in memory is shown
  uint8_t frame_style_titles = 0;
  uint16_t virtual_slot = 0;
};

inline constexpr int kWindowSlots = 9;

struct WindowManager {
  std::array<WindowRecord, kWindowSlots> slots;  // slot 0 the base window; hidden from 8 down
  WindowRecord current;            // the working copy of the current window
  int top_index = 0;               // topmost open window
  int hidden_boundary = kWindowSlots;  // lowest hidden slot; 9 when none
  int current_index = 0;
  int fixed_count = 0;
  uint16_t startup_cursor_shape = 0x0607;
  uint16_t next_options = 0;
  uint8_t base_interior_left = 1, base_interior_right = 80;
  uint8_t base_interior_top = 1, base_interior_bottom = 25;
  /// The window whose cursor is on the screen: a slot, kChildCursor for the current child, or
  /// kNoCursor.
  int cursor_window = kNoCursor;
  std::function<void(int code)> window_error_handler;
  int explode_delay_ms = 18;
  /// The one virtual screen: columns x (rows + 2) cells.
  uint32_t virtual_screen = 0;
  uint16_t virtual_screen_size = 0;
  bool virtual_screen_in_use = false;

  static constexpr int kNoCursor = -1;
  static constexpr int kChildCursor = kWindowSlots;
  // Built-in settings.
  static constexpr int title_margin = 1;
  static constexpr uint8_t shadow_attribute = 0x00;
  static constexpr bool check_multitasker = true;
};

/// Start-up (before the main program body): the detected cursor shape, or the underline when
/// the BIOS reports a larger shape.
void normalise_cursor(Visit& v);
/// The whole screen becomes the base window in `colour`; with `clear` it is filled with spaces
/// and the cursor homed.
void window_init(Visit& v, uint16_t colour, bool clear);
/// Options for every following open_window.
void set_window_options(Visit& v, uint16_t options);
/// Opens a window on top and makes it current; top or left 0 centres it.
void open_window(Visit& v, int top, int left, int height, int width, uint16_t text_colour,
                 uint16_t frame_colour, uint8_t frame_style, uint8_t id);
/// Closes the current (top) window, restores what it covered, makes the window below current.
void close_window(Visit& v);
/// Makes the window with `id` current and brings it to the front.
void select_window(Visit& v, uint8_t id);
/// Binds the text console, the colours and the cursor to the current window.
void bind_console(Visit& v);
/// Writes at interior (row, column) in the window's text colour; not clipped to the window.
void write_in_window(Visit& v, int row, int column, const Text& text);
/// A title on the top frame line (edge kTopEdge) or the bottom one (kBottomEdge).
void write_frame_title(Visit& v, int edge, int alignment, uint16_t colour, const Text& text);
/// `count` spaces in `colour` from interior (row, column); the write position is kept.
void blank_in_window(Visit& v, int row, int column, int count, uint16_t colour);
/// The current window's record (its text colour may be changed directly).
WindowRecord& current_window(Visit& v);

}  // namespace tarvance
