// Implementation details: every write lands in the buffer that the layer's VideoState names,
// at byte offset ((row - 1) x columns + column - 1) x 2, and never beyond that buffer's screen
// bytes. On a CGA (check_snow set) a cell stored while the beam is drawing shows as snow, so
// each store waits, with interrupts off, for the start of a horizontal retrace, and during a
// vertical retrace, when there is time for many cells, stores a whole burst at once: the rest
// of a text of up to 144 cells (128 when only characters are written), or the rest of the
// current row of a fill. Saving and restoring wait for a horizontal retrace on every cell
// unless a vertical retrace is under way. The retrace waits are bounded, so a status port that
// never changes cannot hang the program.

#include "display/video_layer.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "pc/cpu.h"
#include "pc/video_bios.h"
#include "visit/visit.h"

namespace tarvance {

namespace {

constexpr uint16_t kColourStatusPort = 0x3DA;
constexpr uint16_t kHerculesStatusPort = 0x3BA;
constexpr uint8_t kHorizontalRetrace = 0x01;
constexpr uint8_t kVerticalRetrace = 0x08;
constexpr uint8_t kHerculesVerticalSync = 0x80;
constexpr int kRetraceWaitLimit = 65536;
// Cells a vertical retrace has time for.
constexpr int kTextBurst = 144;
constexpr int kCharactersBurst = 128;
constexpr int kRowBurst = INT_MAX;
constexpr int kOneCell = 0;
constexpr int kHerculesReads = 32768;
constexpr int kHerculesChanges = 10;

enum class Part { kBoth, kCharacters, kAttributes };

VideoLayer& layer(Visit& v) { return v.display.video; }

uint32_t buffer_base(const VideoState& s) {
  return Memory::linear(s.buffer_segment, s.buffer_offset);
}

int cell_offset(const VideoState& s, int row, int column) {
  return ((row - 1) * s.columns + (column - 1)) * 2;
}

// Cells from byte offset `at` that still lie inside the buffer, at most `n`.
int cells_inside(const VideoState& s, int at, int n) {
  if (at < 0 || at >= s.screen_bytes || n <= 0) return 0;
  return std::min(n, (s.screen_bytes - at) / 2);
}

void call_bios(Visit& v, Regs& r) { v.pc.video_bios.int10(r); }

// Waits for the start of a horizontal retrace: while one is under way, then until the next.
void wait_horizontal_retrace(Visit& v) {
  int limit = kRetraceWaitLimit;
  while ((v.pc.ports.in(kColourStatusPort) & kHorizontalRetrace) && --limit > 0) {
  }
  while (!(v.pc.ports.in(kColourStatusPort) & kHorizontalRetrace) && --limit > 0) {
  }
}

// Stores `n` cells from byte offset `at`: cell i gets character char_at(i) and `attribute`, or
// only the part asked for. With the snow check on, a vertical retrace stores the rest at once
// when no more than `burst` cells remain.
template <class CharAt>
void store_cells(Visit& v, int at, int n, CharAt char_at, uint8_t attribute, Part part,
                 int burst) {
  const VideoState& s = layer(v).state;
  n = cells_inside(s, at, n);
  uint32_t base = buffer_base(s) + at;
  Memory& memory = v.pc.memory;
  auto put = [&](int i) {
    if (part != Part::kAttributes) memory.write8(base + 2 * i, char_at(i));
    if (part != Part::kCharacters) memory.write8(base + 2 * i + 1, attribute);
  };
  if (!s.check_snow) {
    for (int i = 0; i < n; ++i) put(i);
    return;
  }
  for (int i = 0; i < n;) {
    InterruptsOff off(v.pc.cpu);
    if (v.pc.ports.in(kColourStatusPort) & kVerticalRetrace) {
      if (n - i <= burst) {
        while (i < n) put(i++);
      } else {
        put(i++);
      }
    } else {
      wait_horizontal_retrace(v);
      put(i++);
    }
  }
}

void write_text(Visit& v, uint16_t attribute, const Text& text) {
  VideoState& s = layer(v).state;
  bool characters_only = attribute & keep_attribute;
  store_cells(
      v, s.write_position, text.length(), [&](int i) { return text.at(i + 1); },
      static_cast<uint8_t>(attribute), characters_only ? Part::kCharacters : Part::kBoth,
      characters_only ? kCharactersBurst : kTextBurst);
  s.write_position = static_cast<uint16_t>(s.write_position + 2 * text.length());
}

void fill_rows(Visit& v, int rows, int count, uint8_t ch, uint8_t attribute, Part part) {
  VideoState& s = layer(v).state;
  if (rows <= 0 || count <= 0) return;
  int burst = part == Part::kBoth ? kRowBurst : kOneCell;
  int at = s.write_position;
  for (int r = 0; r < rows; ++r) {
    store_cells(v, at + r * s.columns * 2, count, [ch](int) { return ch; }, attribute, part,
                burst);
  }
  s.write_position = static_cast<uint16_t>(at + (rows - 1) * s.columns * 2 + count * 2);
}

// Copies between the rectangle and a buffer of its layout (to_screen: buffer to rectangle).
void copy_rect(Visit& v, int row, int column, int height, int width, uint32_t buffer,
               bool to_screen) {
  if (height <= 0 || width <= 0) return;
  const VideoState& s = layer(v).state;
  Memory& memory = v.pc.memory;
  for (int r = 0; r < height; ++r) {
    int at = cell_offset(s, row + r, column);
    int n = cells_inside(s, at, width);
    uint32_t cell = buffer_base(s) + at;
    uint32_t copy = buffer + static_cast<uint32_t>(r * width * 2);
    for (int c = 0; c < n; ++c) {
      InterruptsOff off(v.pc.cpu);
      if (s.check_snow && !(v.pc.ports.in(kColourStatusPort) & kVerticalRetrace)) {
        wait_horizontal_retrace(v);
      }
      if (to_screen) {
        memory.write16(cell + 2 * c, memory.read16(copy + 2 * c));
      } else {
        memory.write16(copy + 2 * c, memory.read16(cell + 2 * c));
      }
    }
  }
}

void set_screen(VideoLayer& l, uint16_t segment, uint16_t offset) {
  l.screen.buffer_segment = segment;
  l.screen.buffer_offset = offset;
  l.state.buffer_segment = segment;
  l.state.buffer_offset = offset;
}

// The second adapter test: the other CRT controller answers when its cursor register keeps a
// value written to it.
bool other_crt_controller_answers(Visit& v) {
  uint16_t port = v.pc.memory.read16(bda::kCrtPort) ^ 0x60;  // 3B4h <-> 3D4h
  v.pc.ports.out(port, 0x0F);
  uint8_t old_value = v.pc.ports.in(port + 1);
  uint8_t probe = static_cast<uint8_t>(old_value + 1);
  v.pc.ports.out(port + 1, probe);
  // A real controller needs a moment before reading back; the virtual one answers at once.
  if (v.pc.ports.in(port + 1) != probe) return false;
  v.pc.ports.out(port + 1, old_value);
  return true;
}

// A Hercules card's vertical sync shows in bit 7 of its status port; its later models carry
// an id in bits 4 to 6.
HerculesModel find_hercules(Visit& v) {
  uint8_t last = v.pc.ports.in(kHerculesStatusPort) & kHerculesVerticalSync;
  int changes = 0;
  for (int i = 0; i < kHerculesReads && changes < kHerculesChanges; ++i) {
    uint8_t now = v.pc.ports.in(kHerculesStatusPort) & kHerculesVerticalSync;
    if (now != last) ++changes;
    last = now;
  }
  if (changes < kHerculesChanges) return HerculesModel::kNone;
  bool plus = true, in_color = true;
  for (int i = 0; i < kHerculesReads && (plus || in_color); ++i) {
    uint8_t id = v.pc.ports.in(kHerculesStatusPort) & 0x70;
    plus = plus && id == 0x10;
    in_color = in_color && id == 0x50;
  }
  if (plus) return HerculesModel::kGraphicsCardPlus;
  if (in_color) return HerculesModel::kInColor;
  return HerculesModel::kGraphicsCard;
}

// The later adapters and machines: what the PC Convertible, the 3270 PC, the VGA's display
// combination, the EGA and a second adapter beside the first say about highest page and snow.
void probe_adapters(Visit& v, bool& snow) {
  VideoLayer& l = layer(v);
  Memory& memory = v.pc.memory;
  if (l.model_byte == 0xF9) {  // PC Convertible
    Regs c;
    c.set_ah(0x15);
    call_bios(v, c);
    if (c.es != 0 || c.di != 0) {  // a parameter table was returned
      uint16_t display = memory.read16(Memory::linear(c.es, c.di));
      if (display == 0x5140) {  // its LCD
        snow = false;
        if (l.mode == 7) l.highest_page = 3;
      }
    }
    return;
  }

  Regs t;  // 3270 PC: a configuration table, asked for with a null address
  t.ax = 0x3000;
  call_bios(v, t);
  if (t.cx != 0 || t.dx != 0) {
    uint32_t table = Memory::linear(t.cx, t.dx);
    uint8_t display_type = memory.read8(table + 2);
    if (display_type != 0xFF) {
      if (l.mode != 7) {
        snow = false;
        if (!(display_type != 0 && (memory.read8(table + 6) & 0x04))) l.highest_page = 0;
      }
      return;
    }
  }

  Regs d;  // display combination
  d.ax = 0x1A00;
  call_bios(v, d);
  bool combination_read = d.al() == 0x1A;
  if (combination_read) {
    l.adapter_class = d.bl();
    l.alternate_class = d.bh();
    if (l.adapter_class >= adapter_class::kVgaMonochrome) {  // VGA or MCGA
      Regs e;
      e.ax = 0x1200;  // cursor emulation on
      e.set_bl(0x34);
      call_bios(v, e);
      l.highest_page = 7;
      snow = false;
      return;
    }
  }

  Regs e;  // EGA information
  e.set_ah(0x12);
  e.set_bl(0x10);
  call_bios(v, e);
  if (e.bl() != 0x10) {
    uint8_t ega_class = e.bh() ? adapter_class::kEgaMonochrome : adapter_class::kEgaColour;
    if (memory.read8(bda::kEgaInfo) & 0x08) {  // the EGA is not the active display
      if (!combination_read) l.alternate_class = ega_class;
    } else {
      if (!combination_read) l.adapter_class = ega_class;
      l.highest_page = e.bl() == 0 && l.mode >= 2 ? 3 : 7;
      snow = false;
    }
  }

  if (l.alternate_class == adapter_class::kNone && other_crt_controller_answers(v)) {
    bool colour_active = l.adapter_class != adapter_class::kMonochrome &&
                         l.adapter_class != adapter_class::kEgaMonochrome;
    l.alternate_class = colour_active ? adapter_class::kMonochrome : adapter_class::kCga;
  }

  if (l.adapter_class == adapter_class::kMonochrome ||
      l.alternate_class == adapter_class::kMonochrome) {
    l.hercules = find_hercules(v);
  }
}

void detect_adapter(Visit& v) {
  VideoLayer& l = layer(v);
  Memory& memory = v.pc.memory;

  Regs r;
  r.set_ah(0x0F);
  call_bios(v, r);
  l.mode = r.al() & 0x7F;
  uint8_t columns = r.ah();
  l.page = r.bh();
  l.model_byte = memory.read8(kModelByte);

  bool snow;
  if (l.mode == 7) {
    l.page0_segment = 0xB000;
    l.adapter_class = adapter_class::kMonochrome;
    l.highest_page = 0;
    snow = false;
  } else {
    l.page0_segment = 0xB800;
    l.adapter_class = adapter_class::kCga;
    l.highest_page = l.mode <= 1 ? 7 : 3;
    snow = l.mode >= 2 && l.model_byte != 0xFD;  // the PCjr has no snow
  }

  probe_adapters(v, snow);

  VideoState& s = l.screen;
  s.check_snow = snow ? 1 : 0;
  s.buffer_segment = l.page0_segment;
  s.buffer_offset = 0;
  s.write_position = 0;
  s.columns = columns;
  s.rows = l.adapter_class >= adapter_class::kEgaColour
               ? static_cast<uint8_t>(memory.read8(bda::kRowsMinusOne) + 1)
               : 25;
  s.screen_bytes = static_cast<uint16_t>(s.rows * s.columns * 2);
  l.state = s;

  uint16_t shape = memory.read16(bda::kCursorShape);
  if (l.adapter_class == adapter_class::kMonochrome && (shape & 0xFF) < 12) shape = 0x0B0C;
  l.startup_cursor_shape = shape;
  l.underline_cursor_shape = l.mode == 7 ? 0x0B0C : 0x0607;
  if (l.adapter_class == adapter_class::kEgaColour ||
      l.adapter_class == adapter_class::kEgaMonochrome) {
    uint8_t info = memory.read8(bda::kEgaInfo);
    if (s.rows == 25) {
      memory.write8(bda::kEgaInfo, info & ~0x01);
    } else {
      // More rows than the BIOS's cursor emulation knows: the underline sits on the last two
      // lines of the character cell.
      memory.write8(bda::kEgaInfo, info | 0x01);
      int height = memory.read8(bda::kCharHeight);
      l.underline_cursor_shape = static_cast<uint16_t>((height - 2) << 8 | (height - 1));
    }
  }
}

}  // namespace

void video_init(Visit& v) {
  detect_adapter(v);
  layer(v).processor_class = cpu_class(v);
}

// The host runs on a 32-bit (or wider) processor of the 80386's line.
uint8_t cpu_class(Visit&) { return 3; }

bool use_multitasker_buffer(Visit& v) {
  VideoLayer& l = layer(v);
  Regs r;
  r.set_ah(0xFE);
  r.es = l.screen.buffer_segment;
  r.di = 0;
  call_bios(v, r);
  if (r.es != l.screen.buffer_segment) {
    set_screen(l, r.es, r.di);
    l.screen.check_snow = 0;
    l.state.check_snow = 0;
    l.multitasker_buffer = true;
  }
  return l.multitasker_buffer;
}

void write_at(Visit& v, int row, int column, uint16_t attribute, const Text& text) {
  set_write_position(v, row, column);
  write_text(v, attribute, text);
}

void write_centred(Visit& v, int row, int first, int last, uint16_t attribute,
                   const Text& text) {
  // A text wider than the columns starts at the first column of the screen row.
  int column = std::max(1, (first + last + 1 - text.length()) / 2);
  write_at(v, row, column, attribute, text);
}

void write_here(Visit& v, uint16_t attribute, const Text& text) { write_text(v, attribute, text); }

void fill_here(Visit& v, int rows, int count, uint16_t attribute, uint8_t ch) {
  bool characters_only = attribute & keep_attribute;
  fill_rows(v, rows, count, ch, static_cast<uint8_t>(attribute),
            characters_only ? Part::kCharacters : Part::kBoth);
}

void fill_rect(Visit& v, int row, int column, int height, int width, uint16_t attribute,
               uint8_t ch) {
  set_write_position(v, row, column);
  fill_here(v, height, width, attribute, ch);
}

void save_rect(Visit& v, int row, int column, int height, int width, uint32_t buffer) {
  copy_rect(v, row, column, height, width, buffer, false);
}

void restore_rect(Visit& v, int row, int column, int height, int width, uint32_t buffer) {
  copy_rect(v, row, column, height, width, buffer, true);
}

void set_write_position(Visit& v, int row, int column) {
  VideoState& s = layer(v).state;
  s.write_position = static_cast<uint16_t>(std::max(0, cell_offset(s, row, column)));
}

void set_cursor(Visit& v, int row, int column) {
  Regs r;
  r.set_ah(0x02);
  r.set_bh(layer(v).page);
  r.set_dh(static_cast<uint8_t>(row - 1));
  r.set_dl(static_cast<uint8_t>(column - 1));
  call_bios(v, r);
}

int cursor_row(Visit& v) {
  return v.pc.memory.read8(bda::kCursorPositions + 2 * layer(v).page + 1) + 1;
}

int cursor_column(Visit& v) {
  return v.pc.memory.read8(bda::kCursorPositions + 2 * layer(v).page) + 1;
}

uint16_t get_cursor_shape(Visit& v) { return v.pc.memory.read16(bda::kCursorShape); }

void set_cursor_shape(Visit& v, uint16_t shape) {
  Regs r;
  r.set_ah(0x01);
  r.cx = shape;
  call_bios(v, r);
}

void select_page(Visit& v, uint8_t page) {
  VideoLayer& l = layer(v);
  if (page > l.highest_page || l.multitasker_buffer) return;
  l.page = page;
  uint16_t paragraphs = static_cast<uint16_t>(page * (v.pc.memory.read16(bda::kPageLength) / 16));
  set_screen(l, static_cast<uint16_t>(l.page0_segment + paragraphs), 0);
}

void write_chars_at(Visit& v, int row, int column, const Text& text) {
  write_at(v, row, column, keep_attribute, text);
}

void write_attributes_at(Visit& v, int row, int column, uint8_t attribute, int count) {
  set_write_position(v, row, column);
  fill_rows(v, 1, count, ' ', attribute, Part::kAttributes);
}

void fill_attributes(Visit& v, int row, int column, int height, int width, uint8_t attribute) {
  set_write_position(v, row, column);
  fill_rows(v, height, width, ' ', attribute, Part::kAttributes);
}

void move_rect(Visit& v, int row, int column, int height, int width, int to_row,
               int to_column) {
  if (height <= 0 || width <= 0) return;
  std::vector<uint16_t> cells;
  const VideoState& s = layer(v).state;
  Memory& memory = v.pc.memory;
  for (int r = 0; r < height; ++r) {
    int at = cell_offset(s, row + r, column);
    for (int c = 0; c < width; ++c) {
      bool inside = cells_inside(s, at + 2 * c, 1) == 1;
      cells.push_back(inside ? memory.read16(buffer_base(s) + at + 2 * c) : 0x0720);
    }
  }
  for (int r = 0; r < height; ++r) {
    int at = cell_offset(s, to_row + r, to_column);
    int n = cells_inside(s, at, width);
    for (int c = 0; c < n; ++c) {
      InterruptsOff off(v.pc.cpu);
      if (s.check_snow && !(v.pc.ports.in(kColourStatusPort) & kVerticalRetrace)) {
        wait_horizontal_retrace(v);
      }
      memory.write16(buffer_base(s) + at + 2 * c, cells[r * width + c]);
    }
  }
}

}  // namespace tarvance
