#pragma once
// The BBS that started the door and where it put its files: part of the visit's record, read
// at start-up from the environment (files/host_adapter.h finds it, and gives the upgrade back
// to the host).

#include <string>
#include <vector>

#include "text/text.h"

namespace tarvance {

enum class BbsHost { kSpitfire, kSynchronet };

/// How the door knows its host.
enum class HostFoundBy {
  kDefault,                // nothing said otherwise: Spitfire
  kTarvanceHost,           // TARVANCE_HOST names it
  kSynchronetEnvironment,  // SBBSNODE and SBBSCTRL, which Synchronet gives every program it runs
};

/// A place where the door looked for the door file.
struct DoorFilePlace {
  Text path;          // as the DOS file services name it
  const char* where;  // "the node directory (SBBSNODE)", "the start-up directory", ...
  /// Why the door file was not taken from here ("not there", "older than this visit's
  /// logon"); empty for the place it was taken from.
  std::string passed_over;
};

/// Which host started the door and where its files lie.
struct HostSetting {
  BbsHost host = BbsHost::kSpitfire;
  HostFoundBy found_by = HostFoundBy::kDefault;
  /// The BBS's number for the node the door runs on (SBBSNNUM); 0 when the host gives none.
  int node = 0;
  /// The door file as the DOS file services name it: TARVANCE_DOOR_FILE, where Synchronet put
  /// it, or SFDOORS.DAT in the current directory.
  Text door_file{"SFDOORS.DAT"};
  /// TARVANCE_DOOR_FILE named the door file.
  bool door_file_named = false;
  /// Where the door file was looked for under Synchronet, in order; the one taken has an empty
  /// passed_over, and when every place was passed over door_file is the first. Empty when the
  /// door file's place was given or is the current directory's.
  std::vector<DoorFilePlace> door_file_places;
  /// MODUSER.DAT in the door file's directory with Synchronet; empty for a host that reads the
  /// door file back.
  Text user_data_file;
};

}  // namespace tarvance
