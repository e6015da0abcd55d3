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

/// Reads the host setting from the environment. False, with the lines for the sysop in
/// `problem`, for an unknown TARVANCE_HOST or a door file whose path DOS cannot name.
bool find_host_setting(const Dos& dos, HostSetting& setting, Text& problem);

/// False, with the lines for the sysop in `problem`, when a level the settings may grant
/// cannot reach the host: Synchronet takes levels below 90 only.
bool host_takes_levels(const HostSetting& setting, const Settings& settings, Text& problem);

/// Whether the door file's lines (as read, at most 255 characters each) are laid out as
/// Synchronet writes its SpitFire drop file: 32 lines, of which lines 25 to 28 hold the
/// values it writes there for every caller (15, 0, 100000, 0).
bool in_synchronet_layout(const std::vector<Text>& lines);

/// The start-up step after the command line: fills v.host, or shows the problem on the local
/// screen and ends the program (exit code 0).
void read_host_setting(Visit& v);

/// Gives the upgrade's new level to a host that does not read the door file back (Synchronet:
/// MODUSER.DAT, replaced whole). Nothing for Spitfire. A failure names the file on the local
/// screen and ends the program with the error's code, before the caller is told of an upgrade.
void write_back_to_host(Visit& v);

}  // namespace tarvance
