// Implementation details: the command's standard output is taken and dropped and its standard
// error goes to /dev/null, since either may repeat the message and the code in it; the sysop
// sees its exit code. A command still running after kSmsCommandWaitMs is killed.

#include "phone/sms_command.h"

#include <memory>

#include "host/child_process.h"
#include "host/event_loop.h"

namespace tarvance {

namespace {

// Fills in one argument in a single pass: what is inserted is not scanned again, so a "%n" inside
// the message stays as it is. had_text is set but never cleared here, so one flag can gather the
// answer over several arguments.
std::string filled(std::string_view argument, const std::string& international,
                   std::string_view text, bool& had_text) {
  std::string out;
  for (size_t i = 0; i < argument.size(); ++i) {
    // A "%" at the very end has no letter after it and is kept; the check also keeps the read of
    // argument[++i] in range.
    if (argument[i] != '%' || i + 1 == argument.size()) {
      out += argument[i];
      continue;
    }
    switch (argument[++i]) {
      case 'n': out += international; break;
      case 'p': out += "+" + international; break;
      case 't':
        out += text;
        had_text = true;
        break;
      case '%': out += '%'; break;
      // An unknown letter keeps its "%": "%x" stays "%x".
      default:
        out += '%';
        out += argument[i];
        break;
    }
  }
  return out;
}

}  // namespace

// Splits first and fills in afterwards, so blanks or quotes in the message cannot make new
// arguments. On success argv has at least one element, the program.
bool sms_command_argv(const std::string& setting, const std::string& international,
                      std::string_view text, std::vector<std::string>& argv,
                      bool& text_in_arguments, std::string& error) {
  argv.clear();
  text_in_arguments = false;
  std::vector<std::string> words;
  std::string word;
  // in_word is kept apart from word being empty, so that "" gives an empty argument rather than
  // none.
  bool in_word = false, quoted = false;
  for (char c : setting) {
    if (c == '"') {
      quoted = !quoted;
      in_word = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (in_word) words.push_back(std::move(word));
      // A moved-from string has no promised content, so it is cleared before the next word.
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (quoted) {
    error = "SmsCommand has a quote left open";
    return false;
  }
  if (in_word) words.push_back(std::move(word));
  if (words.empty()) {
    error = "SmsCommand is not set";
    return false;
  }
  for (const std::string& w : words) argv.push_back(filled(w, international, text, text_in_arguments));
  return true;
}

DeliveryReport run_sms_command(EventLoop& loop, const std::string& setting,
                               const std::string& international, std::string_view text) {
  ChildProcess::Options options;
  bool text_in_arguments = false;
  std::string error;
  if (!sms_command_argv(setting, international, text, options.argv, text_in_arguments, error)) {
    return {Delivery::kFailed, error};
  }
  if (!text_in_arguments) options.input = std::string(text) + "\n";
  options.stderr_file = "/dev/null";
  options.capture_stdout = true;
  options.search_path = true;
  // Copied before the arguments are zeroed below, since the reports still name the program.
  const std::string program = options.argv[0];
  std::unique_ptr<ChildProcess> child = ChildProcess::spawn(loop, options, error);
  // Zeroes the message in options right after the spawn and ahead of the check for its failure, so
  // the failure path is covered too.
  for (std::string& a : options.argv) std::fill(a.begin(), a.end(), '\0');
  std::fill(options.input.begin(), options.input.end(), '\0');
  if (!child) return {Delivery::kFailed, "SmsCommand " + error};
  // The deadline is a point on the loop's microsecond clock, hence the factor 1000: 60000 ms
  // become 60000000 us from now.
  if (!child->wait(loop.now_us() + kSmsCommandWaitMs * 1000)) {
    return {Delivery::kFailed, "SmsCommand " + program + " ran more than " +
                                   std::to_string(kSmsCommandWaitMs / 1000) +
                                   " seconds and was ended"};
  }
  // Relies on wait having returned true, as the timeout has already returned above.
  const int code = *child->exit_code();
  if (code == 0) return {Delivery::kDelivered, "SmsCommand " + program + " exited 0"};
  return {Delivery::kFailed, "SmsCommand " + program + " exited " + std::to_string(code)};
}

}  // namespace tarvance
