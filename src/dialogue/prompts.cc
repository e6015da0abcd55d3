// Implementation details: the time limit is tested after every key read, and every read takes
// the 50 ms of get_key, so limits hold to within one pass; get_key is told when the limit runs
// out, so it sleeps through the passes before it that find no key. The BEL for a wrong key and
// the "*" echo go straight to the serial driver with com_put_char: they are sent even in
// dry-run mode and the prompt does not wait for them to leave. DEL edits the line as backspace
// does.

#include "dialogue/prompts.h"

#include <optional>

#include "dialogue/console.h"
#include "host/secret_wipe.h"
#include "modem/com_driver.h"
#include "modem/console_output.h"
#include "text/text_helpers.h"
#include "visit/endings.h"
#include "visit/timer.h"
#include "visit/visit.h"

namespace tarvance {

namespace {

constexpr uint16_t kYesNoLimitSeconds = 60;
constexpr uint16_t kLineLimitSeconds = 30;
constexpr uint8_t kDel = 127;  // what many terminals send for the Backspace key
const Text kErase{"\b \b"};

// A line's time limit: from `started`, or from when the line is first read when empty.
struct LineLimit {
  std::optional<uint32_t> started;
  uint16_t seconds;
  uint8_t reason;
  Text time_up;
};

void type_line(Visit& v, Text& text, uint8_t max, bool echo, const LineLimit& limit);

Text read_line(Visit& v, uint8_t max, bool echo, const LineLimit& limit) {
  Text text;
  try {
    type_line(v, text, max, echo, limit);
  } catch (...) {
    // The line is a password: an ending of the program meanwhile (the time limit, the hot key)
    // must not leave what was typed so far behind.
    secret_wipe(text);
    throw;
  }
  return text;
}

}  // namespace

WarnedLimit::WarnedLimit(Visit& v, const Text& prompt, uint16_t limit_seconds, uint16_t pause_ms)
    : v_(v), prompt_(prompt), limit_seconds_(limit_seconds), pause_ms_(pause_ms) {
  start_timer(v_, timer_);
  console_write(v_, prompt_);
}

int64_t WarnedLimit::due_us() const { return timer_due_us(v_, timer_, limit_seconds_); }

bool WarnedLimit::ran_out_twice() {
  if (!timer_expired(v_, timer_, limit_seconds_))
    return false;
  if (warned_)
    return true;
  beep_caller(v_);
  // The limit is told to the caller in the whole seconds it is tested against.
  console_write_line(v_, crlf + crlf + indent + "You have " + number_to_text(limit_seconds_) +
                             " seconds to respond, or I won't play any more...");
  warned_ = true;
  start_timer(v_, timer_);
  console_write(v_, prompt_);
  delay_ms(v_, pause_ms_);
  return false;
}

void ask_yes_no(Visit& v, const Text& prompt) {
  WarnedLimit limit(v, copy_text(prompt, 1, 80), kYesNoLimitSeconds, 150);
  for (;;) {
    uint8_t k = get_key(v, limit.due_us());
    if (limit.ran_out_twice())
      k = 'N';
    if (k == 0)
      continue;
    if (k == 'Y') {
      console_write_line(v, "Yes");
      return;
    }
    if (k == 'N') {
      console_write_line(v, "No");
      terminate_visit(v, kReasonCallerQuit);
    }
    if (k >= '0' && k <= 'Z')
      com_put_char(v, kBel);
  }
}

Text input_line(Visit& v, uint8_t max, bool echo) {
  return read_line(v, max, echo, LineLimit{std::nullopt, kLineLimitSeconds, kReasonPasswordTimeout, Text()});
}

Text input_line_until(Visit& v, uint8_t max, bool echo, uint32_t started, uint16_t limit_seconds,
                      uint8_t reason, const Text& time_up) {
  return read_line(v, max, echo, LineLimit{started, limit_seconds, reason, time_up});
}

namespace {

void type_line(Visit& v, Text& text, uint8_t max, bool echo, const LineLimit& limit) {
  com_flush_rx(v);  // type-ahead from the caller is discarded
  delay_ms(v, 300);
  Timer t;
  if (limit.started) {
    t = *limit.started;
  } else {
    start_timer(v, t);
  }
  for (;;) {
    if (timer_expired(v, t, limit.seconds)) {
      if (!limit.time_up.empty()) console_write_line(v, crlf + indent + limit.time_up);
      terminate_visit(v, limit.reason);
    }
    uint8_t k = get_key(v, timer_due_us(v, t, limit.seconds));
    if (k == 0)
      continue;
    if (k == kBackspace || k == kDel) {
      if (text.empty()) {
        beep_caller(v);
      } else {
        text.set_length(text.length() - 1);
        if (echo)
          console_write(v, kErase);
      }
    } else if (k == kCr) {
      return;
    } else if (k == 24) {  // Ctrl-X: the whole line
      if (text.empty()) {
        beep_caller(v);
      } else if (echo) {
        for (int i = 0; i < text.length(); ++i)
          console_write(v, kErase);
      }
      text = Text();
    } else if (k >= 32 && k < kDel) {
      if (text.length() < max) {
        text += k;
        if (echo) {
          com_put_char(v, '*');
          v.pc.console.write('*');
        }
      } else {
        beep_caller(v);
      }
    } else {
      beep_caller(v);
    }
  }
}

}  // namespace

}  // namespace tarvance
