// Golden tests of the simulated modems' byte protocols: each tests/golden/<modem>/NAME.input
// holds the modem's scenario statements and what the DTE does, line by line with its time in
// the transcript's own format (`   0.120  to modem   ATE0\r`, `   5.000  DTR        off`; a
// note line `  70.000  # ...` only makes the run last that long), and NAME.txt the transcript
// the modem simulator would write for it. The modem runs on simulated time, so the times in
// the listing are exact. TARVANCE_GOLDEN_UPDATE=1 writes each NAME.txt from the run instead
// (then read the change before committing it).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/clock.h"
#include "host/event_loop.h"
#include "sim/gsm_modem.h"
#include "sim_transcript.h"
#include "temp_dir.h"
#include "tools/modemsim/phone_file.h"
#include "tools/modemsim/scenario.h"
#include "tools/modemsim/transcript_file.h"

namespace tarvance {
namespace {

constexpr int64_t kS = 1000000;
constexpr int64_t kRunOnUs = 10 * kS;  // after the last input line

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The transcript of one GSM modem input; empty with a failure recorded when it cannot run.
std::string run_gsm(const std::string& input) {
  std::string statements, steps;
  std::istringstream lines(input);
  for (std::string line; std::getline(lines, line);) {
    (line.starts_with("gsm") ? statements : steps) += line + "\n";
  }
  modemsim::Scenario scenario;
  std::string error;
  if (!modemsim::parse_scenario(statements.empty() ? "gsm\n" : statements, scenario, error) ||
      !scenario.gsm) {
    ADD_FAILURE() << "the statements do not read: " << error;
    return "";
  }
  testing::Transcript dte(steps);

  SimClock clock;
  EventLoop loop(clock);
  testing::TempDir dir;
  std::string path = dir.path() + "/transcript.txt";
  std::string text;
  {
    modemsim::TranscriptFile transcript(loop);
    if (!transcript.open(path, "golden transcript", error)) {
      ADD_FAILURE() << error;
      return "";
    }
    GsmModem modem(loop, *scenario.gsm);
    modem.set_listener([&modem] {
      uint8_t b;
      while (modem.read_byte(b)) {
      }
    });
    modem.set_transcript_sink([&](const LineEvent& e) { transcript.event(e); });
    modem.set_phone_listener([&](const PhoneText& t) {
      transcript.note("the phone received a text from " + modemsim::PhoneFile::line_text(t.number) +
                      ": " + modemsim::PhoneFile::line_text(t.text));
    });
    int64_t end_us = 0;
    for (const testing::Entry& e : dte.entries) {
      int64_t at_us = static_cast<int64_t>(e.at_s * 1e6 + 0.5);
      end_us = std::max(end_us, at_us);
      if (e.what == "to modem") {
        loop.add_timer(at_us, [&modem, bytes = e.text] {
          for (char c : bytes) modem.dte_byte(static_cast<uint8_t>(c));
        });
      } else if (e.what == "DTR") {
        loop.add_timer(at_us, [&modem, on = e.text == "on"] { modem.set_dtr(on); });
      } else if (e.what != "#") {
        ADD_FAILURE() << "a DTE does not do \"" << e.what << "\"";
        return "";
      }
    }
    loop.run_until(end_us + kRunOnUs);
    transcript.flush();
  }
  return read_file(path);
}

TEST(Golden, GsmModem) {
  const std::filesystem::path dir = TARVANCE_SOURCE_DIR "/tests/golden/gsm";
  const bool update = std::getenv("TARVANCE_GOLDEN_UPDATE") != nullptr;
  int ran = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".input") continue;
    SCOPED_TRACE(entry.path().filename().string());
    std::string got = run_gsm(read_file(entry.path()));
    std::filesystem::path expected = entry.path();
    expected.replace_extension(".txt");
    if (update) {
      std::ofstream(expected, std::ios::binary) << got;
    } else {
      EXPECT_EQ(got, read_file(expected));
    }
    ++ran;
  }
  EXPECT_GE(ran, 8);
}

}  // namespace
}  // namespace tarvance
