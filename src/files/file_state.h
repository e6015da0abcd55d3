#pragma once
// The files' program-wide state: the pending I/O result and the files that stay bound for the
// whole visit.

#include <cstdint>

#include "files/text_file.h"

namespace tarvance {

struct FileState {
  /// The I/O result of the last failed operation, until io_result reads it.
  uint16_t io_result = 0;
  TextFile temp_log;              // RNTemp.Log, open for writing the whole visit
  TextFile main_log;              // Tarvance.Log, used by the merge at exit
  bool temp_log_opened = false;   // open_temp_log succeeded and the merge has not begun
};

}  // namespace tarvance
