#pragma once
// The serial driver's state: installed or not, the port's registers, the saved settings and
// the two rings shared with the interrupt handler.

#include <array>
#include <cstdint>

#include "pc/port_bus.h"

namespace tarvance {

struct ComDriver {
  static constexpr int kRxSize = 128;
  static constexpr int kTxSize = 16;

  bool installed = false;
  uint16_t port = 0;  // the installed port, 1 to 4

  // What MSR has shown since the port was opened. CTS holds bytes back only on a line that has
  // raised it; carrier is known only on a line that has raised any of DCD, CTS and DSR (a
  // device without modem lines behind a server reports them all low).
  bool cts_seen = false;
  bool lines_seen = false;
  bool lines_reported = false;  // the line has had its first report of the modem lines

  // The installed port's register addresses.
  uint16_t data_reg = 0, ier_reg = 0, iir_reg = 0, lcr_reg = 0, mcr_reg = 0, lsr_reg = 0,
           msr_reg = 0;
  uint8_t irq_mask_bit = 0;
  uint8_t vector = 0;

  // What install found, for deinstall to put back.
  uint8_t saved_ier = 0;
  uint8_t saved_mcr = 0;
  uint8_t saved_pic_mask = 0;
  InterruptVectors::Handler saved_handler;

  // Slots numbered from 1: rx[0] is slot 1. Positions run 1 to the ring's size.
  std::array<uint8_t, kRxSize> rx{};
  int rx_write = 1, rx_read = 1, rx_count = 0;
  std::array<uint8_t, kTxSize> tx{};
  int tx_write = 1, tx_read = 1, tx_count = 0;
};

}  // namespace tarvance
