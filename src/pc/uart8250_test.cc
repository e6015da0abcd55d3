#include "pc/uart8250.h"

#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <string>
#include <vector>

#include "host/event_loop.h"

namespace tarvance {
namespace {

using namespace uart;

// A line whose every call is recorded and whose far side the test drives.
class FakeLine : public SerialLine {
 public:
  explicit FakeLine(EventLoop& loop) : loop_(loop) {}
  bool receive(uint8_t& byte) override {
    if (incoming.empty()) return false;
    byte = incoming.front();
    incoming.pop_front();
    return true;
  }
  bool ready_to_send() override { return ready; }
  void send(uint8_t byte) override {
    sent += static_cast<char>(byte);
    sent_at.push_back(loop_.now_us());
  }
  void set_dtr(bool on) override { dtr.push_back(on); }
  void set_rts(bool on) override { rts.push_back(on); }
  void set_speed(uint32_t bps) override { speeds.push_back(bps); }
  void set_format(const LineFormat& f) override { formats.push_back(f); }
  ModemLines modem_lines() const override { return lines; }
  std::optional<bool> dtr_found() const override { return found_dtr; }

  void deliver(const std::string& bytes) {
    incoming.insert(incoming.end(), bytes.begin(), bytes.end());
    notify();
  }
  void change(ModemLines l) {
    lines = l;
    notify();
  }

  std::deque<uint8_t> incoming;
  std::string sent;
  std::vector<int64_t> sent_at;
  std::vector<bool> dtr, rts;
  std::vector<uint32_t> speeds;
  std::vector<LineFormat> formats;
  ModemLines lines{true, true, true, false};
  std::optional<bool> found_dtr;
  bool ready = true;

 private:
  EventLoop& loop_;
};

class UartTest : public ::testing::Test {
 protected:
  UartTest() : loop(clock), line(loop) {}
  void build() {
    uart = std::make_unique<Uart8250>(loop, line, [this](bool level) { irq.push_back(level); });
  }
  void set_divisor(uint16_t d) {
    uint8_t lcr = uart->read(kLcr);
    uart->write(kLcr, lcr | kLcrDlab);
    uart->write(kData, static_cast<uint8_t>(d));
    uart->write(kIer, static_cast<uint8_t>(d >> 8));
    uart->write(kLcr, lcr);
  }
  bool level() const { return irq.empty() ? false : irq.back(); }

