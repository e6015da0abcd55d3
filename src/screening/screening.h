#pragma once
// The sysop's number lists (RNBad.LST, RNUser.LST, RNAreaCd.LST, RNExchng.LST) and the access
// upgrade that rewrites SFDOORS.DAT and appends to RNUser.LST.

#include <cstdint>

namespace tarvance {

struct Visit;

void check_bad_number(Visit& v);
void check_already_verified(Visit& v);
void check_area_code(Visit& v);
/// Reads the rest of the open area-code list, after its first line.
struct TextFile;
bool area_code_allowed(Visit& v, TextFile& list);
bool exchange_listed(Visit& v);

enum class UpgradeMode { kFull = 0, kLimited = 1 };
void upgrade_access(Visit& v, UpgradeMode mode);
int32_t seconds_since_midnight(Visit& v);
void record_verified_number(Visit& v);

}  // namespace tarvance
