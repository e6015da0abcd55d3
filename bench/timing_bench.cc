// The door's pauses and time limits, each against the moment it is due.
//
//   tarvance_timing_bench delay MS REPEATS   every delay_ms of MS on the host's clock, REPEATS
//                                            times: one line "delay MS ERROR_US" each
//   tarvance_timing_bench limits PHASES      every time limit as it occurs in a visit on the
//                                            simulated clock, started at PHASES points of a
//                                            BIOS tick: one line "limit NAME TICKS ERROR_US"
//   tarvance_timing_bench schedule SPEED BYTES  a text of BYTES through the console at SPEED
//                                            bit/s on the simulated clock, each byte's arrival
//                                            at the modem against its place on the wire's
//                                            schedule: one line "schedule SPEED CHARACTER_NS
//                                            BATCH BYTES WRITES EARLIEST_NS LATEST_NS"
//
// A limit's error is measured from the moment its tick count has passed (the program tests its
// limits once per pass of its polling loop, after the 50 ms wait of each key read), so it is 0
// to one pass late by design. A limit's start is taken from the modem's
// record of the door's last byte before it, which the modem has a character time or two
// (1 ms at 19200 bit/s) after the door handed it over. A prompt's limit starts as the prompt is
// handed to the driver, as soon as the text before it has gone; the prompt's own first byte
// may reach the modem a batch of characters later, so the limit is reckoned from the last byte
// before it.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "harness.h"
#include "host/clock.h"
#include "modem/com_driver.h"
#include "modem/console_output.h"
#include "pc/pc.h"
#include "pc/uart8250.h"
#include "sim/hayes_modem.h"
#include "visit/settings.h"
#include "visit/visit.h"

namespace tarvance {
namespace {

using testing::numbered_messages;
using testing::run_in_visit;
using testing::run_visit;
using testing::sample_door_file;
using testing::SimPc;
using testing::SimPcOptions;

int delays(int ms, int repeats) {
  PcConfig config;
  config.catch_signals = false;
  RealClock clock;
  Pc pc(clock, std::move(config));
  Visit v(pc, Settings::built_in());
  for (int i = 0; i < repeats; ++i) {
    int64_t start = clock.now_us();
    delay_ms(v, static_cast<uint16_t>(ms));
    std::printf("delay %d %lld\n", ms,
                static_cast<long long>(clock.now_us() - start - ms * 1000LL));
  }
  return 0;
}

// --- Limits on the simulated clock.

constexpr int64_t kUsPerDay = 86400LL * 1000000;

/// A visit on simulated time that starts `offset_us` after 14:00:00.
struct LimitVisit {
  explicit LimitVisit(int64_t offset_us, CallerScript caller, HayesModemOptions options = {})
      : start_tod_us(14 * 3600 * 1000000LL + offset_us),
        sim(SimPcOptions{LocalTime{1992, 3, 7, 14, 0, static_cast<int>(offset_us / 1000000),
                                   static_cast<int>(offset_us % 1000000)},
                         {},
                         {},
                         false,
                         {}}) {
    sim.dir.write("SFDOORS.DAT", sample_door_file());
    sim.dir.write("MESSAGES.TXT", numbered_messages());
    sim.dir.write("RNAreaCd.LST", "415\r\n");
    options.caller = std::move(caller);
    modem = &sim.attach_modem(std::move(options));
  }
  int64_t run() { return run_visit(sim, Settings{}).elapsed_ms * 1000; }

