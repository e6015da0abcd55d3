// Whole visits on a line a lending front end lends (TARVANCE_COM1=rfc2217+unix:PATH, or an RFC
// 2217 connection whose server goes away), on SimClock: a refusal is a port without a modem,
// told with the front end's reason; a server that closes the connection while the door waits
// for its callback ends the visit at once as a lost carrier.

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "host/lending.h"
#include "host/rfc2217_line.h"
#include "host/rfc2217_server.h"
#include "line_peers.h"
#include "sim/sim_line.h"

namespace tarvance {
namespace {

using testing::agreeable;
using testing::numbered_messages;
using testing::run_visit;
using testing::sample_door_file;
using testing::SimPc;
using testing::SimPcOptions;

const std::string kCarrierLost = "Carrier lost.  Program halted.";

void door_directory(SimPc& sim) {
  sim.dir.write("SFDOORS.DAT", sample_door_file());
  sim.dir.write("MESSAGES.TXT", numbered_messages());
  sim.dir.write("RNAreaCd.LST", "415\r\n");
  sim.dir.write("RNExchng.LST", "555\r\n");
}

bool has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(LentLine, ARefusalIsAPortWithoutAModemToldWithTheFrontEndsReason) {
  testing::TempDir run;
  const std::string path = run.path() + "/frontend";
  SimPcOptions o;
  o.com_lines[0] = "rfc2217+unix:" + path;
  SimPc sim(o);
  door_directory(sim);
  testing::LendingPeer frontend(sim.pc->loop, path);
  frontend.answer = testing::LendingPeer::Answer::kRefusal;
  EXPECT_EQ(run_visit(sim, Settings{}).exit_code, 0);
  EXPECT_TRUE(frontend.asked());
  EXPECT_TRUE(has(sim.reports, "No hardware for port 1")) << ::testing::PrintToString(sim.reports);
  EXPECT_TRUE(has(sim.reports, "COM1 (rfc2217+unix:" + path +
                                   "): the front end refused the line: no call is up"))
      << ::testing::PrintToString(sim.reports);
  EXPECT_FALSE(has(sim.reports, kCarrierLost));
  // What the dialogue can act on.
  EXPECT_EQ(sim.pc->serial.refusal(1), LineRefusal::kNoCall);
}

// The front end takes its line back (its lending limit) while the door waits for the callee:
// the door ends within a second, as on a lost carrier, and dials nothing more.
TEST(LentLine, AServerThatClosesDuringTheCallbackWaitIsALostCarrierAtOnce) {
  SimPc sim;
  door_directory(sim);
  HayesModemOptions options;
  options.caller = agreeable();
  SimLine modem_line(sim.pc->loop, options);
  HayesModem& modem = modem_line.modem();
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
  auto server = std::make_unique<Rfc2217Server>(
      SocketStream::adopt(sim.pc->loop, fds[0]), modem_line,
      Rfc2217Server::PortSettings{"front end", 2400, LineFormat{}, true, true}, nullptr);
  sim.pc->serial.attach(
      1, Rfc2217Line::over(SocketStream::adopt(sim.pc->loop, fds[1]), "the front end"));
  int64_t closed_us = -1;
  modem.on_dial_number([&](const std::string&) {
    // Mid-wait for the dial's result.
    sim.pc->loop.add_timer(sim.clock.now_us() + 5000000, [&] {
      closed_us = sim.clock.now_us();
      server.reset();
    });
    return FarEnd::no_answer();
  });
  std::vector<std::pair<int64_t, std::string>> reports;
  sim.pc->on_report = [&](std::string_view line) {
    reports.emplace_back(sim.clock.now_us(), std::string(line));
  };
  EXPECT_EQ(run_visit(sim, testing::logging_on()).exit_code, 0);
  ASSERT_GT(closed_us, 0) << modem.transcript().dump();
  auto lost = std::find_if(reports.begin(), reports.end(),
                           [](const auto& r) { return r.second == kCarrierLost; });
  ASSERT_NE(lost, reports.end()) << modem.transcript().dump();
  EXPECT_LE(lost->first - closed_us, 1000000);
  EXPECT_EQ(modem.dialled().size(), 1u);
  EXPECT_NE(sim.dir.read("Tarvance.Log").find(kCarrierLost), std::string::npos);
  sim.pc->on_report = nullptr;
}

}  // namespace
}  // namespace tarvance
