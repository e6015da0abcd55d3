// Debian's smstools3 daemon (smsd) driving the modem simulator's GSM modem on a
// pseudo-terminal, as a sysop's SMS gateway drives a real modem: smsd with the Debian template's
// settings and its spool in a scratch directory, fed one spool file by the door's own writer
// (in a sibling directory of outgoing/ on the same file system, synced, then linked in).
// The text must reach the simulated phone and the file must move to sent/ (or, when the modem
// refuses every try, to failed/ with the reason). Every wait is on an event: the simulator's
// lines of output, or the spool file appearing where smsd moves it, with limits for a loaded
// machine.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "host/child_process.h"
#include "host/clock.h"
#include "host/event_loop.h"
#include "phone/sms_spool.h"
#include "sim_transcript.h"
#include "temp_dir.h"

namespace tarvance {
namespace {

using testing::Transcript;

constexpr int64_t kS = 1000000;
constexpr char kSmsd[] = "/usr/sbin/smsd";

// A spool directory with smsd and the simulator's GSM modem running on it.
class SmsdRig {
 public:
  // Starts the simulator with `scenario` and smsd on its pseudo-terminal; false (with the
  // reason in `problem`) when either cannot start.
  bool start(const std::string& scenario, std::string& problem) {
    for (const char* d : {"outgoing", "checked", "failed", "incoming", "sent", "door"}) {
      std::filesystem::create_directories(spool(d));
    }
    dir.write("gsm.scenario", scenario);
    std::string error;
    sim = ChildProcess::spawn(
        loop,
        {{TARVANCE_MODEMSIM, "--pty", "--scenario", dir.path() + "/gsm.scenario", "--phone",
          dir.path() + "/phone.txt", "--transcript", dir.path() + "/transcript.txt", "--time-limit",
          "280"},
         {},
         dir.path(),
         dir.path() + "/modemsim.err",
         true},
        error);
    if (!sim || !sim->wait_for_output("\n", loop.now_us() + 30 * kS)) {
      problem = "the simulator did not start: " + error + dir.read("modemsim.err");
      return false;
    }
    std::string device = sim->output().substr(0, sim->output().find('\n'));
    // The global part as Debian's /etc/smsd.conf has it, with the paths moved here; the
    // modem's part too, but for the device.
    dir.write("smsd.conf",
              "devices = GSM1\n"
              "outgoing = " +
                  spool("outgoing") +
                  "\n"
                  "checked = " +
                  spool("checked") +
                  "\n"
                  "failed = " +
                  spool("failed") +
                  "\n"
                  "incoming = " +
                  spool("incoming") +
                  "\n"
                  "sent = " +
                  spool("sent") +
                  "\n"
                  "logfile = " +
                  dir.path() +
                  "/smsd.log\n"
                  "loglevel = 7\n"
                  "infofile = " +
                  dir.path() +
                  "/smsd.working\n"
                  "pidfile = " +
                  dir.path() +
                  "/smsd.pid\n"
                  "stats = " +
                  dir.path() +
                  "/stats\n"
                  "receive_before_send = no\n"
                  "autosplit = 3\n"
                  "\n"
                  "[GSM1]\n"
                  "device = " +
                  device +
                  "\n"
                  "incoming = yes\n"
                  "baudrate = 19200\n");
    std::filesystem::create_directories(dir.path() + "/stats");
    // -t: in the foreground, as a terminal program, so that it ends with the test.
    smsd = ChildProcess::spawn(loop,
                               {{kSmsd, "-c" + dir.path() + "/smsd.conf", "-t"},
                                {},
                                dir.path(),
                                dir.path() + "/smsd.err",
                                true},
                               error);
    if (!smsd) {
      problem = "smsd did not start: " + error;
      return false;
    }
    return true;
  }

  ~SmsdRig() {
    // smsd's modem handler and spool checker end with it; the simulator is told to stop.
    if (smsd) {
      smsd->terminate();
      smsd->wait(loop.now_us() + 30 * kS);
    }
    if (sim) {
      sim->terminate();
      sim->wait(loop.now_us() + 30 * kS);
    }
  }

  std::string spool(const std::string& name) const { return dir.path() + "/spool/" + name; }

  // The door's own spool writer (phone/sms_spool.h) hands smsd the text: written in the
  // sibling directory "door", synced, linked into outgoing/; it then watches sent/ and failed/
  // for smsd's verdict. Gives the file's name in the spool, and the door's report in `report`.
  std::string queue_text(const std::string& number, const std::string& text,
                         DeliveryReport& report) {
    report = hand_to_spool(loop, spool("outgoing"), spool("door"), number, text);
    const size_t slash = report.detail.rfind('/');
    std::string name = slash == std::string::npos ? "" : report.detail.substr(slash + 1);
    const size_t end = name.find_first_of("; ");
    return end == std::string::npos ? name : name.substr(0, end);
  }

  // Waits until `done` holds, looking every tenth of a second (smsd's renames and log lines
  // are no events of this loop), or until the deadline.
  bool wait_until(const std::function<bool()>& done, int64_t deadline_us) {
    while (!done()) {
      if (loop.now_us() >= deadline_us) return false;
      loop.run_until(std::min(deadline_us, loop.now_us() + kS / 10));
    }
    return true;
  }
  bool wait_for_file(const std::string& path, int64_t deadline_us) {
    return wait_until([&] { return std::filesystem::exists(path); }, deadline_us);
  }

