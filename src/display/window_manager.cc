// Implementation details: every operation works on the current block, a working copy of the
// current window's record, which goes back to its slot whenever another window becomes
// current. The invariant that makes bring-to-front work: the save buffer of the window in slot
// j holds what the windows below j show under it. To bring window s to the front, a cell map
// marks each cell of its rectangle with the lowest window above it that covers the cell; that
// window's save buffer holds s's own contents for the cell, so exchanging the two buffers'
// cells gives s its whole image and gives that window what lies under s. Visible cells are
// exchanged with a copy of the screen instead.
//
// Windows drawn in memory: a hidden window is drawn into an image of its own save rectangle
// (a screen of save-height rows and save-width columns, the window at its top left), and is
// kept in the hidden slots from slot 8 down. A virtual window is drawn the same way into the
// one virtual screen, a memory screen two rows taller than the real one, and sits in the hidden
// slots too. Selecting either shows it: the cells under it are saved, the image goes to the
// screen, the image buffer keeps what lay under it, and it becomes an ordinary window on top of
// the stack (a virtual one gives the virtual screen back when it closes). Opening a window
// while one drawn in memory is current makes a child of it, drawn in the same image.

#include "display/window_manager.h"

#include <algorithm>
#include <cstring>

#include "display/video_layer.h"
#include "pc/video_bios.h"
#include "text/text_helpers.h"
#include "visit/visit.h"

