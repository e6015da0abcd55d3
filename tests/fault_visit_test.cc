// Faults injected into whole visits on simulated time: the carrier lost in each phase, a modem
// that sends garbage or never answers, a full disk at each write, read-only directories, and
// SIGTERM or SIGHUP at each phase. After every one: the program ended with the right code
// within its time limits, handed DTR back as it found it, ran its exit handler (the log merged)
// and left every file whole: SFDOORS.DAT the old file or the complete new one, RNUser.LST and
// Tarvance.Log their old text with only whole lines added.
//
// TARVANCE_FAULTS_FULL=1 (scripts/faults) runs more seeds and sizes.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "harness.h"
#include "sim/hayes_modem.h"

namespace tarvance {
namespace {

using testing::become_user;
using testing::ChildVisit;
using testing::agreeable;
using testing::crlf_lines;
using testing::gives_password;
using testing::logging_on;
using testing::numbered_messages;
using testing::run_visit;
using testing::run_visit_in_child;
using testing::sample_door_file;
using testing::SimPc;
using testing::SimPcOptions;
using testing::VisitResult;

bool full_run() {
  const char* full = std::getenv("TARVANCE_FAULTS_FULL");
  return full != nullptr && *full == '1';
}

// Old lists and logs of sizes that put each write of a visit in a range of its own: the new
// SFDOORS.DAT is about 190 bytes, RNUser.LST grows from 260 to 286, RNTemp.Log to about 90,
// Tarvance.Log from 430 by about 95 more.
std::string repeated(const std::string& line, int n) {
  std::string out;
  for (int i = 0; i < n; ++i)
    out += line;
  return out;
}
const std::string kOldUsers = repeated("212-555-0100, MARY JONES\r\n", 10);
const char kNewUser[] = "415-555-0123, JOHN SMITH\r\n";
const std::string kOldLog = repeated(
    "\r\nMARY JONES:  ran Tarvance at 09:15 on 3/6/92\r\n"
    "      MARY JONES verified. SL =10 VT=30\r\n",
    5);

/// A door directory with its data files (RNFiles is a subdirectory "data"), a modem, and a
/// run of the door.
struct FaultVisit {
  explicit FaultVisit(CallerScript caller = agreeable(), HayesModemOptions options = {},
                      SimPcOptions pc = {})
      : sim(with_data_dir(std::move(pc))) {
    std::filesystem::create_directory(sim.dir.path() + "/data");
    sim.dir.write("SFDOORS.DAT", sample_door_file());
    sim.dir.write("data/MESSAGES.TXT", numbered_messages());
    sim.dir.write("data/RNAreaCd.LST", "415\r\n");
    sim.dir.write("data/RNUser.LST", kOldUsers);
    sim.dir.write("data/Tarvance.Log", kOldLog);
    options.caller = std::move(caller);
    modem = &sim.attach_modem(std::move(options));
  }
  static SimPcOptions with_data_dir(SimPcOptions pc) {
    pc.environment.push_back("RNFiles=data");
    return pc;
  }

  VisitResult run(const Settings& s = logging_on()) { return result = run_visit(sim, s); }

  /// Everything a fault must leave whole, checked at once.
  void expect_files_whole(bool logging = true) const {
    std::string door = sim.dir.read("SFDOORS.DAT");
    std::string old_door = sample_door_file();
    if (door != old_door) {
      std::vector<std::string> got = crlf_lines(door), want = crlf_lines(old_door);
      ASSERT_EQ(got.size(), want.size()) << "SFDOORS.DAT is partial:\n" << door;
      EXPECT_TRUE(door.ends_with("\r\n")) << door;
      EXPECT_EQ(got[10], "10");
      for (size_t i = 0; i < want.size(); ++i) {
        if (i != 10 && i != 15) {
          EXPECT_EQ(got[i], want[i]) << "SFDOORS.DAT line " << i + 1;
        }
      }
    }
    std::string users = sim.dir.read("data/RNUser.LST");
    EXPECT_TRUE(users == kOldUsers || users == kOldUsers + kNewUser) << "RNUser.LST:\n" << users;
    std::string log = sim.dir.read("data/Tarvance.Log");
    EXPECT_TRUE(log.starts_with(kOldLog)) << "Tarvance.Log lost its old text:\n" << log;
    EXPECT_TRUE(log.ends_with("\r\n")) << "Tarvance.Log ends in a partial line:\n" << log;
    for (const auto& entry : std::filesystem::directory_iterator(sim.dir.path())) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(".SFDOORS.DAT"))
          << "left behind: " << entry.path();
    }
    if (logging) {
      EXPECT_FALSE(sim.dir.exists("data/RNTemp.Log")) << "the log was not merged";
    }
  }
  /// The exit handler gave the line back with DTR on, as the door found it.
  void expect_line_handed_back() const { EXPECT_TRUE(modem->dtr()) << "DTR left low"; }
  bool upgraded() const { return sim.dir.read("SFDOORS.DAT") != sample_door_file(); }
  std::string log() const { return sim.dir.read("data/Tarvance.Log"); }

