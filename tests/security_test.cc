// What a caller's record can never make the door do, checked over whole visits: the password
// is never written anywhere (the caller's typing shows as asterisks) and never left in memory
// that a core file could hold, a phone number holding modem commands or dial modifiers is never
// dialled, and a name holding control bytes never starts a new line in the door's files (its
// escape sequences reaching the sysop's terminal are checked with the real front end in
// sysop_terminal_test.cc).

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "control/program.h"
#include "harness.h"
#include "sim/hayes_modem.h"
#include "terminal/screen_dump.h"
#include "visit/visit.h"

namespace tarvance {
namespace {

using testing::agreeable_choosing;
using testing::crlf_lines;
using testing::numbered_messages;
using testing::run_visit;
using testing::run_visit_in_child;
using testing::sample_door_file;
using testing::SimPc;
using testing::typing_passwords;
using testing::VisitResult;
using testing::when_sent;

using LineChanges = std::vector<std::pair<int, std::string>>;

// A door directory with its lists, a modem on COM1 and the caller on line.
struct DoorVisit {
  DoorVisit(const LineChanges& door_changes, CallerScript caller,
            const std::string& area_codes = "415\r\n") {
    sim.dir.write("SFDOORS.DAT", sample_door_file(door_changes));
    sim.dir.write("MESSAGES.TXT", numbered_messages());
    sim.dir.write("RNAreaCd.LST", area_codes);
    sim.dir.write("RNExchng.LST", "555\r\n");
    HayesModemOptions options;
    options.caller = std::move(caller);
    modem = &sim.attach_modem(std::move(options));
  }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(sim.dir.path())) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  SimPc sim;
  HayesModem* modem;
};

std::string upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

TEST(Security, ThePasswordIsNeverWritten) {
  // The password is matched without regard to case, so it is looked for in any case.
  struct Case {
    const char* name;
    std::string host_line;  // line 3 as the host wrote it
    std::vector<std::string> answers;
    bool hang_up_after_upgrade;
    bool verified;
  };
  const Case cases[] = {
      {"right at once", "QzXj7K", {"qzxj7k"}, false, true},
      {"wrong, then right", "QzXj7K", {"WRONG1", "QZXJ7K"}, false, true},
      {"three wrong", "QzXj7K", {"WRONG1", "ZZTOP9", "QZXJ7"}, false, false},
      {"no answer at all: the time limit", "QzXj7K", {}, false, false},
      {"right, then the line is dropped", "QzXj7K", {"QZXJ7K"}, true, true},
      // The host's line is longer than the 14 characters that are compared.
      {"a long password line", "QzXj7KwVbN3mPlXy", {"qzxj7kwvbn3mpl"}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorVisit t({{3, c.host_line}}, agreeable_choosing("A"));
    t.modem->on_dial(FarEnd::answers(typing_passwords(c.answers)));
    Settings s;
    s.logging_enabled = true;
    s.hang_up_after_upgrade = c.hang_up_after_upgrade;
    VisitResult r = run_visit(t.sim, s);
    EXPECT_EQ(r.exit_code, 0);
    // The screen as the sysop would get it at exit, in the same directory.
    ASSERT_TRUE(write_screen_dump(t.sim.pc->memory, t.sim.pc->video_bios,
                                  t.sim.dir.path() + "/SCREEN.TXT"));

    std::vector<std::string> secrets = {upper(c.host_line), upper(c.host_line.substr(0, 14))};
    for (const std::string& a : c.answers) secrets.push_back(upper(a));

    std::map<std::string, std::string> outputs;
    outputs["bytes to the modem"] = t.modem->transcript().to_modem();
    std::string cells;
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        cells += static_cast<char>(t.sim.character(row, column));
      }
    }
    outputs["screen cells"] = cells;
    for (const std::string& name : t.files()) {
      if (name != "SFDOORS.DAT") outputs[name] = t.sim.dir.read(name);
    }
    for (const auto& [what, bytes] : outputs) {
      for (const std::string& secret : secrets) {
        EXPECT_EQ(upper(bytes).find(secret), std::string::npos) << secret << " in " << what;
      }
    }
    // The checks saw a real visit: the prompt went out, the log was kept, and the host's file
    // still holds the password line as the host wrote it.
    EXPECT_NE(outputs["bytes to the modem"].find("Enter your Password: "), std::string::npos);
    ASSERT_TRUE(outputs.count("Tarvance.Log"));
    EXPECT_EQ(outputs["Tarvance.Log"].find("verified.") != std::string::npos, c.verified);
    EXPECT_TRUE(outputs.count("SCREEN.TXT.attr"));
    EXPECT_EQ(t.sim.dir.exists("RNUser.LST"), c.verified);
    EXPECT_EQ(crlf_lines(t.sim.dir.read("SFDOORS.DAT")).at(2), c.host_line);
  }
}

