#include "files/text_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "pc/dos_files.h"
#include "visit/visit.h"

namespace tarvance {
namespace {

using testing::run_in_visit;
using testing::SimPc;

/// Runs `body` in a visit and returns the exit code (0 when it returns).
int in_visit(SimPc& sim, const std::function<void(Visit&)>& body) {
  return run_in_visit(sim, Settings(), body).exit_code;
}

/// Runs `body` in a forked child and returns its exit status (or 1000 + the signal).
int in_child(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0)
    _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

TEST(TextAppend, StartsOverTheFirstCtrlZInTheLastBlock) {
  const std::string kZ(1, '\x1A');
  const std::string x128(128, 'x');
  struct Case {
    const char* name;
    std::string before;
    std::string text;
    std::string after;
  };
  const Case cases[] = {
      {"empty file", "", "new", "new"},
      {"Ctrl-Z at the end", std::string(299, 'x') + kZ, "new", std::string(299, 'x') + "new"},
      {"256 bytes, no Ctrl-Z", std::string(256, 'x'), "new", std::string(256, 'x') + "new"},
      // The bytes behind a shorter text stay: the file is never shortened.
      {"A B Ctrl-Z C D, one character", x128 + "AB" + kZ + "CD", "!", x128 + "AB!CD"},
      {"A B Ctrl-Z C D, three characters", x128 + "AB" + kZ + "CD", "123", x128 + "AB123"},
      {"Ctrl-Z first in the last block", x128 + kZ + "yz", "n", x128 + "nyz"},
      // A Ctrl-Z in an earlier block is not looked for.
      {"Ctrl-Z in an earlier block", "ab" + kZ + std::string(200, 'x'), "new",
       "ab" + kZ + std::string(200, 'x') + "new"},
  };
  for (const Case& c : cases) {
    SimPc sim;
    sim.dir.write("RNUser.LST", c.before);
    int code = in_visit(sim, [&](Visit& v) {
      TextFile f;
      text_assign(v, f, "rnuser.lst");
      text_append(v, f);
      text_write(v, f, Text(c.text));
      text_close(v, f);
    });
    EXPECT_EQ(code, 0) << c.name;
    EXPECT_EQ(sim.dir.read("RNUser.LST"), c.after) << c.name;
  }
}

TEST(TextAppend, CreatesOnlyAMissingFile) {
  SimPc sim;
  EXPECT_EQ(in_visit(sim,
                     [](Visit& v) {
                       TextFile f;
                       text_assign(v, f, "RNUser.LST");
                       text_append(v, f);
                       text_write_line(v, f, "415-555-0123, JOHN SMITH");
                       text_close(v, f);
                     }),
            0);
  EXPECT_EQ(sim.dir.read("RNUser.LST"), "415-555-0123, JOHN SMITH\r\n");
}

uint16_t append_result(SimPc& sim, const char* name) {
  uint16_t result = 0;
  in_visit(sim, [&](Visit& v) {
    TextFile f;
    text_assign(v, f, name);
    text_append(v, f, Io::kTested);
    result = io_result(v);
    EXPECT_EQ(f.mode, kModeClosed);
  });
  return result;
}

TEST(TextAppend, AFileThatCannotBeOpenedIsLeftAsItIs) {
  {
    SimPc sim;  // a directory where the file should be
    std::filesystem::create_directory(sim.dir.path() + "/RNUser.LST");
    EXPECT_EQ(append_result(sim, "RNUser.LST"), 5);
    EXPECT_TRUE(std::filesystem::is_directory(sim.dir.path() + "/RNUser.LST"));
  }
  {
    SimPc sim;  // another node holds the file longer than the door waits
    sim.dir.write("RNUser.LST", "kept\r\n");
    int fd = ::open((sim.dir.path() + "/RNUser.LST").c_str(), O_RDWR);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    EXPECT_EQ(append_result(sim, "RNUser.LST"), dos_error::kSharingViolation);
    ::close(fd);
    EXPECT_EQ(sim.dir.read("RNUser.LST"), "kept\r\n");
  }
  if (geteuid() != 0) {  // the super-user may write a read-only file
    SimPc sim;
    sim.dir.write("RNUser.LST", "kept\r\n");
    chmod((sim.dir.path() + "/RNUser.LST").c_str(), 0444);
    EXPECT_EQ(append_result(sim, "RNUser.LST"), 5);
    EXPECT_EQ(sim.dir.read("RNUser.LST"), "kept\r\n");
  }
  {
    SimPc sim;
    EXPECT_EQ(append_result(sim, "nodir\\RNUser.LST"), 3);
  }
}

/// Reads the file line by line as the program's readers do: text_read of `max`, then the line
/// end, until text_eof.
std::vector<std::string> read_lines(const std::string& content, uint8_t max) {
  SimPc sim;
  sim.dir.write("LIST.TXT", content);
  std::vector<std::string> lines;
  EXPECT_EQ(in_visit(sim,
                     [&](Visit& v) {
                       TextFile f;
                       text_assign(v, f, "list.txt");
                       text_reset(v, f);
                       while (!text_eof(v, f))
                         lines.push_back(text_read_line(v, f, max).str());
                       text_close(v, f);
                     }),
            0);
  return lines;
}

TEST(TextRead, LinesAndLineEnds) {
  using Lines = std::vector<std::string>;
  const std::string kZ(1, '\x1A');
  struct Case {
    const char* name;
    std::string content;
    uint8_t max;
    Lines lines;
  };
  const Case cases[] = {
      {"CR LF", "one\r\ntwo\r\n", 80, {"one", "two"}},
      {"LF only", "one\ntwo\n", 80, {"one", "two"}},
      {"CR only", "one\rtwo\r", 80, {"one", "two"}},
      {"mixed, no final line end", "one\ntwo\r\nthree", 80, {"one", "two", "three"}},
      {"empty lines", "\r\n\n\r\nx", 80, {"", "", "", "x"}},
      {"CR CR LF", "a\r\r\nb", 80, {"a", "", "b"}},
      {"cut lines", "abcdefgh\r\nij\r\nklmnop", 3, {"abc", "ij", "klm"}},
      {"Ctrl-Z ends the text", "one\r\ntwo" + kZ + "three\r\n", 80, {"one", "two"}},
      {"Ctrl-Z at a line start", "one\r\n" + kZ + "\r\ntwo", 80, {"one"}},
      {"empty file", "", 80, {}},
      {"binary bytes",
       std::string("\x01\xFF\x80 x\x00y\r\nz", 10),
       80,
       {std::string("\x01\xFF\x80 x\x00y", 7), "z"}},
      // A line end that falls across the 128-byte buffer is still one line end.
      {"CR LF across the buffer",
       std::string(127, 'a') + "\r\nb",
       255,
       {std::string(127, 'a'), "b"}},
      {"a line longer than the buffer",
       std::string(300, 'a') + "\r\nb",
       255,
       {std::string(255, 'a'), "b"}},
      // Other low codes (NUL, Ctrl-A, Tab, Ctrl-Y, Esc) are text, next to a line end or not,
      // wherever they fall among the characters the reader takes eight at a time.
      {"low codes beside line ends",
       std::string("\x1B\x00" "abcdefgh\t" "ij\x19\r" "k", 16) + std::string(8, '\x01') +
           "\x1F\n\x1B" "x\x1A",
       80,
       {std::string("\x1B\x00" "abcdefgh\t" "ij\x19", 14),
        "k" + std::string(8, '\x01') + "\x1F", "\x1B" "x"}},
      {"cut inside a run of eight",
       "0123456789abcdefghij\r\n0123456789abc\r\n",
       11,
       {"0123456789a", "0123456789a"}},
      // A UTF-8 byte-order mark at the start of the file is no text of it; anywhere else, or
      // in part, its bytes are characters like any other.
      {"byte-order mark", "\xEF\xBB\xBF;one\r\ntwo", 80, {";one", "two"}},
      {"only a byte-order mark", "\xEF\xBB\xBF", 80, {}},
      {"byte-order mark and a line of the buffer's length",
       "\xEF\xBB\xBF" + std::string(128, 'a') + "\r\nb",
       255,
       {std::string(128, 'a'), "b"}},
      {"byte-order mark on a later line", "one\r\n\xEF\xBB\xBFtwo", 80, {"one", "\xEF\xBB\xBFtwo"}},
      {"part of a byte-order mark", "\xEF\xBBx\r\n", 80, {"\xEF\xBBx"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(read_lines(c.content, c.max), c.lines) << c.name;
}

struct Found {
  std::vector<std::string> seen;
  std::vector<std::string> rest;
  bool operator==(const Found&) const = default;
};
/// A file's bytes with line ends and Ctrl-Z spelled out, for failure messages.
std::string shown(const std::string& content) {
  std::string out;
  for (char c : content) {
    out += c == '\r' ? "\\r" : c == '\n' ? "\\n" : c == '\x1A' ? "^Z" : std::string(1, c);
  }
  return out;
}

/// What text_find_line shows `wanted` of LIST.TXT when it takes the `stop`th line (0: none),
/// and what the line-by-line loop then reads of the rest.
Found find_lines(SimPc& sim, uint8_t max, size_t stop) {
  Found got;
  in_visit(sim, [&](Visit& v) {
    TextFile f;
    text_assign(v, f, "list.txt");
    text_reset(v, f);
    int taken = text_find_line(v, f, max, [&](std::string_view line) {
      got.seen.emplace_back(line);
      return got.seen.size() == stop;
    });
    // The number of the line taken, 0 when none.
    EXPECT_EQ(taken, stop != 0 && got.seen.size() == stop ? static_cast<int>(stop) : 0);
    while (!text_eof(v, f)) got.rest.push_back(text_read_line(v, f, max).str());
    text_close(v, f);
  });
  return got;
}

// Whatever the file, the lines are those the line-by-line loop reads, and taking any one of
// them leaves the file where the loop would stand after it: line ends on either side of every
// place where a 128-byte buffer ends, lines longer than the buffer or than the limit, CR, LF and
// Ctrl-Z anywhere.
TEST(TextFindLine, SeesTheLinesOfTheLineByLineLoop) {
  const std::string kZ(1, '\x1A');
  std::vector<std::pair<std::string, uint8_t>> files = {
      {"one\r\ntwo\r\n", 80},
      {"one\ntwo\rthree\r\r\nfour", 80},
      {"\r\n\n\r\nx", 80},
      {"abcdefgh\r\nij\r\nklmnop", 3},
      {"one\r\ntwo" + kZ + "three\r\n", 80},
      {"one\r\n" + kZ + "\r\ntwo", 80},
      {"", 80},
      {std::string(300, 'a') + "\r\nb", 255},
      {std::string(300, 'a') + "\r\nb\r\n", 40},
      // A UTF-8 byte-order mark, and a first line behind one that runs over the buffer's end.
      {"\xEF\xBB\xBFone\r\ntwo", 80},
      {"\xEF\xBB\xBF" + std::string(130, 'c') + "\r\nd\r\n", 255},
  };
  // Every way a line and its line end can fall about the end of the first buffer.
  for (size_t at = 118; at <= 131; ++at) {
    for (const char* end : {"\r\n", "\n", "\r", "\r\r\n"}) {
      files.push_back({std::string(at, 'x') + end + "212-555-0123, NAME\r\nlast", 40});
      files.push_back({"first\r\n" + std::string(at - 7, 'y') + end + "z" + kZ + "tail", 12});
    }
  }
  // Numbers of 36 characters a line, as the lists hold them, across many buffers.
  std::string list;
  for (int i = 0; i < 40; ++i)
    list += "212-" + std::to_string(100 + i) + "-1234, CALLER NUMBER\r\n";
  files.push_back({list, 40});
  files.push_back({list, 7});

  for (const auto& [content, max] : files) {
    const std::vector<std::string> lines = read_lines(content, max);
    SimPc sim;
    sim.dir.write("LIST.TXT", content);
    Found all{lines, {}};
    EXPECT_EQ(find_lines(sim, max, 0), all) << shown(content);
    for (size_t stop = 1; stop <= lines.size(); ++stop) {
      if (stop > 3 && stop % 9 != 0 && stop != lines.size()) continue;  // some of a long list
      Found want{std::vector<std::string>(lines.begin(), lines.begin() + stop),
                 std::vector<std::string>(lines.begin() + stop, lines.end())};
      EXPECT_EQ(find_lines(sim, max, stop), want) << shown(content) << " taking line " << stop;
    }
  }
}

/// Whether a line (as read, cut to its width) looks as `start` describes it.
bool looks_so(const LineStart& start, std::string_view line) {
  const std::string_view head(reinterpret_cast<const char*>(start.head),
                              static_cast<size_t>(start.head_length));
  if (head.empty()) return true;
  if (start.other && !line.empty() && static_cast<uint8_t>(line[0]) == *start.other) return true;
  if (start.prefix_of_head) return !line.empty() && head.starts_with(line);
  return line.starts_with(head);
}

LineStart start_of(std::string_view head, bool prefix_of_head, std::optional<uint8_t> other) {
  LineStart start;
  start.head_length = static_cast<int>(head.size());
  head.copy(reinterpret_cast<char*>(start.head), sizeof start.head);
  start.prefix_of_head = prefix_of_head;
  start.other = other;
  return start;
}

// With a line start, the test is shown at least every line that looks so, and the number of
// the line it takes and where the file then stands are the line-by-line loop's: numbers and
// their prefixes on either side of every place where the first buffer ends, cut short by the
// width or not, with every kind of line end.
TEST(TextFindLine, ShowsEveryLineOfTheStartAndCountsTheOthers) {
  const std::vector<LineStart> starts = {
      start_of("415-555-0123", false, std::nullopt), start_of("415-555-0123", true, '*'),
      start_of("4", false, '*'), start_of("415-555-0123-4567", false, std::nullopt),
      start_of("", false, std::nullopt)};
  const std::string kZ(1, '\x1A');
  std::vector<std::string> files;
  for (size_t at = 112; at <= 131; ++at) {
    for (const char* end : {"\r\n", "\n", "\r"}) {
      std::string text = std::string(at, 'x') + end;
      for (const char* line : {"415-555-0123, A", "415-555-01", "", "415", "*** 555-0123",
                               "415-555-0124", "4", "415-555-0123", "415-555-0123-4567, B"}) {
        text += std::string(line) + end;
      }
      files.push_back(text + "415-555-0123" + kZ + "415-555-0123\r\n");
    }
  }
  for (const std::string& content : files) {
    SimPc sim;
    sim.dir.write("LIST.TXT", content);
    for (uint8_t max : {40, 7}) {
      const std::vector<std::string> lines = read_lines(content, max);
      for (const LineStart& start : starts) {
        std::vector<size_t> looking;  // the numbers of the lines that look so, from 1
        for (size_t i = 0; i < lines.size(); ++i) {
          if (looks_so(start, lines[i])) looking.push_back(i + 1);
        }
        // Taking none, then each of them in turn.
        for (size_t k = 0; k <= looking.size(); ++k) {
          std::vector<std::string> seen, rest;
          int taken = 0;
          in_visit(sim, [&](Visit& v) {
            TextFile f;
            text_assign(v, f, "list.txt");
            text_reset(v, f);
            size_t looked = 0;
            taken = text_find_line(v, f, max, start, [&](std::string_view line) {
              seen.emplace_back(line);
              return looks_so(start, line) && ++looked == k;
            });
            while (!text_eof(v, f)) rest.push_back(text_read_line(v, f, max).str());
            text_close(v, f);
          });
          const size_t number = k == 0 ? 0 : looking[k - 1];
          std::vector<std::string> shown_so, want_shown;
          for (const std::string& l : seen) {
            if (looks_so(start, l)) shown_so.push_back(l);
          }
          for (size_t i = 0; i < (k == 0 ? looking.size() : k); ++i) {
            want_shown.push_back(lines[looking[i] - 1]);
          }
          const std::string what = shown(content) + " width " + std::to_string(max) + " head " +
                                   std::to_string(start.head_length) + " taking " +
                                   std::to_string(k);
          EXPECT_EQ(taken, static_cast<int>(number)) << what;
          EXPECT_EQ(shown_so, want_shown) << what;
          EXPECT_EQ(rest,
                    std::vector<std::string>(
                        lines.begin() + static_cast<long>(number == 0 ? lines.size() : number),
                        lines.end()))
              << what;
        }
      }
    }
  }
}

TEST(TextRead, EofIsTrueOnAnEmptyFileAndBeforeACtrlZ) {
  SimPc sim;
  sim.dir.write("empty", "");
  sim.dir.write("z",
                "\x1A"
                "after");
  in_visit(sim, [](Visit& v) {
    TextFile f;
    text_assign(v, f, "empty");
    text_reset(v, f);
    EXPECT_TRUE(text_eof(v, f));
    text_assign(v, f, "z");
    text_reset(v, f);
    EXPECT_TRUE(text_eof(v, f));
    EXPECT_EQ(text_read(v, f, 10).str(), "");
    text_read_line_end(v, f);
    EXPECT_TRUE(text_eof(v, f));
    text_close(v, f);
  });
}

TEST(TextReadNumber, WordsAcrossBlanksAndLines) {
  struct Case {
    std::string content;
    int32_t value;
    uint16_t result;
    std::string rest;  // what text_read then finds on the line
  };
  const Case cases[] = {
      {"  42  abc", 42, 0, "  abc"},
      {"4a", 0, 106, ""},
      {"", 0, 0, ""},
      {"   \r\n", 0, 0, ""},
      {" \r\n\r\n\t 7\r\nnext", 7, 0, ""},
      {"-7", -7, 0, ""},
      {"+$1F x", 31, 0, " x"},
      {"-2147483648", INT32_MIN, 0, ""},
      {"2147483648", 0, 106, ""},
      {"12\x1A"
       "34",
       12, 0, ""},
      {"\x1A"
       "34",
       0, 0, ""},
      // Only the first 32 characters are kept: 31 zeros and a 1, the 5 after them dropped.
      {std::string(31, '0') + "15 y", 1, 0, " y"},
      {"1\xB0", 0, 106, ""},
  };
  for (const Case& c : cases) {
    SimPc sim;
    sim.dir.write("n.txt", c.content);
    in_visit(sim, [&](Visit& v) {
      TextFile f;
      text_assign(v, f, "n.txt");
      text_reset(v, f);
      EXPECT_EQ(text_read_number(v, f, Io::kTested), c.value) << c.content;
      EXPECT_EQ(io_result(v), c.result) << c.content;
      EXPECT_EQ(text_read(v, f, 80).str(), c.rest) << c.content;
      text_close(v, f);
    });
  }
}

TEST(TextFile, AnUntestedFailureEndsTheProgramWithItsCode) {
  struct Case {
    const char* name;
    std::function<void(Visit&, TextFile&)> op;
    int code;
    const char* line;
  };
  const Case cases[] = {
      {"missing file", [](Visit& v, TextFile& f) { text_reset(v, f); }, 2,
       "Runtime error 2: File not found."},
      {"bad number",
       [](Visit& v, TextFile& f) {
         text_reset(v, f);
         text_read_number(v, f);
       },
       106, "Runtime error 106: Invalid numeric format."},
      {"never assigned",
       [](Visit& v, TextFile&) {
         TextFile other;
         text_reset(v, other);
       },
       102, "Runtime error 102: File not assigned."},
      {"close a closed file", [](Visit& v, TextFile& f) { text_close(v, f); }, 103,
       "Runtime error 103: File not open."},
      {"read a file open for writing",
       [](Visit& v, TextFile& f) {
         text_rewrite(v, f);
         text_read(v, f, 10);
       },
       104, "Runtime error 104: File not open for input."},
      {"write a file open for reading",
       [](Visit& v, TextFile& f) {
         text_assign(v, f, "bad.txt");
         text_reset(v, f);
         text_write(v, f, "x");
       },
       105, "Runtime error 105: File not open for output."},
      {"path over 64 characters",
       [](Visit& v, TextFile& f) {
         text_assign(v, f, Text(std::string(65, 'a')));
         text_rewrite(v, f);
       },
       3, "Runtime error 3: Path not found."},
  };
  for (const Case& c : cases) {
    SimPc sim;
    sim.dir.write("bad.txt", "4x\r\n");
    bool after = false;
    int code = in_visit(sim, [&](Visit& v) {
      TextFile f;
      text_assign(v, f, c.code == 2 ? "missing.txt" : "bad.txt");
      c.op(v, f);
      after = true;
    });
    EXPECT_EQ(code, c.code) << c.name;
    EXPECT_FALSE(after) << c.name;
    EXPECT_EQ(testing::trimmed(sim.row(2)), c.line) << c.name;
  }
}

// DOS takes paths of up to 64 characters. A longer one fails every open with "path not
// found", and the host's log names the path, its length and the limit, since the local line
// only says the file was not found.
TEST(TextFile, APathTooLongForDosFailsEveryOpenAndIsNamed) {
  const std::vector<std::pair<const char*, std::function<void(Visit&, TextFile&)>>> opens = {
      {"reset", [](Visit& v, TextFile& f) { text_reset(v, f, Io::kTested); }},
      {"rewrite", [](Visit& v, TextFile& f) { text_rewrite(v, f, Io::kTested); }},
      {"append", [](Visit& v, TextFile& f) { text_append(v, f, Io::kTested); }},
      {"rewrite replacing",
       [](Visit& v, TextFile& f) { text_rewrite_replacing(v, f, Io::kTested); }},
      {"erase", [](Visit& v, TextFile& f) { text_erase(v, f, Io::kTested); }},
  };
  for (const auto& [name, open] : opens) {
    for (int length : {64, 65, 200}) {
      SimPc sim;
      const std::string path = std::string(length - 4, 'a') + ".TXT";
      if (length == 64) sim.dir.write(path, "x\r\n");
      uint16_t result = 99;
      in_visit(sim, [&](Visit& v) {
        TextFile f;
        text_assign(v, f, Text(path));
        open(v, f);
        result = io_result(v);
      });
      SCOPED_TRACE(std::string(name) + ", " + std::to_string(length) + " characters");
      if (length == 64) {
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(sim.reports.empty());
      } else {
        EXPECT_EQ(result, 3);
        EXPECT_EQ(sim.reports, std::vector<std::string>{"path too long for DOS: " + path + " (" +
                                                        std::to_string(length) +
                                                        " characters; the limit is 64)"});
      }
    }
  }
}

TEST(TextFile, APendingResultStopsReadsUntilItIsRead) {
  SimPc sim;
  sim.dir.write("a.txt", "line\r\n");
  in_visit(sim, [](Visit& v) {
    TextFile missing, a;
    text_assign(v, missing, "missing.txt");
    text_assign(v, a, "a.txt");
    text_reset(v, missing, Io::kTested);
    // Opens still act; reads do nothing while the result waits.
    text_reset(v, a, Io::kTested);
    EXPECT_EQ(text_read(v, a, 80, Io::kTested).str(), "");
    EXPECT_EQ(io_result(v), 2);
    EXPECT_EQ(io_result(v), 0);
    EXPECT_EQ(text_read(v, a, 80).str(), "line");
    text_close(v, a);
  });
}

TEST(TextWrite, TextReachesTheFileInWholeBlocksAndAtTheClose) {
  SimPc sim;
  in_visit(sim, [&](Visit& v) {
    TextFile f;
    text_assign(v, f, "OUT.TXT");
    text_rewrite(v, f);
    text_write(v, f, Text(std::string(127, 'a')));
    EXPECT_EQ(sim.dir.read("OUT.TXT").size(), 0u);
    text_write(v, f, -42);
    EXPECT_EQ(sim.dir.read("OUT.TXT").size(), 128u);
    text_write_line(v, f);
    text_close(v, f);
  });
  EXPECT_EQ(sim.dir.read("OUT.TXT"), std::string(127, 'a') + "-42\r\n");
}

TEST(TextWrite, AWriteTheDiskCompletesOnlyInPartIsError101) {
  SimPc sim;
  int code = in_child([&] {
    rlimit limit{200, 200};
    setrlimit(RLIMIT_FSIZE, &limit);
    return in_visit(sim, [](Visit& v) {
      TextFile f;
      text_assign(v, f, "full.txt");
      text_rewrite(v, f);
      for (int i = 0; i < 10; ++i)
        text_write_line(v, f, Text(std::string(40, 'x')));
      text_close(v, f);
    });
  });
  EXPECT_EQ(code, 101);
  EXPECT_EQ(sim.dir.read("full.txt").size(), 200u);
}

// On a full disk an append is taken back whole, even when blocks of it had reached the file:
// a list or a log never ends in part of a line that the next append would run on from.
TEST(TextAppend, AnAppendThatFillsTheDiskIsTakenBackWhole) {
  SimPc sim;
  const std::string old = std::string(100, 'o') + "\r\n";
  for (rlim_t room : {103, 110, 200, 231, 300}) {
    SCOPED_TRACE(room);
    sim.dir.write("LIST.TXT", old);
    int code = in_child([&] {
      rlimit limit{room, RLIM_INFINITY};
      setrlimit(RLIMIT_FSIZE, &limit);
      return in_visit(sim, [](Visit& v) {
        TextFile f;
        text_assign(v, f, "LIST.TXT");
        text_append(v, f);
        for (int i = 0; i < 5; ++i) text_write_line(v, f, Text(std::string(40, 'n')));
        text_close(v, f);
      });
    });
    EXPECT_EQ(code, 101);
    EXPECT_EQ(sim.dir.read("LIST.TXT"), old);
  }
  int code = in_visit(sim, [](Visit& v) {
    TextFile f;
    text_assign(v, f, "LIST.TXT");
    text_append(v, f);
    text_write_line(v, f, "next");
    text_close(v, f);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(sim.dir.read("LIST.TXT"), old + "next\r\n");
}

TEST(TextErase, DeletesByPath) {
  SimPc sim;
  sim.dir.write("RNTemp.Log", "x");
  in_visit(sim, [](Visit& v) {
    TextFile f;
    text_assign(v, f, "rntemp.log");
    text_erase(v, f);
    text_erase(v, f, Io::kTested);
    EXPECT_EQ(io_result(v), 2);
  });
  EXPECT_FALSE(sim.dir.exists("RNTemp.Log"));
}

TEST(TextRewriteReplacing, AFailedWriteLeavesTheOldFile) {
  SimPc sim;
  sim.dir.write("SFDOORS.DAT", "old\r\n");
  int code = in_child([&] {
    rlimit limit{200, 200};
    setrlimit(RLIMIT_FSIZE, &limit);
    return in_visit(sim, [](Visit& v) {
      TextFile f;
      text_assign(v, f, "sfdoors.dat");
      text_rewrite_replacing(v, f);
      for (int i = 0; i < 10; ++i)
        text_write_line(v, f, Text(std::string(40, 'x')));
      text_close(v, f);
    });
  });
  EXPECT_EQ(code, 101);
  EXPECT_EQ(sim.dir.read("SFDOORS.DAT"), "old\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(sim.dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

// Two nodes append to one list at the same time: every line arrives whole, none is lost, and
// each node's lines stay in their order.
TEST(TextAppend, TwoProcessesNeverInterleaveOrLoseALine) {
  testing::TempDir dir;
  constexpr int kLines = 150;
  auto node = [&](char id) {
    return [&dir, id] {
      RealClock clock;
      PcConfig config;
      config.directory = dir.path();
      config.catch_signals = false;
      Pc pc(clock, std::move(config));
      Visit v(pc, Settings());
      return run_program(pc, [&] {
        for (int i = 0; i < kLines; ++i) {
          TextFile f;
          text_assign(v, f, "RNUser.LST");
          text_append(v, f);
          // Longer than the buffer, so each line takes two writes.
          text_write(v, f, Text::of_char(static_cast<uint8_t>(id)) + Text(std::to_string(i)) + " ");
          text_write_line(v, f, Text(std::string(180, id)));
          text_close(v, f);
        }
      });
    };
  };
  pid_t a = fork();
  if (a == 0)
    _exit(node('a')());
  pid_t b = fork();
  if (b == 0)
    _exit(node('b')());
  int status_a = 0, status_b = 0;
  waitpid(a, &status_a, 0);
  waitpid(b, &status_b, 0);
  ASSERT_TRUE(WIFEXITED(status_a) && WEXITSTATUS(status_a) == 0);
  ASSERT_TRUE(WIFEXITED(status_b) && WEXITSTATUS(status_b) == 0);

  std::string content = dir.read("RNUser.LST");
  std::map<char, int> next{{'a', 0}, {'b', 0}};
  size_t start = 0;
  int lines = 0;
  while (start < content.size()) {
    size_t end = content.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    std::string line = content.substr(start, end - start);
    char id = line[0];
    ASSERT_TRUE(id == 'a' || id == 'b') << line;
    EXPECT_EQ(line, std::string(1, id) + std::to_string(next[id]) + " " + std::string(180, id));
    ++next[id];
    ++lines;
    start = end + 2;
  }
  EXPECT_EQ(lines, 2 * kLines);
  EXPECT_EQ(next['a'], kLines);
  EXPECT_EQ(next['b'], kLines);
}

}  // namespace
}  // namespace tarvance
