#pragma once
// The settings of the code path, from tarvance.conf (files/settings_file_reader.h has their
// rows; man/tarvance.conf.5 describes them): which ways are set up and how each reaches the
// phone, the country the door sends to, and the limits. Read once, where the code dialogue
// starts, for the visit's node.

#include <cstdint>
#include <string>

#include "phone/spoken_code.h"

namespace tarvance {

struct Visit;

/// How a text message leaves the BBS (SmsVia).
enum class SmsVia {
  kNone,     // no text messages
  kGsm,      // a GSM modem on a line of its own (SmsLine)
  kSpool,    // a file in smstools3's outgoing spool (SmsSpool)
  kCommand,  // a command the sysop names (SmsCommand)
};

/// How the door talks to a GSM modem (SmsMode).
enum class SmsMode {
  kAuto,  // text mode, and PDU mode where the modem refuses text mode
  kText,
  kPdu,
};

/// The limits every way shares (see phone/code_limits.h).
struct CodeLimitSettings {
  int per_number_day = 3;  // codes to one number in 24 hours (CodesPerNumber)
  int per_user_day = 3;    // codes to one BBS user in 24 hours (CodesPerUser)
  int per_bbs_day = 20;    // codes from the whole BBS in 24 hours (CodesPerDay)
};

struct CodeSettings {
  SmsVia sms_via = SmsVia::kNone;
  std::string sms_line;  // SmsLine: a device, rfc2217://HOST:PORT or ip232://HOST:PORT
  SmsMode sms_mode = SmsMode::kAuto;
  std::string sms_spool = "/var/spool/sms/outgoing";  // SmsSpool
  /// SmsSpoolWork: where a spool file is written before it is renamed into the spool; empty
  /// takes "tarvance" beside the spool directory (the same file system, so the rename is
  /// atomic).
  std::string sms_spool_work;
  std::string sms_command;  // SmsCommand: the program and its arguments, %n and %t in them
  int country_code = 1;     // CountryCode
  std::string bbs_name = "TARVANCE";  // BbsName: who the text message says it is from
  /// Where the UUCP lock files of serial devices are (tests point it elsewhere).
  std::string lock_directory = "/var/lock";
  CodeLimitSettings limits;
  /// The spoken code: VoiceLine (empty: no spoken way), VoiceLineSpeed, VoiceName and
  /// VoiceWordsPerMinute; its lock directory is lock_directory.
  VoiceSettings voice;

  /// Whether any way is set up.
  bool any_way() const { return sms_via != SmsVia::kNone || !voice.line.empty(); }
  /// The directory a spool file is written in first.
  std::string spool_work_directory() const;
};

/// The code path's settings for this visit's node, from v.settings_file.
CodeSettings read_code_settings(const Visit& v);

}  // namespace tarvance
