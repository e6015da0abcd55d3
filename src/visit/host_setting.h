#pragma once
// The BBS that started the door and where it put its files: part of the visit's record, read
// at start-up from TARVANCE_HOST and TARVANCE_DOOR_FILE (files/host_adapter.h reads it, and
// gives the upgrade back to the host).

#include "text/text.h"

namespace tarvance {

enum class BbsHost { kSpitfire, kSynchronet };

/// Which host started the door and where its files lie, from the environment variables
/// TARVANCE_HOST and TARVANCE_DOOR_FILE.
struct HostSetting {
  BbsHost host = BbsHost::kSpitfire;
  /// The door file as the DOS file services name it: TARVANCE_DOOR_FILE, or SFDOORS.DAT in the
  /// current directory.
  Text door_file{"SFDOORS.DAT"};
  /// TARVANCE_DOOR_FILE named the door file.
  bool door_file_named = false;
  /// MODUSER.DAT in the door file's directory with Synchronet; empty for a host that reads the
  /// door file back.
  Text user_data_file;
};

}  // namespace tarvance
