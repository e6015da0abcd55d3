#include "files/door_file.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "visit/visit.h"

namespace tarvance {
namespace {

using testing::run_in_visit;
using testing::SimPc;
using Lines = std::vector<std::string>;

// A door file as a DOS-era package writes it (its lines 22 and 23 hold a letter).
const Lines kDoorLines = {
    "27",    "JOHN SMITH",   "SECRET", "JOHN", "19200", "1",     "45",    "51937", "C:\\BBS",
    "TRUE",  "5",            "0",      "0",    "60",    "0",     "0",     "FALSE", "FALSE",
    "FALSE", "19200",        "TRUE",   "A",    "A",     "1",     "10",    "0",     "1000",
    "0",     "0",            "0",      "415-555-0123",  "San Francisco, CA",        "60",
};

// The line end also follows the last line, so a file without a final one has to be made by cutting
// two characters off the result. No lines at all give an empty string.
std::string joined(const Lines& lines, const std::string& end = "\r\n") {
  std::string out;
  for (const std::string& line : lines) out += line + end;
  return out;
}

// `line` counts from 1, as the door file's lines do, and must exist already: nothing here checks
// it or extends the list. `lines` is a copy, so kDoorLines stays as it is and calls can be nested
// to change several lines.
Lines with(Lines lines, int line, const std::string& text) {
  lines[line - 1] = text;
  return lines;
}

/// Reads the door file in `sim`'s directory, lets `change` act on the record, writes it back;
/// returns the exit code.
int read_then_write(SimPc& sim, const std::function<void(DoorRecord&)>& change = nullptr) {
  // Reading and writing share one visit, so when read_door_file ends the program on a bad number,
  // the write is not reached and the file keeps its bytes.
  return run_in_visit(sim, Settings(), [&](Visit& v) {
           read_door_file(v);
           // The default nullptr makes an empty std::function, and calling one would throw.
           if (change) change(v.door);
           write_door_file(v);
         }).exit_code;
}

TEST(TextToNumber, Conversions) {
  struct Case {
    const char* text;
    int32_t value;
    uint16_t error;
  };
  // The error position counts from 1: "42 " stops at the blank in position 3, and "-" at 2, where
  // a digit is wanted. Overflow is reported at the digit that causes it, the 10th character of
  // 2147483648. Hexadecimal does not wrap to a negative number: $80000000 fails at its 9th
  // character. In the last case three spaces and nine zeros use up the 12 characters, so 1234 is
  // not seen and the result is 0 without an error.
  const Case cases[] = {
      {"  42", 42, 0},        {"42 ", 0, 3},           {"", 0, 1},
      {"   ", 0, 1},          {"-7", -7, 0},           {"$1F", 31, 0},
      {"$1f", 31, 0},         {" -$10", -16, 0},       {"+5", 5, 0},
      {"-", 0, 2},            {"$", 0, 2},             {"$G", 0, 2},
      {"(415)", 0, 1},        {"1 2", 0, 2},           {"2147483647", INT32_MAX, 0},
      {"-2147483648", INT32_MIN, 0},                   {"2147483648", 0, 10},
      {"$80000000", 0, 9},    {"12.5", 0, 3},
      // Only the first 12 characters count, leading spaces among them.
      {"000000000012X", 12, 0},
      {"   0000000001234", 0, 0},
  };
  for (const Case& c : cases) {
    // No case expects 99, so a conversion that leaves `error` unset is caught.
    uint16_t error = 99;
    EXPECT_EQ(text_to_number(c.text, error), c.value) << '"' << c.text << '"';
    EXPECT_EQ(error, c.error) << '"' << c.text << '"';
  }
}

TEST(ReadDoorFile, FillsTheRecord) {
  SimPc sim;
  sim.dir.write("SFDOORS.DAT", joined(kDoorLines));
  run_in_visit(sim, Settings(), [](Visit& v) {
    read_door_file(v);
    const DoorRecord& d = v.door;
    EXPECT_EQ(d.line1, 27);
    EXPECT_EQ(d.caller_name.str(), "JOHN SMITH");
    EXPECT_EQ(d.caller_password.str(), "SECRET");
    EXPECT_EQ(d.line4.str(), "JOHN");
    EXPECT_EQ(d.line5, 19200);
    EXPECT_EQ(d.com_port, 1);
    // 51937 is above 32767, so this fails if the field shrinks to a signed 16-bit number.
    EXPECT_EQ(d.line8, 51937);
    EXPECT_EQ(d.line9.str(), "C:\\BBS");
    EXPECT_EQ(d.current_level, 5);
    EXPECT_EQ(d.daily_minutes, 60);
    EXPECT_EQ(d.mark_seconds, 0);
    EXPECT_EQ(d.baud_rate, 19200);
    EXPECT_EQ(d.line22, 0);  // the letter is kept as text instead
    EXPECT_EQ(d.line27, 1000);
    EXPECT_EQ(d.caller_phone.str(), "415-555-0123");
    EXPECT_EQ(d.line32.str(), "San Francisco, CA");
    EXPECT_EQ(d.line33, 60);
    EXPECT_EQ(d.area_code, 415);
    EXPECT_EQ(d.exchange.str(), "555");
    EXPECT_EQ(d.new_level, 0);
  });
}

TEST(ReadDoorFile, AreaCodeAndExchange) {
  struct Case {
    const char* phone;
    int16_t area_code;
    const char* exchange;
  };
  // Both parts go by position, not by punctuation. In "(415) 555-0123" characters 1 to 3 are
  // "(41", which is no number, so the area code is 0, and characters 5 to 7 are ") 5". Without
  // dashes, 4155550123 gives "550". A short phone number gives what is there: "415-55" leaves
  // "55".
  const Case cases[] = {
      {"415-555-0123", 415, "555"}, {"(415) 555-0123", 0, ") 5"}, {"415-55", 415, "55"},
      {"41", 41, ""},               {"", 0, ""},                  {"4155550123", 415, "550"},
  };
  for (const Case& c : cases) {
    SimPc sim;
    sim.dir.write("SFDOORS.DAT", joined(with(kDoorLines, 31, c.phone)));
    run_in_visit(sim, Settings(), [&](Visit& v) {
      read_door_file(v);
      EXPECT_EQ(v.door.area_code, c.area_code) << c.phone;
      EXPECT_EQ(v.door.exchange.str(), c.exchange) << c.phone;
    });
  }
}

TEST(ReadDoorFile, ShortAndDamagedFilesReadWithoutFailing) {
  struct Case {
    const char* name;
    std::string content;
    const char* caller_name;
    int com_port;
    int current_level;
    const char* caller_phone;
  };
  const Case cases[] = {
      {"three lines", "27\r\nJOHN SMITH\r\nSECRET\r\n", "JOHN SMITH", 0, 0, ""},
      {"empty file", "", "", 0, 0, ""},
      // An empty number line is 0 and the next field comes from the next line.
      {"empty number lines", joined(with(with(kDoorLines, 1, ""), 5, "  ")), "JOHN SMITH", 1, 5,
       "415-555-0123"},
      {"Ctrl-Z inside", joined(Lines(kDoorLines.begin(), kDoorLines.begin() + 6)) + "\x1A" +
                            joined(Lines(kDoorLines.begin() + 6, kDoorLines.end())),
       "JOHN SMITH", 1, 0, ""},
      {"a name longer than its line", joined(with(kDoorLines, 2, std::string(50, 'N'))),
       "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN", 1, 5, "415-555-0123"},
      {"binary bytes in text lines", joined(with(kDoorLines, 10, std::string("\xFF\x01\0\x80", 4))),
       "JOHN SMITH", 1, 5, "415-555-0123"},
      {"a word after the number", joined(with(kDoorLines, 11, " 5  users")), "JOHN SMITH", 1, 5,
       "415-555-0123"},
  };
  for (const Case& c : cases) {
    SimPc sim;
    sim.dir.write("SFDOORS.DAT", c.content);
    int code = run_in_visit(sim, Settings(), [&](Visit& v) {
                 read_door_file(v);
                 EXPECT_EQ(v.door.caller_name.str(), c.caller_name) << c.name;
                 EXPECT_EQ(v.door.com_port, c.com_port) << c.name;
                 EXPECT_EQ(v.door.current_level, c.current_level) << c.name;
                 EXPECT_EQ(v.door.caller_phone.str(), c.caller_phone) << c.name;
               }).exit_code;
    EXPECT_EQ(code, 0) << c.name;
  }
}

TEST(ReadDoorFile, AMissingFileEndsWithReason15) {
  SimPc sim;
  auto r = run_in_visit(sim, Settings(), [](Visit& v) { read_door_file(v); });
  // A missing file is an ordinary ending with exit code 0, unlike a bad number, which ends with
  // 106.
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.elapsed_ms, 1500);
  EXPECT_EQ(sim.row(1).substr(0, 60),
            "Can't find SFDOORS.DAT in this directory.  Returning to BBS.");
}

// A line the program uses must hold a number that fits it; otherwise the program ends with
// error 106 and the file stays as the host wrote it.
TEST(ReadDoorFile, ABadNumberInAUsedLineIsError106) {
  struct Case {
    int line;
    const char* text;
  };
  const Case cases[] = {
      {6, "COM1"}, {6, "300"}, {6, "-1"}, {11, "40000"}, {11, "5x"},
      {14, "$"},   {15, "9999999999"},    {16, "1e3"},   {20, "19200bps"},
  };
  for (const Case& c : cases) {
    SimPc sim;
    std::string content = joined(with(kDoorLines, c.line, c.text));
    sim.dir.write("SFDOORS.DAT", content);
    EXPECT_EQ(read_then_write(sim), 106) << c.line << " " << c.text;
    EXPECT_EQ(sim.row(2).substr(0, 42), "Runtime error 106: Invalid numeric format.");
    EXPECT_EQ(sim.dir.read("SFDOORS.DAT"), content);
  }
}

TEST(WriteDoorFile, ARoundTripChangesOnlyLine11) {
  SimPc sim;
  sim.dir.write("SFDOORS.DAT", joined(kDoorLines));
  ASSERT_EQ(read_then_write(sim), 0);
  EXPECT_EQ(sim.dir.read("SFDOORS.DAT"), joined(with(kDoorLines, 11, "0")));
}

// A door file saved by an editor that begins UTF-8 text with a byte-order mark: the mark is no
// part of line 1's number, and the rewrite holds the file's own lines only.
TEST(WriteDoorFile, AByteOrderMarkIsNoPartOfTheFirstLine) {
  SimPc sim;
  sim.dir.write("SFDOORS.DAT", "\xEF\xBB\xBF" + joined(kDoorLines));
  // The value is copied out because the record belongs to the visit, which is over when the check
  // runs; -1 shows a copy that was not made.
  int16_t line1 = -1;
  ASSERT_EQ(read_then_write(sim, [&](DoorRecord& d) { line1 = d.line1; }), 0);
  EXPECT_EQ(line1, 27);
  EXPECT_EQ(sim.dir.read("SFDOORS.DAT"), joined(with(kDoorLines, 11, "0")));
}

TEST(WriteDoorFile, AnUpgradeChangesLines11And16Only) {
  SimPc sim;
  sim.dir.write("SFDOORS.DAT", joined(kDoorLines));
  const std::string path = sim.dir.path() + "/SFDOORS.DAT";
  // The rewrite must keep the file's permissions, so they are set to a known mode first.
  chmod(path.c_str(), 0640);
  ASSERT_EQ(read_then_write(sim,
                            [](DoorRecord& d) {
                              d.new_level = 20;
                              d.adjust_seconds = -1234;
                            }),
            0);
  EXPECT_EQ(sim.dir.read("SFDOORS.DAT"), joined(with(with(kDoorLines, 11, "20"), 16, "-1234")));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask drops the file type bits, which st_mode holds as well.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Door files as real hosts write them go back as they came, in CR LF lines, with the 33 lines
// of the layout at least.
TEST(WriteDoorFile, StrayFilesGoBackAsTheyCame) {
  Lines upgraded = with(kDoorLines, 11, "0");
  Lines thirty_nine = kDoorLines;
  for (const char* extra : {"FALSE", "FALSE", "0", "4", "1016", "01/01/93"}) {
    thirty_nine.push_back(extra);
  }
  Lines thirty_nine_back = with(thirty_nine, 11, "0");
  struct Case {
    const char* name;
    std::string content;
    Lines back;
  };
  const Case cases[] = {
      {"LF only", joined(kDoorLines, "\n"), upgraded},
      {"no final line end", joined(kDoorLines).substr(0, joined(kDoorLines).size() - 2), upgraded},
      {"32 lines", joined(Lines(kDoorLines.begin(), kDoorLines.end() - 1)),
       with(upgraded, 33, "0")},
      {"39 lines", joined(thirty_nine), thirty_nine_back},
      {"32768 in an 8-bit line", joined(with(kDoorLines, 25, "32768")),
       with(upgraded, 25, "32768")},
      {"-1 in an 8-bit line", joined(with(kDoorLines, 26, "-1")), with(upgraded, 26, "-1")},
      {"70000 in a 16-bit line", joined(with(kDoorLines, 7, "70000")),
       with(upgraded, 7, "70000")},
      {"text in a 32-bit line", joined(with(kDoorLines, 8, "12:30:00")),
       with(upgraded, 8, "12:30:00")},
      {"by-position number written plainly", joined(with(kDoorLines, 1, "007")),
       with(upgraded, 1, "7")},
      {"over-long city", joined(with(kDoorLines, 32, "San Francisco, California, USA 94110")),
       with(upgraded, 32, "San Francisco, California, USA 94110")},
      {"over-long name", joined(with(kDoorLines, 2, std::string(45, 'N'))),
       with(upgraded, 2, std::string(45, 'N'))},
      {"non-ASCII flag", joined(with(kDoorLines, 10, "TR\x9A" "E")),
       with(upgraded, 10, "TR\x9A" "E")},
  };
  for (const Case& c : cases) {
    SimPc sim;
    sim.dir.write("SFDOORS.DAT", c.content);
    ASSERT_EQ(read_then_write(sim), 0) << c.name;
    EXPECT_EQ(sim.dir.read("SFDOORS.DAT"), joined(c.back)) << c.name;
  }
}

// The host may read the file the moment the door ends: a failure while writing it (here the
// disk fills up) leaves the old file whole, and the program still ends with the error.
TEST(WriteDoorFile, AFailedRewriteLeavesTheOldFile) {
  SimPc sim;
  const std::string old = joined(kDoorLines);
  // The old file must be longer than the 150-byte limit set below, or the rewrite would fit and
  // nothing would fail.
  ASSERT_GT(old.size(), 150u);
  sim.dir.write("SFDOORS.DAT", old);
  // The size limit is set in a child process, since it would otherwise stay on the test program
  // and hit later tests.
  pid_t pid = fork();
  if (pid == 0) {
    rlimit limit{150, 150};
    // By default a write past this limit raises SIGXFSZ, which kills the process. The WIFEXITED
    // check below therefore also requires that the program survives the signal and ends by itself.
    setrlimit(RLIMIT_FSIZE, &limit);
    // _exit leaves at once with the visit's code, so the child neither returns into the test
    // runner nor flushes output buffers copied from the parent.
    _exit(read_then_write(sim, [](DoorRecord& d) { d.new_level = 20; }));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 101);
  EXPECT_EQ(sim.dir.read("SFDOORS.DAT"), old);
  // One entry means only SFDOORS.DAT is left: a partly written replacement must not stay beside
  // it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(sim.dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

}  // namespace
}  // namespace tarvance
