#pragma once
// The sysop's number lists (RNBad.LST, RNUser.LST, RNAreaCd.LST, RNExchng.LST) and the access
// upgrade that rewrites SFDOORS.DAT and appends to RNUser.LST.

#include <cstdint>
#include <optional>

#include "text/text.h"

namespace tarvance {

struct TextFile;
struct Visit;

/// The sysop's lists, in the data directory.
inline const Text kBadNumberList{"RNBad.LST"};
inline const Text kVerifiedList{"RNUser.LST"};
inline const Text kAreaCodeList{"RNAreaCd.LST"};
inline const Text kExchangeList{"RNExchng.LST"};

/// A line of one of the sysop's lists: where it stands in the file (the first line is 1) and
/// its text as the check reads it.
struct ListEntry {
  int line = 0;
  Text text;
};

/// What RNAreaCd.LST makes of the caller's area code.
enum class AreaCodeStatus {
  kListMissing,   // the list cannot be opened (kReasonAreaCodeListMissing)
  kBadFirstLine,  // its first line is not a number (kReasonAreaCodeListBad)
  kLocal,         // the BBS's own area code, or a first line that is a comment
  kLongDistance,  // another area code, with long distance off (the rest is not read)
  kAllowed,       // another area code that the list allows, with long distance on
  kNotAllowed,    // another area code that the list does not allow, with long distance on
};

/// The first line of RNBad.LST that bars the caller's number; none when no line does or the
/// list cannot be opened.
std::optional<ListEntry> bad_number_entry(Visit& v);
/// The first line of RNUser.LST that holds the caller's number; none when no line does or the
/// list cannot be opened.
std::optional<ListEntry> verified_number_entry(Visit& v);
/// Reads RNAreaCd.LST as far as the caller's area code needs.
AreaCodeStatus area_code_status(Visit& v);

/// Ends the visit with kReasonBadNumber (after the caller's bell) when RNBad.LST bars the
/// number.
void check_bad_number(Visit& v);
/// Ends the visit with kReasonAlreadyVerified (after the caller's bell) when RNUser.LST holds
/// the number.
void check_already_verified(Visit& v);
/// Sets long_distance for another area code, and ends the visit for a missing or bad list
/// (kReasonAreaCodeListMissing, kReasonAreaCodeListBad) or an area code the list does not allow
/// (limited access, or kReasonNumberNotCallable).
void check_area_code(Visit& v);
/// Reads the rest of the open area-code list, after its first line.
bool area_code_allowed(Visit& v, TextFile& list);
bool exchange_listed(Visit& v);

enum class UpgradeMode { kFull = 0, kLimited = 1 };
/// Gives the caller the granted level and minutes: in the door record, the door file, the
/// host's own record and RNUser.LST. A full upgrade returns (in a dry run with nothing
/// written); a limited one ends the visit (kReasonLimitedAccess, or kReasonNoLimitedAccess
/// when it is not set up). RNUser.LST held by another program past the lock's wait ends the
/// visit with kReasonVerifiedListHeld before anything is written.
void upgrade_access(Visit& v, UpgradeMode mode);
int32_t seconds_since_midnight(Visit& v);
/// Appends the caller's line (phone, ", ", name) to the verified list `f`, open for appending,
/// and closes it.
void append_verified_number(Visit& v, TextFile& f);

}  // namespace tarvance