  SimPc sim;
  HayesModem* modem;
  VisitResult result{};
};

// --- The carrier lost in each phase.

TEST(CarrierLost, InEachPhaseTheVisitEndsWithinItsLimits) {
  struct Case {
    const char* phase;
    CallerScript caller;
    std::optional<FarEnd> callback;
    int64_t longest_ms;  // the limits that end it, and the pauses of its ending
    bool upgrade;
  };
  CallerScript y;
  y.wait_for("(Y/N) ? ").type("Y");
  const Case cases[] = {
      // Watched from the introduction to the click: the drop ends the visit at once (its
      // 1.5 s ending), with no prompt waited out.
      {"introduction",
       CallerScript().wait_for("TARVANCE, the callback").hang_up(),
       {},
       3000,
       false},
      {"dial menu", CallerScript(y).wait_for("Enter A, B, C or D: ").hang_up(), {}, 4000, false},
      // The call connects and drops at once: "no carrier present", 4 s.
      {"while dialling", agreeable(), FarEnd::answers(CallerScript().hang_up(), 5000), 30000,
       false},
      // Watched again from the callback's connection: ended at once, no 31 s wait.
      {"password prompt", agreeable(),
       FarEnd::answers(CallerScript().wait_for("Enter your Password: ").hang_up(), 5000), 25000,
       false},
      // Gone after the password: the upgrade stands, the success screen and its log line run
      // to their end, and the visit ends with reason 200.
      {"success screen", agreeable(),
       FarEnd::answers(gives_password().wait_for("Congratulations").hang_up(), 5000), 30000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phase);
    FaultVisit v(c.caller);
    if (c.callback)
      v.modem->on_dial(*c.callback);
    VisitResult r = v.run();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_LE(r.elapsed_ms, c.longest_ms);
    EXPECT_EQ(v.upgraded(), c.upgrade);
    v.expect_line_handed_back();
    v.expect_files_whole();
    EXPECT_NE(v.log().find("JOHN SMITH:  ran Tarvance at "), std::string::npos);
    // A caller gone after the upgrade leaves the verification in the log, not a lost carrier.
    EXPECT_EQ(v.log().find("JOHN SMITH verified. SL =10 VT=30") != std::string::npos, c.upgrade)
        << v.log();
    if (c.upgrade) {
      EXPECT_EQ(v.log().find("Carrier lost."), std::string::npos) << v.log();
    }
  }
}

// --- A modem that misbehaves.

/// Random bytes, NULs, and result lines of thousands of characters, `n` of them.
std::vector<std::string> garbage(uint32_t seed, int n) {
  std::mt19937 random(seed);
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) {
    std::string blob;
    switch (random() % 4) {
      case 0:
        for (int k = random() % 600; k > 0; --k)
          blob += static_cast<char>(random());
        break;
      case 1:
        blob.assign(random() % 2000, '\0');
        break;
      case 2:
        blob.assign(2000 + random() % 6000, static_cast<char>('A' + random() % 26));
        blob += "\r";
        break;
      default:
        // A long line of what modems say, run together.
        for (int k = 0; k < 200; ++k)
          blob += "NO DIALTONE RINGING CARRIER 2400 ";
        blob += "\r\n";
        break;
    }
    out.push_back(blob);
  }
  return out;
}

TEST(ModemGarbage, BinaryNulsAndEndlessLinesEndTheVisitWithinItsLimits) {
  const int seeds = full_run() ? 60 : 8;
  for (int seed = 1; seed <= seeds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    HayesModemOptions silent;
    silent.carrier_wait_s = 255;  // the modem itself never gives up on the dial
    FaultVisit v(agreeable(), silent);
    v.modem->on_dial_number([](const std::string&) { return FarEnd::no_answer(); });
    // From before the click to long after the first dial, every 3 s.
    std::vector<std::string> blobs = garbage(static_cast<uint32_t>(seed), 40);
    for (size_t i = 0; i < blobs.size(); ++i) {
      v.sim.pc->loop.add_timer(static_cast<int64_t>(6000 + 3000 * i) * 1000,
                               [&v, b = blobs[i]] { v.modem->emit(b); });
    }
    VisitResult r = v.run();
    // Whatever the garbage reads as (a ring, a connection without carrier, an error, a
    // failed attempt), the visit ends: three attempts of 61 s at the most.
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_LE(r.elapsed_ms, 300000);
    v.expect_line_handed_back();
    v.expect_files_whole();
  }
}

