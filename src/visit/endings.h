#pragma once
// Every ending of a visit, in one table: the reason that names it, what it means, and the
// message slots it says to the caller. terminate_visit (defined with the exit handler in
// control/termination.cc) performs the ending; the installation check's trace of a visit reads
// the meanings and the slots from here. Every ending of the table ends the program with exit
// code 0: the host takes the caller back either way, and the reason is on the local screen.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace tarvance {

struct Settings;
struct Visit;

/// The caller answered No, let a prompt's time run out twice, or chose D at the dial menu.
inline constexpr uint8_t kReasonCallerQuit = 2;
/// The caller's carrier was lost while the caller was on the line. Hayes modems report a lost
/// carrier as result code 3 (NO CARRIER), and the number was free.
inline constexpr uint8_t kReasonCarrierLost = 3;
/// Limited access has been written to the door file.
inline constexpr uint8_t kReasonLimitedAccess = 5;
/// The number cannot be called back: a long-distance choice neither allowed nor covered by
/// limited access, or a number that holds more than dial characters.
inline constexpr uint8_t kReasonCannotCallBack = 8;
inline constexpr uint8_t kReasonAreaCodeListMissing = 9;
/// The first line of RNAreaCd.LST, the BBS's own area code, is not a number.
inline constexpr uint8_t kReasonAreaCodeListBad = 10;
/// Limited access was called for and is not set up (MA is 0 or less).
inline constexpr uint8_t kReasonNoLimitedAccess = 11;
inline constexpr uint8_t kReasonMessagesMissing = 12;
/// The caller's level is already at or above the level SL grants.
inline constexpr uint8_t kReasonAlreadyValidated = 13;
inline constexpr uint8_t kReasonDoorFileMissing = 15;
/// No connection after three dial attempts.
inline constexpr uint8_t kReasonNoConnection = 20;
/// The number is on the verified list (RNUser.LST) and the duplicate check is built in.
inline constexpr uint8_t kReasonAlreadyVerified = 23;
/// An upgrade found RNUser.LST held by another program for longer than the door waits: nothing
/// of the upgrade was written.
inline constexpr uint8_t kReasonVerifiedListHeld = 24;
/// A long-distance area code that is not on the area-code list while limited access is not set
/// up; also a dial refused because the number holds more than dial characters.
inline constexpr uint8_t kReasonNumberNotCallable = 34;
/// A call that rang in while the door waited to call back brought no carrier.
inline constexpr uint8_t kReasonNoCarrierOnAnswer = 101;
/// The modem answered a dial with ERROR.
inline constexpr uint8_t kReasonModemError = 105;
/// The time for the password ran out.
inline constexpr uint8_t kReasonPasswordTimeout = 107;
/// The number is on the bad-number list (RNBad.LST).
inline constexpr uint8_t kReasonBadNumber = 111;
// The code path, for a caller on the BBS's connection (dialogue/code_dialogue.h): the caller
// has read the code dialogue's own line for each before it ends.
/// The time to type the one-time code (5 minutes from its send) ran out.
inline constexpr uint8_t kReasonCodeTimeout = 108;
/// No code may be sent now: a limit, or a number the door cannot send to.
inline constexpr uint8_t kReasonCodeRefused = 112;
/// The code could not be sent (the GSM modem, the spool or the command failed).
inline constexpr uint8_t kReasonCodeNotSent = 113;
/// Verified; a local number, and the caller goes back to the BBS on the line.
inline constexpr uint8_t kReasonVerified = 200;
/// Verified; a local number, and the door drops the line (built to hang up after an upgrade).
inline constexpr uint8_t kReasonVerifiedHangUp = 205;
/// Verified; a long-distance number, and the door drops the line.
inline constexpr uint8_t kReasonVerifiedLongDistance = 210;

/// One row of the table.
struct Ending {
  uint8_t reason;
  /// What the ending means, in the words of the installation check's report.
  const char* meaning;
  /// The message slots said to the caller, in the order said; 0 ends the list.
  std::array<uint8_t, 3> slots;
  /// The slot said last in place of the list's last when the door is built to drop the line
  /// after an upgrade; 0 when it says the same.
  uint8_t last_slot_hanging_up;
};

