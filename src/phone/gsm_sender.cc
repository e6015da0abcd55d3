// Implementation details: the modem's bytes are gathered into lines (CR and LF end a line;
// empty lines are dropped) as they arrive, inside waits of the event loop; a command's answer
// is the lines up to its final result (OK, ERROR, +CME ERROR, +CMS ERROR, and NO CARRIER for
// a modem in a strange state). The echo of a command, before ATE0 takes effect, reads as a
// line equal to the command and is passed over, as are unsolicited lines. The prompt is
// looked for in the bytes themselves, since it ends no line. In auto mode text mode is asked
// first and PDU mode taken when the modem refuses it (ERROR, or +CMS ERROR: 302/303/304).

#include "phone/gsm_sender.h"

#include <deque>

#include "host/event_loop.h"
#include "host/serial_line.h"
#include "host/uucp_lock.h"
#include "phone/sms_message.h"

namespace tarvance {

namespace {

constexpr char kSubmit = 0x1A;         // Ctrl-Z: the message is complete
constexpr char kAbandon = 0x1B;        // ESC: the message is abandoned
constexpr int64_t kGsmSettleMs = 200;  // for the answer to an ESC, when one comes

struct Answer {
  bool timed_out = true;
  std::string final;              // "OK", "ERROR", "+CMS ERROR: 500", ...
  std::vector<std::string> info;  // the lines before it
  bool ok() const { return !timed_out && final == "OK"; }
};

bool is_final(const std::string& line) {
  return line == "OK" || line == "ERROR" || line == "NO CARRIER" ||
         line.starts_with("+CME ERROR:") || line.starts_with("+CMS ERROR:");
}

int error_code(const std::string& final) {
  const size_t colon = final.find(':');
  if (colon == std::string::npos) return -1;
  try {
    return std::stoi(final.substr(colon + 1));
  } catch (...) {
    return -1;
  }
}

class ModemTalk {
 public:
  ModemTalk(EventLoop& loop, SerialLine& line) : loop_(loop), line_(line) {
    line_.set_listener([this] { pull(); });
  }
  ~ModemTalk() { line_.set_listener(nullptr); }

