#pragma once
// The Hayes commands: dropping the line, dialling, and dialling back when the wait is over.

#include <cstdint>

#include "text/text.h"

namespace tarvance {

struct Visit;

/// Drops DTR; if carrier stays up, escapes to command mode and sends ATH0. Ends with DTR
/// raised and both rings empty.
void hang_up(Visit& v);
/// Dials the number (cut to 20 characters) with ATDT and waits 3 seconds. A number that is
/// not made of dial characters only is not dialled: the visit ends (kReasonNumberNotCallable).
void dial(Visit& v, const Text& number);
/// Whole seconds that must have passed on redial_timer before the next dial.
inline constexpr uint16_t kRedialWaitSeconds = 10;

/// Dials dial_number once more than kRedialWaitSeconds whole seconds have passed on
/// redial_timer.
void dial_when_due(Visit& v);
/// Whether a number holds only what may follow the dial command: digits, "-", space, "(" and
/// ")". Anything else (";", ",", letters, "!", "@", "&") could be a modem command or a dial
/// modifier typed by the caller at logon.
bool dial_number_is_safe(const Text& number);

}  // namespace tarvance