namespace tarvance {

// clang-format off
const std::array<std::array<uint8_t, kFrameCharacters>, 14> frame_table = {{
    {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20},
    {0xDA, 0xC4, 0xBF, 0xB3, 0xB3, 0xC0, 0xC4, 0xD9, 0xC3, 0xC4, 0xB4, 0xC2, 0xB3, 0xC1, 0xC5},
    {0xC9, 0xCD, 0xBB, 0xBA, 0xBA, 0xC8, 0xCD, 0xBC, 0xCC, 0xCD, 0xB9, 0xCB, 0xBA, 0xCA, 0xCE},
    {0xD5, 0xCD, 0xB8, 0xB3, 0xB3, 0xD4, 0xCD, 0xBE, 0xC6, 0xCD, 0xB5, 0xD1, 0xB3, 0xCF, 0xD8},
    {0xD6, 0xC4, 0xB7, 0xBA, 0xBA, 0xD3, 0xC4, 0xBD, 0xC7, 0xC4, 0xB6, 0xD2, 0xBA, 0xD0, 0xD7},
    {0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xC4, 0xDB, 0xDB, 0xB3, 0xDB, 0xC5},
    {0xDB, 0xDF, 0xDB, 0xDB, 0xDB, 0xDB, 0xDC, 0xDB, 0xDB, 0xC4, 0xDB, 0xDF, 0xB3, 0xDC, 0xC5},
    {0xDE, 0xDF, 0xDD, 0xDE, 0xDD, 0xDE, 0xDC, 0xDD, 0xDE, 0xC4, 0xDD, 0xDF, 0xB3, 0xDC, 0xC5},
    {0xDC, 0xDC, 0xDC, 0xDD, 0xDE, 0xDF, 0xDF, 0xDF, 0xDD, 0xC4, 0xDE, 0xDC, 0xB3, 0xDF, 0xC5},
    {0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xC4, 0xB0, 0xB0, 0xB3, 0xB0, 0xC5},
    {0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xC4, 0xB1, 0xB1, 0xB3, 0xB1, 0xC5},
    {0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xC4, 0xB2, 0xB2, 0xB3, 0xB2, 0xC5},
    {0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0xFA},
    {0xF9, 0xF9, 0xF9, 0xF9, 0xF9, 0xF9, 0xF9, 0xF9, 0xF9, 0xF9, 0xF9, 0xF9, 0xF9, 0xF9, 0xF9},
}};
// clang-format on

namespace {

constexpr uint16_t kStateBits = state_on_screen | state_hidden_kind | state_virtual_kind;
constexpr uint16_t kOptionBits = 0x8FFF;

WindowManager& manager(Visit& v) { return v.display.windows; }
VideoLayer& layer(Visit& v) { return v.display.video; }

void report(Visit& v, int code) {
  if (manager(v).window_error_handler) manager(v).window_error_handler(code);
}

bool is_child(const WindowRecord& w) { return w.options & option_child; }
bool on_screen(const WindowRecord& w) { return w.options & state_on_screen; }
bool has_shadow(const WindowRecord& w) {
  return w.options & (option_shadow_left | option_shadow_right);
}
bool shadow_on_left(const WindowRecord& w) {
  return (w.options & option_shadow_left) && !(w.options & option_shadow_right);
}

void compute_geometry(WindowRecord& w) {
  int framed = w.frame_style != 0 ? 1 : 0;
  w.bottom = static_cast<uint8_t>(w.top + w.height - 1);
  w.right = static_cast<uint8_t>(w.left + w.width - 1);
  w.interior_top = static_cast<uint8_t>(w.top + framed);
  w.interior_left = static_cast<uint8_t>(w.left + framed);
  w.interior_height = static_cast<uint8_t>(std::max(0, w.height - 2 * framed));
  w.interior_width = static_cast<uint8_t>(std::max(0, w.width - 2 * framed));
  w.interior_bottom = static_cast<uint8_t>(w.bottom - framed);
  w.interior_right = static_cast<uint8_t>(w.right - framed);
}

// Moves a record by whole rows and columns (into or out of a memory image, or into its
// owner's interior).
void shift(WindowRecord& w, int rows, int columns) {
  auto add = [](uint8_t& field, int n) { field = static_cast<uint8_t>(field + n); };
  add(w.top, rows);
  add(w.bottom, rows);
  add(w.interior_top, rows);
  add(w.interior_bottom, rows);
  add(w.left, columns);
  add(w.right, columns);
  add(w.interior_left, columns);
  add(w.interior_right, columns);
  add(w.save_left, columns);
}

uint16_t offset_of(const VideoState& s, int row, int column) {
  return static_cast<uint16_t>(std::max(0, ((row - 1) * s.columns + column - 1) * 2));
}

void copy_bytes(Visit& v, uint32_t to, uint32_t from, uint32_t bytes) {
  std::memmove(v.pc.memory.at(to), v.pc.memory.at(from), bytes);
}

void swap_cells(Visit& v, uint32_t a, uint32_t b) {
  Memory& m = v.pc.memory;
  uint16_t cell = m.read16(a);
  m.write16(a, m.read16(b));
  m.write16(b, cell);
}

// Storing the current window: the cursor's place and shape are read back from the screen when
// its cursor is the one shown, so that the console goes on where it was when the window is
// current again.
void store_current(Visit& v) {
  WindowManager& m = manager(v);
  WindowRecord& w = m.current;
  int expected = is_child(w) ? WindowManager::kChildCursor : m.current_index;
  if (on_screen(w) && m.cursor_window == expected) {
    w.cursor_row = static_cast<uint8_t>(
        std::clamp(cursor_row(v) - w.interior_top + 1, 1, std::max<int>(1, w.interior_height)));
    w.cursor_column = static_cast<uint8_t>(std::clamp(cursor_column(v) - w.interior_left + 1, 1,
                                                      std::max<int>(1, w.interior_width)));
    w.cursor_shape = get_cursor_shape(v);
  }
  w.video = layer(v).state;
  if (!is_child(w)) m.slots[m.current_index] = w;
}

void make_current(Visit& v, int slot) {
  WindowManager& m = manager(v);
  m.current = m.slots[slot];
  m.current_index = slot;
}

void draw_frame(Visit& v, const WindowRecord& w, int top, int left, int height, int width,
                bool clear) {
  if (w.frame_style != 0) {
    const auto& f = frame_table[w.frame_style - 1];
    uint16_t colour = w.frame_colour;
    int bottom = top + height - 1, right = left + width - 1;
    write_at(v, top, left, colour, Text::of_char(f[0]));
    fill_here(v, 1, width - 2, colour, f[1]);
    write_here(v, colour, Text::of_char(f[2]));
    for (int row = top + 1; row < bottom; ++row) {
      write_at(v, row, left, colour, Text::of_char(f[3]));
      write_at(v, row, right, colour, Text::of_char(f[4]));
    }
    write_at(v, bottom, left, colour, Text::of_char(f[5]));
    fill_here(v, 1, width - 2, colour, f[6]);
    write_here(v, colour, Text::of_char(f[7]));
    if (clear) fill_rect(v, top + 1, left + 1, height - 2, width - 2, w.text_colour, ' ');
  } else if (clear) {
    fill_rect(v, top, left, height, width, w.text_colour, ' ');
  }
}

void draw_shadow(Visit& v, const WindowRecord& w) {
  if (!has_shadow(w)) return;
  uint16_t colour = WindowManager::shadow_attribute;
  if (shadow_on_left(w)) {
    fill_rect(v, w.top + 1, w.left - 2, w.height, 2, colour, ' ');
    fill_rect(v, w.bottom + 1, w.left - 2, 1, w.width, colour, ' ');
  } else {
    fill_rect(v, w.top + 1, w.right + 1, w.height, 2, colour, ' ');
    fill_rect(v, w.bottom + 1, w.left + 2, 1, w.width, colour, ' ');
  }
}

// The window grows from its centre, one frame at a time.
void explode(Visit& v, const WindowRecord& w) {
  int y = w.top + w.height / 2 - 1, x = w.left + w.width / 2 - 1;
  int rows = 0, columns = 0;
  int step = std::min(w.width / std::max<int>(1, w.height) + 1, 4);
  do {
    y = std::max<int>(w.top, y - 1);
    x = std::max<int>(w.left, x - step);
    rows = std::min<int>(w.height, rows + 2);
    columns = std::min<int>(w.width, columns + 2 * step);
    if (!layer(v).state.check_snow) v.pc.sleep_ms(manager(v).explode_delay_ms);
    draw_frame(v, w, y, x, rows, columns, true);
  } while (columns != w.width || rows != w.height);
}

// The cells of a shadowed window's save rectangle that neither it nor its shadow covers, as
// (row, column) from 0 inside the rectangle.
std::array<std::pair<int, int>, 4> shadow_corners(const WindowRecord& w) {
  int last_row = w.save_height - 1, last_column = w.save_width - 1;
  if (shadow_on_left(w)) {
    return {{{0, 0}, {0, 1}, {last_row, last_column - 1}, {last_row, last_column}}};
  }
  return {{{0, last_column - 1}, {0, last_column}, {last_row, 0}, {last_row, 1}}};
}

uint32_t cell_in(uint32_t buffer, int width, int row, int column) {
  return buffer + static_cast<uint32_t>((row * width + column) * 2);
}

// Shows the window drawn in memory in hidden slot `slot` and puts it on top of the stack.
void show_from_memory(Visit& v, int slot) {
  WindowManager& m = manager(v);
  VideoLayer& l = layer(v);
  WindowRecord w = m.slots[slot];
  uint32_t work = v.display.heap.allocate(w.save_size);
  if (work == 0) {
    report(v, window_error::kNoMemory);
    return;
  }
  int top = w.shown_top, left = w.shown_left;
  l.state = l.screen;
  save_rect(v, top, left, w.save_height, w.save_width, work);
  if (has_shadow(w)) {
    for (auto [r, c] : shadow_corners(w)) {
      v.pc.memory.write16(cell_in(w.save_buffer, w.save_width, r, c),
                          v.pc.memory.read16(cell_in(work, w.save_width, r, c)));
    }
  }
  // From image coordinates to the screen's, the write position with them.
  int cell = w.video.write_position / 2;
  int image_row = cell / std::max<int>(1, w.video.columns) + 1;
  int image_column = cell % std::max<int>(1, w.video.columns) + 1;
  shift(w, top - 1, left - w.save_left);
  w.video = l.screen;
  w.video.write_position = offset_of(l.screen, image_row + top - 1, image_column + left - 1);
  w.options = static_cast<uint16_t>((w.options & ~state_hidden_kind) | state_on_screen);

  if (w.options & option_explode) explode(v, w);
  restore_rect(v, top, left, w.save_height, w.save_width, w.save_buffer);
  copy_bytes(v, w.save_buffer, work, w.save_size);
  v.display.heap.free(work);

  for (int s = slot; s > m.hidden_boundary; --s) m.slots[s] = m.slots[s - 1];
  ++m.hidden_boundary;
  ++m.top_index;
  m.slots[m.top_index] = w;
  make_current(v, m.top_index);
}

// Brings the window in slot `s` to the top of the stack, every window's contents kept.
void bring_to_front(Visit& v, int s) {
  WindowManager& m = manager(v);
  VideoLayer& l = layer(v);
  Heap& heap = v.display.heap;
  WindowRecord& w = m.slots[s];
  uint32_t work = heap.allocate(w.save_size);
  uint32_t map = work != 0 ? heap.allocate(w.save_size / 2) : 0;
  if (map == 0) {
    heap.free(work);
    report(v, window_error::kNoMemory);
    return;
  }
  Memory& memory = v.pc.memory;
  int height = w.save_height, width = w.save_width;
  l.state = l.screen;
  save_rect(v, w.top, w.save_left, height, width, work);
  std::memset(memory.at(map), s, static_cast<size_t>(height * width));
  for (int k = m.top_index; k > s; --k) {
    const WindowRecord& above = m.slots[k];
    int top = std::max<int>(w.top, above.top);
    int bottom = std::min(w.top + height, above.top + above.save_height) - 1;
    int left = std::max<int>(w.save_left, above.save_left);
    int right = std::min(w.save_left + width, above.save_left + above.save_width) - 1;
    for (int row = top; row <= bottom; ++row) {
      for (int column = left; column <= right; ++column) {
        memory.write8(map + (row - w.top) * width + (column - w.save_left),
                      static_cast<uint8_t>(k));
      }
    }
  }
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      int k = memory.read8(map + r * width + c);
      uint32_t own = cell_in(w.save_buffer, width, r, c);
      if (k == s) {
        swap_cells(v, own, cell_in(work, width, r, c));
        continue;
      }
      const WindowRecord& above = m.slots[k];
      swap_cells(v, own,
                 cell_in(above.save_buffer, above.save_width, w.top + r - above.top,
                         w.save_left + c - above.save_left));
    }
  }
  if (w.options & option_explode) {
    restore_rect(v, w.top, w.save_left, height, width, work);
    explode(v, w);
  }
  restore_rect(v, w.top, w.save_left, height, width, w.save_buffer);
  copy_bytes(v, w.save_buffer, work, w.save_size);
  heap.free(map);
  heap.free(work);