TEST(ModemGarbage, ACallerTypingGarbageAtEveryPromptCannotHoldTheLine) {
  const int seeds = full_run() ? 60 : 8;
  for (int seed = 1; seed <= seeds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(static_cast<uint32_t>(seed));
    CallerScript c;
    for (int i = 0; i < 30; ++i) {
      std::string blob;
      for (int k = random() % 300; k > 0; --k)
        blob += static_cast<char>(random());
      c.type(blob, 1).pause(random() % 5000);
    }
    FaultVisit v(c);
    v.modem->on_dial_number([seed](const std::string&) {
      std::string junk(4000, static_cast<char>(seed));
      return FarEnd::answers(CallerScript().wait_for("Password").type(junk, 1), 5000);
    });
    VisitResult r = v.run();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_LE(r.elapsed_ms, 400000);
    v.expect_line_handed_back();
    v.expect_files_whole();
  }
}

TEST(ModemSilent, AModemThatNeverAnswersTheDialEndsAfterThreeAttempts) {
  HayesModemOptions silent;
  silent.carrier_wait_s = 255;
  FaultVisit v(agreeable(), silent);
  v.modem->on_dial_number([](const std::string&) { return FarEnd::no_answer(); });
  VisitResult r = v.run();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(v.modem->dialled().size(), 3u);
  // Three dials, each counted as not answered 61 whole seconds after its waits, two redial
  // waits of 11 s between them, the three seconds of giving up and the ending's 1.5 s.
  EXPECT_LE(r.elapsed_ms, 3 * (3850 + 61100) + 2 * 12000 + 4500 + 30000);
  EXPECT_NE(v.log().find("No connection on 3 attempts"), std::string::npos);
  v.expect_line_handed_back();
  v.expect_files_whole();
}

// --- A full disk at each write.

TEST(DiskFull, AtEachWriteTheRightCodeAClearLineAndWholeFiles) {
  // The file-size limit cuts whichever file grows past it first: the new SFDOORS.DAT below
  // 190 bytes, RNTemp.Log below 90, RNUser.LST from 260 to 286, Tarvance.Log from 430 on.
  std::vector<rlim_t> limits;
  for (rlim_t n = 0; n <= 560; n += full_run() ? 1 : 9)
    limits.push_back(n);
  for (rlim_t n : {127, 128, 129, 189, 190, 260, 261, 285, 286, 430, 431, 511, 512, 513}) {
    limits.push_back(n);
  }
  int failures_seen = 0;
  for (rlim_t limit : limits) {
    SCOPED_TRACE("file-size limit " + std::to_string(limit));
    FaultVisit v;
    v.modem->on_dial(FarEnd::answers(gives_password(), 5000));
    ChildVisit r = run_visit_in_child(v.sim, logging_on(), [limit] {
      rlimit l{limit, RLIM_INFINITY};
      setrlimit(RLIMIT_FSIZE, &l);
    });
    if (r.exit_code == 0) {
      // Everything fitted: the whole visit and the merged log.
      EXPECT_TRUE(v.upgraded());
    } else {
      ++failures_seen;
      EXPECT_EQ(r.exit_code, 101);
      EXPECT_NE(r.screen.find("Runtime error 101: Disk write error"), std::string::npos)
          << r.screen;
      EXPECT_NE(r.screen.find("File: "), std::string::npos) << r.screen;
    }
    v.expect_files_whole(false);
  }
  EXPECT_GT(failures_seen, 0);
}

// --- Read-only directories and files at each write.

/// As the superuser nothing is read-only, so the child becomes an ordinary user first; the
/// files it must reach are opened up to it.
void as_ordinary_user(const std::string& top) {
  if (geteuid() != 0)
    return;
  for (const auto& e : std::filesystem::recursive_directory_iterator(top)) {
    chmod(e.path().c_str(), (e.is_directory() ? 0777 : 0666) & ~(0));
  }
  chmod(top.c_str(), 0777);
}