  void send(std::string_view bytes) {
    line_.send_bytes(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  }

  /// Sends `command` and CR, and reads its answer.
  Answer command(const std::string& command, int64_t wait_ms) {
    lines_.clear();
    partial_.clear();
    send(command + "\r");
    return answer(command, wait_ms);
  }

  /// Reads lines up to a final result, passing over the echo of `command`.
  Answer answer(const std::string& command, int64_t wait_ms) {
    Answer a;
    const int64_t deadline = loop_.now_us() + wait_ms * 1000;
    for (;;) {
      while (!lines_.empty()) {
        std::string l = std::move(lines_.front());
        lines_.pop_front();
        if (l == command) continue;
        if (is_final(l)) {
          a.timed_out = false;
          a.final = l;
          return a;
        }
        a.info.push_back(l);
      }
      if (!loop_.wait_for([this] { return !lines_.empty(); }, deadline)) return a;
    }
  }

  /// Waits for the message prompt; false at the deadline or on a final result (in `failed`).
  bool prompt(int64_t wait_ms, std::string& failed) {
    const int64_t deadline = loop_.now_us() + wait_ms * 1000;
    for (;;) {
      if (partial_.find('>') != std::string::npos) {
        partial_.clear();
        return true;
      }
      while (!lines_.empty()) {
        std::string l = std::move(lines_.front());
        lines_.pop_front();
        if (is_final(l)) {
          failed = l;
          return false;
        }
      }
      if (!loop_.wait_for(
              [this] { return !lines_.empty() || partial_.find('>') != std::string::npos; },
              deadline)) {
        return false;
      }
    }
  }

  /// Lets `ms` pass and drops whatever the modem said meanwhile (the answer to an ESC).
  void settle(int64_t ms) {
    loop_.run_until(loop_.now_us() + ms * 1000);
    lines_.clear();
    partial_.clear();
  }

  /// Waits for +CMGS and its OK after the message.
  Answer result(int64_t wait_ms) { return answer("", wait_ms); }

 private:
  void pull() {
    uint8_t b;
    while (line_.receive(b)) {
      if (b == '\r' || b == '\n') {
        if (!partial_.empty()) lines_.push_back(std::move(partial_));
        partial_.clear();
      } else {
        partial_ += static_cast<char>(b);
      }
    }
  }

  EventLoop& loop_;
  SerialLine& line_;
  std::deque<std::string> lines_;
  std::string partial_;
};

std::string failure_words(const Answer& a, const std::string& what) {
  if (a.timed_out) return what + ": no answer from the modem";
  if (a.final.starts_with("+CMS ERROR:")) {
    const std::string_view words = cms_error_words(error_code(a.final));
    return what + ": " + a.final + (words.empty() ? "" : " (" + std::string(words) + ")");
  }
  return what + ": " + a.final;
}

DeliveryReport failed(std::string detail) { return {Delivery::kFailed, std::move(detail)}; }

bool refuses_mode(const Answer& a) {
  if (a.timed_out) return false;
  if (a.final == "ERROR") return true;
  const int code = a.final.starts_with("+CMS ERROR:") ? error_code(a.final) : -1;
  return code == 302 || code == 303 || code == 304;
}

}  // namespace

std::string_view cms_error_words(int code) {
  switch (code) {
    case 1: return "unassigned number";
    case 8: return "operator determined barring";
    case 10: return "call barred";
    case 17: return "network failure";
    case 21: return "short message transfer rejected";
    case 22: return "congestion";
    case 27: return "destination out of service";
    case 28: return "unidentified subscriber";
    case 38: return "network out of order";
    case 300: return "ME failure";
    case 301: return "SMS service of ME reserved";
    case 302: return "operation not allowed";
    case 303: return "operation not supported";
    case 304: return "invalid PDU mode parameter";
    case 305: return "invalid text mode parameter";
    case 310: return "SIM not inserted";
    case 311: return "SIM PIN required";
    case 312: return "PH-SIM PIN required";
    case 313: return "SIM failure";
    case 314: return "SIM busy";
    case 315: return "SIM wrong";
    case 316: return "SIM PUK required";
    case 320: return "memory failure";
    case 322: return "memory full";
    case 330: return "SMSC address unknown";
    case 331: return "no network service";
    case 332: return "network timeout";
    case 500: return "unknown error";
    default: return "";
  }
}

DeliveryReport send_sms_over(EventLoop& loop, SerialLine& line, SmsMode mode,
                             const std::string& international, std::string_view text,
                             const SmsStepNote& note) {
  ModemTalk modem(loop, line);
  note("GSM modem: waking it");
  // A modem left in message entry by an earlier program takes ESC as the end of it.
  modem.send(std::string(1, kAbandon));
  modem.settle(kGsmSettleMs);
  Answer a = modem.command("AT", kGsmCommandWaitMs);
  if (!a.ok()) a = modem.command("AT", kGsmCommandWaitMs);
  if (!a.ok()) return failed(failure_words(a, "AT"));
  modem.command("ATE0", kGsmCommandWaitMs);
  modem.command("AT+CMEE=1", kGsmCommandWaitMs);

  note("GSM modem: the SIM");
  a = modem.command("AT+CPIN?", kGsmCommandWaitMs);
  if (!a.ok()) return failed(failure_words(a, "AT+CPIN?"));
  bool ready = false;
  std::string sim_state;
  for (const std::string& l : a.info) {
    if (l.starts_with("+CPIN:")) {
      sim_state = l.substr(6);
      while (!sim_state.empty() && sim_state.front() == ' ') sim_state.erase(0, 1);
      ready = sim_state == "READY";
    }
  }
  if (!ready) {
    return failed(
        "the SIM is not ready (" + (sim_state.empty() ? "no +CPIN" : sim_state) +
        "): the door gives no PIN; unlock the SIM with the PIN once, or set it to ask none");
  }

  note("GSM modem: the network");
  a = modem.command("AT+CREG?", kGsmCommandWaitMs);
  if (!a.ok()) return failed(failure_words(a, "AT+CREG?"));
  int stat = -1;
  for (const std::string& l : a.info) {
    if (!l.starts_with("+CREG:")) continue;
    const size_t comma = l.find(',');
    try {
      stat = std::stoi(comma == std::string::npos ? l.substr(6) : l.substr(comma + 1));
    } catch (...) {
      stat = -1;
    }
  }
  if (stat != 1 && stat != 5) {
    return failed("the modem is not registered on a network (+CREG stat " + std::to_string(stat) +
                  ")");
  }

  bool pdu = mode == SmsMode::kPdu;
  if (!pdu) {
    a = modem.command("AT+CMGF=1", kGsmCommandWaitMs);
    if (!a.ok()) {
      if (mode == SmsMode::kText || !refuses_mode(a)) return failed(failure_words(a, "AT+CMGF=1"));
      note("GSM modem: no text mode; PDU mode");
      pdu = true;
    }
  }
  if (pdu) {
    a = modem.command("AT+CMGF=0", kGsmCommandWaitMs);
    if (!a.ok()) return failed(failure_words(a, "AT+CMGF=0"));
  }

  note("GSM modem: sending the message");
  std::string body;
  std::string cmgs;
  if (pdu) {
    int octets = 0;
    body = submit_pdu(international, text, octets);
    cmgs = "AT+CMGS=" + std::to_string(octets);
  } else {
    body = sms_plain_text(text);
    cmgs = "AT+CMGS=\"+" + international + "\"";
  }
  modem.send(cmgs + "\r");
  std::string refused;
  if (!modem.prompt(kGsmPromptWaitMs, refused)) {
    if (!refused.empty()) {
      Answer r;
      r.timed_out = false;
      r.final = refused;
      return failed(failure_words(r, "AT+CMGS"));
    }
    modem.send(std::string(1, kAbandon));  // abandons the message
    modem.answer("", kGsmCommandWaitMs);   // and its OK, so the next program starts clean
    return failed("AT+CMGS: no prompt from the modem in " +
                  std::to_string(kGsmPromptWaitMs / 1000) + " seconds");
  }
  modem.send(body + std::string(1, kSubmit));
  std::fill(body.begin(), body.end(), '\0');
  note("GSM modem: waiting for the network");
  a = modem.result(kGsmResultWaitMs);
  if (a.timed_out) {
    return {Delivery::kHandedOn, "no result from the modem in " +
                                     std::to_string(kGsmResultWaitMs / 1000) +
                                     " seconds: the message may still arrive"};
  }
  std::string reference;
  for (const std::string& l : a.info) {
    if (l.starts_with("+CMGS:")) reference = l.substr(6);
  }
  while (!reference.empty() && reference.front() == ' ') reference.erase(0, 1);
  if (a.final == "OK" && !reference.empty()) {
    return {Delivery::kDelivered, "sent by the GSM modem, message reference " + reference};
  }
  return failed(failure_words(a, "the message"));
}

DeliveryReport send_sms_by_modem(EventLoop& loop, const std::string& line_name,
                                 const std::string& lock_directory, SmsMode mode,
                                 const std::string& international, std::string_view text,
                                 const SmsStepNote& note) {
  if (line_name.empty()) return failed("SmsLine is not set: the door has no GSM modem");
  std::string error;
  note("GSM modem: waiting for its lock");
  std::unique_ptr<UucpLock> lock =
      UucpLock::take_waiting(loop, line_name, kGsmLockWaitMs, error, lock_directory);
  if (!lock) return failed("the GSM modem's lock: " + error);
  std::unique_ptr<SerialLine> line = open_serial_line(loop, line_name, error);
  if (!line) return failed("the GSM modem's line " + line_name + ": " + error);
  line->set_speed(115200);
  line->set_dtr(true);
  line->set_rts(true);
  return send_sms_over(loop, *line, mode, international, text, note);
}

}  // namespace tarvance
