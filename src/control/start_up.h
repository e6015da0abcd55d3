#pragma once
// Start-up: the exit handler, the screen, the data directory, the settings file, the options,
// the host setting, the COM ports' lines, the temporary log, the message slots and the status
// fields.

#include "text/text.h"

namespace tarvance {

struct Visit;

/// The sysop's message lines, in the data directory. Spelled as sysops name the file, so that
/// this spelling wins over a file in another case.
inline const Text kMessagesFile{"MESSAGES.TXT"};
/// The most of RNFiles the door keeps: a longer value is cut.
inline constexpr int kMaxDataDir = 60;

/// The first step of every visit. Ends the program with kReasonMessagesMissing when
/// MESSAGES.TXT cannot be opened, and directly (exit code 0) on a command-line error or when the
/// temporary log cannot be created.
void start_up(Visit& v);
/// data_dir from the environment variable RNFiles: cut to 60 characters, ending in one
/// backslash when it is not empty (as far as the 60 characters allow).
void find_data_dir(Visit& v);
/// Sets the settings from the program's KEY=VALUE parameters (SL, VT, LD, MA, MT; D and H keys
/// accepted and ignored), over those of the settings file; then MA without MT ends the program.
void read_command_line(Visit& v);
/// "Command Line Parameter error" on the local screen, then the end of the program (exit code
/// 0, no pause).
[[noreturn]] void command_line_error(Visit& v);
/// Fills the message slots from data_dir + "MESSAGES.TXT": every line that does not start with
/// ";" is the next slot, until 20 are filled. Ends with kReasonMessagesMissing when the file
/// cannot be opened.
void read_message_slots(Visit& v);

}  // namespace tarvance