TEST(ReadOnly, AtEachWriteTheRightCodeAClearLineAndWholeFiles) {
  struct Case {
    const char* what;
    std::vector<std::string> read_only;  // paths under the door directory
    bool logging;
    int exit_code;
    const char* local_line;  // the local lines, "|" between them
    bool upgrade;
  };
  const Case cases[] = {
      {"the data directory, logging on",
       {"data"},
       true,
       0,
       "Error Opening Log File.  Program Halted.",
       false},
      {"RNTemp.Log",
       {"data/RNTemp.Log"},
       true,
       0,
       "Error Opening Log File.  Program Halted.",
       false},
      // The door file is rewritten where it stands.
      {"the door's directory (SFDOORS.DAT)", {"."}, false, 0, "Now returning to BBS...", true},
      // Not the door's own file, so it cannot be replaced by one.
      {"SFDOORS.DAT itself",
       {"SFDOORS.DAT"},
       false,
       5,
       "Runtime error 5: File access denied.|File: SFDOORS.DAT",
       false},
      // The list is opened before the door file is written: no level without its number.
      {"RNUser.LST",
       {"data/RNUser.LST"},
       false,
       5,
       "Runtime error 5: File access denied.|File: data\\RNUser.LST",
       false},
      {"Tarvance.Log",
       {"data/Tarvance.Log"},
       true,
       5,
       "Runtime error 5: File access denied.|File: data\\Tarvance.Log",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Run as the file's owner, the door may replace its own read-only file.
    if (std::string(c.what) == "SFDOORS.DAT itself" && geteuid() != 0) continue;
    FaultVisit v;
    v.modem->on_dial(FarEnd::answers(gives_password(), 5000));
    if (std::string(c.what) == "RNTemp.Log")
      v.sim.dir.write("data/RNTemp.Log", "");
    Settings s = logging_on();
    s.logging_enabled = c.logging;
    const std::string top = v.sim.dir.path();
    ChildVisit r = run_visit_in_child(v.sim, s, [&] {
      as_ordinary_user(top);
      for (const std::string& p : c.read_only) {
        std::string path = top + "/" + p;
        chmod(path.c_str(), std::filesystem::is_directory(path) ? 0555 : 0444);
      }
      if (geteuid() == 0) become_user(65534, 65534);
    });
    for (const std::string& p : c.read_only)
      chmod((top + "/" + p).c_str(), 0755);
    EXPECT_EQ(r.exit_code, c.exit_code);
    // The local lines, one after the other ("|" between them).
    std::string lines = c.local_line;
    for (size_t from = 0, bar; from <= lines.size(); from = bar + 1) {
      bar = lines.find('|', from);
      if (bar == std::string::npos)
        bar = lines.size();
      EXPECT_NE(r.screen.find(lines.substr(from, bar - from)), std::string::npos) << r.screen;
    }
    EXPECT_EQ(v.upgraded(), c.upgrade);
    // A failed merge leaves RNTemp.Log for the next visit to empty.
    v.expect_files_whole(false);
  }
}

// --- SIGTERM and SIGHUP at each phase.

TEST(Signals, AtEachPhaseTheExitHandlerRuns) {
  struct Phase {
    const char* name;
    std::string text;  // the signal comes as the door sends this (empty: as DTR drops)
  };
  const Phase phases[] = {
      {"introduction", "TARVANCE, the callback"},
      {"dial menu", "Enter A, B, C or D: "},
      {"hanging up (DTR low)", ""},
      {"while dialling", "ATDT"},
      {"password prompt", "Enter your Password: "},
      {"success screen", "Congratulations"},
  };
  for (int signo : {SIGTERM, SIGHUP}) {
    for (const Phase& p : phases) {
      SCOPED_TRACE(std::string(p.name) + (signo == SIGTERM ? ", SIGTERM" : ", SIGHUP"));
      SimPcOptions o;
      o.catch_signals = true;
      FaultVisit v(agreeable(), {}, o);
      v.modem->on_dial(FarEnd::answers(gives_password(), 5000));
      std::string sent;
      bool raised = false;
      v.modem->set_transcript_sink([&](const LineEvent& e) {
        if (raised)
          return;
        bool now = false;
        if (p.text.empty()) {
          now = e.what == LineSignal::kDtr && e.value == 0;
        } else if (e.what == LineSignal::kToModem) {
          sent += static_cast<char>(e.value);
          now = sent.ends_with(p.text);
        }
        if (now) {
          raised = true;
          raise(signo);  // taken at the door's next wait
        }
      });
      VisitResult r = v.run();
      ASSERT_TRUE(raised);
      EXPECT_EQ(r.exit_code, 128 + signo);
      v.expect_line_handed_back();
      v.expect_files_whole();
      EXPECT_NE(v.log().find("JOHN SMITH:  ran Tarvance at "), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace tarvance
