#pragma once
// A text message handed to a command the sysop names (SmsCommand): gammu-smsd-inject,
// ModemManager's mmcli in a script of the sysop's, a provider's program. It is run without a
// shell: the setting is split at blanks into the program and its arguments (double quotes keep
// blanks in one), and in each argument %n becomes the international number (digits, no "+"),
// %p the same with "+", %t the message and %% a "%". So neither the number nor the text can
// change what is run. An argument is visible to the machine's other users (ps, /proc) while
// the command runs: a setting without %t gives the message on standard input instead.

#include <string>
#include <string_view>
#include <vector>

#include "phone/code_way.h"

namespace tarvance {

class EventLoop;

/// How long the command may run before it is ended and counted as failed.
inline constexpr int64_t kSmsCommandWaitMs = 60000;

/// The program and arguments of `setting` for `international` and `text`; false with the reason
/// in `error` when it is empty or a quote is left open. `text_in_arguments` tells whether %t
/// was among them.
bool sms_command_argv(const std::string& setting, const std::string& international,
                      std::string_view text, std::vector<std::string>& argv,
                      bool& text_in_arguments, std::string& error);

/// Runs the command: kDelivered when it exits 0, kFailed otherwise (its exit code in the
/// detail; what it printed is not kept, as it may hold the message).
DeliveryReport run_sms_command(EventLoop& loop, const std::string& setting,
                               const std::string& international, std::string_view text);

}  // namespace tarvance
