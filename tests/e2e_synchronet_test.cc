// The README's own Synchronet command lines, run end to end as Synchronet runs them: the
// stand-in host (synchronet_node.h) cuts each at 100 characters, expands its specifiers and
// runs it through /bin/sh in the door's start-up directory, with Synchronet's environment and
// descriptors; the built door finds its host, its drop file and its node's line in the
// settings file by itself, and talks over loopback RFC 2217 to the modem simulator that plays
// the caller. What counts is the user record afterwards. Every wait is for an event, with
// generous limits for a loaded machine; the visits take their real time, 10 to 60 seconds.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "doc_commands.h"
#include "ear.h"
#include "host/child_process.h"
#include "host/clock.h"
#include "host/event_loop.h"
#include "passthru_relay.h"
#include "refusing_port.h"
#include "sim_transcript.h"
#include "synchronet_node.h"
#include "temp_dir.h"
#include "voice_modemsim.h"

namespace tarvance {
namespace {

using testing::DocCommand;
using testing::ProgramRun;
using testing::SynchronetNode;
using testing::SynchronetProgram;
using testing::SynchronetUser;

constexpr int64_t kS = 1000000;

int seconds_since_midnight() {
  std::time_t t = std::time(nullptr);
  std::tm local;
  localtime_r(&t, &local);
  return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

/// The README's command for Synchronet in the section `section` that holds `with`, or that
/// holds no specifier when `with` is empty.
std::string readme_command(const std::string& section, const std::string& with = "") {
  for (const DocCommand& c : testing::synchronet_door_commands(TARVANCE_SOURCE_DIR).marked) {
    if (c.file != "README.md" || c.section != section) continue;
    if (with.empty() ? c.command.find('%') == std::string::npos
                     : c.command.find(with) != std::string::npos) {
      return c.command;
    }
  }
  ADD_FAILURE() << "README.md shows no Synchronet door command under \"" << section << "\" with \""
                << with << "\"";
  return "";
}
const char kDoorAlone[] = "Running under Synchronet";
const char kBehindTheFrontEnd[] = "Setting it up with Synchronet";

const char kCaller[] =
    "modem E1 V1 S0=0 S2=1 S12=12 &D2\n"
    "caller\n"
    "  wait \"Are you ready to proceed (Y/N) ? \"\n"
    "  type \"Y\"\n";
const char kCallbackChosen[] =
    "  wait \"Enter A, B, C or D: \"\n"
    "  type \"A\"\n"
    "  wait \"Ready (Y/N) ? \"\n"
    "  type \"Y\"\n"
    "dial 555-0123 answers after 1 ring\n";
const char kRightPassword[] =
    "  wait \"Enter your Password: \"\n"
    "  type \"secret\\r\"\n";

/// One node of the stand-in Synchronet with the door installed in its start-up directory
/// (the example's files, without a door file: Synchronet writes its own), and a visit on it.
struct SynchronetVisit {
  explicit SynchronetVisit(int node_number) : node(node_number) {
    for (const auto& f :
         std::filesystem::directory_iterator(TARVANCE_SOURCE_DIR "/examples/door")) {
      if (f.path().filename() == "SFDOORS.DAT") continue;
      std::filesystem::copy_file(f.path(), node.startup_dir() + f.path().filename().string());
    }
    before = user;
  }

  /// The settings file in the start-up directory; "%sim" in it is the modem simulator's line.
  void settings(const std::string& text) { settings_file = text; }

  /// Starts the modem simulator on `scenario`, then Synchronet's program with `command`.
  void run(const std::string& command, const std::string& scenario) {
    dir.write("visit.scenario", scenario);
    std::string error;
    sim = ChildProcess::spawn(
        loop,
        {{TARVANCE_MODEMSIM, "--scenario", dir.path() + "/visit.scenario", "--transcript",
          dir.path() + "/transcript.txt", "--time-limit", "240"},
         {},
         dir.path(),
         dir.path() + "/modemsim.err",
         true},
        error);
    ASSERT_TRUE(sim) << error;
    ASSERT_TRUE(sim->wait_for_output("\n", loop.now_us() + 30 * kS))
        << "the simulator did not start: " << dir.read("modemsim.err");
    const std::string url = sim->output().substr(0, sim->output().find('\n'));
    std::string text = settings_file;
    for (size_t at; (at = text.find("%sim")) != std::string::npos;) text.replace(at, 4, url);
    node.write_startup_file("tarvance.conf", text);
    run_door(command);
    ASSERT_TRUE(sim->wait(loop.now_us() + 60 * kS)) << "the simulator did not end";
    sim_exit = *sim->exit_code();
    transcript = std::make_unique<testing::Transcript>(dir.read("transcript.txt"));
  }

  /// Synchronet's program alone, the door directory first in the PATH sbbs was started with.
  void run_door(const std::string& command) {
    program.command = command;
    const std::string door_dir = std::filesystem::path(TARVANCE_DOOR).parent_path().string();
    const char* path = std::getenv("PATH");
    // What sbbs was started with: none of the door's own variables.
    const std::vector<std::string> sbbs_environment = {
        "PATH=" + door_dir + ":" + (path ? path : "/usr/bin:/bin"),
        "TARVANCE_HOST=",
        "TARVANCE_DOOR_FILE=",
        "TARVANCE_COM1=",
        "TARVANCE_SESSION_SOCKET=",
        "RNFiles=",
    };
    door = node.run_program(loop, program, user, seconds_since_midnight(), loop.now_us() + 200 * kS,
                            sbbs_environment);
  }

  std::string log() const {
    std::string out;
    for (const std::string& line : door.log) out += line + "\n";
    return out;
  }
  std::string everything() const {
    return "command run: " + door.command_run + "\nexit " + std::to_string(door.exit_code) +
           "\nlog:\n" + log() + "transcript:\n" + (transcript ? transcript->raw : "") +
           "\nsimulator:\n" + (sim ? sim->output() : "") + dir.read("modemsim.err");
  }

  RealClock clock;
  EventLoop loop{clock};
  testing::TempDir dir;  // the simulator's files
  SynchronetNode node;
  SynchronetProgram program;
  SynchronetUser user, before;
  std::string settings_file;
  std::unique_ptr<ChildProcess> sim;
  int sim_exit = -1;
  std::unique_ptr<testing::Transcript> transcript;
  ProgramRun door;
};

// The stand-in itself: the command cut at 100 characters and expanded, run through /bin/sh in
// the start-up directory, with descriptors 0 and 1 on /dev/null, 2 the log, %h the passthru
// socket and nothing else open, and Synchronet's environment.
TEST(SynchronetStandIn, RunsAProgramAsSynchronetDoes) {
  SynchronetVisit t(12);
  t.user.ansi = false;
  // A program of the start-up directory that writes each of its descriptors and what it was
  // given to standard error (Python, which opens none of its own for -c).
  t.node.write_startup_file(
      "probe.py",
      "import os, sys\n"
      "for fd in range(1024):\n"
      "    try: os.write(2, b'fd %d %s\\n' % (fd, os.readlink('/proc/self/fd/%d' % fd).encode()))\n"
      "    except OSError: pass\n"
      "e = os.environ\n"
      "line = [os.getcwd(), e['SBBSNODE'], e['SBBSNNUM'], e['DAY'], e['TERM'], sys.argv[1]]\n"
      "os.write(2, ('|'.join(line) + '\\n').encode())\n");
  const std::string probe = "python3 -c \"$(cat probe.py)\" %h;";
  t.run_door(probe + std::string(SynchronetNode::kCommandLimit - probe.size(), ' ') +
             "echo cut >&2");
  EXPECT_EQ(t.door.exit_code, 0) << t.log();
  std::vector<std::string> fds, rest;
  for (const std::string& line : t.door.log) {
    (line.starts_with("fd ") ? fds : rest).push_back(line);
  }
  ASSERT_EQ(rest.size(), 1u) << t.log();  // and no "cut": it stood past the 100th character
  const std::string socket = rest[0].substr(rest[0].rfind('|') + 1);
  ASSERT_EQ(fds.size(), 4u) << t.log();
  EXPECT_EQ(fds[0], "fd 0 /dev/null");
  EXPECT_EQ(fds[1], "fd 1 /dev/null");
  EXPECT_TRUE(fds[2].starts_with("fd 2 pipe:")) << fds[2];
  EXPECT_TRUE(fds[3].starts_with("fd " + socket + " socket:")) << fds[3];
  std::string day;
  for (const std::string& e : t.node.environment()) {
    if (e.starts_with("DAY=")) day = e.substr(4);
  }
  EXPECT_TRUE(day.starts_with(" ")) << day;
  const std::string startup = t.node.startup_dir();
  EXPECT_EQ(rest[0], startup.substr(0, startup.size() - 1) + "|" + t.node.node_dir() + "|12|" +
                         day + "|dumb|" + socket);
  // Synchronet's drop file, where it put it; %f would have named another file.
  EXPECT_NE(t.door.drop_file_after.find("JOHN SMITH\n"), std::string::npos);
  EXPECT_EQ(t.node.expand("%f", 0), t.node.node_dir() + "XTRN.DAT");
}

// The README's command for the door alone, on node 1, whose own line is in the settings file
// while node 12's and every other node's lead nowhere.
TEST(UnderSynchronet, TheReadmesCommandVerifiesACallerOnNodeOne) {
  SynchronetVisit t(1);
  testing::RefusingPort nowhere;
  t.settings("COM1 = rfc2217://" + nowhere.address() +
             "\nnode 1: COM1 = %sim\nnode 12: COM1 = rfc2217://" + nowhere.address() + "\n");
  t.run(readme_command(kDoorAlone), std::string(kCaller) + kCallbackChosen + kRightPassword);
  ASSERT_FALSE(HasFatalFailure());
  SCOPED_TRACE(t.everything());
  EXPECT_EQ(t.door.command_run, readme_command(kDoorAlone));  // nothing cut, nothing to expand
  EXPECT_EQ(t.door.exit_code, 0);
  EXPECT_EQ(t.sim_exit, 0);
  const std::string sent = t.transcript->to_modem();
  EXPECT_NE(sent.find("Congratulations, you've been TARVANCED!!!"), std::string::npos);
  EXPECT_NE(sent.find("NEW SECURITY LEVEL\xFA\xFA\xFA\xFA\xFA\xFA:   20"), std::string::npos);
  EXPECT_EQ(t.door.user_data, "0\r\n20\r\n");
  SynchronetUser want = t.before;
  want.level = 20;
  EXPECT_EQ(t.user, want);
  EXPECT_EQ(t.door.drop_file_after, t.door.drop_file_before);  // as Synchronet wrote it
  EXPECT_TRUE(SynchronetNode::read_file(t.node.startup_dir() + "RNUser.LST")
                  .ends_with("415-555-0123, JOHN SMITH\r\n"));
  EXPECT_FALSE(std::filesystem::exists(t.node.startup_dir() + "MODUSER.DAT"));
  EXPECT_EQ(t.log().find("No hardware"), std::string::npos);
}

// The README's command behind the front end, on node 12, past node 9: the caller's socket
// (%h) reaches the door, which takes node 12's line.
TEST(UnderSynchronet, TheFrontEndCommandVerifiesACallerOnNodeTwelve) {
  SynchronetVisit t(12);
  testing::RefusingPort nowhere;
  t.settings("node 1: COM1 = rfc2217://" + nowhere.address() + "\nnode 12: COM1 = %sim\n");
  const std::string command = readme_command(kBehindTheFrontEnd, "%h");
  t.run(command, std::string(kCaller) + kCallbackChosen + kRightPassword);
  ASSERT_FALSE(HasFatalFailure());
  SCOPED_TRACE(t.everything());
  EXPECT_NE(command.find("%h"), std::string::npos);
  EXPECT_EQ(t.door.command_run.find("%"), std::string::npos);
  EXPECT_EQ(t.door.exit_code, 0);
  EXPECT_EQ(t.sim_exit, 0);
  EXPECT_NE(t.transcript->to_modem().find("Congratulations, you've been TARVANCED!!!"),
            std::string::npos);
  EXPECT_EQ(t.door.user_data, "0\r\n20\r\n");
  EXPECT_EQ(t.user.level, 20);
  EXPECT_EQ(t.door.drop_file_after, t.door.drop_file_before);
  // A socket the door could not look at would be named in the log.
  EXPECT_EQ(t.log().find("TARVANCE_SESSION_SOCKET"), std::string::npos);
}

// The README's command for a node directory too deep for DOS, which maps it to a drive letter.
TEST(UnderSynchronet, AWrongPasswordLeavesTheRecord) {
  SynchronetVisit t(1);
  t.settings("COM1 = %sim\n");
  t.run(readme_command(kDoorAlone, "TARVANCE_DRIVE_N"), std::string(kCaller) + kCallbackChosen +
                                                            "  wait \"Enter your Password: \"\n"
                                                            "  type \"guess\\r\"\n"
                                                            "  wait \"Enter your Password: \"\n"
                                                            "  type \"secrets\\r\"\n"
                                                            "  wait \"Enter your Password: \"\n"
                                                            "  type \"letmein\\r\"\n");
  ASSERT_FALSE(HasFatalFailure());
  SCOPED_TRACE(t.everything());
  EXPECT_EQ(t.door.exit_code, 0);
  EXPECT_EQ(t.sim_exit, 0);
  EXPECT_NE(t.transcript->to_modem().find("Too many errors.  Goodbye."), std::string::npos);
  EXPECT_FALSE(t.door.took_user_data);
  EXPECT_EQ(t.user, t.before);
  EXPECT_EQ(t.door.drop_file_after, t.door.drop_file_before);
}

// Limited access, its level and minutes from the settings file beside the README's command.
TEST(UnderSynchronet, LimitedAccessFromTheSettingsFileReachesTheRecord) {
  SynchronetVisit t(12);
  t.user.phone = "602-555-0123";  // long distance: no callback
  t.before = t.user;
  t.settings("node 12: COM1 = %sim\nMA = 15\nMT = 20\n");
  t.run(readme_command(kBehindTheFrontEnd, "%h"), kCaller);
  ASSERT_FALSE(HasFatalFailure());
  SCOPED_TRACE(t.everything());
  EXPECT_EQ(t.door.exit_code, 0);
  EXPECT_EQ(t.sim_exit, 0);
  EXPECT_NE(t.transcript->to_modem().find("raised to 15 (LIMITED ACCESS),"), std::string::npos);
  EXPECT_EQ(t.transcript->to_modem().find("ATDT"), std::string::npos);
  EXPECT_EQ(t.door.user_data, "0\r\n15\r\n");
  SynchronetUser want = t.before;
  want.level = 15;
  EXPECT_EQ(t.user, want);
  EXPECT_EQ(t.door.drop_file_after, t.door.drop_file_before);
}

// MODUSER.DAT cannot be made: the caller is not told of the limited level, the record and the
// verified list stay as they were, and Synchronet's log (the door's standard error) says why.
TEST(UnderSynchronet, AFailedModuserDatWriteTellsTheCallerNothing) {
  SynchronetVisit t(1);
  t.user.phone = "602-555-0123";
  t.before = t.user;
  std::filesystem::create_directory(t.node.node_dir() + "MODUSER.DAT");
  std::ofstream(t.node.node_dir() + "MODUSER.DAT/kept") << "a sysop's file\n";
  t.settings("COM1 = %sim\nMA = 15\nMT = 20\n");
  const std::string users = SynchronetNode::read_file(t.node.startup_dir() + "RNUser.LST");
  t.run(readme_command(kDoorAlone), kCaller);
  ASSERT_FALSE(HasFatalFailure());
  SCOPED_TRACE(t.everything());
  EXPECT_EQ(t.door.exit_code, 5);
  EXPECT_EQ(t.transcript->to_modem().find("LIMITED ACCESS"), std::string::npos);
  EXPECT_FALSE(t.door.took_user_data);
  EXPECT_EQ(t.user, t.before);
  EXPECT_EQ(SynchronetNode::read_file(t.node.startup_dir() + "RNUser.LST"), users);
  EXPECT_NE(t.log().find("tarvance: The new level did not reach Synchronet: MODUSER.DAT could not "
                         "be written.\ntarvance: Runtime error 5: File access denied.\n"),
            std::string::npos);
}

// The command the README once gave, 127 characters with this door's path: Synchronet keeps
// 100, so the shell gets a path cut short and the door never runs. The README's commands are
// run whole (above).
TEST(UnderSynchronet, ALongCommandIsCutAndNeverRunsTheDoor) {
  SynchronetVisit t(1);
  const std::string old_command =
      "TARVANCE_HOST=synchronet TARVANCE_DOOR_FILE=%f TARVANCE_COM1=rfc2217://127.0.0.1:300%# " +
      std::string(TARVANCE_DOOR) + " SL=20 VT=45";
  ASSERT_GT(old_command.size(), SynchronetNode::kCommandLimit);
  t.run_door(old_command);
  SCOPED_TRACE(t.everything());
  EXPECT_EQ(t.door.command_run,
            t.node.expand(old_command.substr(0, SynchronetNode::kCommandLimit), 0));
  EXPECT_EQ(t.door.command_run.find("SL=20"), std::string::npos);
  EXPECT_TRUE(t.door.exit_code == 126 || t.door.exit_code == 127) << t.door.exit_code;
  ASSERT_FALSE(t.door.log.empty());  // the shell's words, and nothing of the door's
  for (const std::string& line : t.door.log) {
    EXPECT_FALSE(line.starts_with("tarvance: ")) << line;
  }
  EXPECT_FALSE(t.door.took_user_data);
  EXPECT_EQ(t.user, t.before);
}

// A settings file with a bad line stops the door at start; Synchronet's log names the file and
// the line, and the caller goes back to the BBS with the record as it was.
TEST(UnderSynchronet, ASettingsFileWithABadLineStopsTheDoorAtStart) {
  SynchronetVisit t(1);
  t.node.write_startup_file("tarvance.conf",
                            "COM1 = rfc2217://127.0.0.1:3001\nSL = twenty\nCOM5 = /dev/ttyS4\n");
  t.run_door(readme_command(kDoorAlone));
  SCOPED_TRACE(t.everything());
  EXPECT_EQ(t.door.exit_code, 0);
  t.door.log.resize(std::min<size_t>(t.door.log.size(), 3));  // what follows is the ending's
  EXPECT_EQ(t.door.log,
            (std::vector<std::string>{
                "tarvance: tarvance.conf, line 2: SL = \"twenty\" is not a number from -32768 to "
                "32767",
                "tarvance: tarvance.conf, line 3: no setting is called \"COM5\" (man "
                "tarvance.conf lists the settings)",
                "tarvance: Make necessary correction.  Program aborted."}));
  EXPECT_FALSE(t.door.took_user_data);
  EXPECT_EQ(t.user, t.before);
}

// --- A telnet caller, verified by a code in a text message. The door is handed the relay's
// socket (%h) and has no COM1 line; the GSM modem is tarvance-modemsim --gsm, whose phone file
// the caller reads for the code, as a caller reads their phone.

const char kCodeCommand[] = "Telnet callers: a code by text message";

/// The GSM modem simulator, one for every node of a test.
struct GsmModemSim {
  explicit GsmModemSim(EventLoop& loop, const std::string& scenario = "") {
    std::vector<std::string> argv = {TARVANCE_MODEMSIM, "--gsm", "--time-limit", "240",
                                     "--phone",         phone(), "--events",     events()};
    if (!scenario.empty()) {
      dir.write("gsm.scenario", scenario);
      argv.insert(argv.end(), {"--scenario", dir.path() + "/gsm.scenario"});
    }
    std::string error;
    sim = ChildProcess::spawn(loop, {argv, {}, dir.path(), dir.path() + "/modemsim.err", true},
                              error);
    EXPECT_TRUE(sim) << error;
    if (!sim || !sim->wait_for_output("\n", loop.now_us() + 30 * kS)) {
      ADD_FAILURE() << "the GSM modem simulator did not start: " << dir.read("modemsim.err");
      return;
    }
    url = sim->output().substr(0, sim->output().find('\n'));
  }
  std::string phone() const { return dir.path() + "/phone.txt"; }
  std::string events() const { return dir.path() + "/events.txt"; }
  /// The code in the last text the phone of `number` ("+14155550123") got; empty for none.
  std::string code_for(const std::string& number) const {
    std::string code;
    std::ifstream in(phone());
    for (std::string line; std::getline(in, line);) {
      const size_t at = line.find(" code is ");
      if (line.find(" " + number + " ") != std::string::npos && at != std::string::npos) {
        code = line.substr(at + 9, 6);
      }
    }
    return code;
  }
  int texts() const {
    std::ifstream in(phone());
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  }

  testing::TempDir dir;
  std::unique_ptr<ChildProcess> sim;
  std::string url;
};

/// A caller on the relay, who answers what the door writes as it comes: `next(text)` says
/// whether the door has written `text` since what was answered last.
class RelayCaller {
 public:
  void connected(testing::PassthruRelay& relay) { relay_ = &relay; }
  std::string seen;

 protected:
  bool next(const std::string& text) {
    const size_t at = seen.find(text, from_);
    if (at == std::string::npos) return false;
    from_ = at + text.size();
    return true;
  }
  testing::PassthruRelay* relay_ = nullptr;

 private:
  size_t from_ = 0;
};

/// The caller on the relay: agrees, waits for the code's prompt, reads the code off the phone
/// (within 30 s), and types it, or a wrong one, or hangs up.
class TelnetCaller : public RelayCaller {
 public:
  enum class Does { kTypesTheCode, kTypesWrongCodes, kHangsUpRelayCloses };
  TelnetCaller(EventLoop& loop, const GsmModemSim& phone, std::string number, Does does)
      : loop_(loop), phone_(phone), number_(std::move(number)), does_(does) {}

  void heard(std::string_view bytes) {
    seen.append(bytes);
    if (!relay_) return;
    if (step_ == 0 && next("Are you ready to proceed (Y/N) ? ")) {
      relay_->from_caller("Y");
      ++step_;
    }
    if (step_ == 1 && next("Ready (Y/N) ? ")) {
      asked_at_us = loop_.now_us();
      relay_->from_caller("Y");
      ++step_;
    }
    while (step_ >= 2 && next("Enter your code: ")) {
      if (does_ == Does::kHangsUpRelayCloses) {
        relay_->caller_hangs_up(true);
        return;
      }
      ++step_;
      look_at_the_phone(300);
    }
  }

  int64_t asked_at_us = 0, got_code_at_us = 0;

 private:
  // Looks for the code on the phone every 100 ms, `tries` times at most, and types it.
  void look_at_the_phone(int tries) {
    std::string code = phone_.code_for(number_);
    if (code.empty()) {
      if (tries > 0) {
        loop_.add_timer(loop_.now_us() + 100000, [this, tries] { look_at_the_phone(tries - 1); });
      }
      return;
    }
    if (got_code_at_us == 0) got_code_at_us = loop_.now_us();
    if (does_ == Does::kTypesWrongCodes) code[0] = code[0] == '1' ? '2' : '1';
    relay_->from_caller(code + "\r");
  }

  EventLoop& loop_;
  const GsmModemSim& phone_;
  std::string number_;
  Does does_;
  int step_ = 0;
};

/// Runs the README's code command as Synchronet runs it for a telnet caller (%h its relay, no
/// COM1 line, the tests' lock directory); `caller` hears what the door writes and is handed
/// the relay.
template <class Caller>
void run_for_telnet_caller(SynchronetVisit& visit, const std::string& lock_dir, Caller& caller) {
  const std::string door_dir = std::filesystem::path(TARVANCE_DOOR).parent_path().string();
  const char* path = std::getenv("PATH");
  const std::vector<std::string> sbbs_environment = {
      "PATH=" + door_dir + ":" + (path ? path : "/usr/bin:/bin"),
      "TARVANCE_HOST=",
      "TARVANCE_DOOR_FILE=",
      "TARVANCE_COM1=",
      "TARVANCE_LOCK_DIR=" + lock_dir,
      "RNFiles="};
  visit.program.command = readme_command(kCodeCommand, "%h");
  visit.door = visit.node.run_program(
      visit.loop, visit.program, visit.user, seconds_since_midnight(),
      visit.loop.now_us() + 200 * kS, sbbs_environment,
      [&caller](std::string_view bytes) { caller.heard(bytes); },
      [&caller](testing::PassthruRelay& relay) { caller.connected(relay); });
}

/// A node whose caller came over telnet, with the code path set up for the GSM modem.
struct TelnetVisit {
  TelnetVisit(int node_number, const GsmModemSim& gsm, const std::string& lock_dir,
              TelnetCaller::Does does, const std::string& phone = "415-555-0123")
      : visit(node_number),
        caller(visit.loop, gsm, "+1" + phone.substr(0, 3) + phone.substr(4, 3) + phone.substr(8),
               does),
        lock_dir(lock_dir) {
    visit.user.phone = phone;
    visit.before = visit.user;
    visit.node.write_startup_file("tarvance.conf",
                                  "SmsVia = gsm\nSmsLine = " + gsm.url + "\nBbsName = TEST BBS\n");
  }
  void run() { run_for_telnet_caller(visit, lock_dir, caller); }
  std::string everything() const {
    return "caller saw:\n" + caller.seen + "\n" + visit.everything() + "RNCodes.DAT:\n" +
           SynchronetNode::read_file(visit.node.startup_dir() + "RNCodes.DAT");
  }

  SynchronetVisit visit;
  TelnetCaller caller;
  std::string lock_dir;
};

/// Each test's GSM modem simulator, and the lock directory of its nodes.
class TelnetCallerUnderSynchronet : public ::testing::Test {
 protected:
  RealClock clock;
  EventLoop loop{clock};
  GsmModemSim gsm{loop};
  testing::TempDir locks;
};

TEST_F(TelnetCallerUnderSynchronet, IsVerifiedByACodeInATextMessage) {
  ASSERT_FALSE(gsm.url.empty());
  TelnetVisit t(1, gsm, locks.path(), TelnetCaller::Does::kTypesTheCode);
  t.run();
  SCOPED_TRACE(t.everything());
  EXPECT_EQ(t.visit.door.exit_code, 0);
  EXPECT_NE(t.caller.seen.find("CORRECT!!   Validation in process."), std::string::npos);
  EXPECT_NE(t.caller.seen.find("Congratulations, you've been TARVANCED!!!"), std::string::npos);
  EXPECT_EQ(t.caller.seen.find("Password"), std::string::npos);
  EXPECT_EQ(t.visit.door.user_data, "0\r\n20\r\n");
  SynchronetUser want = t.visit.before;
  want.level = 20;
  EXPECT_EQ(t.visit.user, want);
  EXPECT_TRUE(SynchronetNode::read_file(t.visit.node.startup_dir() + "RNUser.LST")
                  .ends_with("415-555-0123, JOHN SMITH\r\n"));
  // The text the phone got, from the BBS by its name; the code in it nowhere in the log.
  const std::string code = gsm.code_for("+14155550123");
  ASSERT_EQ(code.size(), 6u);
  EXPECT_NE(
      SynchronetNode::read_file(gsm.phone()).find("+14155550123 TEST BBS: your code is " + code),
      std::string::npos);
  EXPECT_EQ(t.visit.log().find(code), std::string::npos);
  EXPECT_NE(t.visit.log().find("the caller is on the BBS's connection (COM1 has no line)"),
            std::string::npos);
  EXPECT_NE(t.visit.log().find("code by sms: sent by the GSM modem, message reference"),
            std::string::npos);
  // The wait from the caller's "Y" to the phone's text, for the closing note.
  std::printf("[ measured ] from the request to the text on the phone: %.2f s\n",
              static_cast<double>(t.caller.got_code_at_us - t.caller.asked_at_us) / kS);
  // No lock file is left behind.
  EXPECT_TRUE(std::filesystem::is_empty(locks.path()));
}

TEST_F(TelnetCallerUnderSynchronet, ThreeWrongCodesLeaveTheRecord) {
  ASSERT_FALSE(gsm.url.empty());
  TelnetVisit t(1, gsm, locks.path(), TelnetCaller::Does::kTypesWrongCodes);
  t.run();
  SCOPED_TRACE(t.everything());
  EXPECT_EQ(t.visit.door.exit_code, 0);
  EXPECT_NE(t.caller.seen.find("Too many errors.  Goodbye."), std::string::npos);
  EXPECT_FALSE(t.visit.door.took_user_data);
  EXPECT_EQ(t.visit.user, t.visit.before);
  EXPECT_EQ(gsm.texts(), 1);  // one code, three tries
}

// Synchronet closes the relay when the caller drops (the stand-in's one way; the other, a
// relay left open, is in the in-process tests, where the code's 5 minutes run on the
// simulated clock): the door ends at once, as for a lost carrier.
TEST_F(TelnetCallerUnderSynchronet, ACallerWhoHangsUpEndsTheVisit) {
  ASSERT_FALSE(gsm.url.empty());
  TelnetVisit t(1, gsm, locks.path(), TelnetCaller::Does::kHangsUpRelayCloses);
  const int64_t start = loop.now_us();
  t.run();
  SCOPED_TRACE(t.everything());
  EXPECT_EQ(t.visit.door.exit_code, 0);
  EXPECT_LT(loop.now_us() - start, 60 * kS);
  EXPECT_NE(t.visit.log().find("reason 3"), std::string::npos);
  EXPECT_FALSE(t.visit.door.took_user_data);
}

// A counts file in which the caller's number had three texts in the last day, 20, 8 and 1 hours
// ago, as RNCodes.DAT records sends.
std::string three_texts_in_the_last_day() {
  const int64_t now = std::time(nullptr);
  std::string counts;
  for (int hours : {20, 8, 1})
    counts += "S " + std::to_string(now - hours * 3600) + " 14155550123 3\n";
  return counts;
}

// Three codes went to the number in the last day (the counts file of earlier visits): the
// caller is told in one line, and nothing reaches the phone.
TEST_F(TelnetCallerUnderSynchronet, ALimitReachedSendsNothing) {
  ASSERT_FALSE(gsm.url.empty());
  TelnetVisit t(1, gsm, locks.path(), TelnetCaller::Does::kTypesTheCode);
  t.visit.node.write_startup_file("RNCodes.DAT", three_texts_in_the_last_day());
  t.run();
  SCOPED_TRACE(t.everything());
  EXPECT_EQ(t.visit.door.exit_code, 0);
  EXPECT_NE(t.caller.seen.find("This number has had all the codes it may have today."),
            std::string::npos);
  EXPECT_EQ(t.caller.seen.find("Enter your code: "), std::string::npos);
  EXPECT_NE(t.visit.log().find("no code sent: the number has had its codes for 24 hours"),
            std::string::npos);
  EXPECT_EQ(gsm.texts(), 0);
  EXPECT_EQ(t.visit.user, t.visit.before);
}

// Two nodes ask at once: the modem's lock puts one behind the other, so its two programs never
// overlap on the line, and both callers get their codes.
TEST_F(TelnetCallerUnderSynchronet, TwoNodesAtOnceTakeTheModemInTurn) {
  ASSERT_FALSE(gsm.url.empty());
  TelnetVisit first(1, gsm, locks.path(), TelnetCaller::Does::kTypesTheCode, "415-555-0123");
  TelnetVisit second(2, gsm, locks.path(), TelnetCaller::Does::kTypesTheCode, "415-555-0177");
  // Both doors share the data directory's counts through their own start-up directories here;
  // the lock that matters is the modem's.
  std::thread other([&] { second.run(); });
  first.run();
  other.join();
  SCOPED_TRACE(first.everything() + "\n--- node 2:\n" + second.everything());
  for (TelnetVisit* t : {&first, &second}) {
    EXPECT_EQ(t->visit.door.exit_code, 0);
    EXPECT_NE(t->caller.seen.find("Congratulations, you've been TARVANCED!!!"), std::string::npos);
    EXPECT_EQ(t->visit.user.level, 20);
  }
  EXPECT_EQ(gsm.texts(), 2);
  auto connections = [&] {
    int n = 0;
    const std::string& said = gsm.sim->output();
    for (size_t at = 0; (at = said.find("# the program disconnected", at)) != std::string::npos;
         ++at)
      ++n;
    return n;
  };
  loop.wait_for([&] { return connections() >= 2; }, loop.now_us() + 10 * kS);
  const std::string said = gsm.sim->output();
  // The simulator serves one program at a time: each connects after the other has gone.
  const size_t first_in = said.find("# a program connected to the GSM modem");
  const size_t first_out = said.find("# the program disconnected", first_in);
  const size_t second_in = said.find("# a program connected to the GSM modem", first_in + 1);
  ASSERT_NE(second_in, std::string::npos) << said;
  EXPECT_LT(first_out, second_in) << said;
}

// --- A telnet caller, verified by a code spoken to their phone: the voice modem is
// tarvance-modemsim --voice, whose phone presses 1 a few seconds into the prompt; the caller
// listens to the call as the simulator kept it, with the tests' ear, and types what they heard.

/// The caller on the relay for a spoken code: agrees, takes the way offered (`choice`, when
/// the door offers several), and at the code's prompt reads the code from the call's
/// recording and types it.
class ListeningCaller : public RelayCaller {
 public:
  ListeningCaller(const testing::TempDir& calls_dir, char choice)
      : calls_dir_(calls_dir), choice_(choice) {}

  void heard(std::string_view bytes) {
    seen.append(bytes);
    if (!relay_) return;
    if (step_ == 0 && next("Are you ready to proceed (Y/N) ? ")) {
      relay_->from_caller("Y");
      ++step_;
    }
    if (step_ == 1 && choice_ != 0 && next("Enter your choice, or Q to quit: ")) {
      relay_->from_caller(std::string(1, choice_));
      ++step_;
    }
    if (step_ == 1 && choice_ == 0 && next("Ready (Y/N) ? ")) {
      relay_->from_caller("Y");
      ++step_;
    }
    if (step_ == 2 && next("Enter your code: ")) {
      ++step_;
      relay_->from_caller(code_heard() + "\r");
    }
  }

  std::string heard_digits;  // all the digits the ear heard in the call
  double worst_margin = 0;
  std::string problem;

 private:
  // The code as the ear hears it in the last call's recording: said twice, so the first six
  // digits when both sayings agree.
  std::string code_heard() {
    std::string error;
    testing::Ear ear;
    testing::Sound sound;
    std::string wav;
    for (int n = 1; calls_dir_.exists("calls/call-" + std::to_string(n) + ".wav"); ++n)
      wav = calls_dir_.path() + "/calls/call-" + std::to_string(n) + ".wav";
    if (wav.empty() ||
        !ear.prepare(TARVANCE_BINARY_DIR "/ear-references", testing::EarFormat::kMulaw, error) ||
        !testing::read_wav_file(wav, sound, error)) {
      problem = wav.empty() ? "no call was kept" : error;
      return "";
    }
    std::vector<testing::HeardWord> words = ear.listen(sound);
    worst_margin = testing::Ear::worst_margin(words);
    for (char d : testing::Ear::digits(words)) {
      if (d != '?') heard_digits += d;
    }
    if (heard_digits.size() == 12 && heard_digits.substr(0, 6) == heard_digits.substr(6))
      return heard_digits.substr(0, 6);
    problem = "the ear heard " + heard_digits;
    return heard_digits;
  }

  const testing::TempDir& calls_dir_;
  char choice_;
  int step_ = 0;
};

/// A node whose caller came over telnet, with a spoken code set up on the simulator's voice
/// modem (and, with `sms`, text messages by the GSM modem too).
struct SpokenVisit {
  SpokenVisit(const std::string& lock_dir, const std::string& scenario,
              const GsmModemSim* sms = nullptr)
      : visit(1), caller(voice_dir, sms ? 'B' : 0), lock_dir(lock_dir) {
    std::string error, line;
    voice = testing::start_voice_modemsim(visit.loop, voice_dir, scenario, testing::Serve::kRfc2217,
                                          line, error);
    EXPECT_TRUE(voice) << error;
    std::string settings = "VoiceLine = " + line + "\nBbsName = TEST BBS\n";
    if (sms) settings += "SmsVia = gsm\nSmsLine = " + sms->url + "\n";
    visit.node.write_startup_file("tarvance.conf", settings);
  }
  void run() {
    run_for_telnet_caller(visit, lock_dir, caller);
    // The simulator ends once the door has let go of the modem; one the door never took is
    // stopped.
    if (voice->output().find("the door connected to the voice modem") == std::string::npos) {
      voice->terminate();
    }
    EXPECT_TRUE(voice->wait(visit.loop.now_us() + 30 * kS)) << voice->output();
  }
  std::string everything() const {
    return "caller saw:\n" + caller.seen + "\n" + visit.everything() + "voice modem:\n" +
           (voice ? voice->output() : "") + voice_dir.read("sim.err") +
           voice_dir.read("calls/call-1.txt") + "RNCodes.DAT:\n" +
           SynchronetNode::read_file(visit.node.startup_dir() + "RNCodes.DAT");
  }

  testing::TempDir voice_dir;
  SynchronetVisit visit;
  std::unique_ptr<ChildProcess> voice;
  ListeningCaller caller;
  std::string lock_dir;
};

const char kPhonePresses1[] =
    "voice-modem\n"
    "voice-formats u-law 8-bit\n"
    "voice-call 555-0123 answers after 1 ringback\n"
    "  press 1 after 3s\n";

TEST(SpokenCodeUnderSynchronet, TheTelnetCallerIsVerified) {
  testing::TempDir locks;
  SpokenVisit t(locks.path(), kPhonePresses1);
  ASSERT_TRUE(t.voice);
  t.run();
  SCOPED_TRACE(t.everything());
  EXPECT_EQ(t.caller.problem, "");
  EXPECT_EQ(t.visit.door.exit_code, 0);
  EXPECT_NE(t.caller.seen.find("a call to 415-555-0123 that speaks the code"), std::string::npos);
  EXPECT_NE(t.caller.seen.find("TARVANCE is calling 415-555-0123 now."), std::string::npos);
  EXPECT_NE(t.caller.seen.find("The call is over.  Type the code you heard."), std::string::npos);
  EXPECT_NE(t.caller.seen.find("CORRECT!!   Validation in process."), std::string::npos);
  EXPECT_NE(t.caller.seen.find("Congratulations, you've been TARVANCED!!!"), std::string::npos);
  EXPECT_EQ(t.visit.door.user_data, "0\r\n20\r\n");
  SynchronetUser want = t.visit.before;
  want.level = 20;
  EXPECT_EQ(t.visit.user, want);
  EXPECT_TRUE(SynchronetNode::read_file(t.visit.node.startup_dir() + "RNUser.LST")
                  .ends_with("415-555-0123, JOHN SMITH\r\n"));
  // One call, dialled as the callback dials a local number; the code in no log line.
  const std::string listing = t.voice_dir.read("calls/call-1.txt");
  EXPECT_NE(listing.find("dialled 555-0123 at "), std::string::npos) << listing;
  EXPECT_FALSE(t.voice_dir.exists("calls/call-2.txt"));
  ASSERT_EQ(t.caller.heard_digits.size(), 12u);
  EXPECT_EQ(t.visit.log().find(t.caller.heard_digits.substr(0, 6)), std::string::npos);
  EXPECT_NE(t.visit.log().find("code by voice: spoken (1 call: the code was spoken)"),
            std::string::npos);
  std::printf("[ measured ] the ear's worst margin over the call: %.3f\n", t.caller.worst_margin);
  EXPECT_GE(t.caller.worst_margin, testing::Ear::kMinMargin);
  EXPECT_TRUE(std::filesystem::is_empty(locks.path()));
}

// The limits are the text messages' too, counted together: a number that had three codes by
// text message in the last day gets no call, though the caller chose one.
TEST(SpokenCodeUnderSynchronet, ANumberThatHadThreeTextsGetsNoCall) {
  RealClock clock;
  EventLoop loop(clock);
  GsmModemSim gsm(loop);
  ASSERT_FALSE(gsm.url.empty());
  testing::TempDir locks;
  SpokenVisit t(locks.path(), kPhonePresses1, &gsm);
  ASSERT_TRUE(t.voice);
  t.visit.node.write_startup_file("RNCodes.DAT", three_texts_in_the_last_day());
  t.run();
  SCOPED_TRACE(t.everything());
  EXPECT_EQ(t.visit.door.exit_code, 0);
  EXPECT_NE(t.caller.seen.find("B) a call to 415-555-0123 that speaks the code"),
            std::string::npos);
  EXPECT_NE(t.caller.seen.find("This number has had all the codes it may have today."),
            std::string::npos);
  EXPECT_EQ(t.caller.seen.find("Enter your code: "), std::string::npos);
  EXPECT_FALSE(t.voice_dir.exists("calls/call-1.txt"));
  EXPECT_EQ(t.voice->output().find("dialled"), std::string::npos) << t.voice->output();
  EXPECT_EQ(gsm.texts(), 0);
  EXPECT_EQ(t.visit.user, t.visit.before);
}

}  // namespace
}  // namespace tarvance
