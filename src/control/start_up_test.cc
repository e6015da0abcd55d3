/*
 * Runs the start-up steps inside a visit on a simulated PC, first one at a time against tables of
 * input and then through start_up as a whole. Each body copies what it wants to check into
 * variables outside the visit. When a step ends the program, the rest of the body does not run, so
 * an unset flag or an empty optional shows that the visit stopped there. The screen rows, the
 * host's reports, the exit code and the elapsed time then tell which ending it was.
 */
#include "control/start_up.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"
#include "visit/visit.h"

namespace tarvance {
namespace {

using testing::run_in_visit;
using testing::SimPc;
using testing::SimPcOptions;

// The value is cut to 60, loses its trailing backslashes, gains one and is cut again. With 59
// letters and three backslashes the first cut leaves one backslash, which is trimmed and put back,
// giving 60 characters. A lone backslash is not empty before the trim, so it survives as the root.
TEST(FindDataDir, FromRNFiles) {
  const std::string a60(60, 'a');
  struct Case {
    std::optional<std::string> rnfiles;
    std::string data_dir;
  };
  const Case cases[] = {
      {std::nullopt, ""},
      {"", ""},
      {"C:\\BBS\\DOORS", "C:\\BBS\\DOORS\\"},
      {"C:\\BBS\\DOORS\\\\", "C:\\BBS\\DOORS\\"},
      {"\\", "\\"},
      {"/srv/bbs/doors", "/srv/bbs/doors\\"},
      {std::string(59, 'a'), std::string(59, 'a') + "\\"},
      // Cut to 60 first: the backslash no longer fits.
      {a60, a60},
      {a60 + "bcd", a60},
      {std::string(59, 'a') + "\\\\\\", std::string(59, 'a') + "\\"},
  };
  for (const Case& c : cases) {
    SimPcOptions options;
    // An unset variable and an empty one are separate cases with the same result. The name is
    // given here in mixed case while find_data_dir asks for RNFILES, so these rows also rely on a
    // lookup that ignores case.
    if (c.rnfiles)
      options.environment = {"RNFiles=" + *c.rnfiles};
    SimPc sim(options);
    std::string got;
    run_in_visit(sim, Settings(), [&](Visit& v) {
      find_data_dir(v);
      got = v.data_dir.str();
    });
    EXPECT_EQ(got, c.data_dir) << c.rnfiles.value_or("(unset)");
  }
}

// The settings that the command line can change, with the values expected when no parameter
// touches them. They must equal the defaults of Settings, because each row starts from Settings()
// and the row without arguments is compared with these.
struct Options {
  int16_t grant_level = 10;
  int16_t grant_minutes = 30;
  bool allow_long_distance = false;
  int16_t limited_level = 0;
  int16_t limited_minutes = 0;
};

// For S and V only the first letter and an "=" in third place count, so "sx=20" sets the level but
// "S=20" is an error. Parameters are cut to 10 characters before conversion: "SL=12345678" is read
// as 1234567, still too large for 16 bits. "MX=99999" passes because its value is never converted.
TEST(ReadCommandLine, KeysAndValues) {
  const std::string kError = "Command Line Parameter error";
  struct Case {
    std::vector<std::string> args;
    std::optional<Options> settings;  // none: the program ends with the error line
  };
  // Builds a row's expectation from the defaults plus one change, so the comparison also catches a
  // parameter that alters a setting it should leave alone.
  auto set = [](auto change) {
    Options o;
    change(o);
    return std::optional<Options>(o);
  };
  const Case cases[] = {
      {{}, Options()},
      {{"SL=20"}, set([](Options& o) { o.grant_level = 20; })},
      {{"sx=20"}, set([](Options& o) { o.grant_level = 20; })},
      {{"SL=ABC"}, set([](Options& o) { o.grant_level = 0; })},
      // Split as DOS splits it: "SL=" (0) and "20", which has no "=".
      {{"SL= 20"}, std::nullopt},
      {{"SL=$14"}, set([](Options& o) { o.grant_level = 20; })},
      {{"SL=-32768"}, set([](Options& o) { o.grant_level = -32768; })},
      {{"SL=32767"}, set([](Options& o) { o.grant_level = 32767; })},
      // The value starts after the first "=".
      {{"S==5"}, set([](Options& o) { o.grant_level = 0; })},
      {{"VT=45"}, set([](Options& o) { o.grant_minutes = 45; })},
      {{"vt=45", "SL=5"}, set([](Options& o) {
         o.grant_minutes = 45;
         o.grant_level = 5;
       })},
      {{"LD=yes"}, set([](Options& o) { o.allow_long_distance = true; })},
      {{"ld=Y"}, set([](Options& o) { o.allow_long_distance = true; })},
      {{"LD=N"}, Options()},
      {{"LD="}, Options()},
      {{"LX=Y"}, Options()},
      {{"MA=15", "MT=20"}, set([](Options& o) {
         o.limited_level = 15;
         o.limited_minutes = 20;
       })},
      {{"mt=20", "ma=15"}, set([](Options& o) {
         // MA may come before or after MT, because the check that they belong together runs once
         // all parameters are read.
         o.limited_level = 15;
         o.limited_minutes = 20;
       })},
      {{"MT=20"}, set([](Options& o) { o.limited_minutes = 20; })},
      {{"MA=-5"}, set([](Options& o) { o.limited_level = -5; })},
      {{"MX=99999"}, Options()},
      {{"DS=1", "HU=Y", "dx=", "H?=anything"}, Options()},
      {{"S=20"}, std::nullopt},
      {{"SL20"}, std::nullopt},
      {{"SL"}, std::nullopt},
      // Each argument is split at blanks and tabs, as DOS splits the command tail: a launcher
      // that passes the options as one argument sets the same as one that passes them apart.
      {{"SL=20 VT=45"}, set([](Options& o) {
         o.grant_level = 20;
         o.grant_minutes = 45;
       })},
      {{"SL=20", "VT=45"}, set([](Options& o) {
         o.grant_level = 20;
         o.grant_minutes = 45;
       })},
      {{" SL=20\tVT=45  LD=Y "}, set([](Options& o) {
         o.grant_level = 20;
         o.grant_minutes = 45;
         o.allow_long_distance = true;
       })},
      {{"SL=20 QQ=1"}, std::nullopt},
      // An empty argument, or one of blanks, is no parameter at all.
      {{"", " \t"}, Options()},
      {{"QQ=1"}, std::nullopt},
      {{"SL=20", "QQ=1"}, std::nullopt},
      // Values outside 16 bits are refused rather than cut to other levels.
      {{"SL=32768"}, std::nullopt},
      {{"SL=12345678"}, std::nullopt},
      {{"VT=-40000"}, std::nullopt},
      {{"MA=70000", "MT=5"}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& a : c.args)
      label += a + " ";
    SimPcOptions options;
    options.args = c.args;
    SimPc sim(options);
    // Stays empty when read_command_line ends the program, since the copy after it is then never
    // reached.
    std::optional<Settings> got;
    auto r = run_in_visit(sim, Settings(), [&](Visit& v) {
      read_command_line(v);
      got = v.settings;
    });
    // A parameter error also exits with 0 and without a pause, so these two checks hold for good
    // and bad rows alike; only the copied settings and the screen tell them apart.
    EXPECT_EQ(r.exit_code, 0) << label;
    EXPECT_EQ(r.elapsed_ms, 0) << label;
    if (!c.settings) {
      EXPECT_FALSE(got.has_value()) << label;
      EXPECT_EQ(testing::trimmed(sim.row(1)), kError) << label;
      // There are no settings to compare after an error, and reading the empty optional below
      // would be undefined.
      continue;
    }
    ASSERT_TRUE(got.has_value()) << label;
    EXPECT_EQ(got->grant_level, c.settings->grant_level) << label;
    EXPECT_EQ(got->grant_minutes, c.settings->grant_minutes) << label;
    EXPECT_EQ(got->allow_long_distance, c.settings->allow_long_distance) << label;
    EXPECT_EQ(got->limited_level, c.settings->limited_level) << label;
    EXPECT_EQ(got->limited_minutes, c.settings->limited_minutes) << label;
    EXPECT_EQ(testing::trimmed(sim.row(1)), "") << label;
  }
}

// MA=15 leaves the limited minutes at 0, which is the combination refused after the loop. Unlike a
// malformed parameter, it gets two lines of explanation and a bell.
TEST(ReadCommandLine, LimitedAccessNeedsItsMinutes) {
  SimPcOptions options;
  options.args = {"MA=15"};
  SimPc sim(options);
  int bells = 0;
  // Counts the bell character that opens the first line; it must sound once and leave no mark in
  // the row compared below.
  sim.pc->console.on_bell = [&] { ++bells; };
  bool returned = false;
  auto r = run_in_visit(sim, Settings(), [&](Visit& v) {
    read_command_line(v);
    returned = true;
  });
  EXPECT_FALSE(returned);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.elapsed_ms, 0);
  EXPECT_EQ(bells, 1);
  EXPECT_EQ(testing::trimmed(sim.row(1)),
            "You have Set Command Line Parameter \"MA\" but not \"MT\".");
  EXPECT_EQ(testing::trimmed(sim.row(2)), "Make necessary correction.  Program aborted.");
  // The host's log gets the words without the bell.
  EXPECT_EQ(sim.reports,
            (std::vector<std::string>{"You have Set Command Line Parameter \"MA\" but not \"MT\".",
                                      "Make necessary correction.  Program aborted."}));
}

// Counts from 1, as the slots are numbered: numbered("m", 25) gives "m1" to "m25".
std::vector<std::string> numbered(const std::string& prefix, int n) {
  std::vector<std::string> lines;
  for (int i = 1; i <= n; ++i)
    lines.push_back(prefix + std::to_string(i));
  return lines;
}

// Comments are skipped without using up a slot, but empty lines do use one. A line is cut at 255
// characters and its remainder is dropped, so the line after the 300-character one still lands in
// slot 2.
TEST(ReadMessageSlots, CommentsAndTheTwentySlots) {
  using Lines = std::vector<std::string>;
  auto file = [](const Lines& lines, const char* end = "\r\n") {
    std::string out;
    for (const std::string& l : lines)
      out += l + end;
    return out;
  };
  Lines twenty_five = numbered("m", 25);
  // Reading stops once the slots are full, so "m21" to "m25" must not appear or overwrite earlier
  // ones.
  Lines first_twenty(twenty_five.begin(), twenty_five.begin() + 20);
  struct Case {
    const char* name;
    std::string content;
    Lines slots;  // slots from 1; the rest must be empty
  };
  const Case cases[] = {
      {"comments first", file({"; header", ";", "first", "second"}), {"first", "second"}},
      {"25 lines fill 20 slots", file(twenty_five), first_twenty},
      {"3 lines", file({"a", "b", "c"}), {"a", "b", "c"}},
      {"ends on a comment", file({"a", "; the end"}), {"a"}},
      {"empty lines are slots", file({"", "; c", "", "x"}), {"", "", "x"}},
      {"only a first ';' makes a comment", file({" ;x", "a;b"}), {" ;x", "a;b"}},
      {"LF only, no final line end", "one\ntwo\nthree", {"one", "two", "three"}},
      {"a 300-character line",
       file({std::string(300, 'x'), "next"}),
       {std::string(255, 'x'), "next"}},
      {"empty file", "", {}},
      // Saved by an editor that begins UTF-8 text with a byte-order mark: the first line is
      // still a comment, and every message stays in its slot.
      {"a byte-order mark",
       "\xEF\xBB\xBF" + file({"; header", "first", "second"}),
       {"first", "second"}},
  };
  for (const Case& c : cases) {
    SimPc sim;
    // find_data_dir is not run here, so the data directory is empty and the bare file name is
    // looked up in the simulated PC's own directory.
    sim.dir.write("MESSAGES.TXT", c.content);
    std::array<Text, 20> slots;
    int code = run_in_visit(sim, Settings(), [&](Visit& v) {
                 read_message_slots(v);
                 slots = v.message_slots;
               }).exit_code;
    EXPECT_EQ(code, 0) << c.name;
    for (size_t n = 0; n < slots.size(); ++n) {
      // Slots past the expected list must be empty, so all twenty are compared and a stray extra
      // line is caught.
      std::string want = n < c.slots.size() ? c.slots[n] : "";
      EXPECT_EQ(slots[n].str(), want) << c.name << ", slot " << n + 1;
    }
  }
}

// Only a file with a longer name is present, which must not be taken for MESSAGES.TXT.
TEST(ReadMessageSlots, AMissingFileEndsWithReason12) {
  SimPc sim;
  sim.dir.write("MESSAGES.TXT.bak", "x\r\n");
  auto r = run_in_visit(sim, Settings(), [](Visit& v) { read_message_slots(v); });
  EXPECT_EQ(r.exit_code, 0);
  // Ending with a reason pauses before the exit, whereas the parameter error above takes no time.
  EXPECT_EQ(r.elapsed_ms, 1500);
  EXPECT_EQ(testing::trimmed(sim.row(1)), "MESSAGES.TXT file not found.  Program halted.");
}

// RNFiles of 55 characters, its backslash and the file's name make 68, more than DOS takes: the
// screen says what the sysop has always read, and the host's log says why.
TEST(ReadMessageSlots, APathTooLongForDosIsNamedWithItsLength) {
  // The sum is 55 for the directory, 1 for the backslash and 12 for MESSAGES.TXT, which gives 68.
  // The directory alone is under the 60 that find_data_dir keeps, so nothing is cut before the
  // path is opened.
  const std::string dir(55, 'd');
  SimPcOptions options;
  options.environment = {"RNFiles=" + dir};
  SimPc sim(options);
  // Directory and file really exist, so the length of the path is the only reason left for the
  // failure.
  std::filesystem::create_directory(sim.dir.path() + "/" + dir);
  sim.dir.write(dir + "/MESSAGES.TXT", "x\r\n");
  auto r = run_in_visit(sim, Settings(), [](Visit& v) {
    find_data_dir(v);
    read_message_slots(v);
  });
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(testing::trimmed(sim.row(1)), "MESSAGES.TXT file not found.  Program halted.");
  EXPECT_EQ(sim.reports,
            (std::vector<std::string>{
                "path too long for DOS: " + dir + "\\MESSAGES.TXT (68 characters; the limit is 64)",
                "MESSAGES.TXT file not found.  Program halted."}));
}

// Checks one result of several steps while the visit is still running, then what the exit handler
// leaves behind. The program's files go to the probe's directory rather than the one of the PC
// under test, which shows that they follow RNFiles.
TEST(StartUp, EachStepInItsOrder) {
  SimPcOptions options;
  options.args = {"SL=20", "MA=15", "MT=20"};
  SimPc probe;  // a scratch directory of its own for the program's files
  std::filesystem::create_directory(probe.dir.path() + "/doors");
  // The names on disk are in lower case while RNFiles says DOORS and the program asks for
  // MESSAGES.TXT, so finding "hello" in slot 1 also proves that case is ignored.
  probe.dir.write("doors/messages.txt", "; messages\r\nhello\r\n");
  options.environment = {"RNFiles=" + probe.dir.path() + "/DOORS"};
  SimPc sim(options);
  Settings settings;
  settings.logging_enabled = true;
  bool done = false;
  run_in_visit(sim, settings, [&](Visit& v) {
    start_up(v);
    EXPECT_EQ(v.data_dir.str(), probe.dir.path() + "/DOORS\\");
    EXPECT_EQ(v.settings.grant_level, 20);
    EXPECT_EQ(v.settings.limited_level, 15);
    EXPECT_EQ(v.message_slot(1).str(), "hello");
    // The temporary log exists only during the visit, so it has to be looked for here; after the
    // visit it is gone.
    EXPECT_TRUE(probe.dir.exists("doors/RNTemp.Log"));
    done = true;
  });
  // Without this, an early end of the visit would skip the checks in the body and pass unnoticed.
  EXPECT_TRUE(done);
  // The exit handler merged the empty log.
  EXPECT_FALSE(probe.dir.exists("doors/RNTemp.Log"));
  EXPECT_EQ(probe.dir.read("doors/Tarvance.Log"), "");
}

// "QQ=1" has its "=" in the right place and fails on its unknown first letter. The message file is
// supplied so that it cannot be what ends the visit.
TEST(StartUp, AnOptionErrorComesBeforeTheLog) {
  SimPcOptions options;
  options.args = {"QQ=1"};
  SimPc sim(options);
  sim.dir.write("MESSAGES.TXT", "x\r\n");
  Settings settings;
  // With logging off, the missing log files below would prove nothing about the order of the
  // steps.
  settings.logging_enabled = true;
  EXPECT_EQ(run_in_visit(sim, settings, [](Visit& v) { start_up(v); }).exit_code, 0);
  EXPECT_EQ(testing::trimmed(sim.row(1)), "Command Line Parameter error");
  EXPECT_EQ(sim.reports, std::vector<std::string>{"Command Line Parameter error"});
  EXPECT_FALSE(sim.dir.exists("RNTemp.Log"));
  EXPECT_FALSE(sim.dir.exists("Tarvance.Log"));
}

// The directory does not exist, so MESSAGES.TXT cannot be opened either. The log is opened first,
// so its error is the one shown, and the empty second row confirms that the message slots were
// never tried.
TEST(StartUp, ALogThatCannotBeCreatedHaltsTheProgram) {
  SimPcOptions options;
  options.environment = {"RNFILES=NoSuchDir"};
  SimPc sim(options);
  Settings settings;
  settings.logging_enabled = true;
  auto r = run_in_visit(sim, settings, [](Visit& v) { start_up(v); });
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.elapsed_ms, 0);
  EXPECT_EQ(testing::trimmed(sim.row(1)), "Error Opening Log File.  Program Halted.");
  EXPECT_EQ(testing::trimmed(sim.row(2)), "");
  EXPECT_EQ(sim.reports, std::vector<std::string>{"Error Opening Log File.  Program Halted."});
}

