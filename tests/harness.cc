/*
 * Puts a virtual PC on a simulated clock, feeds it keys and callers at chosen virtual times, and
 * runs a visit on it to its exit code. Local keys become timers on the PC's event loop, so they
 * must be scheduled before the visit runs, and elapsed time is the difference between two readings
 * of the simulated clock. A visit can also run in a forked child, whose changes reach the test
 * only as text through a pipe. The rest prepares what a visit reads: caller scripts, message slots
 * and a door file whose password the scripts repeat.
 */
#include "harness.h"

#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <sstream>

#include "control/program.h"
#include "control/termination.h"
#include "terminal/screen_dump.h"
#include "visit/visit.h"

namespace tarvance::testing {

SimPc::SimPc(SimPcOptions options) : clock(options.start) {
  PcConfig config;
  config.args = std::move(options.args);
  config.environment = std::move(options.environment);
  config.directory = dir.path();
  config.catch_signals = options.catch_signals;
  config.com_lines = std::move(options.com_lines);
  config.session_socket = std::move(options.session_socket);
  pc = std::make_unique<Pc>(clock, std::move(config));
  // The callback holds `this`, so the SimPc must stay at one address while its PC can report. It
  // is set once the PC exists, so `reports` gathers lines from here on.
  pc->on_report = [this](std::string_view line) { reports.emplace_back(line); };
}

void SimPc::press_at(int64_t at_ms, uint8_t character, uint8_t scan_code) {
  pc->loop.add_timer(clock.now_us() + at_ms * 1000,
                     [this, character, scan_code] { pc->keyboard.press(character, scan_code); });
}

void SimPc::type_at(int64_t at_ms, std::string_view keys, int64_t gap_ms) {
  // All the keys are queued at once as separate timers: "YN" at 500 with a gap of 100 presses Y at
  // 500 ms and N at 600 ms from now.
  for (size_t i = 0; i < keys.size(); ++i) {
    press_at(at_ms + static_cast<int64_t>(i) * gap_ms, static_cast<uint8_t>(keys[i]));
  }
}

std::string SimPc::row(int r) const {
  return screen_row_text(pc->memory, pc->video_bios, r);
}

std::string SimPc::screen() const {
  std::string out;
  for (int r = 1; r <= pc->video_bios.rows(); ++r)
    out += row(r) + "\n";
  return out;
}

uint8_t SimPc::character(int r, int c) const {
  // A cell takes two bytes, the character and then its attribute, and rows and columns count from
  // 1. On 80 columns, row 2 column 3 has its character at offset (80 + 2) * 2 = 164 and its
  // attribute at 165.
  return pc->memory.read8(pc->video_bios.screen_address() +
                          ((r - 1) * pc->video_bios.columns() + c - 1) * 2);
}

uint8_t SimPc::attribute(int r, int c) const {
  return pc->memory.read8(pc->video_bios.screen_address() +
                          ((r - 1) * pc->video_bios.columns() + c - 1) * 2 + 1);
}

HayesModem& SimPc::attach_modem(HayesModemOptions options) {
  auto line = std::make_unique<SimLine>(pc->loop, std::move(options));
  // Both raw pointers are taken before the move below, which gives the line to the serial ports
  // and leaves `line` null.
  line_ = line.get();
  modem_ = &line->modem();
  pc->serial.attach(1, std::move(line));
  return *modem_;
}

VisitResult run_visit(SimPc& sim, const Settings& settings) {
  int64_t start = sim.now_ms();
  int code = run_tarvance(*sim.pc, settings);
  return VisitResult{code, sim.now_ms() - start};
}

VisitResult run_in_visit(SimPc& sim, const Settings& settings,
                         const std::function<void(Visit&)>& body) {
  Visit v(*sim.pc, settings);
  int64_t start = sim.now_ms();
  int code = run_program(*sim.pc, [&] {
    install_exit_handler(v);
    body(v);
  });
  return VisitResult{code, sim.now_ms() - start};
}

ChildVisit run_visit_in_child(SimPc& sim, const Settings& settings,
                              const std::function<void()>& prepare) {
  int out[2];
  if (pipe(out) != 0) return {};
  // The child works on its own copy of `sim`, so the parent's clock, screen and reports stay as
  // they were before the visit.
  pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    prepare();
    int code = run_visit(sim, settings).exit_code;
    // `prepare` may have set a file size limit meant for the visit alone; by now the visit is
    // over.
    rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &unlimited);
    // The exit code, the number of report lines, the lines, then the screen.
    std::string result = std::to_string(code) + "\n" + std::to_string(sim.reports.size()) + "\n";
    for (const std::string& line : sim.reports) result += line + "\n";
    result += sim.screen();
    // A pipe may take fewer bytes than offered, so each pass goes on from `done`.
    for (size_t done = 0; done < result.size();) {
      ssize_t n = write(out[1], result.data() + done, result.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // Leaves without running the destructors and exit handlers copied from the test process, or
    // flushing its buffered output a second time.
    _exit(0);
  }
  // Until the parent's own copy of the write end is closed, the read loop below would never see
  // the end of the data.
  close(out[1]);
  std::string result;
  char buf[4096];
  // Reads to the end before waiting: a child with more output than the pipe holds would block in
  // write, and waitpid would never return.
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
    result.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status;
  waitpid(pid, &status, 0);
  ChildVisit r;
  std::istringstream in(result);
  std::string line;
  size_t reports = 0;
  // A child that ended before writing, as when become_user fails, leaves the text empty and
  // exit_code at -1.
  if (!std::getline(in, line) || line.empty()) return r;
  r.exit_code = std::stoi(line);
  if (std::getline(in, line)) reports = std::stoul(line);
  for (size_t i = 0; i < reports && std::getline(in, line); ++i) r.reports.push_back(line);
  // Whatever follows the counted report lines is the screen, taken whole with its newlines.
  r.screen.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return r;
}

void become_user(uid_t uid, gid_t gid, const std::vector<gid_t>& groups) {
  // The order matters: once the user id is given up, the process may no longer change its groups.
  // Setting the real, effective and saved ids together leaves no way back to the old user.
  if (setgroups(groups.size(), groups.data()) != 0 || setresgid(gid, gid, gid) != 0 ||
      setresuid(uid, uid, uid) != 0) {
    _exit(1);
  }
}

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ')
    s.pop_back();
  return s;
}

