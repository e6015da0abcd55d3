// Implementation details: the settings file has been checked whole at start-up (each value is
// of its key's kind, each choice one of its words), so a value here is taken as it stands; a
// number out of its sense (a negative limit, a country code of 0) is held to the nearest that
// makes sense.

#include "phone/code_settings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <string_view>

#include "files/settings_file_reader.h"
#include "text/number_value.h"
#include "visit/visit.h"

namespace tarvance {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

const SettingsEntry* entry(const Visit& v, std::string_view key) {
  return setting_for_node(v.settings_file, key, v.host.node);
}

std::string text_of(const Visit& v, std::string_view key, std::string fallback) {
  const SettingsEntry* e = entry(v, key);
  return e ? e->value.str() : fallback;
}

int number_of(const Visit& v, std::string_view key, int fallback, int least, int most) {
  const SettingsEntry* e = entry(v, key);
  if (!e) return fallback;
  uint16_t error = 0;
  const int32_t n = number_value(e->value.view(), error);
  return error != 0 ? fallback : std::clamp<int>(n, least, most);
}

}  // namespace

std::string CodeSettings::spool_work_directory() const {
  if (!sms_spool_work.empty()) return sms_spool_work;
  std::string spool = sms_spool;
  while (spool.size() > 1 && spool.back() == '/') spool.pop_back();
  const size_t slash = spool.rfind('/');
  const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : spool.substr(0, slash);
  return (parent == "/" ? "" : parent) + "/tarvance";
}

CodeSettings read_code_settings(const Visit& v) {
  CodeSettings s;
  const std::string via = lower(text_of(v, "SmsVia", "none"));
  s.sms_via = via == "gsm"       ? SmsVia::kGsm
              : via == "spool"   ? SmsVia::kSpool
              : via == "command" ? SmsVia::kCommand
                                 : SmsVia::kNone;
  s.sms_line = text_of(v, "SmsLine", "");
  const std::string mode = lower(text_of(v, "SmsMode", "auto"));
  s.sms_mode = mode == "text" ? SmsMode::kText : mode == "pdu" ? SmsMode::kPdu : SmsMode::kAuto;
  s.sms_spool = text_of(v, "SmsSpool", s.sms_spool);
  s.sms_spool_work = text_of(v, "SmsSpoolWork", "");
  s.sms_command = text_of(v, "SmsCommand", "");
  s.country_code = number_of(v, "CountryCode", 1, 1, 999);
  s.bbs_name = text_of(v, "BbsName", s.bbs_name);
  s.limits.per_number_day = number_of(v, "CodesPerNumber", s.limits.per_number_day, 0, 1000);
  s.limits.per_user_day = number_of(v, "CodesPerUser", s.limits.per_user_day, 0, 1000);
  s.limits.per_bbs_day = number_of(v, "CodesPerDay", s.limits.per_bbs_day, 0, 30000);
  // The tests' lock directory; a sysop's system has its own.
  if (std::optional<Text> dir = v.pc.dos.get_env("TARVANCE_LOCK_DIR"); dir && !dir->empty()) {
    s.lock_directory = dir->str();
  }
  s.voice.line = text_of(v, "VoiceLine", "");
  const std::string speed = text_of(v, "VoiceLineSpeed", "");
  std::from_chars(speed.data(), speed.data() + speed.size(), s.voice.line_speed);
  s.voice.speech.voice = text_of(v, "VoiceName", s.voice.speech.voice);
  s.voice.speech.words_per_minute =
      number_of(v, "VoiceWordsPerMinute", s.voice.speech.words_per_minute, 80, 450);
  s.voice.lock_directory = s.lock_directory;
  return s;
}

}  // namespace tarvance
