// The rooms of src/ include one another one way only. The machine beneath the program depends
// downward: terminal/ on pc/, pc/ on host/, and sim/ (the far end of a line) on host/; host/
// includes nothing of the others. The program's rooms run on the machine but never on sim/,
// which the door does not link. Tests beside the code may also use sim/ and the helpers in
// tests/, whose own includes count as the test's.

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

// The system's Text value (header-only): the one piece of the program's rooms that the machine
// rooms may use.
constexpr std::string_view kTextValue = "text/text.h";

struct Room {
  std::string_view name;
  std::vector<std::string_view> may_include;  // "room/" for a whole room, or one header
  std::string_view rule;
};

const std::vector<std::string_view> kProgramRooms = {
    "control/", "dialogue/", "screening/", "modem/", "files/", "display/", "visit/", "text/"};

std::vector<Room> rooms() {
  std::vector<std::string_view> program = kProgramRooms;
  program.insert(program.end(), {"terminal/", "pc/", "host/"});
  std::vector<Room> r = {
      {"host", {"host/", kTextValue}, "host/ includes only host/ and text/text.h"},
      {"pc", {"pc/", "host/", kTextValue}, "pc/ includes only pc/, host/ and text/text.h"},
      {"terminal",
       {"terminal/", "pc/", "host/", kTextValue},
       "terminal/ includes only terminal/, pc/, host/ and text/text.h"},
      {"sim", {"sim/", "host/", kTextValue}, "sim/ includes only sim/, host/ and text/text.h"},
  };
  for (std::string_view room : kProgramRooms) {
    r.push_back({room.substr(0, room.size() - 1), program,
                 "the program's rooms never include sim/ (the door does not link it)"});
  }
  // main.cc builds the door: the program's rule.
  r.push_back({"main.cc", program, "src/main.cc never includes sim/ (the door does not link it)"});
  return r;
}

bool is_test(const fs::path& file) {
  std::string name = file.filename().string();
  return name.ends_with("_test.cc") || name.ends_with("_testing.h");
}

bool allowed(const std::vector<std::string_view>& may_include, const std::string& header) {
  return std::any_of(may_include.begin(), may_include.end(), [&](std::string_view a) {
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

class LayerCheck {
 public:
  explicit LayerCheck(const fs::path& root) : root_(root), rooms_(rooms()) {}

  /// Every include under src/ that crosses the layers, as "FILE:LINE: #include ... : RULE".
  std::vector<std::string> violations() {
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(root_ / "src")) {
      std::string ext = e.path().extension().string();
      if (e.is_regular_file() && (ext == ".cc" || ext == ".h")) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) check(file);
    return found_;
  }

 private:
  void check(const fs::path& file) {
    fs::path relative = fs::relative(file, root_ / "src");
    std::string room = relative.begin()->string();
    auto r =
        std::find_if(rooms_.begin(), rooms_.end(), [&](const Room& k) { return k.name == room; });
    std::string where = "src/" + relative.string();
    if (r == rooms_.end()) {
      found_.push_back(where + ": src/" + room + " is not a room of the layer table");
      return;
    }
    std::vector<std::string_view> may_include = r->may_include;
    std::string rule(r->rule);
    if (relative == fs::path(kTextValue)) {
      may_include.clear();  // the machine includes it: it may include nothing of src/
      rule = "text/text.h, which the machine rooms use, includes nothing of src/";
    }
    if (is_test(file)) {
      may_include.push_back("sim/");
      rule += "; tests beside the code may also include sim/";
    }
    check_includes(file, where, may_include, rule, is_test(file), 0);
  }

  // `where` names the place the includes of `file` count for.
  void check_includes(const fs::path& file, const std::string& where,
                      const std::vector<std::string_view>& may_include, const std::string& rule,
                      bool test, int depth) {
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
          check_includes(helper, where, may_include, rule, test, depth + 1);
        }
        continue;
      }
      if (!allowed(may_include, inc.header)) {
        found_.push_back(at + ": #include \"" + inc.header + "\": " + rule);
      }
    }
  }

  static constexpr int kMaxHelperDepth = 8;  // helpers that include helpers, but never a loop

  fs::path root_;
  std::vector<Room> rooms_;
  std::vector<std::string> found_;
};

std::string listing(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

TEST(IncludeLayers, EveryIncludeOfTheSourceTreeRunsDownward) {
  std::vector<std::string> found = LayerCheck(TARVANCE_SOURCE_DIR).violations();
  EXPECT_TRUE(found.empty()) << listing(found);
}

// The check itself, on a small tree with one include of each kind that crosses the layers.
TEST(IncludeLayers, EachCrossingIsNamedWithItsFileLineAndRule) {
  testing::TempDir tree;
  for (const char* dir : {"src/host", "src/pc", "src/modem", "src/sim", "tests"}) {
    fs::create_directories(tree.path() + "/" + dir);
  }
  tree.write("src/host/clock.cc", "#include \"host/clock.h\"\n\n#include \"pc/pc.h\"\n");
  tree.write("src/host/line_test.cc", "#include \"sim/sim_line.h\"\n#include \"peer.h\"\n");
  tree.write("tests/peer.h", "#include \"host/clock.h\"\n#include \"control/visit.h\"\n");
  tree.write("src/pc/pc.h", "#include \"text/text.h\"\n#include \"text/text_helpers.h\"\n");
  tree.write("src/modem/com_driver.cc", "#include \"pc/pc.h\"\n#include \"sim/sim_line.h\"\n");
  tree.write("src/sim/sim_line.h", "#include \"host/clock.h\"\n#include \"peer.h\"\n");
  std::vector<std::string> found = LayerCheck(tree.path()).violations();
  EXPECT_EQ(found,
            (std::vector<std::string>{
                "src/host/clock.cc:3: #include \"pc/pc.h\": host/ includes only host/ and "
                "text/text.h",
                "src/host/line_test.cc (through tests/peer.h:2): #include \"control/visit.h\": "
                "host/ includes only host/ and text/text.h; tests beside the code may also "
                "include sim/",
                "src/modem/com_driver.cc:2: #include \"sim/sim_line.h\": the program's rooms "
                "never include sim/ (the door does not link it)",
                "src/pc/pc.h:2: #include \"text/text_helpers.h\": pc/ includes only pc/, host/ "
                "and text/text.h",
                "src/sim/sim_line.h:2: #include \"peer.h\": only tests use the helpers in tests/",
            }))
      << listing(found);
}

}  // namespace
}  // namespace tarvance
