// MESSAGES.TXT, any bytes: the slots are filled in order by the lines that are not comments,
// each a line of at most 255 characters.

#include <string>
#include <vector>

#include "control/start_up.h"
#include "fuzz_pc.h"
#include "fuzz_target.h"

namespace tarvance::fuzzing {
namespace {

void messages_one(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> slots;
  for (const std::string& line : text_lines(input)) {
    if (slots.size() == 20) break;
    if (!line.empty() && line[0] == ';') continue;
    slots.push_back(line.substr(0, 255));
  }
  slots.resize(20);

  FuzzPc& f = fuzz_pc();
  f.boot();
  f.write("MESSAGES.TXT", input);
  Outcome o = f.run(Settings(), [&](Visit& v) {
    read_message_slots(v);
    for (size_t n = 0; n < 20; ++n) FUZZ_CHECK(v.message_slots[n].str() == slots[n]);
  });
  FUZZ_CHECK(o.returned);
  FUZZ_CHECK(f.read("MESSAGES.TXT") == input);
}

}  // namespace
}  // namespace tarvance::fuzzing

TARVANCE_FUZZ_TARGET(messages, tarvance::fuzzing::messages_one)
