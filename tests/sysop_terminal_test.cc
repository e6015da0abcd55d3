// The door as the BBS starts it, on a sysop's terminal that is a pty: what reaches that terminal
// (escape sequences, colours, which screen it draws on), what the sysop's keys, a resize and a
// signal do, and how little CPU the door takes while it waits.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace tarvance {
namespace {

using Clock = std::chrono::steady_clock;
// Long enough for a sanitized door on a busy 2-core machine; a working door needs a fraction.
constexpr auto kPatience = std::chrono::seconds(60);

// Reads what is there without waiting; false once the other side has gone.
bool drain(int fd, std::string& into) {
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<size_t>(n));
    } else {
      return n < 0 && (errno == EAGAIN || errno == EINTR);
    }
  }
}

/// A door directory as a BBS node has it: the example files, the caller JOHN SMITH of
/// 415-555-0123 on COM1.
void fill_door_directory(const testing::TempDir& dir) {
  for (const auto& entry :
       std::filesystem::directory_iterator(TARVANCE_SOURCE_DIR "/examples/door")) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    dir.write(entry.path().filename().string(), content.str());
  }
}

struct DoorStart {
  /// The door directory's files by name; empty: the example door (fill_door_directory).
  std::vector<std::pair<std::string, std::string>> files;
  winsize size{25, 80, 0, 0};
  /// Environment changes: a value, or nullopt to remove the variable.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment;
  /// The pty that is the caller's serial line (COM1); empty: COM1 has no line.
  std::string line_path;
};

constexpr const char* kFirstPrompt = "Are you ready to proceed (Y/N) ?";

/// The exit code of a door that ended by itself.
int exit_code(std::optional<int> status) {
  if (!status) return -1;
  return WIFEXITED(*status) ? WEXITSTATUS(*status) : 1000 + WTERMSIG(*status);
}