  WindowRecord moved = m.slots[s];
  for (int j = s; j < m.top_index; ++j) m.slots[j] = m.slots[j + 1];
  m.slots[m.top_index] = moved;
  make_current(v, m.top_index);
}

int find_hidden(const WindowManager& m, uint8_t id) {
  for (int s = m.hidden_boundary; s < kWindowSlots; ++s) {
    if (m.slots[s].id == id) return s;
  }
  return -1;
}

// Closes the current window while it is drawn in memory: its image goes.
void discard_from_memory(Visit& v) {
  WindowManager& m = manager(v);
  int slot = m.current_index;
  const WindowRecord& w = m.slots[slot];
  if (w.options & state_virtual_kind) {
    m.virtual_screen_in_use = false;
  } else {
    v.display.heap.free(w.save_buffer);
  }
  for (int s = slot; s > m.hidden_boundary; --s) m.slots[s] = m.slots[s - 1];
  ++m.hidden_boundary;
  make_current(v, m.top_index);
}

void free_windows(Visit& v) {
  WindowManager& m = manager(v);
  for (int s = 1; s <= m.top_index; ++s) {
    if (!(m.slots[s].options & (option_fixed | state_virtual_kind))) {
      v.display.heap.free(m.slots[s].save_buffer);
    }
  }
  for (int s = m.hidden_boundary; s < kWindowSlots; ++s) {
    if (!(m.slots[s].options & state_virtual_kind)) v.display.heap.free(m.slots[s].save_buffer);
  }
  v.display.heap.free(m.virtual_screen);
  m.virtual_screen = 0;
}

}  // namespace

