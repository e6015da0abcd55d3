#include "passthru_relay.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>

#include "host/clock.h"
#include "host/session_socket.h"

namespace tarvance::testing {
namespace {

// As Synchronet's: the door's socket is a loopback connection whose peer is the relay's own end,
// and bytes pass both ways.
TEST(PassthruRelay, TheDoorGetsALoopbackPairOfItsOwnAndBytesPassBothWays) {
  RealClock clock;
  EventLoop loop(clock);
  std::string to_caller, error;
  std::unique_ptr<PassthruRelay> relay = PassthruRelay::open(
      loop, [&](std::string_view b) { to_caller += b; }, error);
  ASSERT_TRUE(relay) << error;
  SessionSocket s = read_session_socket(std::to_string(relay->door_socket()));
  EXPECT_TRUE(s.session.starts_with("127.0.0.1:")) << s.session << s.error;
  ASSERT_EQ(send(relay->door_socket(), "from the door", 13, MSG_NOSIGNAL), 13);
  ASSERT_TRUE(loop.wait_for([&] { return to_caller == "from the door"; }, loop.now_us() + 5000000));
  EXPECT_EQ(relay->from_door(), "from the door");
  relay->from_caller("Y");
  char byte = 0;
  ASSERT_EQ(recv(relay->door_socket(), &byte, 1, 0), 1);
  EXPECT_EQ(byte, 'Y');
}

}  // namespace
}  // namespace tarvance::testing
