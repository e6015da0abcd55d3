#pragma once
// The in-process harness for scenario tests: a virtual PC on simulated time with a scratch
// directory as its current directory, a scripted local keyboard, a simulated Hayes modem on
// COM1 with a scripted telephone line, and a whole visit run to its exit code with the
// elapsed virtual time.
//
// The modem, in short (sim/hayes_modem.h has the whole interface):
//
//   SimPc sim;
//   HayesModem& modem = sim.attach_modem();        // on COM1; the caller is on line
//   ...or sim.attach_modem(options) with a HayesModemOptions whose `caller` is a CallerScript
//   for the caller the door was started for, e.g.
//       CallerScript().wait_for("(Y/N)").type("Y").wait_for("password").type("SECRET\r")
//   modem.on_dial(FarEnd::busy());                 // what the 1st, 2nd, ... dial reaches
//   modem.on_dial(FarEnd::answers(CallerScript().wait_for("Password").type("SECRET\r")));
//   ...or a caller whose modem is not in auto-answer and who types ATA when it rings:
//   modem.on_dial(FarEnd::answers_on_ata(
//       CallerScript().wait_for("RING").type("ATA\r").wait_for("Password: ").type("SECRET\r")));
//   modem.ring_in_at(30000, IncomingCall{});        // a call rings in 30 s from now
//   ... run_visit(sim, settings) ...
//   modem.transcript().to_modem()                  // every byte the door sent
//   modem.transcript().sent_at_us("ATDT")          // when it began sending it
//   modem.transcript().changes(LineSignal::kDtr)   // (time, level) of every DTR change
//   modem.calls()[1].received                      // what the called-back caller saw
//   modem.dialled()                                // the numbers dialled
//   modem.transcript().dump()                      // a listing for failure messages
//
// The door file of such a visit names port 1 (COM1); other ports have no UART, so the driver
// reports "No hardware for port N" for them.
//
// Times in the transcript are the SimClock's microseconds (0 when the SimPc was built); the
// door's bytes are stamped when they start on the wire, the modem's when it sends them. The
// modem starts with the door's settings (S2=1, S12=12, &D2, E1, V1, CONNECT 2400 / code 10)
// at 2400 bit/s; the door file's speed reprograms the line.

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/clock.h"
#include "pc/pc.h"
#include "sim/hayes_modem.h"
#include "sim/sim_line.h"
#include "temp_dir.h"
#include "visit/settings.h"

namespace tarvance {
struct Visit;
}

namespace tarvance::testing {

struct SimPcOptions {
  LocalTime start{1992, 3, 7, 14, 0, 0, 0};
  std::vector<std::string> args;
  std::vector<std::string> environment;
  bool catch_signals = false;
  std::array<std::string, 4> com_lines;  // what the host wires to COM1 to COM4
  std::string session_socket = {};       // TARVANCE_SESSION_SOCKET: the caller's connection
};

/// A virtual PC on a SimClock, whose DOS current directory is a fresh TempDir.
class SimPc {
 public:
  explicit SimPc(SimPcOptions options = {});

  SimClock clock;
  TempDir dir;
  std::unique_ptr<Pc> pc;
  /// The lines the PC reported for the host's log (standard error in the door), in order.
  std::vector<std::string> reports;

  /// Virtual milliseconds since the PC was built.
  int64_t now_ms() const { return clock.now_us() / 1000; }
  /// Presses a local key `at_ms` virtual milliseconds from now.
  void press_at(int64_t at_ms, uint8_t character, uint8_t scan_code = 0);
  /// Types each character of `keys` locally, one every `gap_ms`, starting `at_ms` from now.
  void type_at(int64_t at_ms, std::string_view keys, int64_t gap_ms = 100);

  /// Row `row` (from 1) of the local screen as UTF-8 glyphs.
  std::string row(int row) const;
  /// Every row, each ended by a newline.
  std::string screen() const;
  uint8_t character(int row, int column) const;
  uint8_t attribute(int row, int column) const;

  /// Wires a simulated Hayes modem to COM1 (the other ports have no UART) and gives it. With
  /// the default options the caller is already on line (carrier up), as when a BBS starts a
  /// door; `options.caller` scripts that caller. The modem lives as long as the PC.
  HayesModem& attach_modem(HayesModemOptions options = {});
  /// The modem attach_modem wired up; only valid after it.
  HayesModem& modem() { return *modem_; }
  /// The line between COM1 and that modem.
  SimLine& line() { return *line_; }

 private:
  HayesModem* modem_ = nullptr;
  SimLine* line_ = nullptr;
};

/// `s` without its trailing spaces.
std::string trimmed(std::string s);
/// The lines of a text whose lines end in CR LF (a last line without one counts too).
std::vector<std::string> crlf_lines(const std::string& text);
/// Fills message slot N with "slot N", so a test sees which slot a text came from.
void fill_message_slots(Visit& v);
/// A MESSAGES.TXT whose slot N reads "slot N", after a comment line.
std::string numbered_messages();
/// The door file of a caller, JOHN SMITH with password SECRET and phone 415-555-0123 on COM1 at
/// 19200, who logged on at 13:53:20 (50000 s) with level 5 and 60 daily minutes; `changes`
/// replaces lines by their number.
std::string sample_door_file(const std::vector<std::pair<int, std::string>>& changes = {});

/// The caller who agrees to everything and asks for the callback at the local number (A), each
/// answer `think_ms` after its question.
CallerScript agreeable(int64_t think_ms = 0);
/// The caller who agrees to everything and chooses `menu_choice` at the dial menu (none: a
/// caller who is shown no menu).
CallerScript agreeable_choosing(const std::string& menu_choice);
/// The callee who gives sample_door_file's password, `think_ms` after the prompt.
CallerScript gives_password(int64_t think_ms = 0);
/// The callee who answers each password prompt with the next of `answers`.
CallerScript typing_passwords(const std::vector<std::string>& answers);
/// The local time of day now, in seconds since midnight, as a BBS writes the logon time.
int seconds_since_midnight_now();
/// The door's settings with the activity log on.
Settings logging_on();

/// Calls `at` once, when the bytes the door has sent to the modem first end in `text`. It
/// takes the modem's transcript sink.
void when_sent(HayesModem& modem, const std::string& text, std::function<void()> at);

struct VisitResult {
  int exit_code;
  int64_t elapsed_ms;
};

/// Runs a whole visit on `sim` and returns its exit code and the virtual time it took.
VisitResult run_visit(SimPc& sim, const Settings& settings);

/// Runs `body` as a program on a fresh Visit (with the exit handler installed first, as
/// start-up installs it), and returns its exit code and virtual time.
VisitResult run_in_visit(SimPc& sim, const Settings& settings,
                         const std::function<void(Visit&)>& body);

/// What a visit run in a child process left behind.
struct ChildVisit {
  int exit_code = -1;  // -1 when the child gave no result
  std::string screen;  // the final local screen, as SimPc::screen gives it
  std::vector<std::string> reports;
};

/// Runs a whole visit on `sim` in a forked child, which first calls `prepare` (to set a limit
/// that must not reach the test itself, or to become another user), and gives its result.
ChildVisit run_visit_in_child(SimPc& sim, const Settings& settings,
                              const std::function<void()>& prepare);

/// In such a child: becomes user `uid` with group `gid` and the supplementary `groups` only,
/// as a door started by another user runs (the test must run as root), or ends the child.
void become_user(uid_t uid, gid_t gid, const std::vector<gid_t>& groups = {});

}  // namespace tarvance::testing
