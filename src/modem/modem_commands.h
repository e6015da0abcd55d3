#pragma once
// The Hayes commands: dropping the line, dialling, and dialling back when the wait is over.

#include "text/text.h"

namespace tarvance {

struct Visit;

void hang_up(Visit& v);
void dial(Visit& v, const Text& number);
void dial_when_due(Visit& v);

}  // namespace tarvance
