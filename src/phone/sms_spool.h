#pragma once
// A text message handed to smstools3's smsd through its outgoing spool: a file of headers, a
// blank line and the text ("To: 14155550123", the international number without "+"), written
// whole in a work directory on the spool's own file system, synced, and then linked into the
// spool under a name no other file has, so that smsd never sees half a file (it takes files
// "created by rename" as whole). The file is readable and writable by its group, smsd's
// (dialout on Debian). smsd moves the file to sent/ or failed/ beside the spool under the same
// name; the door watches for it there for a while, when those directories exist.

#include <cstdint>
#include <string>
#include <string_view>

#include "phone/code_way.h"

namespace tarvance {

class EventLoop;

/// How long the door watches sent/ and failed/ for smsd's verdict.
inline constexpr int64_t kSpoolResultWaitMs = 60000;

/// The spool file's text for `international` and `text`.
std::string spool_file_text(const std::string& international, std::string_view text);

/// Writes the message into `work` and links it into `spool`. kHandedOn (the file's path in the
/// detail) when smsd's verdict did not come in time, kDelivered when the file turned up in
/// sent/, kFailed when in failed/ or when it could not be written (the reason in the detail).
DeliveryReport hand_to_spool(EventLoop& loop, const std::string& spool, const std::string& work,
                             const std::string& international, std::string_view text);

}  // namespace tarvance