WindowRecord& current_window(Visit& v) { return manager(v).current; }

void normalise_cursor(Visit& v) {
  const VideoLayer& l = layer(v);
  set_cursor_shape(v, l.startup_cursor_shape);
  if (get_cursor_shape(v) > l.underline_cursor_shape) {
    set_cursor_shape(v, l.underline_cursor_shape);
  }
}

void window_init(Visit& v, uint16_t colour, bool clear) {
  WindowManager& m = manager(v);
  VideoLayer& l = layer(v);
  Memory& memory = v.pc.memory;
  free_windows(v);

  if (l.screen.check_snow && std::memcmp(memory.at(kBiosMakerName), "ZDS CORP", 8) == 0) {
    // Zenith's colour adapters show no snow.
    l.screen.check_snow = 0;
    l.state.check_snow = 0;
  }
  v.pc.console.check_snow = l.screen.check_snow != 0;
  if (WindowManager::check_multitasker && use_multitasker_buffer(v)) {
    v.pc.console.direct_video = false;
  }

  m.top_index = 0;
  m.current_index = 0;
  m.hidden_boundary = kWindowSlots;
  m.fixed_count = 0;
  m.cursor_window = WindowManager::kNoCursor;

  WindowRecord base;
  base.top = 1;
  base.left = 1;
  base.height = l.screen.rows;
  base.width = l.screen.columns;
  base.frame_style = base.frame_style_opened = base.frame_style_titles = 0;
  base.text_colour = base.frame_colour = base.default_text_colour = colour;
  base.id = 0;
  base.options = state_on_screen | option_fixed;
  base.save_size = 0;
  base.cursor_shape = get_cursor_shape(v);
  m.startup_cursor_shape = base.cursor_shape;
  compute_geometry(base);
  m.base_interior_left = base.interior_left;
  m.base_interior_right = base.interior_right;
  m.base_interior_top = base.interior_top;
  m.base_interior_bottom = base.interior_bottom;

  l.state = l.screen;
  if (clear) fill_rect(v, 1, 1, base.height, base.width, colour, ' ');
  set_write_position(v, 1, 1);
  base.cursor_row = base.cursor_column = 1;
  base.video = l.state;
  m.slots[0] = base;
  m.current = base;

  m.virtual_screen_size = static_cast<uint16_t>(l.screen.columns * (l.screen.rows + 2) * 2);
  m.virtual_screen = v.display.heap.allocate(m.virtual_screen_size);
  m.virtual_screen_in_use = false;
  m.explode_delay_ms = l.processor_class >= 2 ? 18 : 12;
  bind_console(v);
}

