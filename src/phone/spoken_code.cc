// Implementation details: the speech is made once a code, after the modem has said which
// format it plays and before the first dial, so that no call waits for it: the prompt and
// each piece of the words by themselves, the code as one utterance of its digits with a pause
// after each (espeak-ng pauses at "4. 7."), put together with short pauses. Every copy of the
// code's audio and text is wiped when it goes.

#include "phone/spoken_code.h"

#include <time.h>

#include <cstdio>

#include "host/event_loop.h"
#include "host/secret_wipe.h"
#include "host/serial_line.h"

namespace tarvance {

namespace {

constexpr int kPromptPauseMs = 1200;  // after each saying of the prompt
constexpr int kPiecePauseMs = 250;    // between the pieces of the words
constexpr int kEndPauseMs = 600;      // after the words, before the hang-up
constexpr std::string_view kCodeMark = "%c";

// Counts this thread's processor time only, so time spent waiting is left out; 1 s and 500,000,000
// ns give 1500.
double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The bytes are overwritten before clear(), which only sets the length to zero and would leave
// nothing for the wipe to cover.
void wipe(std::string& s) {
  secret_wipe(s.data(), s.size());
  s.clear();
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Takes the modem's UUCP lock into `lock` (waiting up to `wait_ms`) and opens its line; null
// with what failed in `error` ("lock: ...", "line ...: ...").
std::unique_ptr<SerialLine> take_line(EventLoop& loop, const VoiceSettings& settings,
                                      int64_t wait_ms, const std::function<void()>& each_wait,
                                      const VoiceLineOpener& open, std::unique_ptr<UucpLock>& lock,
                                      std::string& error) {
  // The lock comes before the line, so that a modem in use by another node is not opened. It is
  // handed out through `lock` because it must be held as long as the line is used; if opening
  // fails, the caller still holds it and lets it go on return.
  std::string why;
  lock =
      UucpLock::take_waiting(loop, settings.line, wait_ms, why, settings.lock_directory, each_wait);
  if (!lock) {
    error = "lock: " + why;
    return nullptr;
  }
  std::unique_ptr<SerialLine> line = open(loop, settings.line, why);
  if (!line) error = "line " + settings.line + ": " + why;
  return line;
}

}  // namespace

// The prompt is not wiped, since the code is never part of it.
CallAudio::~CallAudio() { wipe(words); }

// Splits the words at each %c and joins the spoken pieces: "Your code is %c. Once more: %c.
// Goodbye." becomes "Your code is", the code, ". Once more:", the code, ". Goodbye.", each with a
// pause after it. The code is spoken once and that audio copied in at each mark. On failure
// audio.words and heard_at stay as they were, though audio.prompt may already be new.
bool make_call_audio(const SpeechSettings& speech, SampleFormat format, const VoiceTexts& texts,
                     std::string_view code, CallAudio& audio, std::string& error) {
  std::string said;
  if (!speak(speech, texts.prompt, format, said, error)) return false;
  audio.prompt = said + silence(format, kPromptPauseMs);

  std::string digits = spoken_digits(code);
  std::string code_audio;
  // The result is kept in `made` so that the digits are wiped whether or not the speech came out.
  const bool made = speak(speech, digits, format, code_audio, error);
  wipe(digits);
  if (!made) return false;

  std::string_view rest = texts.words;
  std::string words;
  size_t heard_at = 0;
  int codes = 0;
  const std::string pause = silence(format, kPiecePauseMs);
  auto add_piece = [&](std::string_view piece) {
    piece = trimmed(piece);
    // Nothing stands before a %c that opens the words, or between two in a row; such a piece adds
    // neither speech nor a pause.
    if (piece.empty()) return true;
    std::string piece_audio;
    if (!speak(speech, piece, format, piece_audio, error)) return false;
    words += piece_audio + pause;
    return true;
  };
  auto add_code = [&] {
    words += code_audio + pause;
    // Only the first saying sets the mark, and the pause after it is counted in, so heard_at lies
    // just past the whole code.
    if (++codes == 1) heard_at = words.size();
  };
  for (;;) {
    // When no mark is left, `mark` is npos and substr() takes all the rest, so the closing words
    // are spoken before the loop ends.
    const size_t mark = rest.find(kCodeMark);
    if (!add_piece(rest.substr(0, mark))) {
      wipe(words);
      wipe(code_audio);
      return false;
    }
    if (mark == std::string_view::npos) break;
    add_code();
    rest.remove_prefix(mark + kCodeMark.size());
  }
  // Words without %c still have to give the code, so it follows them twice, with heard_at after
  // the first of the two.
  if (codes == 0) {
    add_code();
    add_code();
  }
  words += silence(format, kEndPauseMs);
  wipe(code_audio);
  // Moving new audio in would free the old buffer with an earlier code still in it, so that is
  // wiped first.
  wipe(audio.words);
  audio.words = std::move(words);
  audio.heard_at = heard_at;
  return true;
}

// The session starts first because only then is the modem's sample format known, and the speech
// must be made in it. Once made, the same audio serves every attempt. Each way out calls
// session.finish(), also after a failed start.
SpokenCodeReport speak_code_over(EventLoop& loop, SerialLine& line, const std::string& line_name,
                                 const VoiceSettings& settings, const VoiceTexts& texts,
                                 const std::string& number, std::string_view code,
                                 const VoiceStepNote& note, const std::function<void()>& each_wait,
                                 const VoiceCallTimes& times) {
  SpokenCodeReport report;
  auto step = [&](const std::string& text) {
    if (note) note("voice modem: " + text);
  };
  VoiceModemSession session(loop, line, pacing_for(line_name, line), settings.line_speed,
                            {step, each_wait}, times);
  std::string error;
  if (!session.start(error)) {
    report.detail = error;
    session.finish();
    return report;
  }
  CallAudio audio;
  const double start = cpu_ms();
  const bool made = make_call_audio(settings.speech, session.format(), texts, code, audio, error);
  report.speech_cpu_ms = cpu_ms() - start;
  if (!made) {
    report.detail = "the speech: " + error;
    session.finish();
    return report;
  }
  char took[64];
  // Bytes divided by the bytes played in a second give the length of the words in seconds.
  std::snprintf(took, sizeof took, "the speech made in %.0f ms, %.1f s of words",
                report.speech_cpu_ms,
                audio.words.size() / double(sample_bytes(session.format()) * kTelephoneRate));
  step(took);

  std::string outcomes;
  for (int attempt = 1; attempt <= kMaxVoiceCalls; ++attempt) {
    // The pause stands between calls only, so three attempts have two pauses of 11 s.
    if (attempt > 1) session.pause(kVoiceRedialWaitMs);
    step("call " + std::to_string(attempt) + " of " + std::to_string(kMaxVoiceCalls));
    const CallOutcome outcome = session.call(number, audio.prompt, audio.words, audio.heard_at);
    ++report.calls;
    outcomes += std::string(outcomes.empty() ? "" : ", ") + outcome_name(outcome);
    if (outcome == CallOutcome::kCodeSpoken) {
      report.spoken = true;
      break;
    }
    // Neither case is dialled again: a modem fault is no matter of a busy or absent callee, and
    // after an unconfirmed call the code may already have been heard. Other outcomes lead to the
    // next attempt, and all of them but busy are told as not answered, a call where 1 was not
    // pressed included.
    if (outcome == CallOutcome::kModemFault || outcome == CallOutcome::kUnconfirmed) {
      report.unconfirmed = outcome == CallOutcome::kUnconfirmed;
      outcomes += " (" + session.last_failure() + ")";
      break;
    }
    // As the callback counts its attempts: busy, or not answered.
    step(std::string(outcome == CallOutcome::kBusy ? "phone was busy" : "phone did not answer") +
         " on attempt # " + std::to_string(attempt));
  }
  // Holds the outcomes in the order of the calls, as in "busy, no answer", with the modem's
  // failure in brackets when that ended the attempts.
  report.detail = outcomes;
  session.finish();
  return report;
}

std::unique_ptr<SerialLine> open_voice_line(EventLoop& loop, const std::string& name,
                                            std::string& error) {
  return open_serial_line(loop, name, error, LineOpening{-1, true});
}

SpokenCodeReport speak_code_by_modem(EventLoop& loop, const VoiceSettings& settings,
                                     const VoiceTexts& texts, const std::string& number,
                                     std::string_view code, const VoiceStepNote& note,
                                     const std::function<void()>& each_wait,
                                     const VoiceLineOpener& open) {
  SpokenCodeReport report;
  std::string error;
  if (note) note("voice modem: waiting for its lock");
  // Declared before `line` so that it is destroyed after it: the line is closed first, and only
  // then may another node take the modem.
  std::unique_ptr<UucpLock> lock;
  std::unique_ptr<SerialLine> line =
      take_line(loop, settings, kVoiceLockWaitMs, each_wait, open, lock, error);
  if (!line) {
    // take_line's error begins with "lock: " or "line ", so this reads "the voice modem's lock:
    // ...".
    report.detail = "the voice modem's " + error;
    return report;
  }
  return speak_code_over(loop, *line, settings.line, settings, texts, number, code, note,
                         each_wait);
}

// Goes through the same lock, opening and start() as a real call, so a modem that passes here has
// answered what a call would ask first. No speech is made.
VoiceModemProbe probe_voice_modem(EventLoop& loop, const VoiceSettings& settings,
                                  const VoiceLineOpener& open) {
  VoiceModemProbe probe;
  std::string error;
  std::unique_ptr<UucpLock> lock;
  std::unique_ptr<SerialLine> line =
      take_line(loop, settings, kVoiceProbeLockWaitMs, {}, open, lock, error);
  if (!line) {
    probe.problem = "its " + error;
    return probe;
  }
  probe.opened = true;
  // The callback keeps a reference to `probe`, which is declared earlier and so outlives the
  // session.
  VoiceModemSession session(loop, *line, pacing_for(settings.line, *line), settings.line_speed,
                            {[&](const std::string& s) { probe.steps.push_back(s); }, {}});
  if (session.start(error)) {
    probe.chosen = session.format();
  } else {
    probe.problem = error;
  }
  // Read after a failed start() as well, so the report shows how far the modem came: it may have
  // answered and yet have no voice class.
  probe.answered = session.answered();
  probe.voice = session.voice_class();
  probe.formats = session.offered();
  // A modem that never answered is sent nothing more.
  if (probe.answered) session.finish();
  return probe;
}

}  // namespace tarvance