/// The built door in a door directory of its own, on a pty of its own as the sysop's terminal.
class DoorOnPty {
 public:
  explicit DoorOnPty(const DoorStart& start = {}, int caller_fd = -1) : caller_fd_(caller_fd) {
    if (start.files.empty()) fill_door_directory(dir_);
    for (const auto& [name, content] : start.files) dir_.write(name, content);
    const std::string door = std::string(TARVANCE_BINARY_DIR) + "/tarvance";
    EXPECT_EQ(access(door.c_str(), X_OK), 0) << door;
    winsize size = start.size;
    pid_ = forkpty(&sysop_fd_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      if (chdir(dir_.path().c_str()) != 0) _exit(127);
      setenv("TERM", "xterm", 1);
      setenv("LC_ALL", "C.UTF-8", 1);
      unsetenv("RNFILES");
      unsetenv("RNFiles");
      // COM1 has no line unless the test gives it one.
      setenv("TARVANCE_COM1", start.line_path.c_str(), 1);
      for (const auto& [name, value] : start.environment) {
        if (value) {
          setenv(name.c_str(), value->c_str(), 1);
        } else {
          unsetenv(name.c_str());
        }
      }
      execl(door.c_str(), door.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    EXPECT_GT(pid_, 0);
    fcntl(sysop_fd_, F_SETFL, O_NONBLOCK);
  }

  ~DoorOnPty() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (sysop_fd_ >= 0) close(sysop_fd_);
  }

  /// Everything the door has written to the sysop's terminal so far.
  const std::string& screen() const { return screen_; }
  /// What the caller's line has received so far.
  const std::string& line() const { return line_; }

  /// Reads from the terminal (and the caller's line) until `done` holds; false when it never
  /// did.
  bool until(const std::function<bool()>& done) {
    auto deadline = Clock::now() + kPatience;
    while (!done()) {
      if (Clock::now() > deadline) return false;
      pollfd fds[2] = {{sysop_fd_, POLLIN, 0}, {caller_fd_, POLLIN, 0}};
      poll(fds, caller_fd_ >= 0 ? 2 : 1, 50);
      if (sysop_open_) sysop_open_ = drain(sysop_fd_, screen_);
      if (caller_fd_ >= 0) drain(caller_fd_, line_);
      if (!status_) {
        int status;
        if (waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
      }
    }
    return true;
  }
  /// Waits until the terminal has received `text` after the first `from` bytes.
  bool until_shown(const std::string& text, size_t from = 0) {
    return until([&] { return screen_.find(text, from) != std::string::npos; });
  }
  /// Waits for the door to end and to let go of the terminal; its wait status.
  std::optional<int> until_ended() {
    if (!until([&] { return status_ && !sysop_open_; })) return std::nullopt;
    return status_;
  }
  bool until_first_prompt() { return until_shown(kFirstPrompt); }
  /// The sysop ends the door with Alt-X (ESC x); its exit code.
  int end_by_alt_x() {
    type("\x1bx");
    return exit_code(until_ended());
  }

  void type(const std::string& keys) {
    ASSERT_EQ(write(sysop_fd_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  /// The sysop resizes the terminal: the kernel sends the door SIGWINCH.
  void resize(unsigned short rows, unsigned short columns) {
    winsize size{rows, columns, 0, 0};
    ASSERT_EQ(ioctl(sysop_fd_, TIOCSWINSZ, &size), 0);
  }
  void signal(int signo) { ASSERT_EQ(kill(pid_, signo), 0); }

  /// The CPU time the door has used, in seconds.
  double cpu_seconds() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int n = 3; n <= 15 && fields >> field; ++n) {
      if (n >= 14) ticks += std::stol(field);
    }
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  /// The CPU the door takes over the next `seconds` while it waits, in cores.
  double cpu_share_while_waiting(double seconds) {
    double before = cpu_seconds();
    auto start = Clock::now();
    auto end = start + std::chrono::duration<double>(seconds);
    until([&] { return Clock::now() >= end; });
    std::chrono::duration<double> wall = Clock::now() - start;
    return (cpu_seconds() - before) / wall.count();
  }

 private:
  testing::TempDir dir_;
  int caller_fd_;
  int sysop_fd_ = -1;
  pid_t pid_ = -1;
  bool sysop_open_ = true;
  std::optional<int> status_;
  std::string screen_, line_;
};

// ---- What a terminal makes of the door's output: its screen switch and its colours. ----

// The RGB a terminal shows for colour n by default: xterm's 16, then the 256-colour cube and
// grey ramp.
uint32_t xterm_default_rgb(int n) {
  static const uint32_t first16[16] = {0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD,
                                       0x00CDCD, 0xE5E5E5, 0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00,
                                       0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  if (n < 16) return first16[n];
  if (n >= 232) return 0x010101u * static_cast<uint32_t>(8 + 10 * (n - 232));
  auto level = [](int i) { return static_cast<uint32_t>(i == 0 ? 0 : 55 + 40 * i); };
  int c = n - 16;
  return level(c / 36) << 16 | level(c / 6 % 6) << 8 | level(c % 6);
}

double luminance(uint32_t rgb) {
  auto linear = [](uint32_t channel) {
    double v = channel / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(rgb >> 16 & 0xFF) + 0.7152 * linear(rgb >> 8 & 0xFF) +
         0.0722 * linear(rgb & 0xFF);
}

double contrast_ratio(uint32_t a, uint32_t b) {
  double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

/// The state of a terminal after the first `end` bytes of output: the screen it shows, the
/// colour numbers in use and the palette entries the output has set.
struct TerminalState {
  bool alternate_screen = false;
  int switches = 0;                      // switches between the normal and the alternate screen
  int foreground = -1, background = -1;  // -1: the default colour
  std::map<int, uint32_t> palette;

  static constexpr int kDirect = 0x1000000;  // added to an RGB value given directly
  uint32_t rgb(int colour) const {
    if (colour >= kDirect) return static_cast<uint32_t>(colour - kDirect);
    auto set = palette.find(colour);
    return set != palette.end() ? set->second : xterm_default_rgb(colour);
  }
};

void apply_sgr(TerminalState& t, const std::vector<int>& p) {
  for (size_t i = 0; i < p.size(); ++i) {
    int n = p[i];
    if (n == 0) {
      t.foreground = t.background = -1;
    } else if (n >= 30 && n <= 37) {
      t.foreground = n - 30;
    } else if (n >= 90 && n <= 97) {
      t.foreground = n - 90 + 8;
    } else if (n >= 40 && n <= 47) {
      t.background = n - 40;
    } else if (n >= 100 && n <= 107) {
      t.background = n - 100 + 8;
    } else if (n == 39) {
      t.foreground = -1;
    } else if (n == 49) {
      t.background = -1;
    } else if ((n == 38 || n == 48) && i + 2 < p.size() && p[i + 1] == 5) {
      (n == 38 ? t.foreground : t.background) = p[i + 2];
      i += 2;
    } else if ((n == 38 || n == 48) && i + 4 < p.size() && p[i + 1] == 2) {
      (n == 38 ? t.foreground : t.background) =
          TerminalState::kDirect + (p[i + 2] << 16 | p[i + 3] << 8 | p[i + 4]);
      i += 4;
    }
  }
}

TerminalState replay(const std::string& out, size_t end) {
  TerminalState t;
  size_t i = 0;
  while (i < end) {
    if (out[i] != '\x1b' || i + 1 >= end) {
      ++i;
      continue;
    }
    char kind = out[i + 1];
    if (kind == '[') {
      size_t j = i + 2;
      bool dec = j < end && out[j] == '?';
      if (dec) ++j;
      // Parameters split at ';', each perhaps into sub-parameters at ':' (38:2::R:G:B, whose
      // empty third is the colour space, is taken as 38;2;R;G;B).
      std::vector<int> params;
      std::vector<int> group(1, 0);
      auto end_group = [&] {
        if (group.size() == 6 && group[1] == 2) group.erase(group.begin() + 2);
        params.insert(params.end(), group.begin(), group.end());
        group.assign(1, 0);
      };
      for (; j < end && ((out[j] >= '0' && out[j] <= '9') || out[j] == ';' || out[j] == ':'); ++j) {
        if (out[j] == ';') {
          end_group();
        } else if (out[j] == ':') {
          group.push_back(0);
        } else {
          group.back() = group.back() * 10 + (out[j] - '0');
        }
      }
      end_group();
      if (j >= end) break;
      char final = out[j];
      if (!dec && final == 'm') apply_sgr(t, params);
      if (dec && (final == 'h' || final == 'l')) {
        for (int mode : params) {
          if (mode == 1049 || mode == 1047 || mode == 47) {
            t.alternate_screen = final == 'h';
            ++t.switches;
          }
        }
      }
      i = j + 1;
    } else if (kind == ']') {
      size_t stop = out.find_first_of("\x07\x1b", i + 2);
      if (stop == std::string::npos || stop >= end) break;
      unsigned n, r, g, b;
      if (std::sscanf(out.substr(i + 2, stop - i - 2).c_str(), "4;%u;rgb:%x/%x/%x", &n, &r, &g,
                      &b) == 4) {
        t.palette[static_cast<int>(n)] = r << 16 | g << 8 | b;
      }
      i = stop + (out[stop] == '\x1b' ? 2 : 1);
    } else {
      i += kind == '(' || kind == ')' ? 3 : 2;
    }
  }
  return t;
}

// ---- The tests. ----

TEST(SysopTerminal, ACallersEscapeSequencesShowAsGlyphs) {
  const std::string name =
      "EVIL\x1b]2;OWNED\x07\x1b[31mRED\x9b"
      "6n\x1b[2J";

  // The caller's end of the serial line.
  int caller = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(caller, 0);
  ASSERT_EQ(grantpt(caller), 0);
  ASSERT_EQ(unlockpt(caller), 0);
  DoorStart start;
  start.files = {{"SFDOORS.DAT", testing::sample_door_file({{2, name}})},
                 {"MESSAGES.TXT", "slot 1\r\n"},
                 {"RNAreaCd.LST", "415\r\n"}};
  start.line_path = ptsname(caller);
  {
    DoorOnPty door(start, caller);
    bool answered = door.until([&] { return door.line().find("(Y/N) ? ") != std::string::npos; });
    ASSERT_TRUE(answered) << "the caller got:\n" << door.line();
    ASSERT_EQ(write(caller, "N", 1), 1);
    auto status = door.until_ended();
    ASSERT_TRUE(status) << "the door did not end; the sysop's terminal got:\n" << door.screen();
    EXPECT_EQ(exit_code(status), 0);
    // The caller got the name as it stands: it is the caller's own.
    EXPECT_NE(door.line().find(name), std::string::npos);
    // The sysop's terminal got none of the name's sequences...
    for (const std::string& sequence :
         {std::string("\x1b]2;OWNED"), std::string("OWNED\x07"), std::string("\x1b[31mRED"),
          std::string("\x9b"
                      "6n")}) {
      EXPECT_EQ(door.screen().find(sequence), std::string::npos)
          << ::testing::PrintToString(sequence);
    }
    // ...but every character of it, as its code page 437 glyph (ESC is an arrow, BEL a bullet).
    EXPECT_NE(door.screen().find("EVIL\u2190]2;OWNED\u2022\u2190[31mRED\u00a26n\u2190[2J"),
              std::string::npos)
        << door.screen();
  }
  close(caller);
}

// A resize, or a SIGWINCH at the same size (what tmux sends when a session is attached again),
// and then a key: the door redraws, goes back to waiting without using the CPU, and still ends
// by Alt-X or SIGTERM (through its exit procedures: the exit code is 128 + 15).
TEST(SysopTerminal, AfterAResizeTheDoorStillWaitsQuietlyAndEnds) {
  struct Case {
    const char* what;
    bool same_size;
    bool by_sigterm;
  };
  const Case cases[] = {{"a resize, then Alt-X", false, false},
                        {"a resize, then SIGTERM", false, true},
                        {"a SIGWINCH at the same size, then Alt-X", true, false},
                        {"a SIGWINCH at the same size, then SIGTERM", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoorOnPty door;
    ASSERT_TRUE(door.until_first_prompt()) << door.screen();
    size_t before = door.screen().size();
    if (c.same_size) {
      door.signal(SIGWINCH);
    } else {
      door.resize(30, 100);
    }
    // The whole screen is drawn again, from a cleared terminal.
    ASSERT_TRUE(door.until_shown("\x1b[2J", before));
    ASSERT_TRUE(door.until_shown(kFirstPrompt, before));
    door.type("!");  // a key the prompt passes over
    EXPECT_LT(door.cpu_share_while_waiting(1.5), 0.10);
    if (c.by_sigterm) {
      door.signal(SIGTERM);
      EXPECT_EQ(exit_code(door.until_ended()), 128 + SIGTERM);
    } else {
      EXPECT_EQ(door.end_by_alt_x(), 0);
    }
  }
}

// Alt-X as terminals send it: ESC and x (meta sends escape), x with the top bit set as a byte
// alone, and that character in UTF-8 (8-bit meta in a UTF-8 terminal).
TEST(SysopTerminal, AltXEndsTheDoorHoweverTheTerminalSendsIt) {
  const std::pair<const char*, std::string> ways[] = {{"ESC x", "\x1bx"},
                                                      {"ESC X", "\x1bX"},
                                                      {"8-bit meta", "\xf8"},
                                                      {"8-bit meta in UTF-8", "\xc3\xb8"}};
  for (const auto& [what, keys] : ways) {
    SCOPED_TRACE(what);
    DoorOnPty door;
    ASSERT_TRUE(door.until_first_prompt()) << door.screen();
    door.type(keys);
    EXPECT_EQ(exit_code(door.until_ended()), 0);
  }
}

// ESC and a key other than x is the Escape key and then that key: ESC Y answers the prompt.
TEST(SysopTerminal, EscapeAndAnotherKeyPassesTheKeyOn) {
  DoorOnPty door;
  ASSERT_TRUE(door.until_first_prompt()) << door.screen();
  door.type("\x1bY");
  EXPECT_TRUE(door.until_shown("Waiting for User Response")) << door.screen();
  EXPECT_EQ(door.end_by_alt_x(), 0);
}

TEST(SysopTerminal, ASmallerTerminalSaysThatTheScreenIsClipped) {
  DoorStart start;
  start.size = {18, 60, 0, 0};
  DoorOnPty door(start);
  EXPECT_TRUE(door.until_shown("Screen clipped: it needs 80x25, the terminal is 60x18"))
      << door.screen();
  size_t before = door.screen().size();
  door.resize(25, 70);
  EXPECT_TRUE(door.until_shown("Screen clipped: it needs 80x25, the terminal is 70x25", before))
      << door.screen().substr(before);
  EXPECT_EQ(door.end_by_alt_x(), 0);
}

// A terminal type this machine has no terminfo entry for (or none at all): the screen is drawn
// as a plainer terminal, and the sysop's log says why.
TEST(SysopTerminal, AnUnknownTerminalTypeIsDrawnAsAPlainerOne) {
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {"tarvance-no-such-terminal",
       "tarvance: TERM=tarvance-no-such-terminal is not a terminal type known here; the "
       "sysop's screen is drawn as ansi\r\n"},
      {std::nullopt, "tarvance: TERM is not set; the sysop's screen is drawn as ansi\r\n"},
  };
  for (const auto& [term, line] : cases) {
    SCOPED_TRACE(term.value_or("(unset)"));
    DoorStart start;
    start.environment = {{"TERM", term}};
    DoorOnPty door(start);
    ASSERT_TRUE(door.until_first_prompt()) << door.screen();
    EXPECT_EQ(door.end_by_alt_x(), 0);
    EXPECT_NE(door.screen().find(line), std::string::npos) << door.screen();
  }
}

// The door's screen is drawn on the terminal's normal screen and left there, as a PC's is; what
// it said to the sysop alone follows it on standard error once the screen is let go.
TEST(SysopTerminal, TheLastScreenStaysOnTheTerminal) {
  DoorOnPty door;
  ASSERT_TRUE(door.until_first_prompt()) << door.screen();
  ASSERT_EQ(door.end_by_alt_x(), 0);
  const std::string& out = door.screen();
  size_t prompt = out.find(kFirstPrompt);
  TerminalState drawn = replay(out, prompt);
  EXPECT_FALSE(drawn.alternate_screen);
  TerminalState ended = replay(out, out.size());
  EXPECT_FALSE(ended.alternate_screen);
  EXPECT_EQ(ended.switches, drawn.switches) << "a screen switch after the drawing";
  size_t reported = out.rfind("tarvance: No hardware for port 1\r\n");
  EXPECT_NE(reported, std::string::npos) << out;
  EXPECT_GT(reported, out.rfind(kFirstPrompt));
}

// A direct-colour terminal as ncurses describes xterm's (colours 0 to 7 are its ANSI colours).
constexpr const char* kDirectColourTerminfo =
    "tarvance-direct|a direct-colour terminal for the tests,\n"
    "\tRGB, colors#0x1000000, pairs#0x10000, CO#8, initc@, ccc@, oc@,\n"
    "\tsetab=\\E[%?%p1%{8}%<%t4%p1%d%e48\\:2\\:\\:%p1%{65536}%/%d\\:%p1%{256}%/%{255}%&%d\\:"
    "%p1%{255}%&%d%;m,\n"
    "\tsetaf=\\E[%?%p1%{8}%<%t3%p1%d%e38\\:2\\:\\:%p1%{65536}%/%d\\:%p1%{256}%/%{255}%&%d\\:"
    "%p1%{255}%&%d%;m,\n"
    "\tsetb@, setf@, use=xterm-256color,\n";

// The caller's name on the caller panel, bright yellow on brown: as readable as on a PC, on a
// 256-colour terminal and on a direct-colour one, computed from the colours the door chose and
// the palette it set.
TEST(SysopTerminal, TheCallersNameIsReadableInThePcsColours) {
  testing::TempDir terminfo;
  terminfo.write("direct.src", kDirectColourTerminfo);
  std::string tic = "tic -x -o " + terminfo.path() + " " + terminfo.path() + "/direct.src";
  ASSERT_EQ(std::system(tic.c_str()), 0) << tic;
  const char* const terminals[] = {"xterm-256color", "tarvance-direct", "tmux-256color"};
  for (const char* term : terminals) {
    SCOPED_TRACE(term);
    DoorStart start;
    start.environment = {{"TERM", term}, {"TERMINFO", terminfo.path()}};
    DoorOnPty door(start);
    ASSERT_TRUE(door.until_first_prompt()) << door.screen();
    door.type("Y");
    ASSERT_TRUE(door.until_shown("Waiting for User Response")) << door.screen();
    size_t name = door.screen().rfind("JOHN SMITH");
    ASSERT_NE(name, std::string::npos);
    TerminalState at_name = replay(door.screen(), name);
    ASSERT_GE(at_name.foreground, 0);
    ASSERT_GE(at_name.background, 0);
    uint32_t name_rgb = at_name.rgb(at_name.foreground);
    uint32_t panel_rgb = at_name.rgb(at_name.background);
    EXPECT_GE(contrast_ratio(name_rgb, panel_rgb), 4.5)
        << std::hex << name_rgb << " on " << panel_rgb;
    // Both are the PC's own colours, its yellow on its brown, where the terminal can show them;
    // a palette of fixed colours shows the nearest that keep the contrast.
    if (std::string(term) != "tmux-256color") {
      EXPECT_EQ(name_rgb, 0xFFFF55u) << std::hex << name_rgb;
      EXPECT_EQ(panel_rgb, 0xAA5500u) << std::hex << panel_rgb;
    }
    EXPECT_EQ(door.end_by_alt_x(), 0);
  }
}

}  // namespace
}  // namespace tarvance
