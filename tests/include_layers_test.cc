// The rooms of src/ include one another one way only, downward. The machine beneath the
// program: host/ at the bottom, pc/ on it, terminal/ (the sysop's terminal) and sim/ (the far
// end of a line) on pc/ and host/, side by side; of text/ the machine uses only the Text value.
// The program's rooms on the machine, from the bottom up: visit/ (the visit's shared record),
// files/ and display/ side by side, modem/, phone/, screening/, dialogue/, control/, and main.cc on
// top. A room includes its own headers and those of the levels below it, never a room of its
// own level or above, never sim/ (the door does not link it) and never tools/. A tool of tools/
// includes its own directory, the program's rooms and the machine, sim/ among them. Tests
// beside the code may also use sim/ and the helpers in tests/, whose own includes count as the
// test's. The few includes that run otherwise are named below with their reasons.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "temp_dir.h"

namespace tarvance {
namespace {

namespace fs = std::filesystem;

// The system's Text value (header-only): the one piece of text/ that the machine rooms use.
constexpr std::string_view kTextValue = "text/text.h";

// The program's rooms from the bottom up; the rooms of one level stand side by side.
const std::vector<std::vector<std::string_view>> kProgramLevels = {
    {"visit/"}, {"files/", "display/"}, {"modem/"}, {"phone/"}, {"screening/"}, {"dialogue/"},
    {"control/"}};
// The machine beneath the program, from the bottom up.
const std::vector<std::string_view> kMachine = {"text/", "host/", "pc/"};

/// An include that runs against the order, with the reason it must.
struct Exception {
  std::string_view file;    // under the source tree, e.g. "src/visit/visit.h"
  std::string_view header;  // as included
  std::string_view reason;
};

const std::vector<Exception> kExceptions = {
    {"src/visit/visit.h", "display/display.h",
     "the visit's record holds the display's state (video layer, windows, status fields)"},
    {"src/visit/visit.h", "files/file_state.h",
     "the visit's record holds the state of the text-file layer"},
    {"src/visit/visit.h", "modem/com_driver_state.h",
     "the visit's record holds the serial driver's state (its rings and registers)"},
    {"src/files/activity_log_test.cc", "control/start_up.h",
     "start-up opens the temporary log: the tests run it as a visit starts"},
    {"src/files/host_adapter_test.cc", "control/start_up.h",
     "start-up reads the host setting right after the command line: the tests run it there"},
    {"src/display/display_testing.h", "terminal/screen_dump.h",
     "the display's tests read the screen as the screen dump writes it"},
};

struct Room {
  std::string name;                      // "modem", "main.cc", "tools/frontend"
  std::vector<std::string> may_include;  // "room/" for a whole room, or one header
  std::string rule;
};

std::string joined(const std::vector<std::string>& rooms) {
  std::string out;
  for (size_t i = 0; i < rooms.size(); ++i) {
    out += (i == 0 ? "" : i + 1 == rooms.size() ? " and " : ", ") + rooms[i];
  }
  return out;
}

std::vector<Room> rooms() {
  const std::string text(kTextValue);
  std::vector<Room> r = {
      {"text", {"text/"}, "text/ includes only text/"},
      {"host", {"host/", text}, "host/ includes only host/ and text/text.h"},
      {"pc", {"pc/", "host/", text}, "pc/ includes only pc/, host/ and text/text.h"},
      {"terminal",
       {"terminal/", "pc/", "host/", text},
       "terminal/ includes only terminal/, pc/, host/ and text/text.h"},
      {"sim",
       {"sim/", "pc/", "host/", text},
       "sim/ includes only sim/, pc/, host/ and text/text.h"},
  };
  std::vector<std::string> below(kMachine.rbegin(), kMachine.rend());
  for (const auto& level : kProgramLevels) {
    for (std::string_view room : level) {
      std::vector<std::string> may = {std::string(room)};
      may.insert(may.end(), below.begin(), below.end());
      r.push_back({std::string(room.substr(0, room.size() - 1)), may,
                   std::string(room) + " includes only " + joined(may)});
    }
    below.insert(below.begin(), level.rbegin(), level.rend());
  }
  // main.cc builds the door on the machine: the whole program and the sysop's terminal.
  std::vector<std::string> main_may = below;
  main_may.push_back("terminal/");
  r.push_back({"main.cc", main_may, "src/main.cc includes only " + joined(main_may)});
  return r;
}

// A tool's own rule: its directory, the program's rooms and the machine, sim/ among them.
Room tool_room(const std::string& tool) {
  std::vector<std::string> may = {"tools/" + tool + "/", "sim/", "terminal/"};
  for (auto level = kProgramLevels.rbegin(); level != kProgramLevels.rend(); ++level) {
    may.insert(may.end(), level->rbegin(), level->rend());
  }
  may.insert(may.end(), kMachine.rbegin(), kMachine.rend());
  return {"tools/" + tool, may,
          "tools/" + tool +
              "/ includes only its own directory, the program's rooms and the "
              "machine (sim/ among them)"};
}

bool is_test(const fs::path& file) {
  std::string name = file.filename().string();
  return name.ends_with("_test.cc") || name.ends_with("_testing.h");
}

bool allowed(const std::vector<std::string>& may_include, const std::string& header) {
  return std::any_of(may_include.begin(), may_include.end(), [&](const std::string& a) {
    return a.ends_with('/') ? header.starts_with(a) : header == a;
  });
}

struct Include {
  std::string header;
  int line;
};

// The header of a line `#include "HEADER"`; empty for any other line.
std::string quoted_include(std::string_view line) {
  auto skip_blanks = [&] {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  };
  skip_blanks();
  if (!line.starts_with('#')) return "";
  line.remove_prefix(1);
  skip_blanks();
  if (!line.starts_with("include")) return "";
  line.remove_prefix(7);
  skip_blanks();
  if (!line.starts_with('"')) return "";
  size_t end = line.find('"', 1);
  return end == std::string_view::npos ? "" : std::string(line.substr(1, end - 1));
}

std::vector<Include> includes_of(const fs::path& file) {
  std::vector<Include> out;
  std::ifstream in(file);
  std::string text;
  for (int line = 1; std::getline(in, text); ++line) {
    if (std::string header = quoted_include(text); !header.empty()) out.push_back({header, line});
  }
  return out;
}

std::vector<fs::path> sources_under(const fs::path& dir) {
  std::vector<fs::path> files;
  if (!fs::exists(dir)) return files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    std::string ext = e.path().extension().string();
    if (e.is_regular_file() && (ext == ".cc" || ext == ".h")) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

class LayerCheck {
 public:
  LayerCheck(const fs::path& root, const std::vector<Exception>& exceptions)
      : root_(root), rooms_(rooms()), exceptions_(exceptions), used_(exceptions.size()) {}

  /// Every include under src/ and tools/ that crosses the layers, as
  /// "FILE:LINE: #include ... : RULE".
  std::vector<std::string> violations() {
    for (const fs::path& file : sources_under(root_ / "src")) check_source(file);
    for (const fs::path& file : sources_under(root_ / "tools")) check_tool(file);
    return found_;
  }

  /// The exceptions that no include of the last check needed.
  std::vector<std::string> unused_exceptions() const {
    std::vector<std::string> out;
    for (size_t i = 0; i < exceptions_.size(); ++i) {
      if (!used_[i]) {
        out.push_back(std::string(exceptions_[i].file) + ": #include \"" +
                      std::string(exceptions_[i].header) + "\" is gone; the exception (" +
                      std::string(exceptions_[i].reason) + ") can go too");
      }
    }
    return out;
  }

 private:
  void check_source(const fs::path& file) {
    fs::path relative = fs::relative(file, root_ / "src");
    std::string room = relative.begin()->string();
    auto r =
        std::find_if(rooms_.begin(), rooms_.end(), [&](const Room& k) { return k.name == room; });
    std::string where = "src/" + relative.string();
    if (r == rooms_.end()) {
      found_.push_back(where + ": src/" + room + " is not a room of the layer table");
      return;
    }
    Room rule = *r;
    if (relative == fs::path(kTextValue)) {
      rule.may_include.clear();  // the machine includes it: it may include nothing of src/
      rule.rule = "text/text.h, which the machine rooms use, includes nothing of src/";
    }
    check(file, where, rule);
  }

  void check_tool(const fs::path& file) {
    fs::path relative = fs::relative(file, root_ / "tools");
    check(file, "tools/" + relative.string(), tool_room(relative.begin()->string()));
  }

  void check(const fs::path& file, const std::string& where, Room rule) {
    const bool test = is_test(file);
    if (test) {
      rule.may_include.push_back("sim/");
      rule.rule += "; tests beside the code may also include sim/";
    }
    check_includes(file, where, rule, test, 0);
  }

  // `where` names the place the includes of `file` count for.
  void check_includes(const fs::path& file, const std::string& where, const Room& rule, bool test,
                      int depth) {
    for (const Include& inc : includes_of(file)) {
      std::string at = depth == 0 ? where + ":" + std::to_string(inc.line)
                                  : where + " (through " + fs::relative(file, root_).string() +
                                        ":" + std::to_string(inc.line) + ")";
      if (inc.header.find('/') == std::string::npos) {
        fs::path helper = root_ / "tests" / inc.header;
        if (!fs::exists(helper)) continue;  // not a helper of tests/: the compiler judges it
        if (!test) {
          found_.push_back(at + ": #include \"" + inc.header +
                           "\": only tests use the helpers in tests/");
        } else if (depth < kMaxHelperDepth) {
          check_includes(helper, where, rule, test, depth + 1);
        }
        continue;
      }
      if (allowed(rule.may_include, inc.header) || excepted(where, inc.header)) continue;
      const bool into_tools = where.starts_with("src/") && inc.header.starts_with("tools/");
      found_.push_back(at + ": #include \"" + inc.header +
                       "\": " + (into_tools ? "nothing in src/ includes tools/" : rule.rule));
    }
  }

  bool excepted(const std::string& where, const std::string& header) {
    for (size_t i = 0; i < exceptions_.size(); ++i) {
      if (exceptions_[i].file == where && exceptions_[i].header == header) {
        used_[i] = true;
        return true;
      }
    }
    return false;
  }

  static constexpr int kMaxHelperDepth = 8;  // helpers that include helpers, but never a loop

  fs::path root_;
  std::vector<Room> rooms_;
  std::vector<Exception> exceptions_;
  std::vector<bool> used_;
  std::vector<std::string> found_;
};

std::string listing(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

TEST(IncludeLayers, EveryIncludeOfTheSourceTreeRunsDownward) {
  LayerCheck check(TARVANCE_SOURCE_DIR, kExceptions);
  std::vector<std::string> found = check.violations();
  EXPECT_TRUE(found.empty()) << listing(found);
  // An exception whose include has gone is taken off the list, so that none hides a new one.
  EXPECT_TRUE(check.unused_exceptions().empty()) << listing(check.unused_exceptions());
}

// The check itself, on a small tree with one include of each kind that crosses the layers and
// some that do not.
TEST(IncludeLayers, EachCrossingIsNamedWithItsFileLineAndRule) {
  testing::TempDir tree;
  for (const char* dir : {"src/host", "src/pc", "src/modem", "src/sim", "src/text", "src/files",
                          "src/control", "src/visit", "tools/frontend", "tests"}) {
    fs::create_directories(tree.path() + "/" + dir);
  }
  tree.write("src/host/clock.cc", "#include \"host/clock.h\"\n\n#include \"pc/pc.h\"\n");
  tree.write("src/host/line_test.cc", "#include \"sim/sim_line.h\"\n#include \"peer.h\"\n");
  tree.write("tests/peer.h", "#include \"host/clock.h\"\n#include \"control/program.h\"\n");
  tree.write("src/pc/pc.h", "#include \"text/text.h\"\n#include \"text/text_helpers.h\"\n");
  tree.write("src/modem/com_driver.cc",
             "#include \"pc/pc.h\"\n#include \"sim/sim_line.h\"\n#include \"visit/visit.h\"\n");
  tree.write("src/modem/modem_commands.cc",
             "#include \"files/text_file.h\"\n#include \"dialogue/console.h\"\n");
  tree.write("src/sim/sim_line.h", "#include \"host/clock.h\"\n#include \"peer.h\"\n");
  tree.write("src/text/text_helpers.cc",
             "#include \"text/text.h\"\n#include \"control/program.h\"\n");
  tree.write("src/files/door_file.cc",
             "#include \"visit/endings.h\"\n#include \"control/termination.h\"\n"
             "#include \"display/window_manager.h\"\n");
  tree.write("src/visit/visit.h", "#include \"pc/pc.h\"\n#include \"display/display.h\"\n");
  tree.write("src/control/program.cc",
             "#include \"dialogue/console.h\"\n#include \"tools/frontend/options.h\"\n");
  tree.write("tools/frontend/frontend.cc",
             "#include \"tools/frontend/options.h\"\n#include \"control/program.h\"\n"
             "#include \"sim/hayes_modem.h\"\n#include \"tools/modemsim/scenario.h\"\n");
  const std::vector<Exception> exceptions = {
      {"src/visit/visit.h", "display/display.h", "the record holds the display's state"},
      {"src/visit/visit.h", "files/file_state.h", "the record holds the files' state"},
  };
  LayerCheck check(tree.path(), exceptions);
  std::vector<std::string> found = check.violations();
  EXPECT_EQ(found,
            (std::vector<std::string>{
                "src/control/program.cc:2: #include \"tools/frontend/options.h\": nothing in "
                "src/ includes tools/",
                "src/files/door_file.cc:2: #include \"control/termination.h\": files/ includes "
                "only files/, visit/, pc/, host/ and text/",
                "src/files/door_file.cc:3: #include \"display/window_manager.h\": files/ "
                "includes only files/, visit/, pc/, host/ and text/",
                "src/host/clock.cc:3: #include \"pc/pc.h\": host/ includes only host/ and "
                "text/text.h",
                "src/host/line_test.cc (through tests/peer.h:2): #include \"control/program.h\": "
                "host/ includes only host/ and text/text.h; tests beside the code may also "
                "include sim/",
                "src/modem/com_driver.cc:2: #include \"sim/sim_line.h\": modem/ includes only "
                "modem/, display/, files/, visit/, pc/, host/ and text/",
                "src/modem/modem_commands.cc:2: #include \"dialogue/console.h\": modem/ includes "
                "only modem/, display/, files/, visit/, pc/, host/ and text/",
                "src/pc/pc.h:2: #include \"text/text_helpers.h\": pc/ includes only pc/, host/ "
                "and text/text.h",
                "src/sim/sim_line.h:2: #include \"peer.h\": only tests use the helpers in tests/",
                "src/text/text_helpers.cc:2: #include \"control/program.h\": text/ includes only "
                "text/",
                "tools/frontend/frontend.cc:4: #include \"tools/modemsim/scenario.h\": "
                "tools/frontend/ includes only its own directory, the program's rooms and the "
                "machine (sim/ among them)",
            }))
      << listing(found);
  EXPECT_EQ(check.unused_exceptions(),
            std::vector<std::string>{"src/visit/visit.h: #include \"files/file_state.h\" is gone; "
                                     "the exception (the record holds the files' state) can go "
                                     "too"});
}

}  // namespace
}  // namespace tarvance