void set_window_options(Visit& v, uint16_t options) {
  if ((options & option_shadow_left) && (options & option_shadow_right)) {
    options &= ~option_shadow_left;
  }
  if (options & option_child) options &= ~(option_hidden | option_virtual);
  manager(v).next_options = options;
}

void open_window(Visit& v, int top, int left, int height, int width, uint16_t text_colour,
                 uint16_t frame_colour, uint8_t frame_style, uint8_t id) {
  WindowManager& m = manager(v);
  VideoLayer& l = layer(v);
  if (m.top_index == m.hidden_boundary - 1) {
    report(v, window_error::kStackFull);
    return;
  }
  if (height <= 0 || width <= 0 || frame_style > frame_table.size()) return;
  store_current(v);
  const WindowRecord owner = m.current;

  uint16_t options = static_cast<uint16_t>((owner.options & kStateBits) |
                                           (m.next_options & kOptionBits));
  if (!on_screen(owner) || (options & option_child)) {
    options = static_cast<uint16_t>((options | option_child) &
                                    ~(option_fixed | option_hidden | option_virtual));
  } else {
    if ((options & option_fixed) && (options & (option_hidden | option_virtual))) {
      options &= ~(option_hidden | option_virtual);
    }
    if ((options & option_virtual) && (options & option_hidden)) options &= ~option_hidden;
    // A window of its own is drawn on the screen unless it is drawn in memory.
    options &= ~kStateBits;
    if (options & option_hidden) {
      options |= state_hidden_kind;
    } else if (options & option_virtual) {
      options |= state_virtual_kind;
    } else {
      options |= state_on_screen;
    }
  }
  bool child = options & option_child;
  bool fixed = options & option_fixed;
  bool in_memory = options & (option_hidden | option_virtual);
  bool shadow = options & (option_shadow_left | option_shadow_right);

  int save_size = shadow ? (height + 1) * (width + 2) * 2 : height * width * 2;
  int area_rows = child ? owner.interior_height : l.screen.rows;
  int area_columns = child ? owner.interior_width : l.screen.columns;
  if (top == 0) top = (area_rows - height) / 2 + 1;
  if (left == 0) left = (area_columns - width) / 2 + 1;

  if (fixed) {
    if (m.fixed_count == m.top_index) {
      ++m.fixed_count;
    } else {
      // Opened as an ordinary window, so that it is saved and restored like one.
      report(v, window_error::kFixedAboveMovable);
      options &= ~option_fixed;
      fixed = false;
    }
  }
  if (options & option_virtual) {
    if (m.virtual_screen_in_use) {
      report(v, window_error::kVirtualScreenInUse);
      return;
    }
    if (m.virtual_screen == 0 || save_size > m.virtual_screen_size) {
      report(v, window_error::kNoMemory);
      return;
    }
  } else if (!child && !fixed && v.display.heap.largest_free() < static_cast<uint32_t>(save_size)) {
    report(v, window_error::kNoMemory);
    return;
  }

  if (child) {
    top += owner.interior_top - 1;
    left += owner.interior_left - 1;
  }

  WindowRecord w;
  w.top = static_cast<uint8_t>(top);
  w.left = static_cast<uint8_t>(left);
  w.height = static_cast<uint8_t>(height);
  w.width = static_cast<uint8_t>(width);
  w.options = options;
  w.save_left = static_cast<uint8_t>(shadow && shadow_on_left(w) ? left - 2 : left);
  w.save_width = static_cast<uint8_t>(shadow ? width + 2 : width);
  w.save_height = static_cast<uint8_t>(shadow ? height + 1 : height);
  w.save_size = static_cast<uint16_t>(save_size);
  w.text_colour = w.default_text_colour = text_colour;
  w.frame_colour = frame_colour;
  w.frame_style = w.frame_style_opened = w.frame_style_titles = frame_style;
  w.cursor_shape = static_cast<uint16_t>(m.startup_cursor_shape |
                                         (options & option_cursor_off ? kCursorHidden : 0));
  w.id = child ? owner.id : id;
  w.cursor_row = w.cursor_column = 1;
  compute_geometry(w);

  if (in_memory) {
    w.shown_top = w.top;
    w.shown_left = w.save_left;
    if (options & option_virtual) {
      w.save_buffer = m.virtual_screen;
      w.virtual_slot = 0;
      m.virtual_screen_in_use = true;
    } else {
      w.save_buffer = v.display.heap.allocate(w.save_size);
    }
    for (int i = 0; i < save_size / 2; ++i) v.pc.memory.write16(w.save_buffer + 2 * i, 0x0720);
    shift(w, 1 - w.top, 1 - w.save_left);
    w.video = VideoState{w.save_height, w.save_width, w.save_size, 0, 0,
                         static_cast<uint16_t>(w.save_buffer & 0x0F),
                         static_cast<uint16_t>(w.save_buffer >> 4)};
  } else {
    w.video = l.state;
  }
  w.video.write_position = offset_of(w.video, w.interior_top, w.interior_left);

  int slot = m.current_index;
  if (in_memory) {
    slot = --m.hidden_boundary;
  } else if (!child) {
    slot = ++m.top_index;
  }

  l.state = w.video;
  if (!child && !fixed && !in_memory) {
    w.save_buffer = v.display.heap.allocate(w.save_size);
    save_rect(v, w.top, w.save_left, w.save_height, w.save_width, w.save_buffer);
  }
  if ((options & option_explode) && on_screen(w)) {
    explode(v, w);
  } else {
    draw_frame(v, w, w.top, w.left, w.height, w.width, !(options & option_no_clear));
  }
  draw_shadow(v, w);

  m.current = w;
  m.current_index = slot;
  if (!child) m.slots[slot] = w;
  bind_console(v);
}

