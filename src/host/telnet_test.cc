#include "host/telnet.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace tarvance {
namespace {

// Two ends wired back to back; each end's output is delivered to the other when pumped.
struct Pair {
  Pair(std::function<bool(uint8_t)> a_may, std::function<bool(uint8_t)> b_may)
      : a(handlers(to_b, a_data, a_sb, a_changes), a_may, a_may),
        b(handlers(to_a, b_data, b_sb, b_changes), b_may, b_may) {}

  static TelnetConnection::Handlers handlers(std::string& out, std::string& data, std::string& sb,
                                             int& changes) {
    return TelnetConnection::Handlers{[&out](std::string_view bytes) { out += bytes; },
                                      [&data](uint8_t byte) { data += static_cast<char>(byte); },
                                      [&sb](std::string_view s) { sb = std::string(s); },
                                      [&changes] { ++changes; }};
  }
  // Delivers until both ends are quiet; gives the number of bytes that crossed.
  size_t pump() {
    size_t crossed = 0;
    for (int round = 0; round < 100 && (!to_a.empty() || !to_b.empty()); ++round) {
      std::string x, y;
      x.swap(to_b);
      y.swap(to_a);
      crossed += x.size() + y.size();
      b.receive(x);
      a.receive(y);
    }
    return crossed;
  }

  std::string to_a, to_b, a_data, b_data, a_sb, b_sb;
  int a_changes = 0, b_changes = 0;  // options agreed or dropped, as each end heard them
  TelnetConnection a, b;
};

bool binary_and_sga(uint8_t o) { return o == telnet::kBinary || o == telnet::kSga; }
bool nothing(uint8_t) { return false; }

TEST(Telnet, NegotiationSettlesAndNeverLoops) {
  Pair p(binary_and_sga, binary_and_sga);
  for (uint8_t o : {telnet::kBinary, telnet::kSga, telnet::kComPort}) {
    p.a.request_will(o);
    p.a.request_do(o);
    p.b.request_will(o);  // both ends asking at once
  }
  p.pump();
  EXPECT_TRUE(p.to_a.empty() && p.to_b.empty());
  for (uint8_t o : {telnet::kBinary, telnet::kSga}) {
    EXPECT_TRUE(p.a.we_will(o) && p.a.they_will(o) && p.b.we_will(o) && p.b.they_will(o));
  }
  EXPECT_FALSE(p.a.we_will(telnet::kComPort) || p.b.they_will(telnet::kComPort));
  // Asking again for what is already agreed sends nothing.
  p.a.request_will(telnet::kBinary);
  EXPECT_EQ(p.pump(), 0u);
}

// One end asks the other to perform an option (DO) and the other offers it (WILL), in each
// order the two requests can take on the wire.
struct Order {
  const char* name;
  bool do_first, will_first;  // sent and delivered before the other end asks
};

void PrintTo(const Order& o, std::ostream* os) { *os << o.name; }

class TelnetOrder : public ::testing::TestWithParam<Order> {};

TEST_P(TelnetOrder, TheOptionIsAgreedOnceAtBothEnds) {
  auto com_port = [](uint8_t o) { return o == telnet::kComPort; };
  Pair p(com_port, com_port);
  const Order& order = GetParam();
  if (order.do_first) {
    p.a.request_do(telnet::kComPort);
    p.pump();
  }
  if (order.will_first) {
    p.b.request_will(telnet::kComPort);
    p.pump();
  }
  p.a.request_do(telnet::kComPort);
  p.b.request_will(telnet::kComPort);
  p.pump();
  EXPECT_TRUE(p.a.they_will(telnet::kComPort));
  EXPECT_TRUE(p.b.we_will(telnet::kComPort));
  EXPECT_FALSE(p.a.we_will(telnet::kComPort) || p.b.they_will(telnet::kComPort));
  EXPECT_EQ(p.a_changes, 1);
  EXPECT_EQ(p.b_changes, 1);
  EXPECT_EQ(p.pump(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Orders, TelnetOrder,
                         ::testing::Values(Order{"DoThenWill", true, false},
                                           Order{"WillThenDo", false, true},
                                           Order{"Crossing", false, false}),
                         [](const ::testing::TestParamInfo<Order>& i) { return i.param.name; });

TEST(Telnet, RefusesWhatItDoesNotTakeAndTheOtherEndAcceptsTheRefusal) {
  Pair p(binary_and_sga, nothing);
  p.a.request_will(telnet::kBinary);
  p.a.request_do(telnet::kSga);
  p.pump();
  EXPECT_FALSE(p.a.we_will(telnet::kBinary));
  EXPECT_FALSE(p.a.they_will(telnet::kSga));
  EXPECT_EQ(p.pump(), 0u);
}

TEST(Telnet, DataAndSubnegotiationsCarryIacDoubled) {
  Pair p(nothing, nothing);
  std::string data = std::string("a\xFF", 2) + "b" + std::string("\xFF\xFF", 2);
  p.a.send_data(data);
  EXPECT_EQ(p.to_b, std::string("a\xFF\xFF"
                                "b\xFF\xFF\xFF\xFF",
                                8));
  std::string value = std::string("\x07\xFF\x00", 3);
  p.a.send_subnegotiation(telnet::kComPort, value);
  // Data split at every byte still parses the same.
  std::string wire;
  wire.swap(p.to_b);
  for (char c : wire) p.b.receive(std::string_view(&c, 1));
  EXPECT_EQ(p.b_data, data);
  EXPECT_EQ(p.b_sb, std::string(1, static_cast<char>(telnet::kComPort)) + value);
}

TEST(Telnet, ASubnegotiationTooLongIsDroppedWhole) {
  Pair p(nothing, nothing);
  std::string open = std::string("\xFF\xFA", 2) + static_cast<char>(telnet::kComPort);
  std::string close("\xFF\xF0", 2);
  // At the longest kept, the frame arrives; one byte more and it is read to its end and
  // dropped, and what follows it reads as ever.
  std::string longest(TelnetConnection::kMaxSubnegotiation - 1, 'v');
  p.b.receive(open + longest + close);
  EXPECT_EQ(p.b_sb.size(), TelnetConnection::kMaxSubnegotiation);
  p.b_sb.clear();
  p.b.receive(open + std::string(1000000, 'v'));  // a peer that never ends it
  p.b.receive(close + "ok");
  EXPECT_EQ(p.b_sb, "");
  EXPECT_EQ(p.b_data, "ok");
  p.b.receive(open + "\x6B\x80" + close);
  EXPECT_EQ(p.b_sb, std::string(1, static_cast<char>(telnet::kComPort)) + "\x6B\x80");
}

TEST(Telnet, OtherCommandsCarryNothing) {
  Pair p(nothing, nothing);
  // NOP, GA and a stray SE between data bytes.
  p.b.receive(std::string("x\xFF\xF1y\xFF\xF9z\xFF\xF0", 9));
  EXPECT_EQ(p.b_data, "xyz");
}

}  // namespace
}  // namespace tarvance
