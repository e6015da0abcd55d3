// Implementation details: drawing happens just before the program sleeps, at most about 30
// times a second and only when a cell or the cursor changed, so an idle door never wakes for
// the screen. Cells are drawn as Unicode glyphs of code page 437; a cell's byte never reaches
// the terminal as itself, so text from a caller cannot become an escape sequence there.
// Colours (pc_palette.h): each foreground and background gets a curses pair the first time a
// cell needs it. Blink becomes A_BLINK. A monochrome mode (7), or a terminal without colours,
// is drawn as a monochrome display shows its attributes: reverse, underline, bright and blink.
// A glyph the terminal cannot show in one column (a locale that is not UTF-8, or a width table
// that disagrees) is drawn as an ASCII stand-in. Only the part of the screen that fits is
// drawn, with a mark on one row saying so; a larger terminal shows blank space beyond it. The
// cursor is a block when its shape covers most of the character cell, else an underline.
//
// The door draws on the terminal's normal screen, as a PC's screen stays as the program left
// it. A resize arrives as SIGWINCH through the event loop; curses is told the new size there
// and only there, since resizeterm queues a KEY_RESIZE of its own that the key reader must
// pass over rather than answer with another resize.

#include "terminal/terminal.h"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

#include "host/cp437.h"
#include "terminal/terminal_type.h"

