// Implementation details: the BIOS keeps its video state in the data area, as a PC's BIOS does,
// so that the program can read the bytes there directly and the front end sees the same state.
// Each adapter is one row of a table: its mode, its buffer, the data-area bytes its BIOS sets,
// and which of the later services (display combination, EGA information, the PC Convertible's
// display parameters, the 3270 PC's configuration table, a multitasker's video buffer) answer.
// A service that the adapter's BIOS lacks leaves the registers as they were, which is how
// programs tell. The status ports count their reads: the retrace bits change with every read,
// so a writer waiting for the retrace is through after a few reads.

#include "pc/video_bios.h"

#include <algorithm>

namespace tarvance {

namespace {

struct AdapterFacts {
  VideoAdapter adapter;
  const char* name;
  uint8_t mode;
  uint8_t rows;
  uint16_t segment;
  uint8_t model_byte;
  uint16_t page_length;
  uint8_t pages;
  uint16_t cursor_shape;
  uint8_t rows_byte;             // 0040:0084, set by EGA and later BIOSes
  uint8_t char_height;           // 0040:0085
  uint8_t ega_info;              // 0040:0087
  uint8_t display_combination;   // service 1Ah's active code; 0 = no service 1Ah
  int ega_memory;                // service 12h/10h: 0 = 64 KB ... 3 = 256 KB; -1 = no EGA BIOS
  bool convertible_lcd;          // service 15h reports the LCD
  bool pc3270;                   // service 30h returns a configuration table
  uint16_t multitasker_segment;  // service FEh returns this buffer; 0 = no multitasker
  int hercules_id;               // bits 4 to 6 of port 3BAh; -1 = not a Hercules card
  bool second_monochrome;        // a monochrome adapter beside the colour one
};

constexpr uint16_t kNoMultitasker = 0;
constexpr int kNoEga = -1;
constexpr int kNotHercules = -1;

// The cursor shape a monochrome BIOS sets is 0B0Ch; the plain monochrome card here starts with
// the colour shape 0607h that an earlier program left behind, which detection must mend.
constexpr AdapterFacts kAdapters[] = {
    {VideoAdapter::kVga, "vga", 3, 25, 0xB800, 0xFC, 4096, 8, 0x0607, 24, 16, 0x60, 8, 3, false,
     false, kNoMultitasker, kNotHercules, false},
    {VideoAdapter::kVga50, "vga50", 3, 50, 0xB800, 0xFC, 8192, 4, 0x0607, 49, 8, 0x60, 8, 3, false,
     false, kNoMultitasker, kNotHercules, false},
    {VideoAdapter::kEga64k, "ega", 3, 25, 0xB800, 0xFC, 4096, 4, 0x0607, 24, 14, 0x01, 0, 0, false,
     false, kNoMultitasker, kNotHercules, false},
    {VideoAdapter::kEga43, "ega43", 3, 43, 0xB800, 0xFC, 8192, 4, 0x0607, 42, 8, 0x60, 0, 3, false,
     false, kNoMultitasker, kNotHercules, false},
    {VideoAdapter::kCga, "cga", 3, 25, 0xB800, 0xFF, 4096, 4, 0x0607, 0, 0, 0, 0, kNoEga, false,
     false, kNoMultitasker, kNotHercules, false},
    {VideoAdapter::kCgaAndMonochrome, "cga+mono", 3, 25, 0xB800, 0xFF, 4096, 4, 0x0607, 0, 0, 0, 0,
     kNoEga, false, false, kNoMultitasker, kNotHercules, true},
    {VideoAdapter::kMonochrome, "mono", 7, 25, 0xB000, 0xFE, 4096, 1, 0x0607, 0, 0, 0, 0, kNoEga,
     false, false, kNoMultitasker, kNotHercules, false},
    {VideoAdapter::kHercules, "hercules", 7, 25, 0xB000, 0xFE, 4096, 1, 0x0B0C, 0, 0, 0, 0, kNoEga,
     false, false, kNoMultitasker, 1, false},
    {VideoAdapter::kPcjr, "pcjr", 3, 25, 0xB800, 0xFD, 4096, 4, 0x0607, 0, 0, 0, 0, kNoEga, false,
     false, kNoMultitasker, kNotHercules, false},
    {VideoAdapter::kConvertibleLcd, "convertible", 3, 25, 0xB800, 0xF9, 4096, 4, 0x0607, 0, 0, 0, 0,
     kNoEga, true, false, kNoMultitasker, kNotHercules, false},
    {VideoAdapter::kPc3270, "3270", 3, 25, 0xB800, 0xFE, 4096, 4, 0x0607, 0, 0, 0, 0, kNoEga, false,
     true, kNoMultitasker, kNotHercules, false},
    {VideoAdapter::kMultitasker, "multitasker", 3, 25, 0xB800, 0xFC, 4096, 8, 0x0607, 24, 16, 0x60,
     8, 3, false, false, 0x9000, kNotHercules, false},
};

const AdapterFacts& facts_of(VideoAdapter adapter) {
  for (const AdapterFacts& s : kAdapters) {
    if (s.adapter == adapter) return s;
  }
  return kAdapters[0];
}

// ROM tables that services 15h and 30h point at.
constexpr uint16_t kRomSegment = 0xF000;
constexpr uint16_t kConvertibleTable = 0xE800;
constexpr uint16_t kPc3270Table = 0xE900;
constexpr uint16_t kLcdMonitor = 0x5140;

constexpr uint16_t kMonochromeCrt = 0x3B4;
constexpr uint16_t kColourCrt = 0x3D4;

// Status port bits.
constexpr uint8_t kHorizontalRetrace = 0x01;  // display not enabled: the beam is returning
constexpr uint8_t kVerticalRetrace = 0x08;
constexpr uint8_t kHerculesVerticalSync = 0x80;
// Reads per frame, and of them the reads during the vertical retrace.
constexpr uint64_t kReadsPerFrame = 64;
constexpr uint64_t kVerticalRetraceReads = 4;
// A bounded wait for the retrace, so that a port that stops answering cannot hang a writer.
constexpr int kRetraceWaitLimit = 65536;

}  // namespace

std::optional<VideoAdapter> video_adapter_named(std::string_view name) {
  for (const AdapterFacts& s : kAdapters) {
    if (name == s.name) return s.adapter;
  }
  return std::nullopt;
}

VideoBios::VideoBios(Memory& memory, VideoAdapter adapter, PortBus* ports)
    : memory_(memory), adapter_(adapter), ports_(ports) {
  const AdapterFacts& s = facts_of(adapter);
  rows_ = s.rows;
  segment_ = s.segment;
  bool monochrome = s.mode == 7;
  has_monochrome_ = monochrome || s.second_monochrome;
  has_colour_ = !monochrome;
  shown_buffer_ = s.multitasker_segment != kNoMultitasker ? Memory::linear(s.multitasker_segment, 0)
                                                          : Memory::linear(segment_, 0);

  memory_.write8(bda::kMode, s.mode);
  memory_.write16(bda::kColumns, 80);
  memory_.write16(bda::kPageLength, s.page_length);
  memory_.write16(bda::kPageOffset, 0);
  memory_.write16(bda::kCursorShape, s.cursor_shape);
  memory_.write8(bda::kActivePage, 0);
  memory_.write16(bda::kCrtPort, monochrome ? kMonochromeCrt : kColourCrt);
  memory_.write8(bda::kRowsMinusOne, s.rows_byte);
  memory_.write16(bda::kCharHeight, s.char_height);
  memory_.write8(bda::kEgaInfo, s.ega_info);
  memory_.write8(kModelByte, s.model_byte);
  if (s.convertible_lcd) {
    memory_.write16(Memory::linear(kRomSegment, kConvertibleTable), kLcdMonitor);
  }
  if (s.pc3270) {
    uint32_t table = Memory::linear(kRomSegment, kPc3270Table);
    memory_.write8(table + 2, 0x01);  // display type: a colour display
    memory_.write8(table + 6, 0x00);  // one display page only
  }
  for (int i = 0; i < rows_ * 80; ++i) {
    memory_.write16(Memory::linear(segment_, 0) + 2 * i, 0x0720);
    memory_.write16(shown_buffer_ + 2 * i, 0x0720);
  }

  if (ports_ != nullptr) {
    auto reader = [this](uint16_t port) { return read_port(port); };
    auto writer = [this](uint16_t port, uint8_t value) { write_port(port, value); };
    if (has_monochrome_) ports_->map(0x3B0, 0x3BF, reader, writer);
    if (has_colour_) ports_->map(0x3D0, 0x3DF, reader, writer);
  }
}

uint8_t VideoBios::status(bool monochrome) {
  uint64_t n = status_reads_++;
  const AdapterFacts& s = facts_of(adapter_);
  if (monochrome) {
    uint8_t value = (n & 1) ? kHorizontalRetrace : 0;
    if (s.hercules_id >= 0) {
      value |= static_cast<uint8_t>(s.hercules_id << 4);
      if ((n / kReadsPerFrame) & 1) value |= kHerculesVerticalSync;
    } else {
      value |= 0xF0;  // the monochrome card leaves the high bits floating high
    }
    return value;
  }
  if (n % kReadsPerFrame < kVerticalRetraceReads) return kVerticalRetrace | kHorizontalRetrace;
  return (n & 1) ? kHorizontalRetrace : 0;
}

uint8_t VideoBios::read_port(uint16_t port) {
  bool monochrome = port < 0x3C0;
  CrtController& crt = monochrome ? monochrome_crt_ : colour_crt_;
  switch (port & 0x0F) {
    case 0x04: return crt.index;
    case 0x05: return crt.registers[crt.index & 0x1F];
    case 0x0A: return status(monochrome);
    default: return 0xFF;
  }
}

void VideoBios::write_port(uint16_t port, uint8_t value) {
  CrtController& crt = port < 0x3C0 ? monochrome_crt_ : colour_crt_;
  switch (port & 0x0F) {
    case 0x04: crt.index = value; break;
    case 0x05: crt.registers[crt.index & 0x1F] = value; break;
    default: break;
  }
}

void VideoBios::wait_horizontal_retrace() {
  if (!has_colour_) return;
  int limit = kRetraceWaitLimit;
  while ((status(false) & kHorizontalRetrace) && --limit > 0) {
  }
  while (!(status(false) & kHorizontalRetrace) && --limit > 0) {
  }
}

uint8_t VideoBios::page_count() const { return facts_of(adapter_).pages; }

uint32_t VideoBios::page_address(uint8_t page) const {
  if (facts_of(adapter_).multitasker_segment != kNoMultitasker) return shown_buffer_;
  return Memory::linear(segment_, 0) + page * memory_.read16(bda::kPageLength);
}

void VideoBios::scroll_up(const Regs& r) {
  int columns = this->columns();
  int top = std::min<int>(r.ch(), rows_ - 1), left = std::min<int>(r.cl(), columns - 1);
  int bottom = std::min<int>(r.dh(), rows_ - 1), right = std::min<int>(r.dl(), columns - 1);
  if (top > bottom || left > right) return;
  int height = bottom - top + 1;
  int lines = r.al() == 0 || r.al() > height ? height : r.al();
  uint32_t base = screen_address();
  auto cell = [&](int row, int column) { return base + (row * columns + column) * 2; };
  for (int row = top; row <= bottom; ++row) {
    for (int column = left; column <= right; ++column) {
      uint16_t value = row + lines <= bottom ? memory_.read16(cell(row + lines, column))
                                             : static_cast<uint16_t>(r.bh() << 8 | ' ');
      memory_.write16(cell(row, column), value);
    }
  }
}

void VideoBios::write_cells(const Regs& r) {
  uint8_t page = r.bh() < page_count() ? r.bh() : 0;
  int column = memory_.read8(bda::kCursorPositions + 2 * page);
  int row = memory_.read8(bda::kCursorPositions + 2 * page + 1);
  int cells = rows_ * columns();
  uint32_t base = page_address(page);
  for (int i = row * columns() + column, n = 0; i < cells && n < r.cx; ++i, ++n) {
    memory_.write8(base + 2 * i, r.al());
    memory_.write8(base + 2 * i + 1, r.bl());
  }
}

void VideoBios::int10(Regs& r) {
  const AdapterFacts& s = facts_of(adapter_);
  uint8_t page = memory_.read8(bda::kActivePage);
  switch (r.ah()) {
    case 0x01:  // set cursor shape
      memory_.write16(bda::kCursorShape, r.cx);
      break;
    case 0x02:  // set cursor position
      memory_.write8(bda::kCursorPositions + 2 * (r.bh() & 7), r.dl());
      memory_.write8(bda::kCursorPositions + 2 * (r.bh() & 7) + 1, r.dh());
      break;
    case 0x03:  // read cursor position and shape
      r.set_dl(memory_.read8(bda::kCursorPositions + 2 * (r.bh() & 7)));
      r.set_dh(memory_.read8(bda::kCursorPositions + 2 * (r.bh() & 7) + 1));
      r.cx = memory_.read16(bda::kCursorShape);
      break;
    case 0x05:  // select the page shown
      if (r.al() < page_count()) {
        memory_.write8(bda::kActivePage, r.al());
        memory_.write16(bda::kPageOffset,
                        static_cast<uint16_t>(r.al() * memory_.read16(bda::kPageLength)));
      }
      break;
    case 0x06:  // scroll the rectangle up
      scroll_up(r);
      break;
    case 0x09:  // write character and attribute at the cursor
      write_cells(r);
      break;
    case 0x0F:  // current video state
      r.set_al(memory_.read8(bda::kMode));
      r.set_ah(static_cast<uint8_t>(memory_.read16(bda::kColumns)));
      r.set_bh(page);
      break;
    case 0x12:  // EGA and VGA: alternate functions
      if (s.ega_memory == kNoEga) break;
      if (r.bl() == 0x10) {  // EGA information
        r.set_bh(0);         // a colour display
        r.set_bl(static_cast<uint8_t>(s.ega_memory));
        r.set_ch(0);
        r.set_cl(0x09);
      } else if (r.bl() == 0x34 && s.display_combination >= 7) {  // VGA: cursor emulation
        uint8_t info = memory_.read8(bda::kEgaInfo);
        memory_.write8(bda::kEgaInfo,
                       static_cast<uint8_t>((info & ~1) | (r.al() & 1)));  // 1: off
        r.set_al(0x12);
      }
      break;
    case 0x15:  // PC Convertible: physical display parameters
      if (!s.convertible_lcd) break;
      r.ax = 0;  // no alternate display
      r.es = kRomSegment;
      r.di = kConvertibleTable;
      break;
    case 0x1A:  // VGA: read display combination
      if (s.display_combination == 0 || r.al() != 0) break;
      r.set_al(0x1A);
      r.set_bl(s.display_combination);
      r.set_bh(0);
      break;
    case 0x30:  // 3270 PC: configuration table
      if (!s.pc3270) break;
      r.cx = kRomSegment;
      r.dx = kPc3270Table;
      break;
    case 0xFE:  // multitasker: the program's own video buffer
      if (s.multitasker_segment == kNoMultitasker) break;
      r.es = s.multitasker_segment;
      r.di = 0;
      break;
    default: break;
  }
}

int VideoBios::columns() const { return memory_.read16(bda::kColumns); }

uint32_t VideoBios::screen_address() const {
  if (facts_of(adapter_).multitasker_segment != kNoMultitasker) return shown_buffer_;
  return Memory::linear(segment_, 0) + memory_.read16(bda::kPageOffset);
}

int VideoBios::cursor_row() const {
  uint8_t page = memory_.read8(bda::kActivePage);
  return memory_.read8(bda::kCursorPositions + 2 * page + 1) + 1;
}

int VideoBios::cursor_column() const {
  uint8_t page = memory_.read8(bda::kActivePage);
  return memory_.read8(bda::kCursorPositions + 2 * page) + 1;
}

uint16_t VideoBios::cursor_shape() const { return memory_.read16(bda::kCursorShape); }

bool VideoBios::cursor_visible() const {
  uint16_t shape = cursor_shape();
  return (shape & kCursorHidden) == 0 && (shape >> 8 & 0x1F) <= (shape & 0x1F);
}

}  // namespace tarvance
