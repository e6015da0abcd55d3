#pragma once
// A scenario for the modem simulator: the modem's settings, the caller on line when the door
// starts, what each dialled number does, and the calls that ring in. Read from a small text
// file (examples/scenarios/README.md describes the format):
//
//   modem E1 V1 S0=0 S2=1 S12=12 &D2
//   connect "CONNECT 2400" 10
//   caller
//     wait "(Y/N) ? "
//     type "Y"
//   dial 555-0123 answers after 2 rings
//     wait "Enter your Password: "
//     type "secret\r"
//   dial * busy
//   incoming 3s after hang-up
//
// or a GSM modem and the phone its texts reach, by `gsm` statements alone:
//
//   gsm sim ready
//   gsm network roaming
//   gsm send error 500
//   gsm send delivered

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/gsm_modem.h"
#include "sim/hayes_modem.h"
#include "sim/voice_modem.h"

namespace tarvance::modemsim {

/// What one dial of a number does.
struct DialOutcome {
  enum class Kind { kAnswers, kRings, kBusy, kNoAnswer, kNoDialTone };
  Kind kind = Kind::kNoAnswer;
  int rings = 1;          // kAnswers: the caller's modem answers on this ring
  int64_t after_ms = 0;   // kBusy: when the busy tone is recognised
  CallerScript caller;    // kAnswers, kRings: the person who answers
  int line = 0;           // where it was written
};

/// Every `dial` block of one number, in order: the first is the number's first dial, the
/// second its second, and the last goes on for every dial after.
struct DialRule {
  std::string number;  // its digits only, or "*" for any number not named elsewhere
  std::vector<DialOutcome> outcomes;
};

struct IncomingRule {
  enum class From { kStart, kHangUp };
  From from = From::kStart;  // counted from the door's connection, or the first hang-up
  int64_t at_ms = 0;
  IncomingCall call;
  int line = 0;
};

// --- The voice modem (statements voice-modem, voice-formats, touch-tones, ringing-results,
// voice-buffer and voice-call with its steps press and hangs-up).

/// Every `voice-call` block of one number, in order, as DialRule has the `dial` blocks.
struct VoiceCallRule {
  std::string number;  // its digits only, or "*"
  std::vector<VoiceCallee> callees;
};

struct VoiceScenario {
  bool chosen = false;  // the simulator is a voice modem (`voice-modem`, or --voice)
  VoiceModemOptions modem;
  std::vector<VoiceCallRule> calls;
};

/// The callee that each dial of the voice modem reaches, counting the dials of each number;
/// a number no block names rings unanswered.
class VoiceDialPlan {
 public:
  explicit VoiceDialPlan(std::vector<VoiceCallRule> rules) : rules_(std::move(rules)) {}
  VoiceCallee next(const std::string& number);

 private:
  std::vector<VoiceCallRule> rules_;
  std::vector<size_t> used_ = std::vector<size_t>(rules_.size(), 0);
};

struct Scenario {
  HayesModemOptions modem;  // the modem's profile; `modem.caller` is the caller at the start
  std::vector<DialRule> dials;
  std::vector<IncomingRule> incoming;
  /// A GSM modem instead of the Hayes modem and its telephone line: set by the `gsm`
  /// statements, which are then the only ones in the file.
  std::optional<GsmModemOptions> gsm;
  VoiceScenario voice;
};

/// Reads a scenario; on a mistake gives false with "LINE: what is wrong" in `error`.
bool parse_scenario(const std::string& text, Scenario& scenario, std::string& error);

/// The far end that each dial reaches, counting the dials of each number.
class DialPlan {
 public:
  explicit DialPlan(std::vector<DialRule> rules) : rules_(std::move(rules)) {}
  /// The far end for the next dial of `number` (as dialled, dashes and all).
  FarEnd next(const std::string& number);

 private:
  std::vector<DialRule> rules_;
  std::vector<size_t> used_ = std::vector<size_t>(rules_.size(), 0);
};

/// The scenario with a person (at the caller's terminal) instead of the scripted callers: the
/// caller at the start and every dialled number that answers reach the person, whose own
/// modem rings until answered.
Scenario with_person_as_caller(Scenario scenario);

/// The far end of one outcome.
FarEnd far_end_of(const DialOutcome& outcome);

}  // namespace tarvance::modemsim