std::vector<std::string> crlf_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // For "a\r\nb", "a" ends at 1 and the next line starts at 3; "b" runs to the end, 4, and start
  // becomes 6, which stops the loop. A final CR LF adds no empty line, but an empty line between
  // two others is kept.
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos)
      end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

void fill_message_slots(Visit& v) {
  for (int n = 1; n <= 20; ++n)
    v.message_slots[n - 1] = Text("slot ") + Text(std::to_string(n));
}

CallerScript agreeable(int64_t think_ms) {
  CallerScript c;
  c.wait_for("(Y/N) ? ").pause(think_ms).type("Y");
  c.wait_for("Enter A, B, C or D: ").pause(think_ms).type("A");
  c.wait_for("Ready (Y/N) ? ").pause(think_ms).type("Y");
  return c;
}

CallerScript agreeable_choosing(const std::string& menu_choice) {
  CallerScript c;
  c.wait_for("(Y/N) ? ").type("Y");
  // With no choice the step is left out altogether, so the script does not wait for a menu that is
  // not shown.
  if (!menu_choice.empty()) c.wait_for("Enter A, B, C or D: ").type(menu_choice);
  c.wait_for("Ready (Y/N) ? ").type("y");
  return c;
}

CallerScript typing_passwords(const std::vector<std::string>& answers) {
  CallerScript c;
  for (const std::string& a : answers) c.wait_for("Enter your Password: ").type(a + "\r");
  return c;
}

int seconds_since_midnight_now() {
  // This is the host's real clock, not a SimPc's virtual one. 13:53:20 gives 46800 + 3180 + 20 =
  // 50000.
  std::time_t t = std::time(nullptr);
  std::tm local;
  localtime_r(&t, &local);
  return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

CallerScript gives_password(int64_t think_ms) {
  // Must match the third line of sample_door_file.
  return CallerScript().wait_for("Enter your Password: ").pause(think_ms).type("SECRET\r");
}

Settings logging_on() {
  Settings s;
  s.logging_enabled = true;
  return s;
}

void when_sent(HayesModem& modem, const std::string& text, std::function<void()> at) {
  // The bytes seen so far must outlast each call of the sink, which gets one event at a time.
  auto sent = std::make_shared<std::string>();
  modem.set_transcript_sink([sent, text, at = std::move(at)](const LineEvent& e) mutable {
    // An empty `at` marks that the call has been made; later bytes are then neither gathered nor
    // compared.
    if (e.what != LineSignal::kToModem || !at) return;
    *sent += static_cast<char>(e.value);
    // Compared after every byte, so `text` is found however the door splits its writes: for
    // "ATDT", nothing happens until the second T.
    if (sent->ends_with(text)) {
      at();
      at = nullptr;
    }
  });
}

std::string numbered_messages() {
  std::string out = "; the sysop's lines\r\n";
  for (int n = 1; n <= 20; ++n)
    out += "slot " + std::to_string(n) + "\r\n";
  return out;
}

std::string sample_door_file(const std::vector<std::pair<int, std::string>>& changes) {
  std::vector<std::string> lines = {"27",
                                    "JOHN SMITH",
                                    "SECRET",
                                    "JOHN",
                                    "19200",
                                    "1",
                                    "45",
                                    "50000",
                                    "C:\\BBS",
                                    "TRUE",
                                    "5",
                                    "0",
                                    "0",
                                    "60",
                                    "50000",
                                    "0",
                                    "FALSE",
                                    "FALSE",
                                    "FALSE",
                                    "19200",
                                    "TRUE",
                                    "1",
                                    "1",
                                    "1",
                                    "10",
                                    "0",
                                    "1000",
                                    "0",
                                    "0",
                                    "0",
                                    "415-555-0123",
                                    "San Francisco, CA",
                                    "60"};
  // Line numbers count from 1 and must lie within the 33 lines above, as nothing checks them: {3,
  // "OTHER"} replaces the password at index 2. If a number comes twice, the later change stands.
  for (const auto& [n, text] : changes)
    lines[n - 1] = text;
  std::string out;
  for (const std::string& l : lines)
    out += l + "\r\n";
  return out;
}

}  // namespace tarvance::testing