  /// The BIOS tick count at simulated time `us`.
  uint32_t tick_at(int64_t us) const {
    return static_cast<uint32_t>((start_tod_us + us) * kTicksPerDay / kUsPerDay);
  }
  /// The first moment at which `ticks` ticks have passed since a timer started at `us`.
  int64_t expiry(int64_t us, int ticks) const {
    int64_t target = static_cast<int64_t>(tick_at(us)) + ticks;
    return (target * kUsPerDay + kTicksPerDay - 1) / kTicksPerDay - start_tod_us;
  }
  /// When the `nth` byte equal to `byte` went in `direction`; -1 when it never did.
  int64_t byte_at(LineSignal direction, uint8_t byte, int nth = 1) const {
    for (const LineEvent& e : modem->transcript().events()) {
      if (e.what == direction && e.value == byte && --nth == 0)
        return e.at_us;
    }
    return -1;
  }
  /// When the last byte of the first `text` the door sent went; -1 when it never did.
  int64_t end_of(const std::string& text) const {
    int64_t first = modem->transcript().sent_at_us(text);
    if (first < 0)
      return -1;
    int n = 0;
    for (const LineEvent& e : modem->transcript().events()) {
      if (e.what == LineSignal::kToModem && e.at_us >= first &&
          ++n == static_cast<int>(text.size()))
        return e.at_us;
    }
    return -1;
  }
  /// When the door's last byte before its first `text` went; -1 when it never sent `text`.
  int64_t just_before(const std::string& text) const {
    size_t at = modem->transcript().to_modem().find(text);
    if (at == std::string::npos || at == 0) return -1;
    size_t n = 0;
    for (const LineEvent& e : modem->transcript().events()) {
      if (e.what == LineSignal::kToModem && n++ == at - 1) return e.at_us;
    }
    return -1;
  }
  int64_t dtr_off_after(int64_t us) const {
    for (auto [at, on] : modem->transcript().changes(LineSignal::kDtr)) {
      if (at >= us && !on)
        return at;
    }
    return -1;
  }