// The dial command: "ATDT", then only digits, dashes, spaces and parentheses, then CR LF.
bool dial_commands_clean(const std::string& to_modem) {
  for (size_t at = to_modem.find("ATD"); at != std::string::npos;
       at = to_modem.find("ATD", at + 1)) {
    size_t end = to_modem.find("\r\n", at);
    if (end == std::string::npos || to_modem.compare(at, 4, "ATDT") != 0) return false;
    for (size_t i = at + 4; i < end; ++i) {
      char ch = to_modem[i];
      if (!((ch >= '0' && ch <= '9') || ch == '-' || ch == ' ' || ch == '(' || ch == ')')) {
        return false;
      }
    }
  }
  return true;
}

TEST(Security, ANumberHoldingModemCommandsIsNeverDialled) {
  struct Case {
    std::string phone;
    std::string choice;  // empty: the area code decides, and no menu is shown
    std::string area_codes;
    bool allow_long_distance;
    std::string dialled;  // empty: nothing may be dialled
  };
  const Case cases[] = {
      // Choice A dials characters 5 to 12: the local number, without what follows it.
      {"415-555-0123;ATH", "A", "415\r\n", false, "555-0123"},
      {"415-555-0123;ATH", "C", "415\r\n", true, ""},
      {"415-555,,ATZ", "A", "415\r\n", false, ""},
      {"415-555,,ATZ", "B", "415\r\n", true, ""},
      {"415-555,,ATZ", "C", "415\r\n", true, ""},
      {"415-5;ATH0123", "A", "415\r\n", false, ""},
      {"415-555-01@3", "A", "415\r\n", false, ""},
      {"415-555-W123", "B", "415\r\n", true, ""},
      {"415-555-0123!", "C", "415\r\n", true, ""},
      {"415-555-0123&F", "C", "415\r\n", true, ""},
      {"415-555-0123&F", "B", "415\r\n", true, "1-555-0123"},
      // Long distance allowed by the area-code list: the full number, never the command.
      {"602-555-0123;ATH", "", "415\r\n602\r\n", true, ""},
      {"555-0123;ATH", "", "415\r\nALL\r\n", true, ""},
      {"555-0123,,ATZ", "", "415\r\nALL\r\n", true, ""},
      {"415-555-0123", "A", "415\r\n", false, "555-0123"},  // a plain number is dialled
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phone + " choice " + (c.choice.empty() ? "(none)" : c.choice));
    DoorVisit t({{31, c.phone}}, agreeable_choosing(c.choice), c.area_codes);
    t.modem->on_dial(FarEnd::answers(typing_passwords({"secret"})));
    Settings s;
    s.allow_long_distance = c.allow_long_distance;
    VisitResult r = run_visit(t.sim, s);
    EXPECT_EQ(r.exit_code, 0);
    std::string sent = t.modem->transcript().to_modem();
    EXPECT_TRUE(dial_commands_clean(sent)) << t.modem->transcript().dump();
    if (c.dialled.empty()) {
      EXPECT_EQ(sent.find("ATD"), std::string::npos);
      EXPECT_TRUE(t.modem->dialled().empty());
    } else {
      EXPECT_EQ(t.modem->dialled(), std::vector<std::string>{c.dialled});
    }
  }
}

TEST(Security, ANameNeverStartsALineInTheDoorsFiles) {
  // Line 2 as the host wrote it. A CR or LF ends the line in the file itself, so such a name
  // is cut there (and shifts the lines after it); the other control bytes stay in the name.
  const std::string names[] = {
      "EVIL\x1b[2J\x1b]2;OWNED\x07",
      "EVIL\x0b\x0c\x85MAN\x1c\x1d\x1e",
      "EVIL\rFAKE, LINE",
      "EVIL\nFAKE, LINE",
      "EVIL\x1a",
      "PLAIN NAME",
  };
  std::map<std::string, int> log_line_ends;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    DoorVisit t({{2, name}}, agreeable_choosing("A"));
    t.modem->on_dial(FarEnd::answers(typing_passwords({"secret"})));
    Settings s;
    s.logging_enabled = true;
    run_visit(t.sim, s);
    for (const char* file : {"RNUser.LST", "Tarvance.Log"}) {
      std::string bytes = t.sim.dir.read(file);
      // Line ends come only as CR LF pairs, and no Ctrl-Z cuts the text short.
      size_t crs = std::count(bytes.begin(), bytes.end(), '\r');
      size_t lfs = std::count(bytes.begin(), bytes.end(), '\n');
      size_t pairs = crlf_lines(bytes).size();
      EXPECT_EQ(crs, pairs) << file;
      EXPECT_EQ(lfs, pairs) << file;
      EXPECT_EQ(bytes.find('\x1a'), std::string::npos) << file;
    }
    std::string users = t.sim.dir.read("RNUser.LST");
    if (!users.empty()) {
      EXPECT_EQ(crlf_lines(users).size(), 1u);
      EXPECT_EQ(users.rfind("415-555-0123, ", 0), 0u);
    }
    log_line_ends[name] = static_cast<int>(crlf_lines(t.sim.dir.read("Tarvance.Log")).size());
  }
  // A verified visit logs as many lines whatever the name holds.
  EXPECT_GT(log_line_ends["PLAIN NAME"], 0);
  EXPECT_EQ(log_line_ends["EVIL\x1b[2J\x1b]2;OWNED\x07"], log_line_ends["PLAIN NAME"]);
  EXPECT_EQ(log_line_ends["EVIL\x0b\x0c\x85MAN\x1c\x1d\x1e"], log_line_ends["PLAIN NAME"]);
}

