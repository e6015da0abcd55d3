/*
 * Drives the interrupt controller through its port registers and set_request, as a program and its
 * devices would, and checks which handlers run and in what order. A handler installed by the
 * fixture logs its IRQ, drops the request and normally ends the interrupt through port 20h. A
 * raised request waits until dispatch runs, called directly or by the event loop's wait.
 */
#include "pc/pic8259.h"

#include <gtest/gtest.h>

#include <vector>

#include "host/event_loop.h"
#include "pc/cpu.h"
#include "pc/port_bus.h"

namespace tarvance {
namespace {

class PicTest : public ::testing::Test {
 protected:
  PicTest() : loop(clock), pic(cpu, vectors, ports, loop) {}
  // A handler that records its IRQ, sees the interrupt flag, and ends the interrupt unless
  // told not to.
  void handle(int irq, bool eoi = true) {
    vectors.set(static_cast<uint8_t>(8 + irq), [this, irq, eoi] {
      taken.push_back(irq);
      flag_inside.push_back(cpu.interrupts_enabled);
      // The line must drop before the handler returns: if it stayed high after the end of
      // interrupt, dispatch would take the same IRQ again, up to its limit of 64 rounds.
      pic.set_request(irq, 0, false);
      if (eoi) ports.out(pic::kCommandPort, pic::kNonSpecificEoi);
    });
  }

  SimClock clock;
  EventLoop loop;
  Cpu cpu;
  InterruptVectors vectors;
  PortBus ports;
  Pic8259 pic;
  std::vector<int> taken;
  std::vector<bool> flag_inside;
};

TEST_F(PicTest, AMaskedIrqWaitsUntilUnmasked) {
  handle(4);
  EXPECT_EQ(ports.in(pic::kMaskPort), pic::kBootMask);
  pic.set_request(4, 0, true);
  EXPECT_FALSE(pic.dispatch());
  // B8h without bit 4 is A8h, which lets IRQ 4 through and leaves the other mask bits alone.
  ports.out(pic::kMaskPort, pic::kBootMask & ~0x10);
  EXPECT_TRUE(pic.dispatch());
  EXPECT_EQ(taken, std::vector<int>{4});
  EXPECT_EQ(flag_inside, std::vector<bool>{false});  // handlers run with interrupts off
  EXPECT_TRUE(cpu.interrupts_enabled);
  EXPECT_EQ(pic.in_service(), 0);
}

TEST_F(PicTest, NothingIsTakenWhileInterruptsAreDisabled) {
  handle(3);
  ports.out(pic::kMaskPort, 0x00);
  pic.set_request(3, 0, true);
  {
    InterruptsOff off(cpu);
    loop.run_once(1000);
    EXPECT_TRUE(taken.empty());
  }
  loop.run_once(5000);
  EXPECT_EQ(taken, std::vector<int>{3});
  EXPECT_EQ(clock.now_us(), 1000);  // a waiting interrupt ends the wait at once
}

TEST_F(PicTest, InServiceBlocksEqualAndLowerPriorityUntilEndOfInterrupt) {
  handle(4, /*eoi=*/false);
  handle(5);
  handle(3);
  ports.out(pic::kMaskPort, 0x00);
  pic.set_request(4, 0, true);
  pic.dispatch();
  pic.set_request(4, 0, true);
  pic.set_request(5, 0, true);
  pic.dispatch();
  EXPECT_EQ(taken, std::vector<int>{4});
  pic.set_request(3, 0, true);  // higher priority than the IRQ in service
  pic.dispatch();
  EXPECT_EQ(taken, (std::vector<int>{4, 3}));
  // The handler for IRQ 3 ended its own interrupt: the non-specific command cleared the lowest set
  // bit of 18h and left IRQ 4 in service.
  ports.out(pic::kCommandPort, 0x0B);  // read ISR
  EXPECT_EQ(ports.in(pic::kCommandPort), 0x10);
  ports.out(pic::kCommandPort, pic::kNonSpecificEoi);
  ports.out(pic::kCommandPort, 0x0A);  // read IRR
  EXPECT_EQ(ports.in(pic::kCommandPort), 0x30);
  pic.dispatch();
  EXPECT_EQ(taken, (std::vector<int>{4, 3, 4}));  // the second 4 did not end its interrupt
  ports.out(pic::kCommandPort, pic::kNonSpecificEoi);
  pic.dispatch();
  EXPECT_EQ(taken, (std::vector<int>{4, 3, 4, 5}));
}

TEST_F(PicTest, SharedIrqStaysRaisedWhileAnySourceHoldsIt) {
  ports.out(pic::kMaskPort, 0xFF);
  pic.set_request(4, 1, true);
  pic.set_request(4, 3, true);
  // Sources 1 and 3 together make 0Ah for IRQ 4; dropping source 1 leaves 08h, so the request
  // stays.
  pic.set_request(4, 1, false);
  EXPECT_EQ(pic.requests(), 0x10);
  pic.set_request(4, 3, false);
  EXPECT_EQ(pic.requests(), 0x00);
}

TEST_F(PicTest, AnInterruptWithNoHandlerIsMaskedAndEnded) {
  ports.out(pic::kMaskPort, 0x00);
  pic.set_request(7, 0, true);
  EXPECT_TRUE(pic.dispatch());
  EXPECT_EQ(pic.mask(), 0x80);
  EXPECT_EQ(pic.in_service(), 0);
  // The line is still high, but the mask bit set by the first dispatch keeps it from being taken.
  EXPECT_FALSE(pic.dispatch());
}

}  // namespace
}  // namespace tarvance