void close_window(Visit& v) {
  WindowManager& m = manager(v);
  VideoLayer& l = layer(v);
  WindowRecord& current = m.current;
  if (is_child(current)) {
    if (current.options & (state_hidden_kind | state_virtual_kind)) {
      int owner = find_hidden(m, current.id);
      if (owner < 0) {
        report(v, current.options & state_hidden_kind ? window_error::kHiddenOwnerLost
                                                      : window_error::kVirtualOwnerLost);
        return;
      }
      make_current(v, owner);
    } else {
      make_current(v, m.current_index);
    }
    bind_console(v);
    return;
  }
  if (!on_screen(current)) {
    discard_from_memory(v);
    bind_console(v);
    return;
  }
  if (m.top_index == 0) {
    report(v, window_error::kOnlyBaseWindow);
    bind_console(v);
    return;
  }
  store_current(v);
  const WindowRecord& w = m.slots[m.top_index];
  if (w.options & option_fixed) {
    --m.fixed_count;
  } else {
    l.state = w.video;
    restore_rect(v, w.top, w.save_left, w.save_height, w.save_width, w.save_buffer);
    if (w.options & state_virtual_kind) {
      m.virtual_screen_in_use = false;
    } else {
      v.display.heap.free(w.save_buffer);
    }
  }
  --m.top_index;
  make_current(v, m.top_index);
  bind_console(v);
}

