#pragma once
// SFDOORS.DAT: reading the caller's record, writing it back after an upgrade, and the
// text-to-number conversion.

#include <cstdint>
#include <vector>

#include "text/text.h"

namespace tarvance {

struct DoorRecord;
struct Visit;

/// Reads SFDOORS.DAT into the door record, with core dumps turned off first: the file holds the
/// caller's password.
void read_door_file(Visit& v);
/// Writes the door record back to SFDOORS.DAT; the record's password is forgotten afterwards
/// (nothing needs it once the host has its file back).
void write_door_file(Visit& v);
/// Wipes the caller's password from the door record.
void forget_password(Visit& v);
/// The numbers of the door file's lines (`lines[0]` is line 1) that the program would refuse
/// with error 106: lines it uses whose word is not a number, or a number too wide for the field.
std::vector<int> refused_door_lines(const std::vector<Text>& lines);
/// Reads the lines of the door file at `path` (at most 255 characters each; `lines[0]` is line 1)
/// and wipes the buffers they went through: the file holds the caller's password, and the lines
/// are the caller's to wipe. False, with the DOS error in `error`, when it cannot be opened.
bool read_door_lines(Visit& v, const Text& path, std::vector<Text>& lines, uint16_t& error);
/// The number a door-file line holds, as the door reads its number lines: the first word after
/// the blanks (of its first 32 characters); 0 for a line without one. False when the word is
/// not a number.
bool door_line_number(const Text& line, int64_t& value);
/// area_code and exchange from caller_phone: characters 1 to 3 as a number, characters 5 to 7.
void derive_caller_number(DoorRecord& d);

}  // namespace tarvance

namespace tarvance {

/// Converts at most the first 12 characters (after leading spaces) as a signed 32-bit number,
/// decimal or "$" hexadecimal. `conversion_error` is 0, or the position of the character that
/// stopped the conversion (1 for an empty remainder), and the result is then 0.
int32_t text_to_number(const Text& text, uint16_t& conversion_error);

}  // namespace tarvance
