#pragma once
// The virtual video BIOS: the text mode, its data-area bytes, the services that programs use to
// find out which display adapter they run on, the cursor, and the adapter's status and CRT
// controller ports. The terminal front end draws what this BIOS describes.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "pc/memory.h"
#include "pc/port_bus.h"

namespace tarvance {

/// Processor registers for a BIOS service call.
struct Regs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, es = 0;
  bool carry = false;
  uint8_t ah() const { return ax >> 8; }
  uint8_t al() const { return ax & 0xFF; }
  uint8_t bh() const { return bx >> 8; }
  uint8_t bl() const { return bx & 0xFF; }
  uint8_t ch() const { return cx >> 8; }
  uint8_t cl() const { return cx & 0xFF; }
  uint8_t dh() const { return dx >> 8; }
  uint8_t dl() const { return dx & 0xFF; }
  void set_ah(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FF) | v << 8); }
  void set_al(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00) | v); }
  void set_bh(uint8_t v) { bx = static_cast<uint16_t>((bx & 0x00FF) | v << 8); }
  void set_bl(uint8_t v) { bx = static_cast<uint16_t>((bx & 0xFF00) | v); }
  void set_ch(uint8_t v) { cx = static_cast<uint16_t>((cx & 0x00FF) | v << 8); }
  void set_cl(uint8_t v) { cx = static_cast<uint16_t>((cx & 0xFF00) | v); }
  void set_dh(uint8_t v) { dx = static_cast<uint16_t>((dx & 0x00FF) | v << 8); }
  void set_dl(uint8_t v) { dx = static_cast<uint16_t>((dx & 0xFF00) | v); }
};

/// BIOS data-area addresses of the video state.
namespace bda {
inline constexpr uint32_t kMode = Memory::bios(0x49);
inline constexpr uint32_t kColumns = Memory::bios(0x4A);
inline constexpr uint32_t kPageLength = Memory::bios(0x4C);
inline constexpr uint32_t kPageOffset = Memory::bios(0x4E);
inline constexpr uint32_t kCursorPositions = Memory::bios(0x50);
inline constexpr uint32_t kCursorShape = Memory::bios(0x60);
inline constexpr uint32_t kActivePage = Memory::bios(0x62);
inline constexpr uint32_t kCrtPort = Memory::bios(0x63);
inline constexpr uint32_t kRowsMinusOne = Memory::bios(0x84);
inline constexpr uint32_t kCharHeight = Memory::bios(0x85);
inline constexpr uint32_t kEgaInfo = Memory::bios(0x87);
}  // namespace bda

/// The machine model byte in the BIOS ROM.
inline constexpr uint32_t kModelByte = Memory::linear(0xF000, 0xFFFE);
/// Where some BIOSes carry their maker's name.
inline constexpr uint32_t kBiosMakerName = Memory::linear(0xF000, 0x800C);

/// The cursor shape bit that hides the cursor.
inline constexpr uint16_t kCursorHidden = 0x2000;

/// The display adapters (and text modes) the virtual PC can have.
enum class VideoAdapter {
  kVga,               // VGA, mode 3, 80 x 25 (the default)
  kVga50,             // VGA, mode 3 with the 8-line font: 80 x 50
  kEga64k,            // EGA with 64 KB and a colour display, mode 3
  kEga43,             // EGA with 256 KB, mode 3 with the 8-line font: 80 x 43
  kCga,               // CGA, mode 3: snow on the screen unless writes wait for the retrace
  kCgaAndMonochrome,  // a CGA in mode 3 with a monochrome adapter beside it
  kMonochrome,        // monochrome display adapter, mode 7
  kHercules,          // Hercules Graphics Card Plus, mode 7
  kPcjr,              // PCjr, mode 3
  kConvertibleLcd,    // PC Convertible showing on its LCD, mode 3
  kPc3270,            // 3270 PC, mode 3
  kMultitasker,       // VGA, mode 3, under a multitasker that gives the program its own buffer
};

/// The adapter for a name as TARVANCE_VIDEO gives it ("vga", "vga50", "ega", "ega43", "cga",
/// "cga+mono", "mono", "hercules", "pcjr", "convertible", "3270", "multitasker").
std::optional<VideoAdapter> video_adapter_named(std::string_view name);

class VideoBios {
 public:
  /// A BIOS for `adapter`; with `ports`, the adapter's status and CRT controller ports answer
  /// on that bus.
  explicit VideoBios(Memory& memory, VideoAdapter adapter = VideoAdapter::kVga,
                     PortBus* ports = nullptr);

  /// Interrupt 10h.
  void int10(Regs& regs);

  VideoAdapter adapter() const { return adapter_; }

  // What the front end draws.
  int rows() const { return rows_; }
  int columns() const;
  /// Linear address of the cell buffer being shown.
  uint32_t screen_address() const;
  int cursor_row() const;     // from 1
  int cursor_column() const;  // from 1
  uint16_t cursor_shape() const;
  bool cursor_visible() const;

  /// Waits for the start of a horizontal retrace on the colour status port (for writers that
  /// avoid snow on a CGA).
  void wait_horizontal_retrace();
  /// Reads of the status ports so far.
  uint64_t status_reads() const { return status_reads_; }

 private:
  struct CrtController {
    uint8_t index = 0;
    std::array<uint8_t, 32> registers{};
  };
  uint8_t read_port(uint16_t port);
  void write_port(uint16_t port, uint8_t value);
  uint8_t status(bool monochrome);
  uint32_t page_address(uint8_t page) const;
  uint8_t page_count() const;
  void scroll_up(const Regs& r);
  void write_cells(const Regs& r);

  Memory& memory_;
  VideoAdapter adapter_;
  PortBus* ports_;
  int rows_ = 25;
  uint16_t segment_ = 0xB800;    // where the adapter's text buffer is
  uint32_t shown_buffer_ = 0;    // linear address shown (a multitasker's buffer, if any)
  bool has_monochrome_ = false;  // ports 3B4h, 3B5h and 3BAh answer
  bool has_colour_ = false;      // ports 3D4h, 3D5h and 3DAh answer
  CrtController monochrome_crt_, colour_crt_;
  uint64_t status_reads_ = 0;
};

}  // namespace tarvance