void select_window(Visit& v, uint8_t id) {
  WindowManager& m = manager(v);
  store_current(v);
  int slot = -1;
  for (int s = m.top_index; s >= 0 && slot < 0; --s) {
    if (m.slots[s].id == id) slot = s;
  }
  if (slot < 0) {
    slot = find_hidden(m, id);
    if (slot < 0) return;
    show_from_memory(v, slot);
    bind_console(v);
    return;
  }
  if (m.slots[slot].options & option_refuse_select) return;
  make_current(v, slot);
  if (!(m.current.options & option_fixed) && slot != m.top_index) bring_to_front(v, slot);
  bind_console(v);
}

void bind_console(Visit& v) {
  WindowManager& m = manager(v);
  VideoLayer& l = layer(v);
  const WindowRecord& w = m.current;
  TextConsole& console = v.pc.console;
  console.set_attribute(static_cast<uint8_t>(w.text_colour));
  l.default_attribute = w.text_colour;
  l.state = w.video;
  if (!on_screen(w)) return;
  m.cursor_window = is_child(w) ? WindowManager::kChildCursor : m.current_index;
  if (l.page == 0) {
    console.set_window(w.interior_left, w.interior_top, w.interior_right, w.interior_bottom);
  }
  if (v.pc.memory.read8(bda::kActivePage) == l.page) set_cursor_shape(v, w.cursor_shape);
  set_cursor(v, w.interior_top + w.cursor_row - 1, w.interior_left + w.cursor_column - 1);
}

void write_in_window(Visit& v, int row, int column, const Text& text) {
  const WindowRecord& w = manager(v).current;
  write_at(v, w.interior_top + row - 1, w.interior_left + column - 1, w.text_colour, text);
}

void write_frame_title(Visit& v, int edge, int alignment, uint16_t colour, const Text& text) {
  const WindowRecord& w = manager(v).current;
  int margin = WindowManager::title_margin;
  Text title = copy_text(text, 1, static_cast<uint8_t>(std::max(0, w.interior_width - 2 * margin)));
  int row = edge == kBottomEdge ? w.bottom : w.top;
  if (alignment == kAlignLeft) {
    write_at(v, row, w.interior_left + margin, colour, title);
  } else if (alignment == kAlignRight) {
    write_at(v, row, w.interior_right - margin - title.length() + 1, colour, title);
  } else {
    write_centred(v, row, w.interior_left, w.interior_right, colour, title);
  }
}

void blank_in_window(Visit& v, int row, int column, int count, uint16_t colour) {
  const WindowRecord& w = manager(v).current;
  uint16_t kept = layer(v).state.write_position;
  fill_rect(v, w.interior_top + row - 1, w.interior_left + column - 1, 1, count, colour, ' ');
  layer(v).state.write_position = kept;
}

}  // namespace tarvance