/// Start-up with the settings file `text` in the data directory and the command line `args`.
struct StartUpRun {
  // Runs the whole of start_up once and keeps the outcome in the members. The message file is
  // always written, because without it start-up would end before finished is set.
  StartUpRun(const std::string& text, std::vector<std::string> args = {}) {
    SimPcOptions options;
    options.args = std::move(args);
    sim = std::make_unique<SimPc>(options);
    sim->dir.write("MESSAGES.TXT", "x\r\n");
    sim->dir.write("tarvance.conf", text);
    Settings given;
    given.system_settings_file = Text();  // none but the data directory's
    exit_code = run_in_visit(*sim, given, [&](Visit& v) {
                  start_up(v);
                  settings = v.settings;
                  file = v.settings_file;
                  // The line name has to be read inside the visit, after start_up has chosen the
                  // lines from the settings.
                  com1 = v.pc.serial.line_name(1);
                  finished = true;
                }).exit_code;
  }
  // Kept after the run so that a test can still read the screen of a visit that ended early.
  std::unique_ptr<SimPc> sim;
  int exit_code = -1;
  bool finished = false;
  Settings settings;
  SettingsFile file;
  std::string com1;
};

// The file's options are read before the command line, which wins over them; an option that
// only the file gives stands.
TEST(StartUp, TheCommandLineWinsOverTheSettingsFilesOptions) {
  // VT is given twice, 45 in the file and 90 on the command line, and 90 must win; the other
  // options come from the file alone.
  StartUpRun run("SL = 20\nVT = 45\nLD = Y\nMA = 15\nMT = 20\nCOM1 = /dev/ttyS1\n", {"VT=90"});
  ASSERT_TRUE(run.finished) << run.sim->screen();
  EXPECT_EQ(run.settings.grant_level, 20);
  EXPECT_EQ(run.settings.grant_minutes, 90);
  EXPECT_TRUE(run.settings.allow_long_distance);
  EXPECT_EQ(run.settings.limited_level, 15);
  EXPECT_EQ(run.settings.limited_minutes, 20);
  EXPECT_EQ(run.com1, "/dev/ttyS1");
  EXPECT_EQ(run.file.path.str(), "tarvance.conf");

  // An LD parameter assigns the setting whatever its value, so N turns off what the file turned
  // on.
  StartUpRun cleared("LD = Y\n", {"LD=N"});
  EXPECT_FALSE(cleared.settings.allow_long_distance);
}

// MA from the file without MT anywhere stops the door as the command line's would.
TEST(StartUp, MaWithoutMtFromTheSettingsFileStopsTheDoor) {
  // With no parameters, read_command_line returns at once unless the settings file has set
  // options. Here it has, so the check for MA without MT is still made.
  StartUpRun alone("MA = 15\n");
  EXPECT_FALSE(alone.finished);
  EXPECT_EQ(alone.exit_code, 0);
  EXPECT_EQ(testing::trimmed(alone.sim->row(2)), "Make necessary correction.  Program aborted.");
  // The check looks at the merged settings: MA from the file and MT from the command line complete
  // each other.
  StartUpRun with_mt("MA = 15\n", {"MT=20"});
  EXPECT_TRUE(with_mt.finished);
  EXPECT_EQ(with_mt.settings.limited_minutes, 20);
}

}  // namespace
}  // namespace tarvance