  std::string everything() const {
    return "transcript:\n" + dir.read("transcript.txt") + "\nsmsd.log:\n" + dir.read("smsd.log") +
           "\nsimulator:\n" + (sim ? sim->output() : "") + dir.read("modemsim.err") + "\nsmsd:\n" +
           dir.read("smsd.err");
  }

  testing::TempDir dir;
  RealClock clock;
  EventLoop loop{clock};
  std::unique_ptr<ChildProcess> sim, smsd;
};

bool smsd_installed() { return access(kSmsd, X_OK) == 0; }

TEST(Smsd, ASpoolFileReachesTheSimulatedPhone) {
  if (!smsd_installed()) GTEST_SKIP() << "smstools is not installed (scripts/install-deps)";
  SmsdRig rig;
  std::string problem;
  ASSERT_TRUE(rig.start("gsm\n", problem)) << problem;
  // smsd has set the modem up and waits (with incoming = yes it polls the modem every 10 s)
  // when the door drops its file in.
  ASSERT_TRUE(rig.wait_until(
      [&] { return rig.dir.read("smsd.log").find("Used memory is") != std::string::npos; },
      rig.loop.now_us() + 60 * kS))
      << rig.everything();
  const int64_t asked_us = rig.loop.now_us();
  DeliveryReport report;
  std::string name = rig.queue_text("14155550123", "Your TARVANCE code is 481592", report);
  ASSERT_FALSE(name.empty()) << report.detail;
  // The door waits for smsd's verdict up to a minute: on a loaded machine it may come later.
  EXPECT_NE(report.delivery, Delivery::kFailed) << report.detail;
  if (report.delivery == Delivery::kDelivered) {
    std::printf("[ measured ] from the spool file to smsd's verdict (sent/): %.2f s\n",
                static_cast<double>(rig.loop.now_us() - asked_us) / kS);
  }

  ASSERT_TRUE(rig.sim->wait_for_output("the phone received a text", rig.loop.now_us() + 120 * kS))
      << rig.everything();
  ASSERT_TRUE(rig.wait_for_file(rig.spool("sent") + "/" + name, rig.loop.now_us() + 30 * kS))
      << rig.everything();

  std::string phone = rig.dir.read("phone.txt");
  EXPECT_NE(phone.find(" +14155550123 Your TARVANCE code is 481592\n"), std::string::npos) << phone;
  EXPECT_EQ(std::count(phone.begin(), phone.end(), '\n'), 1) << phone;
  std::string sent = rig.dir.read("spool/sent/" + name);
  EXPECT_TRUE(sent.starts_with("To: 14155550123\n")) << sent;
  EXPECT_NE(sent.find("\nSent: "), std::string::npos) << sent;
  EXPECT_TRUE(sent.ends_with("\n\nYour TARVANCE code is 481592\n")) << sent;
  EXPECT_TRUE(std::filesystem::is_empty(rig.spool("outgoing")));
  // The file can be in sent/ a moment before smsd has taken it out of checked/.
  EXPECT_TRUE(rig.wait_until([&] { return std::filesystem::is_empty(rig.spool("checked")); },
                             rig.loop.now_us() + 10 * kS));
  EXPECT_TRUE(std::filesystem::is_empty(rig.spool("failed")));

  // smsd sends in PDU mode, and the simulator answered everything it asked without ERROR.
  Transcript t(rig.dir.read("transcript.txt"));
  std::string asked = t.to_modem(), answered = t.from_modem();
  EXPECT_NE(asked.find("AT+CMGF=0\r"), std::string::npos) << asked;
  EXPECT_NE(asked.find("AT+CMGS=39\r"), std::string::npos) << asked;
  EXPECT_EQ(asked.find("AT+CMGF=1"), std::string::npos) << asked;
  EXPECT_EQ(answered.find("ERROR"), std::string::npos) << rig.everything();
  EXPECT_NE(answered.find("\r\n+CMGS: 0\r\n\r\nOK\r\n"), std::string::npos) << answered;
}

TEST(Smsd, ATextTheModemRefusesEndsInFailedWithTheReason) {
  if (!smsd_installed()) GTEST_SKIP() << "smstools is not installed (scripts/install-deps)";
  SmsdRig rig;
  std::string problem;
  ASSERT_TRUE(rig.start("gsm cmee 1\ngsm send error 500\n", problem)) << problem;
  DeliveryReport report;
  std::string name = rig.queue_text("14155550123", "Your TARVANCE code is 481592", report);
  ASSERT_FALSE(name.empty()) << report.detail;
  EXPECT_NE(report.delivery, Delivery::kDelivered) << report.detail;
  // smsd tries three times, ten seconds apart, then gives the file up.
  ASSERT_TRUE(rig.wait_for_file(rig.spool("failed") + "/" + name, rig.loop.now_us() + 150 * kS))
      << rig.everything();
  std::string failed = rig.dir.read("spool/failed/" + name);
  EXPECT_NE(failed.find("\nFail_reason: +CMS ERROR: 500 (Unknown error)\n"), std::string::npos)
      << failed;
  Transcript t(rig.dir.read("transcript.txt"));
  std::string asked = t.to_modem();
  int tries = 0;
  for (size_t at = 0; (at = asked.find("AT+CMGS=", at)) != std::string::npos; ++at) ++tries;
  EXPECT_EQ(tries, 3) << asked;
  EXPECT_EQ(rig.dir.read("phone.txt"), "");
  EXPECT_TRUE(std::filesystem::is_empty(rig.spool("sent")));
}

}  // namespace
}  // namespace tarvance