namespace tarvance {

namespace {

constexpr int64_t kFrameUs = 33000;

// Extended keys: (curses key, PC scan code).
struct ExtendedKey {
  int key;
  uint8_t scan;
};
const ExtendedKey kExtendedKeys[] = {
    {KEY_UP, 72},  {KEY_DOWN, 80},  {KEY_LEFT, 75},  {KEY_RIGHT, 77}, {KEY_HOME, 71},
    {KEY_END, 79}, {KEY_PPAGE, 73}, {KEY_NPAGE, 81}, {KEY_IC, 82},    {KEY_DC, 83},
};

bool on_terminal() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

// The terminal's characters are the sysop's locale's.
bool take_locale() {
  std::setlocale(LC_ALL, "");
  return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

bool has_string(const char* capability) {
  return capability != nullptr && capability != reinterpret_cast<const char*>(-1);
}

// A curses screen for the sysop's terminal type, or else for a plainer one.
SCREEN* open_screen(Pc& pc) {
  TerminalType type = choose_terminal_type(std::getenv("TERM"));
  if (!type.note.empty()) pc.report(type.note);
  if (!type.name) return nullptr;
  SCREEN* screen = newterm(type.name->c_str(), stdout, stdin);
  if (screen == nullptr) {
    pc.report("curses cannot draw on a terminal of type " + *type.name +
              "; the door runs without the sysop's screen");
  }
  return screen;
}

// newterm has already queued the switch to the terminal's alternate screen, which endwin would
// undo, taking the door's last screen with it. Send it, switch straight back, and send neither
// again.
void stay_on_normal_screen() {
  char* enter = tigetstr("smcup");
  char* leave = tigetstr("rmcup");
  if (!has_string(enter) || !has_string(leave)) return;
  refresh();
  putp(leave);
  std::fflush(stdout);
  *enter = 0;
  *leave = 0;
}

}  // namespace

Terminal::Terminal(Pc& pc)
    : pc_(pc), unicode_(on_terminal() && take_locale()), keys_(pc.keyboard, unicode_) {
  if (!on_terminal()) return;
  SCREEN* screen = open_screen(pc_);
  if (screen == nullptr) return;
  screen_ = screen;
  active_ = true;
  stay_on_normal_screen();
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  set_escdelay(25);
  if (has_colors()) start_colours();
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

void Terminal::start_colours() {
  if (start_color() == ERR || COLOR_PAIRS < 64) return;
  TerminalColours terminal{COLORS, can_change_color(), tigetflag("RGB") > 0};
  colours_ = choose_pc_colours(terminal);
  if (colours_.way == PcColours::Way::kSetPalette) {
    // curses takes each channel in thousandths.
    auto thousandths = [](uint32_t channel) {
      return static_cast<int>((channel * 1000 + 254) / 255);
    };
    for (int n = 0; n < 16; ++n) {
      uint32_t rgb = kPcColourRgb[n];
      init_extended_color(colours_.colour[n], thousandths(rgb >> 16 & 0xFF),
                          thousandths(rgb >> 8 & 0xFF), thousandths(rgb & 0xFF));
    }
  }
  colour_ = true;
}

int Terminal::colour_pair(int foreground, int background) {
  short& pair = pairs_[background][foreground];
  if (pair == 0 && next_pair_ < COLOR_PAIRS) {
    pair = static_cast<short>(next_pair_++);
    init_extended_pair(pair, colours_.colour[foreground], colours_.colour[background]);
  }
  return pair;
}

void Terminal::make_cell(uint16_t cell, void* out) {
  uint8_t ch = static_cast<uint8_t>(cell);
  uint8_t attribute = static_cast<uint8_t>(cell >> 8);
  wchar_t glyph[2] = {static_cast<wchar_t>(cp437_glyph(ch)), 0};
  if (!unicode_ || wcwidth(glyph[0]) != 1) glyph[0] = static_cast<wchar_t>(cp437_ascii(ch));
  attr_t attrs = A_NORMAL;
  int pair = 0;
  if (attribute & 0x80) attrs |= A_BLINK;
  bool monochrome = !colour_ || pc_.memory.read8(bda::kMode) == 7;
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
    int fg = attribute & 0x0F;
    if (colours_.way == PcColours::Way::kAnsiBold) {
      // Eight colours: a bright one is its dark one in bold, so both share a pair (an 8-colour
      // terminal has no more than 64).
      if (fg & 0x08) attrs |= A_BOLD;
      fg &= 0x07;
    }
    pair = colour_pair(fg, attribute >> 4 & 0x07);
  }
  setcchar(static_cast<cchar_t*>(out), glyph, attrs, static_cast<short>(pair), nullptr);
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

void Terminal::draw_clipped_mark(int row, int rows, int columns) {
  std::string mark = " Screen clipped: it needs " + std::to_string(columns) + "x" +
                     std::to_string(rows) + ", the terminal is " + std::to_string(COLS) + "x" +
                     std::to_string(LINES) + " ";
  attr_set(A_REVERSE, 0, nullptr);
  // The last column is left alone so that the terminal does not scroll.
  mvaddnstr(row, 0, mark.c_str(), std::min(static_cast<int>(mark.size()), COLS - 1));
  attr_set(A_NORMAL, 0, nullptr);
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
  // A terminal smaller than the screen shows its top left part, and on one row (below the
  // screen when there is room, else its own last row) that it does.
  bool clipped = rows > LINES || columns > COLS;
  int mark_row = clipped ? std::min(rows, LINES - 1) : LINES;
  int fit_rows = std::min(rows, mark_row);
  int fit_columns = std::min(columns, COLS);
  if (full_redraw_ && clipped) draw_clipped_mark(mark_row, rows, columns);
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
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0 &&
      (ws.ws_row != LINES || ws.ws_col != COLS)) {
    resizeterm(ws.ws_row, ws.ws_col);
  }
  // Even at the same size (tmux sends SIGWINCH when a session is attached again) the terminal
  // may have lost what it showed.
  full_redraw_ = true;
  draw();
}

void Terminal::read_keys() {
  int key;
  while ((key = wgetch(stdscr)) != ERR) {
    if (key <= 0xFF) {
      keys_.byte(static_cast<uint8_t>(key));
      continue;
    }
    keys_.before_other_key();
    Keyboard& kb = pc_.keyboard;
    if (key >= KEY_F(1) && key <= KEY_F(10)) {
      kb.press(0, static_cast<uint8_t>(scan::kF1 + (key - KEY_F(1))));
    } else if (key == KEY_F(11) || key == KEY_F(12)) {
      kb.press(0, static_cast<uint8_t>(133 + (key - KEY_F(11))));
    } else if (key == KEY_ENTER) {
      kb.press(13, scan::kEnter);
    } else if (key == KEY_BACKSPACE) {
      kb.press(8, scan::kBackspace);
    } else if (key == KEY_RESIZE) {
      full_redraw_ = true;  // curses knows the new size already
    } else {
      for (const ExtendedKey& k : kExtendedKeys) {
        if (k.key == key) kb.press(0, k.scan);
      }
    }
  }
  keys_.pause();
}

}  // namespace tarvance
