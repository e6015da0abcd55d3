#pragma once
// The BBS's settings file as the door read it at start-up: what does not fit a command line,
// such as the line behind each COM port (per node where the nodes differ) and the door's own
// options. files/settings_file_reader.h reads it and says what each key means.

#include <string_view>
#include <vector>

#include "text/text.h"

namespace tarvance {

/// One setting of the file.
struct SettingsEntry {
  std::string_view key;  // the key as the table of keys spells it ("COM1", "SL")
  int node = 0;          // 0: every node; otherwise the one node it is for
  Text value;            // without the blanks around it
  int line = 0;          // its line in the file, from 1
};

struct SettingsFile {
  /// The file read, as the DOS file services name it; empty when there was none.
  Text path;
  std::vector<SettingsEntry> entries;
};

}  // namespace tarvance
