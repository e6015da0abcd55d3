#pragma once
// The Hayes commands: dropping the line, dialling, and dialling back when the wait is over.

#include "text/text.h"

namespace tarvance {

struct Visit;

void hang_up(Visit& v);
void dial(Visit& v, const Text& number);
void dial_when_due(Visit& v);

}  // namespace tarvance

namespace tarvance {

/// Whether a number holds only what may follow the dial command: digits, "-", space, "(" and
/// ")". Anything else (";", ",", letters, "!", "@", "&") could be a modem command or a dial
/// modifier typed by the caller at logon.
bool dial_number_is_safe(const Text& number);

}  // namespace tarvance
