#pragma once
// What the caller's terminal receives in the first part of a visit, byte for byte, for the
// scenario and end-to-end tests that follow a caller through it.

#include <string>

namespace tarvance::testing {

/// The three centred lines of the title box.
std::string banner();
/// From the door's first CR LF to the first question answered Yes: the cleared screen, the
/// banner, the explanation with the caller's name and number, and the question.
std::string introduction(const std::string& name = "JOHN SMITH",
                         const std::string& phone = "415-555-0123");
/// The dial-choice menu up to its prompt.
std::string menu(const std::string& local = "555-0123", const std::string& phone = "415-555-0123");
/// From the callback's announcement for `number` to the "< CLICK >", the second question
/// answered Yes.
std::string click(const std::string& number);

}  // namespace tarvance::testing
