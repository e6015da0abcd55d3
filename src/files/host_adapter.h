#pragma once
// The host adapters: which BBS started the door, where it put the door file, and how the new
// level goes back to it. Spitfire reads SFDOORS.DAT back when the door ends; Synchronet never
// does, and takes a new level only from MODUSER.DAT in the door file's directory.

#include <vector>

#include "text/text.h"
#include "visit/host_setting.h"

namespace tarvance {

class Dos;
struct Settings;
struct Visit;

/// The host's name as TARVANCE_HOST spells it.
const char* host_name(BbsHost host);

/// Reads the host setting from the environment: the host TARVANCE_HOST names, or Synchronet
/// when SBBSNODE and SBBSCTRL are both set (Synchronet sets them for every program it runs),
/// or else Spitfire; the node from SBBSNNUM; the door file from TARVANCE_DOOR_FILE, or
/// SFDOORS.DAT in the current directory (find_synchronet_door_file looks further). False,
/// with the lines for the sysop in `problem`, for an unknown TARVANCE_HOST, an SBBSNNUM that
/// is not a node number, or a door file whose path DOS cannot name.
bool find_host_setting(const Dos& dos, HostSetting& setting, Text& problem);

/// Under Synchronet, when TARVANCE_DOOR_FILE does not name the door file: looks for it where
/// Synchronet's "Place Drop File In" puts it, in the node directory (SBBSNODE), the node's
/// temporary directory and the start-up directory (the current one), and takes the one that is
/// this visit's: written after the logon its line 15 gives, for the node its line 24 gives when
/// SBBSNNUM names the node, and of two such the newer (the first place's when they were
/// written together). Fills v.host's door_file, door_file_places and user_data_file; when none
/// is found, door_file is the first place, so that reading it fails as a missing file.
void find_synchronet_door_file(Visit& v);

/// False, with the lines for the sysop in `problem`, when a level the settings may grant
/// cannot reach the host: Synchronet takes levels below 90 only.
bool host_takes_levels(const HostSetting& setting, const Settings& settings, Text& problem);

/// Whether the door file's lines (as read, at most 255 characters each) are laid out as
/// Synchronet writes its SpitFire drop file, judged by what every version writes alike: 32
/// lines, line 9 a directory (its last character a separator), the TRUE/FALSE lines 10, 17,
/// 18, 19 and 21, and numbers on lines 24 to 30 (whatever their values, which have changed).
bool in_synchronet_layout(const std::vector<Text>& lines);

/// The start-up step after the command line: fills v.host (the door file found as
/// find_synchronet_door_file finds it), or shows the problem on the local screen and ends the
/// program (exit code 0).
void read_host_setting(Visit& v);

/// Gives the upgrade's new level to the host: Spitfire reads the door file back, so the door
/// record is written back to it; Synchronet takes it from MODUSER.DAT alone (replaced whole),
/// and its drop file is left as Synchronet wrote it. The record's password is forgotten
/// afterwards. A failure to write MODUSER.DAT names the file on the local screen and ends the
/// program with the error's code, before the caller is told of an upgrade.
void write_back_to_host(Visit& v);

}  // namespace tarvance