  SimClock clock;
  EventLoop loop;
  FakeLine line;
  std::unique_ptr<Uart8250> uart;
  std::vector<bool> irq;
};

TEST_F(UartTest, DivisorLatchAndIerReadBack) {
  build();
  uart->write(kIer, 0xFF);
  EXPECT_EQ(uart->read(kIer), 0x0F);  // only four enable bits exist
  uart->write(kLcr, 0x83);
  uart->write(kData, 0x30);
  uart->write(kIer, 0x01);
  EXPECT_EQ(uart->read(kData), 0x30);
  EXPECT_EQ(uart->read(kIer), 0x01);
  EXPECT_TRUE(line.speeds.empty());  // nothing reaches the line while the latch is open
  uart->write(kLcr, 0x03);
  EXPECT_EQ(uart->read(kIer), 0x0F);
  EXPECT_EQ(uart->divisor(), 0x0130);
  EXPECT_EQ(line.speeds, std::vector<uint32_t>{115200 / 0x0130});
  set_divisor(0x0130);  // the same again: the line is not told twice
  set_divisor(48);
  EXPECT_EQ(line.speeds, (std::vector<uint32_t>{115200 / 0x0130, 2400}));
  ASSERT_EQ(line.formats.size(), 1u);
  EXPECT_EQ(line.formats[0], LineFormat{});
  uart->write(kLcr, 0x1A);  // 7 data bits, even parity
  ASSERT_EQ(line.formats.size(), 2u);
  EXPECT_EQ(line.formats[1], (LineFormat{7, Parity::kEven, 1}));
}

TEST_F(UartTest, LcrFormats) {
  build();
  struct Case {
    uint8_t lcr;
    LineFormat format;
  };
  const Case cases[] = {{0x03, {8, Parity::kNone, 1}}, {0x1A, {7, Parity::kEven, 1}},
                        {0x0A, {7, Parity::kOdd, 1}},  {0x3A, {7, Parity::kSpace, 1}},
                        {0x2A, {7, Parity::kMark, 1}}, {0x07, {8, Parity::kNone, 2}}};
  for (const Case& c : cases) {
    uart->write(kLcr, c.lcr);
    EXPECT_EQ(line.formats.back(), c.format) << int(c.lcr);
  }
}

TEST_F(UartTest, InterruptPrioritiesAndOut2) {
  build();
  uart->write(kIer, kIerRdi | kIerThri | kIerMsi);  // THR empty: a transmit interrupt waits
  line.deliver("x");
  line.change(ModemLines{true, false, true, false});  // CTS drops
  EXPECT_EQ(uart->read(kIir), kIirRdi);
  EXPECT_FALSE(level());  // OUT2 off: the line to the PIC stays low
  uart->write(kMcr, kMcrDtr | kMcrRts | kMcrOut2);
  EXPECT_TRUE(level());
  EXPECT_EQ(uart->read(kData), 'x');
  EXPECT_EQ(uart->read(kIir), kIirThri);  // reading IIR clears the transmit interrupt
  EXPECT_EQ(uart->read(kIir), kIirMsi);
  EXPECT_EQ(uart->read(kMsr) & kMsrDcts, kMsrDcts);
  EXPECT_EQ(uart->read(kIir), kIirNoInt);
  EXPECT_FALSE(level());
  EXPECT_EQ(irq, (std::vector<bool>{true, false}));
}

TEST_F(UartTest, ModemStatusDeltasByXorClearedOnRead) {
  build();
  line.change(ModemLines{false, true, true, true});  // DCD drops, RI rises
  EXPECT_EQ(uart->read(kMsr), kMsrCts | kMsrDsr | kMsrRi | kMsrDdcd);
  EXPECT_EQ(uart->read(kMsr), kMsrCts | kMsrDsr | kMsrRi);
  line.change(ModemLines{false, true, true, false});  // the ring's trailing edge
  EXPECT_EQ(uart->read(kMsr), kMsrCts | kMsrDsr | kMsrTeri);
  line.change(ModemLines{true, false, false, false});
  line.change(ModemLines{false, true, false, false});  // DCD and CTS back before the read
  EXPECT_EQ(uart->read(kMsr), kMsrCts | kMsrDdcd | kMsrDcts | kMsrDdsr);
}

TEST_F(UartTest, TransmitHoldingRegisterEmptiesOneCharacterTimeLater) {
  build();
  set_divisor(48);  // 2400 bit/s, 8N1: 10 bits
  EXPECT_EQ(uart->character_time_us(), 4166);
  uart->write(kIer, kIerThri);
  uart->write(kMcr, kMcrOut2);
  uart->read(kIir);
  uart->write(kData, 'a');
  EXPECT_EQ(line.sent, "a");
  EXPECT_EQ(uart->read(kLsr) & (kLsrThre | kLsrTemt), 0);
  uart->write(kData, 'b');  // waits in THR while 'a' is on the wire
  loop.run_until(4000);
  EXPECT_EQ(line.sent, "a");
  loop.run_until(4166);
  EXPECT_EQ(line.sent, "ab");
  EXPECT_EQ(uart->read(kLsr) & kLsrThre, 0);
  EXPECT_FALSE(level());
  loop.run_until(8332);
  EXPECT_EQ(uart->read(kLsr) & kLsrThre, 0);
  loop.run_until(uart->characters_us(2));  // 8333: the wire does not round each character
  EXPECT_EQ(uart->read(kLsr) & (kLsrThre | kLsrTemt), kLsrThre | kLsrTemt);
  EXPECT_TRUE(level());
  EXPECT_EQ(line.sent_at, (std::vector<int64_t>{0, 4166}));
  uart->write(kLcr, 0x1F);  // 8 data bits, parity, 2 stop bits: 12 bits a character
  EXPECT_EQ(uart->character_time_us(), 12 * 48 * 1000000LL / 115200);
}

// The host takes the end of a character time late; a character written at once after it still
// follows the last one on the wire's schedule, so the lateness never adds up over a text. One
// written long after starts when it is written.
TEST_F(UartTest, CharacterTimesFollowOneAnotherOnTheWiresSchedule) {
  build();
  set_divisor(1);  // 115200 bit/s
  const int64_t t = uart->character_time_us();
  auto thr_empty = [&] { return (uart->read(kLsr) & kLsrThre) != 0; };
  uart->write(kData, 'a');
  loop.run_until(300);  // 'a' ended at t; the program writes 'b' only now
  ASSERT_TRUE(thr_empty());
  uart->write(kData, 'b');  // on the wire from t to 2t, which is already over
  EXPECT_FALSE(thr_empty());
  loop.run_until(301);
  EXPECT_TRUE(thr_empty());
  loop.run_until(20000);
  uart->write(kData, 'c');  // after a pause: from 20000 on
  loop.run_until(20000 + t - 1);
  EXPECT_FALSE(thr_empty());
  loop.run_until(20000 + t);
  EXPECT_TRUE(thr_empty());
  EXPECT_EQ(line.sent, "abc");
}

// A long text at 19200 bit/s, its transmit interrupts answered as the driver answers them:
// the host is handed a batch of five characters a write, each batch written by the handler in
// one wait, yet every byte reaches the line within two character times of its place on the
// wire's schedule and the text takes its time on the wire.
TEST_F(UartTest, ATextGoesToTheLineInBatchesOnTheWiresSchedule) {
  std::string text;
  for (int i = 0; i < 600; ++i) text += static_cast<char>('a' + i % 26);
  size_t next = 0;
  // Added before the UART: runs before it hands the line what was written in the wait.
  loop.add_after_events([&] {
    bool wrote = false;
    while (next < text.size() && (uart->read(kIir) & 0x0F) == kIirThri) {
      uart->write(kData, static_cast<uint8_t>(text[next++]));
      wrote = true;
    }
    return wrote;
  });
  build();
  set_divisor(6);
  EXPECT_EQ(uart->characters_a_batch(), 5);
  uart->write(kMcr, kMcrOut2);
  uart->write(kIer, kIerThri);  // THR is empty: the handler starts at the first wait
  loop.run_until(1000000);
  ASSERT_EQ(line.sent, text);

  const int64_t character_ns = 10 * 6 * 1000000000LL / 115200;
  std::set<int64_t> writes;
  for (size_t k = 0; k < text.size(); ++k) {
    const int64_t place_ns = line.sent_at[0] * 1000 + static_cast<int64_t>(k) * character_ns;
    const int64_t off_ns = line.sent_at[k] * 1000 - place_ns;
    EXPECT_LE(off_ns, 2 * character_ns + 1000) << "byte " << k;
    EXPECT_GE(off_ns, -2 * character_ns - 1000) << "byte " << k;
    writes.insert(line.sent_at[k]);
  }
  // Five characters are 2.6 ms of the line's time: at most one write per 2 ms of it.
  const int64_t line_time_ns = static_cast<int64_t>(text.size()) * character_ns;
  EXPECT_LE(static_cast<int64_t>(writes.size()), line_time_ns / 2000000 + 1);
  EXPECT_GE(static_cast<int64_t>(writes.size()), static_cast<int64_t>(text.size()) / 5);
}

TEST_F(UartTest, ALineThatCannotTakeABytePostponesIt) {
  build();
  set_divisor(12);
  line.ready = false;
  uart->write(kData, 'z');
  loop.run_until(5000);
  EXPECT_EQ(line.sent, "");
  line.ready = true;
  loop.run_until(20000);
  EXPECT_EQ(line.sent, "z");
}

TEST_F(UartTest, ReceivedBytesWaitOnTheLineUntilRbrIsFree) {
  build();
  line.deliver("abc");
  EXPECT_EQ(uart->read(kLsr) & kLsrDr, kLsrDr);
  line.deliver("de");
  std::string got;
  while (uart->read(kLsr) & kLsrDr) got += static_cast<char>(uart->read(kData));
  EXPECT_EQ(got, "abcde");
  EXPECT_EQ(uart->read(kLsr) & kLsrOe, 0);  // never an overrun
}

TEST_F(UartTest, ControlLinesAsFoundAndOnlyChangesReachTheLine) {
  line.found_dtr = false;
  build();
  EXPECT_EQ(uart->read(kMcr), kMcrRts);  // DTR as the line found it; RTS unknown: on
  uart->write(kMcr, kMcrRts | kMcrOut2);
  EXPECT_TRUE(line.dtr.empty());
  EXPECT_TRUE(line.rts.empty());
  uart->write(kMcr, kMcrDtr | kMcrOut2);
  EXPECT_EQ(line.dtr, std::vector<bool>{true});
  EXPECT_EQ(line.rts, std::vector<bool>{false});
}

TEST_F(UartTest, ALineThatCannotTellFindsDtrOn) {
  build();
  EXPECT_EQ(uart->read(kMcr) & kMcrDtr, kMcrDtr);
}

}  // namespace
}  // namespace tarvance
