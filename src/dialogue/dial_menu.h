#pragma once
// The dial-choice menu for a caller with a local number: the number as it is, with "1-", the
// full number with "1-", or quit. It also opens the sysop's caller panel and User Screen.

#include <cstdint>

#include "text/text.h"

namespace tarvance {

struct DoorRecord;
struct Visit;

/// The number a callback dials for menu choice `choice` ('A', 'B' or 'C'), at most 20
/// characters: the local number (characters 5 to 12 of the caller's phone), "1-" and the local
/// number, or "1-" and the whole phone.
Text number_to_dial(const DoorRecord& d, uint8_t choice);

/// What a long-distance choice (B or C) comes to.
enum class LongDistanceChoice {
  kCallback,           // long distance on, and the caller's exchange is on RNExchng.LST
  kExchangeNotListed,  // long distance on, and the exchange is not listed
  kNotAllowed,         // long distance off
};
/// Decides a long-distance choice; reads RNExchng.LST only with long distance on.
LongDistanceChoice long_distance_choice(Visit& v);

/// Returns after choice A, or after B or C when the callback can be made; every other outcome
/// ends the visit.
void dial_menu(Visit& v);

}  // namespace tarvance
