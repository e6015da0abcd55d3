/*
 * Builds the line's modem and forwards its listener calls to notify().
 */
#include "sim/sim_line.h"

namespace tarvance {

SimLine::SimLine(EventLoop& loop, HayesModemOptions options) : modem_(loop, std::move(options)) {
  modem_.set_listener([this] { notify(); });
}

}  // namespace tarvance
