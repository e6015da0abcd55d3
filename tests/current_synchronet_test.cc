// The drop file as current Synchronet versions (3.21c and later) write it for a native
// program: 32 lines ended by LF alone, and on lines 25 to 28 the downloads allowed a day
// (4294967295, unlimited), the downloads today, the credits and the bytes downloaded today.
// 4294967295 does not fit the line's field, and is more than any conversion takes; the door
// never uses the line, so the visit runs, and the drop file, which Synchronet never reads
// back, stays as Synchronet wrote it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "sim/hayes_modem.h"

namespace tarvance {
namespace {

using testing::numbered_messages;
using testing::run_visit;
using testing::SimPc;
using testing::SimPcOptions;

// Measured on a current Synchronet: node 1, a caller logged on at 13:55:00 (the SimPc starts at
// 14:00:00).
const std::vector<std::string> kDropFile = {
    "27",
    "JOHN SMITH",
    "SECRET",
    "JOHN",
    "38400",
    "1",
    "55",
    "50400",
    "",
    "TRUE",
    "5",
    "0",
    "0",
    "60",
    "50100",
    "0",
    "FALSE",
    "FALSE",
    "FALSE",
    "38400",
    "FALSE",
    "0",
    "0",
    "1",
    "4294967295",
    "0",
    "10490880",
    "0",
    "0",
    "0",
    "415-555-0123",
    "San Francisco, CA",
};

std::string with_lf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

TEST(CurrentSynchronet, ADropFileWithUnlimitedDownloadsOnLine25Runs) {
  SimPcOptions options;
  options.args = {"SL=20"};
  SimPc probe;  // only for a directory of the node's own
  const std::string node = probe.dir.path() + "/";
  std::vector<std::string> lines = kDropFile;
  lines[8] = node;  // the drop directory, with its trailing separator
  probe.dir.write("SFDOORS.DAT", with_lf(lines));
  options.environment = {"TARVANCE_HOST=synchronet", "TARVANCE_DOOR_FILE=" + node + "SFDOORS.DAT"};
  SimPc sim(options);
  sim.dir.write("MESSAGES.TXT", numbered_messages());
  sim.dir.write("RNAreaCd.LST", "415\r\n");
  HayesModemOptions modem_options;
  modem_options.caller = testing::agreeable();
  HayesModem& modem = sim.attach_modem(std::move(modem_options));
  modem.on_dial(FarEnd::answers(testing::typing_passwords({"secret"})));

  EXPECT_EQ(run_visit(sim, Settings{}).exit_code, 0);
  EXPECT_NE(modem.calls().back().received.find("Congratulations"), std::string::npos);
  EXPECT_EQ(probe.dir.read("MODUSER.DAT"), "0\r\n20\r\n");
  EXPECT_EQ(sim.reports.back(),
            "ended: verified; the caller returns to the BBS (reason 200); exit code 0");
  EXPECT_EQ(probe.dir.read("SFDOORS.DAT"), with_lf(lines));
}

}  // namespace
}  // namespace tarvance
