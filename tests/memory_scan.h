#pragma once
// Looks for a secret in another process's memory, as someone who could read it would: every
// mapping the process may write to (its stack, its heap, its data and every anonymous mapping)
// read through /proc/PID/mem. The reader needs the right to trace the process: the super-user
// has it even when the process has made itself undumpable, as the door does.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvance::testing {

/// One place where the secret stands.
struct SecretFound {
  std::string mapping;  // the line of /proc/PID/maps it lies in
  uint64_t address;
  std::string around;  // the bytes around it, printable ASCII and \xHH
};

/// Every place in the writable memory of process `pid` that holds `secret`, with the letters
/// a to z in either case. Mappings larger than `largest_mapping` bytes are not read: the
/// sanitizers' shadow memory reserves terabytes that hold no data of the program's own.
/// False, with the reason in `error`, when the memory could not be read at all.
bool find_secret_in_memory(pid_t pid, std::string_view secret, std::vector<SecretFound>& found,
                           std::string& error, uint64_t largest_mapping = uint64_t{1} << 30);

}  // namespace tarvance::testing
