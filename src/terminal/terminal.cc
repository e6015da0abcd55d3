// Implementation details: drawing happens just before the program sleeps, at most about 30
// times a second and only when a cell or the cursor changed, so an idle door never wakes for
// the screen. Cells are drawn as Unicode glyphs of code page 437; a cell's byte never reaches
// the terminal as itself, so text from a caller cannot become an escape sequence there.
// Colours: PC colour n is curses colour kPcToCurses[n]; bright foregrounds use colours 8-15
// where the terminal has 16, else bold. Blink becomes A_BLINK. A monochrome mode (7), or a
// terminal without colours, is drawn as a monochrome display shows its attributes: reverse,
// underline, bright and blink. A glyph the terminal cannot show in one column (a locale that is
// not UTF-8, or a width table that disagrees) is drawn as an ASCII stand-in. Only the part of
// the screen that fits is drawn; a larger terminal shows blank space beyond it. The cursor is
// a block when its shape covers most of the character cell, else an underline.

#include "terminal/terminal.h"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#include <cwchar>

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

#include "host/cp437.h"

namespace tarvance {

namespace {

constexpr int kPcToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
constexpr int64_t kFrameUs = 33000;

// PC scan codes of the US keyboard for the printable ASCII characters.
uint8_t ascii_scan_code(int ch) {
  static const char* const rows[4][2] = {{"1234567890-=", "!@#$%^&*()_+"},
                                         {"qwertyuiop[]", "QWERTYUIOP{}"},
                                         {"asdfghjkl;'`", "ASDFGHJKL:\"~"},
                                         {"zxcvbnm,./", "ZXCVBNM<>?"}};
  static const uint8_t first[4] = {2, 16, 30, 44};
  if (ch == ' ') return 57;
  if (ch == '\\' || ch == '|') return 43;
  for (int r = 0; r < 4; ++r) {
    for (const char* row : rows[r]) {
      const char* p = ch != 0 ? std::strchr(row, ch) : nullptr;
      if (p != nullptr) return static_cast<uint8_t>(first[r] + (p - row));
    }
  }
  return 0;
}

// Extended keys: (curses key, PC scan code).
struct ExtendedKey {
  int key;
  uint8_t scan;
};
const ExtendedKey kExtendedKeys[] = {
    {KEY_UP, 72},  {KEY_DOWN, 80},  {KEY_LEFT, 75},  {KEY_RIGHT, 77}, {KEY_HOME, 71},
    {KEY_END, 79}, {KEY_PPAGE, 73}, {KEY_NPAGE, 81}, {KEY_IC, 82},    {KEY_DC, 83},
};

}  // namespace

Terminal::Terminal(Pc& pc) : pc_(pc) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return;
  std::setlocale(LC_ALL, "");
  unicode_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  screen_ = newterm(nullptr, stdout, stdin);
  if (screen_ == nullptr) return;
  active_ = true;
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  set_escdelay(25);
  if (has_colors()) {
    start_color();
    bright_pairs_ = COLORS >= 16 && COLOR_PAIRS >= 129;
    int foregrounds = bright_pairs_ ? 16 : 8;
    for (int bg = 0; bg < 8; ++bg) {
      for (int fg = 0; fg < foregrounds; ++fg) {
        int curses_fg = kPcToCurses[fg & 7] + (fg & 8);
        init_pair(static_cast<short>(1 + bg * foregrounds + fg), static_cast<short>(curses_fg),
                  static_cast<short>(kPcToCurses[bg]));
      }
    }
  }
  pc_.loop.add_before_sleep([this] { return before_sleep(); });
  watch_id_ = pc_.loop.watch_fd(STDIN_FILENO, POLLIN, [this](short) { read_keys(); });
  pc_.on_resize = [this] { resize(); };
  pc_.console.on_bell = [] { beep(); };
}

Terminal::~Terminal() {
  if (!active_) return;
  pc_.loop.unwatch_fd(watch_id_);
  pc_.on_resize = nullptr;
  pc_.console.on_bell = nullptr;
  endwin();
  delscreen(static_cast<SCREEN*>(screen_));
}

short Terminal::colour_pair(uint8_t attribute) {
  int fg = attribute & 0x0F;
  int bg = attribute >> 4 & 0x07;
  int foregrounds = bright_pairs_ ? 16 : 8;
  if (!bright_pairs_) fg &= 7;
  return static_cast<short>(1 + bg * foregrounds + fg);
}

void Terminal::make_cell(uint16_t cell, void* out) {
  uint8_t ch = static_cast<uint8_t>(cell);
  uint8_t attribute = static_cast<uint8_t>(cell >> 8);
  wchar_t glyph[2] = {static_cast<wchar_t>(cp437_glyph(ch)), 0};
  if (!unicode_ || wcwidth(glyph[0]) != 1) glyph[0] = static_cast<wchar_t>(cp437_ascii(ch));
  attr_t attrs = A_NORMAL;
  short pair = 0;
  if (attribute & 0x80) attrs |= A_BLINK;
  bool monochrome = !has_colors() || pc_.memory.read8(bda::kMode) == 7;
  if (monochrome) {
    int fg = attribute & 0x07, bg = attribute >> 4 & 0x07;
    if (bg != 0 && fg == 0) {
      attrs |= A_REVERSE;
    } else if (fg == 0) {
      glyph[0] = L' ';  // black on black: nothing shows
    } else if (fg == 1) {
      attrs |= A_UNDERLINE;
    }
    if (attribute & 0x08) attrs |= A_BOLD;
  } else {
    if (!bright_pairs_ && (attribute & 0x08)) attrs |= A_BOLD;
    pair = colour_pair(attribute);
  }
  setcchar(static_cast<cchar_t*>(out), glyph, attrs, pair, nullptr);
}

