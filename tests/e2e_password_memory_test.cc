// The caller's password in the built door's memory, read as the super-user could read it
// (/proc/PID/mem over every writable mapping: stack, heap, data): the door holds it while the
// visit needs it, and no copy is left once the upgrade is written back. The door runs against
// the modem simulator over loopback RFC 2217 and is stopped (SIGSTOP) for each look: at the
// moment the simulator sees it connect, when its record must hold the password, and at the
// moment it closes RNUser.LST, the last file of the write-back.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"
#include "host/child_process.h"
#include "host/clock.h"
#include "host/event_loop.h"
#include "memory_scan.h"
#include "temp_dir.h"

namespace tarvance {
namespace {

constexpr int64_t kS = 1000000;
// Distinctive enough that nothing else in the door's memory holds it, in any case.
const std::string kPassword = "QzXj7KwVbN";

std::string with_lines(std::vector<std::string> lines,
                       const std::vector<std::pair<int, std::string>>& changes) {
  for (const auto& [n, text] : changes) lines.at(n - 1) = text;
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

std::string listing(const std::vector<testing::SecretFound>& found) {
  std::string out;
  for (const testing::SecretFound& f : found) {
    char address[32];
    std::snprintf(address, sizeof address, "0x%llx", static_cast<unsigned long long>(f.address));
    out += std::string(address) + " in " + f.mapping + "\n    " + f.around + "\n";
  }
  return out;
}

/// Watches a directory for a file closed after writing.
class ClosedAfterWriting {
 public:
  ClosedAfterWriting(EventLoop& loop, const std::string& dir, std::string name,
                     std::function<void()> then)
      : loop_(loop), fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    inotify_add_watch(fd_, dir.c_str(), IN_CLOSE_WRITE);
    watch_ = loop_.watch_fd(fd_, POLLIN, [this, name = std::move(name), then](short) {
      alignas(inotify_event) char buf[4096];
      for (ssize_t n; (n = read(fd_, buf, sizeof buf)) > 0;) {
        for (char* p = buf; p < buf + n;) {
          auto* e = reinterpret_cast<inotify_event*>(p);
          if (e->len > 0 && name == e->name && !seen) {
            seen = true;
            then();
          }
          p += sizeof(inotify_event) + e->len;
        }
      }
    });
  }
  ~ClosedAfterWriting() {
    loop_.unwatch_fd(watch_);
    close(fd_);
  }
  bool seen = false;

 private:
  EventLoop& loop_;
  int fd_;
  int watch_;
};

struct Case {
  const char* name;
  std::vector<std::pair<int, std::string>> door_lines;
  std::vector<std::string> door_args;
  std::string scenario;
};

TEST(EndToEnd, NoCopyOfThePasswordIsLeftInTheDoorsMemoryAfterTheWriteBack) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "the door makes itself undumpable: only the super-user may read its memory";
  }
  const std::string caller =
      "modem E1 V1 S0=0 S2=1 S12=12 &D2\n"
      "caller\n"
      "  wait \"Are you ready to proceed (Y/N) ? \"\n"
      "  type \"Y\"\n"
      "  wait \"Enter A, B, C or D: \"\n"
      "  type \"A\"\n"
      "  wait \"Ready (Y/N) ? \"\n"
      "  type \"Y\"\n";
  const Case cases[] = {
      // The password typed back in another case, as the door compares it.
      {"verified after one wrong answer",
       {{3, kPassword}},
       {"SL=20", "VT=90"},
       caller + "dial 555-0123 answers after 1 ring\n"
                "  wait \"Enter your Password: \"\n"
                "  type \"WRONG1\\r\"\n"
                "  wait \"Enter your Password: \"\n"
                "  type \"qZxJ7kWvBn\\r\"\n"},
      // A line longer than the 14 characters the door keeps: the record holds the line as
      // read too, to write it back whole.
      {"limited access, the password line longer than its field",
       {{3, kPassword + "LongerThan14"}, {31, "602-555-0123"}},
       {"MA=15", "MT=20"},
       "modem E1 V1 S0=0 S2=1 S12=12 &D2\n"
       "caller\n"
       "  wait \"Are you ready to proceed (Y/N) ? \"\n"
       "  type \"Y\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    for (const auto& f :
         std::filesystem::directory_iterator(TARVANCE_SOURCE_DIR "/examples/door")) {
      std::filesystem::copy_file(f.path(), dir.path() + "/" + f.path().filename().string());
    }
    const std::string logon = std::to_string(testing::seconds_since_midnight_now());
    std::vector<std::pair<int, std::string>> changes = {{8, logon}, {15, logon}};
    changes.insert(changes.end(), c.door_lines.begin(), c.door_lines.end());
    const std::string door_file = with_lines(testing::crlf_lines(dir.read("SFDOORS.DAT")), changes);
    dir.write("SFDOORS.DAT", door_file);
    dir.write("visit.scenario", c.scenario);

    RealClock clock;
    EventLoop loop{clock};
    std::string error;
    auto sim = ChildProcess::spawn(
        loop,
        {{TARVANCE_MODEMSIM, "--scenario", dir.path() + "/visit.scenario", "--time-limit", "240"},
         {},
         dir.path(),
         dir.path() + "/modemsim.err",
         true},
        error);
    ASSERT_TRUE(sim) << error;
    ASSERT_TRUE(sim->wait_for_output("\n", loop.now_us() + 30 * kS)) << dir.read("modemsim.err");
    const std::string url = sim->output().substr(0, sim->output().find('\n'));

    std::vector<std::string> argv = {TARVANCE_DOOR};
    argv.insert(argv.end(), c.door_args.begin(), c.door_args.end());
    std::unique_ptr<ChildProcess> door;
    // The write-back ends when RNUser.LST is closed with the number in it: the door is stopped
    // there, before it runs on.
    ClosedAfterWriting list_closed(loop, dir.path(), "RNUser.LST",
                                   [&] { door->send_signal(SIGSTOP); });
    door = ChildProcess::spawn(
        loop,
        {argv, {"TARVANCE_COM1=" + url, "RNFiles="}, dir.path(), dir.path() + "/door.err", false},
        error);
    ASSERT_TRUE(door) << error;

    // While the visit runs, the record holds the password: the scan finds what is there.
    ASSERT_TRUE(sim->wait_for_output("# the door connected", loop.now_us() + 60 * kS))
        << sim->output() << dir.read("door.err");
    door->send_signal(SIGSTOP);
    std::vector<testing::SecretFound> before;
    ASSERT_TRUE(testing::find_secret_in_memory(door->pid(), kPassword, before, error)) << error;
    door->send_signal(SIGCONT);
    EXPECT_FALSE(before.empty()) << "the scan did not find the password the door holds";

    ASSERT_TRUE(
        loop.wait_for([&] { return list_closed.seen || door->exited(); }, loop.now_us() + 200 * kS))
        << dir.read("door.err");
    ASSERT_TRUE(list_closed.seen) << "the door ended without writing RNUser.LST\n"
                                  << dir.read("door.err") << sim->output();
    std::vector<testing::SecretFound> after;
    bool read = testing::find_secret_in_memory(door->pid(), kPassword, after, error);
    door->send_signal(SIGCONT);
    ASSERT_TRUE(read) << error;
    EXPECT_TRUE(after.empty()) << after.size() << " copies of the password after the write-back:\n"
                               << listing(after);

    ASSERT_TRUE(door->wait(loop.now_us() + 60 * kS));
    EXPECT_EQ(*door->exit_code(), 0) << dir.read("door.err");
    ASSERT_TRUE(sim->wait(loop.now_us() + 60 * kS));
    // The visit went as it would have unwatched: the upgrade written, the host's password line
    // back as the host wrote it.
    std::vector<std::string> lines = testing::crlf_lines(dir.read("SFDOORS.DAT"));
    EXPECT_EQ(lines.at(10), c.door_args[0].substr(3));
    EXPECT_EQ(lines.at(2), testing::crlf_lines(door_file).at(2));
  }
}

}  // namespace
}  // namespace tarvance