inline constexpr std::array kEndings{
    Ending{kReasonCallerQuit, "the caller quits and returns to the BBS", {}, 0},
    Ending{kReasonCarrierLost, "the caller's carrier is lost", {}, 0},
    Ending{kReasonLimitedAccess, "limited access is written to the door file", {6, 7}, 3},
    Ending{kReasonCannotCallBack,
           "the number cannot be called back; the caller returns to the BBS",
           {8, 9, 10},
           0},
    Ending{kReasonAreaCodeListMissing, "RNAreaCd.LST is missing; the visit stops", {}, 0},
    Ending{kReasonAreaCodeListBad,
           "RNAreaCd.LST's first line is not a number; the visit stops",
           {},
           0},
    Ending{kReasonNoLimitedAccess,
           "limited access is not set up (MA); the caller returns to the BBS",
           {18},
           0},
    Ending{kReasonMessagesMissing, "MESSAGES.TXT is missing; the visit stops", {}, 0},
    Ending{kReasonAlreadyValidated, "the caller already has the level SL gives", {13}, 0},
    Ending{kReasonDoorFileMissing, "SFDOORS.DAT is missing; the door returns to the BBS", {}, 0},
    Ending{kReasonNoConnection,
           "no connection after three attempts; the door returns to the BBS",
           {},
           0},
    Ending{kReasonAlreadyVerified, "the number was verified before", {15}, 0},
    Ending{kReasonVerifiedListHeld,
           "RNUser.LST is held by another program; nothing is upgraded",
           {},
           0},
    Ending{kReasonNumberNotCallable,
           "the area code may not be called, and limited access is not set up",
           {},
           0},
    Ending{kReasonNoCarrierOnAnswer, "a call rang in and brought no carrier", {}, 0},
    Ending{kReasonModemError, "the modem reported an error", {}, 0},
    Ending{kReasonPasswordTimeout, "the time for the password ran out", {}, 0},
    Ending{kReasonCodeTimeout, "the time to type the one-time code ran out", {}, 0},
    Ending{kReasonBadNumber, "the number is on the bad-number list", {2}, 0},
    Ending{kReasonCodeRefused,
           "no one-time code may be sent now (a limit, or a number the door cannot send to)",
           {},
           0},
    Ending{kReasonCodeNotSent, "the one-time code could not be sent", {}, 0},
    Ending{kReasonVerified, "verified; the caller returns to the BBS", {}, 0},
    Ending{kReasonVerifiedHangUp, "verified; the door drops the line", {3}, 0},
    Ending{kReasonVerifiedLongDistance,
           "verified long distance; the door drops the line",
           {16, 17},
           0},
};

/// The table's row for `reason`; nullptr for a reason of no row, which ends the visit with the
/// common ending alone.
const Ending* ending_of(uint8_t reason);

/// The message slots that the ending of `reason` says to the caller, in the order it says them
/// (reason 5 ends with slot 3 when the line is dropped after an upgrade, with slot 7 when not);
/// empty for a reason of no row.
std::vector<int> slots_said_at(uint8_t reason, const Settings& s);

/// Performs the reason's action, pauses 1500 ms (unless the reason ends sooner) and ends the
/// program with exit code 0. Never returns.
[[noreturn]] void terminate_visit(Visit& v, uint8_t reason);

/// The endings that do not pass through terminate_visit: each ends the program at once with
/// exit code 0, after what its own step shows.
enum class DirectEnding : uint8_t {
  kParameterError,         // the command line: "Command Line Parameter error"
  kLimitedWithoutMinutes,  // MA without MT
  kHostRefused,            // TARVANCE_HOST, TARVANCE_DOOR_FILE or a level the host cannot take
  kLogNotOpened,           // "Error Opening Log File.  Program Halted."
  kSysopExit,              // the sysop's Alt-X
  kLineLost,               // CTS held low, or no byte left, for 30 seconds
  kNoCarrierOnCallback,    // "no carrier present.  Aborted."
  kWrongPasswords,         // the third wrong password
  kWrongCodes,             // the third wrong one-time code in 24 hours
  kCallbackLoopReturned,   // the main sequence ran past the callback loop
};

struct DirectEndingRow {
  DirectEnding ending;
  /// What the ending means, in the words of the line that names it on standard error.
  const char* meaning;
};

inline constexpr std::array kDirectEndings{
    DirectEndingRow{DirectEnding::kParameterError, "the command line holds a parameter error"},
    DirectEndingRow{DirectEnding::kLimitedWithoutMinutes, "MA is set without MT"},
    DirectEndingRow{DirectEnding::kHostRefused,
                    "the host setting cannot be used (TARVANCE_HOST, TARVANCE_DOOR_FILE or a "
                    "level the host does not take)"},
    DirectEndingRow{DirectEnding::kLogNotOpened, "the temporary log cannot be created"},
    DirectEndingRow{DirectEnding::kSysopExit, "the sysop pressed Alt-X"},
    DirectEndingRow{DirectEnding::kLineLost,
                    "the line is lost: it took no byte for more than 30 seconds"},
    DirectEndingRow{DirectEnding::kNoCarrierOnCallback, "the callback connected without a carrier"},
    DirectEndingRow{DirectEnding::kWrongPasswords,
                    "the password was wrong three times; the door hung up"},
    DirectEndingRow{DirectEnding::kWrongCodes,
                    "the one-time code was wrong three times in 24 hours; the door hung up"},
    DirectEndingRow{DirectEnding::kCallbackLoopReturned, "the callback loop returned"},
};

/// The meaning of a direct ending, from kDirectEndings.
const char* meaning_of(DirectEnding ending);

/// How the visit ended once it has: the reason terminate_visit was given, or the direct
/// ending. Both are empty until then, and when a signal or a failure ended the program.
struct ChosenEnding {
  std::optional<uint8_t> reason;
  std::optional<DirectEnding> direct;
};

/// Records the direct ending on the visit and ends the program with exit code 0. Never
/// returns.
[[noreturn]] void end_visit(Visit& v, DirectEnding ending);

}  // namespace tarvance