  int64_t start_tod_us;
  SimPc sim;
  HayesModem* modem;
};

void report(const char* name, int ticks, const LimitVisit& v, int64_t timer_us, int64_t acted_us) {
  if (timer_us < 0 || acted_us < 0) {
    std::printf("limit %s %d missing\n", name, ticks);
    return;
  }
  std::printf("limit %s %d %lld\n", name, ticks,
              static_cast<long long>(acted_us - v.expiry(timer_us, ticks)));
}

CallerScript agreeable() {
  CallerScript c;
  c.wait_for("(Y/N) ? ").type("Y").wait_for("Enter A, B, C or D: ").type("A");
  c.wait_for("Ready (Y/N) ? ").type("Y");
  return c;
}

const char kPrompt[] = "\r\n      Are you ready to proceed (Y/N) ? ";
const char kMenuPrompt[] = "      Enter A, B, C or D: ";
const char kClick[] = "< CLICK >\r\n";
const char kPasswordPrompt[] = "      Enter your Password: ";
constexpr uint8_t kBel = 7;

void limits_at(int64_t offset_us) {
  {
    // No answer to the first question: the warning after 61 whole seconds (1,111 ticks).
    LimitVisit v(offset_us, CallerScript());
    v.run();
    report("yes-no-question", 1111, v, v.just_before(kPrompt),
           v.byte_at(LineSignal::kToModem, kBel));
  }
  {
    // No choice in the dial menu: the warning after 21 whole seconds (383 ticks).
    CallerScript c;
    c.wait_for("(Y/N) ? ").type("Y");
    LimitVisit v(offset_us, c);
    v.run();
    report("dial-menu", 383, v, v.just_before(kMenuPrompt), v.byte_at(LineSignal::kToModem, kBel));
  }
  {
    // The redial: the first dial 201 ticks after the click. The dial sends ATDT 500 ms after
    // it begins.
    LimitVisit v(offset_us, agreeable());
    v.modem->on_dial(FarEnd::busy());
    v.run();
    int64_t atdt = v.modem->transcript().sent_at_us("ATDT");
    report("redial", 201, v, v.end_of(kClick), atdt < 0 ? -1 : atdt - 500000);
  }
  {
    // No password typed: 31 whole seconds (565 ticks) from 300 ms after the prompt, then the
    // 1,500 ms of the ending.
    LimitVisit v(offset_us, agreeable());
    v.modem->on_dial(FarEnd::answers(CallerScript(), 5000));
    int64_t end = v.run();
    int64_t prompt = v.end_of(kPasswordPrompt);
    report("password-entry", 565, v, prompt < 0 ? -1 : prompt + 300000, end - 1500000);
  }
  {
    // A modem that never answers the dial: 61 whole seconds (1,111 ticks) from the end of the
    // dial's waits (3,000 and 350 ms after ATDT), then the line is dropped.
    HayesModemOptions silent;
    silent.carrier_wait_s = 255;
    LimitVisit v(offset_us, agreeable(), silent);
    v.modem->on_dial(FarEnd::no_answer());
    v.run();
    int64_t atdt = v.end_of("ATDT555-0123\r\n");
    int64_t waits_over = atdt < 0 ? -1 : atdt + 3350000;
    report("dial-result", 1111, v, waits_over, v.dtr_off_after(waits_over));
  }
  {
    // An incoming call whose carrier never comes: 21 whole seconds (383 ticks) from 250 ms
    // after ATA, then the ending: the modem hung up (DTR dropped at once), where the ending
    // does so, and the 1,500 ms of its pause.
    HayesModemOptions slow;
    slow.answer_ms = 40000;
    LimitVisit v(offset_us, agreeable(), slow);
    v.modem->ring_in_at(5000, IncomingCall{});
    int64_t end = v.run();
    int64_t ata = v.modem->transcript().sent_at_us("ATA\r\n");
    int64_t hang_up = ata < 0 ? -1 : v.dtr_off_after(ata);
    report("incoming-carrier", 383, v, ata < 0 ? -1 : ata + 250000,
           hang_up >= 0 ? hang_up : end - 1500000);
  }
}

// --- The line's schedule on the simulated clock.

int schedule(int speed, int bytes) {
  SimPc sim;
  HayesModem& modem = sim.attach_modem();
  int64_t character_ns = 0, batch = 0, since_us = 0;
  run_in_visit(sim, Settings{}, [&](Visit& v) {
    open_modem_port(v, 1, speed);
    const Uart8250* uart = v.pc.serial.uart(1);
    character_ns = uart->characters_us(1000);
    batch = uart->characters_a_batch();
    v.pc.sleep_ms(100);
    since_us = sim.clock.now_us();
    // Lines of 78 characters and CR LF, one after another as the dialogue sends them.
    std::string line;
    for (int i = 0; i < 78; ++i) line += static_cast<char>('!' + i % 90);
    for (int sent = 0; sent < bytes; sent += 80) console_write_line(v, Text(line));
  });
  // The text goes out without a pause: byte k's place begins k character times after the first.
  int64_t first_us = -1, last_us = -1, earliest = 0, latest = 0, writes = 0, n = 0;
  for (const LineEvent& e : modem.transcript().events()) {
    if (e.what != LineSignal::kToModem || e.at_us < since_us) continue;
    if (first_us < 0) first_us = e.at_us;
    if (e.at_us != last_us) ++writes;  // a batch reaches the modem all at one moment
    last_us = e.at_us;
    const int64_t off_ns = (e.at_us - first_us) * 1000 - n * character_ns;
    earliest = std::min(earliest, off_ns);
    latest = std::max(latest, off_ns);
    ++n;
  }
  std::printf("schedule %d %lld %lld %lld %lld %lld %lld\n", speed,
              static_cast<long long>(character_ns), static_cast<long long>(batch),
              static_cast<long long>(n), static_cast<long long>(writes),
              static_cast<long long>(earliest), static_cast<long long>(latest));
  return 0;
}

int limits(int phases) {
  // Start the visits at evenly spread points of one 54.9 ms tick.
  for (int p = 0; p < phases; ++p)
    limits_at(p * 54925LL / phases);
  return 0;
}

}  // namespace
}  // namespace tarvance

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "delay") == 0) {
    return tarvance::delays(std::atoi(argv[2]), std::atoi(argv[3]));
  }
  if (argc == 3 && std::strcmp(argv[1], "limits") == 0) {
    return tarvance::limits(std::atoi(argv[2]));
  }
  if (argc == 4 && std::strcmp(argv[1], "schedule") == 0) {
    return tarvance::schedule(std::atoi(argv[2]), std::atoi(argv[3]));
  }
  std::fprintf(stderr,
               "usage: tarvance_timing_bench delay MS REPEATS | limits PHASES | schedule SPEED "
               "BYTES\n");
  return 2;
}