TEST(Security, CoreDumpsAreOffBeforeTheCallerHearsAnything) {
  DoorVisit t({}, agreeable_choosing("A"));
  t.modem->on_dial(FarEnd::answers(typing_passwords({"secret"})));
  // Seen from inside the run, as the introduction begins: it comes after the door file.
  when_sent(*t.modem, "TARVANCE", [&t] {
    rlimit core{};
    getrlimit(RLIMIT_CORE, &core);
    t.sim.dir.write("dumps.txt", "dumpable " + std::to_string(prctl(PR_GET_DUMPABLE)) +
                                     ", core limit " + std::to_string(core.rlim_cur) + " " +
                                     std::to_string(core.rlim_max));
  });
  // The run is in a child whose dumps are on, so that the test sees what the door changed.
  testing::ChildVisit r = run_visit_in_child(t.sim, Settings(), [] {
    rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_CORE, &unlimited);  // as root; otherwise the soft limit up to the hard one
    rlimit core{};
    getrlimit(RLIMIT_CORE, &core);
    core.rlim_cur = core.rlim_max;
    setrlimit(RLIMIT_CORE, &core);
    prctl(PR_SET_DUMPABLE, 1);
  });
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(t.sim.dir.read("dumps.txt"), "dumpable 0, core limit 0 0");
}

bool wiped(const Text& text) {
  return text.empty() &&
         std::all_of(text.data(), text.data() + Text::kMaxLength, [](uint8_t b) { return b == 0; });
}

TEST(Security, ThePasswordIsWipedFromMemoryOnceItHasServed) {
  // Longer than the 14 characters compared, so the record keeps the whole line as read too.
  const std::string host_line = "QzXj7KwVbN3mPlXy";
  struct Case {
    const char* name;
    std::vector<std::string> answers;
    bool dry_run;
    const char* after_challenge;  // what the caller is sent after the last answer
    bool rewritten;  // SFDOORS.DAT written back, after which the record forgets the password
  };
  const Case cases[] = {
      {"verified", {"QZXJ7KWVBN3MPL"}, false, "Congratulations", true},
      {"three wrong", {"WRONG1", "ZZTOP9", "QZXJ7"}, false, "Too many errors.", false},
      // Nothing reaches the caller or the files in a dry run.
      {"a dry run", {"qzxj7kwvbn3mpl"}, true, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorVisit t({{3, host_line}}, agreeable_choosing("A"));
    t.modem->on_dial(FarEnd::answers(typing_passwords(c.answers)));
    Settings s;
    s.dry_run = c.dry_run;
    Visit v(*t.sim.pc, s);
    bool seen_after_challenge = false;
    if (c.after_challenge != nullptr) {
      // The receive ring is clear, and once the door file is back, the record is.
      when_sent(*t.modem, c.after_challenge, [&] {
        seen_after_challenge = true;
        EXPECT_TRUE(
            std::all_of(v.com.rx.begin(), v.com.rx.end(), [](uint8_t b) { return b == 0; }));
        EXPECT_EQ(wiped(v.door.caller_password), c.rewritten);
        EXPECT_EQ(!v.door.as_read[3].has_value(), c.rewritten);
      });
    }
    EXPECT_EQ(run_program(*t.sim.pc, [&] { main_sequence(v); }), 0);
    EXPECT_EQ(seen_after_challenge, c.after_challenge != nullptr);
    // Whatever the ending, nothing of it is left in the record once the program is over.
    EXPECT_TRUE(wiped(v.door.caller_password));
    EXPECT_FALSE(v.door.as_read[3].has_value());
    // The host's file still has it.
    EXPECT_EQ(crlf_lines(t.sim.dir.read("SFDOORS.DAT")).at(2), host_line);
  }
}

}  // namespace
}  // namespace tarvance
