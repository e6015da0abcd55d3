#pragma once
// The serial driver's state: installed or not, the port's registers, the saved settings and
// the two rings shared with the interrupt handler.

namespace tarvance {

struct ComDriver {
  bool installed = false;
};

}  // namespace tarvance