int64_t Terminal::before_sleep() {
  int64_t now = pc_.loop.now_us();
  if (now - last_draw_us_ < kFrameUs) {
    // Something may have changed since the last frame: look again when the frame is due.
    return last_draw_us_ + kFrameUs;
  }
  draw();
  return kForever;
}

void Terminal::draw() {
  last_draw_us_ = pc_.loop.now_us();
  const VideoBios& bios = pc_.video_bios;
  int rows = bios.rows();
  int columns = bios.columns();
  size_t cells = static_cast<size_t>(rows) * columns;
  if (shown_.size() != cells) {
    shown_.assign(cells, 0);
    full_redraw_ = true;
  }
  if (full_redraw_) clear();
  int fit_rows = std::min(rows, LINES);
  int fit_columns = std::min(columns, COLS);
  bool changed = full_redraw_;
  uint32_t base = bios.screen_address();
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      uint16_t cell = pc_.memory.read16(base + (r * columns + c) * 2);
      size_t i = static_cast<size_t>(r) * columns + c;
      if (!full_redraw_ && shown_[i] == cell) continue;
      shown_[i] = cell;
      if (r >= fit_rows || c >= fit_columns) continue;
      // The bottom-right corner of the terminal is written through insertion so that the
      // terminal does not scroll.
      cchar_t cc;
      make_cell(cell, &cc);
      if (r == LINES - 1 && c == COLS - 1) {
        mvins_wch(r, c, &cc);
      } else {
        mvadd_wch(r, c, &cc);
      }
      changed = true;
    }
  }
  full_redraw_ = false;
  int cursor_row = bios.cursor_row() - 1;
  int cursor_column = bios.cursor_column() - 1;
  bool visible = bios.cursor_visible() && cursor_row < fit_rows && cursor_column < fit_columns;
  uint16_t shape = bios.cursor_shape();
  bool block = (shape & 0x1F) - (shape >> 8 & 0x1F) >= 3;
  int cursor_kind = visible ? (block ? 2 : 1) : 0;
  if (changed || cursor_row != shown_cursor_row_ || cursor_column != shown_cursor_column_ ||
      cursor_kind != shown_cursor_kind_) {
    curs_set(cursor_kind);
    if (visible) move(cursor_row, cursor_column);
    refresh();
    shown_cursor_row_ = cursor_row;
    shown_cursor_column_ = cursor_column;
    shown_cursor_kind_ = cursor_kind;
  }
}

void Terminal::resize() {
  winsize ws;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0) resizeterm(ws.ws_row, ws.ws_col);
  full_redraw_ = true;
  draw();
}

void Terminal::read_keys() {
  wint_t ch;
  int kind;
  while ((kind = wget_wch(stdscr, &ch)) != ERR) {
    Keyboard& kb = pc_.keyboard;
    if (kind == KEY_CODE_YES) {
      if (ch >= KEY_F(1) && ch <= KEY_F(10)) {
        kb.press(0, static_cast<uint8_t>(scan::kF1 + (ch - KEY_F(1))));
      } else if (ch == KEY_F(11) || ch == KEY_F(12)) {
        kb.press(0, static_cast<uint8_t>(133 + (ch - KEY_F(11))));
      } else if (ch == KEY_ENTER) {
        kb.press(13, scan::kEnter);
      } else if (ch == KEY_BACKSPACE) {
        kb.press(8, scan::kBackspace);
      } else if (ch == KEY_RESIZE) {
        resize();
      } else {
        for (const ExtendedKey& k : kExtendedKeys) {
          if (k.key == static_cast<int>(ch)) kb.press(0, k.scan);
        }
      }
      continue;
    }
    if (ch == 27) {
      // Alt and a key arrive as ESC and the key.
      wint_t next;
      if (wget_wch(stdscr, &next) == OK && next < 128 && next > 32) {
        uint8_t code = ascii_scan_code(static_cast<int>(next));
        if (code != 0) kb.press(0, code);
        continue;
      }
      kb.press(27, 1);
      continue;
    }
    if (ch == '\r' || ch == '\n') {
      kb.press(13, scan::kEnter);
    } else if (ch == 127 || ch == 8) {
      kb.press(8, scan::kBackspace);
    } else if (ch == '\t') {
      kb.press(9, 15);
    } else if (ch < 32) {
      kb.press(static_cast<uint8_t>(ch), 0);
    } else if (ch < 127) {
      kb.press(static_cast<uint8_t>(ch), ascii_scan_code(static_cast<int>(ch)));
    } else if (auto b = cp437_from_unicode(static_cast<char32_t>(ch))) {
      kb.press(*b, 0);
    }
  }
}

}  // namespace tarvance
