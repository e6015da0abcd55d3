#pragma once
// What every fuzz target is built from. A target is one function that takes an input of any
// bytes and drives the door's own code with it; it checks what must hold with FUZZ_CHECK, which
// aborts (a finding). Built with libFuzzer, each target is its own program; otherwise every
// target registers itself by name with the replay program, which runs the checked-in corpora
// and the inputs of past findings through the same functions in the ordinary test build.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tarvance::fuzzing {

using TargetFunction = void (*)(const uint8_t* data, size_t size);

struct Target {
  const char* name;
  TargetFunction run;
};

/// The targets linked into this program.
std::vector<Target>& targets();

struct Registration {
  Registration(const char* name, TargetFunction run) { targets().push_back({name, run}); }
};

/// Names the broken condition on standard error and aborts.
[[noreturn]] void check_failed(const char* file, int line, const char* condition);

}  // namespace tarvance::fuzzing

#define FUZZ_CHECK(condition)                                            \
  do {                                                                   \
    if (!(condition)) {                                                  \
      ::tarvance::fuzzing::check_failed(__FILE__, __LINE__, #condition); \
    }                                                                    \
  } while (0)

#ifdef TARVANCE_LIBFUZZER
#define TARVANCE_FUZZ_TARGET(name, function)                                     \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {      \
    function(data, size);                                                        \
    return 0;                                                                    \
  }
#else
#define TARVANCE_FUZZ_TARGET(name, function) \
  static ::tarvance::fuzzing::Registration registration_##name(#name, function);
#endif
