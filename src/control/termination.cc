// Implementation details: "caller and screen" lines go out with console_write_line; "screen
// only" lines are written to the local console with CR LF. Log lines are written only with
// logging on (log_write_line checks the switch).

#include "control/termination.h"

#include <signal.h>

#include <string>

#include "files/activity_log.h"
#include "files/door_file.h"
#include "modem/com_driver.h"
#include "modem/console_output.h"
#include "modem/modem_commands.h"
#include "pc/dos.h"
#include "text/text_helpers.h"
#include "visit/visit.h"

namespace tarvance {

namespace {

const char* signal_name(int signo) {
  switch (signo) {
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    default: return "a signal";
  }
}

// The shared last step of the reasons that do not end the program themselves. Its 1500 ms come on
// top of any pause the reason has already made.
[[noreturn]] void common_ending(Visit& v) {
  v.state.carrier_watched = false;  // the visit is over: its last pause is not cut short
  delay_ms(v, 1500);
  end_program(0);
}

}  // namespace

void terminate_visit(Visit& v, uint8_t reason) {
  const Settings& s = v.settings;
  v.ending.reason = reason;
  switch (reason) {
    case kReasonCallerQuit:
      console_write_line(v, crlf + "Program Terminated by Caller.  Returning to BBS...");
      break;
    case kReasonCarrierLost:
      v.state.carrier_watched = false;
      v.pc.sysop_line("Carrier lost.  Program halted.");
      log_write_line(v, indent + "Carrier lost.  Program halted.");
      break;
    case kReasonLimitedAccess:
      console_write_line(v, indent + "However, your access level has been raised to " +
                                number_to_text(s.limited_level) + " (LIMITED ACCESS),");
      console_write_line(v, indent + "allowing " + number_to_text(s.limited_minutes) +
                                " minutes " + v.message_slot(6));
      if (s.hang_up_after_upgrade) {
        console_write_line(v, indent + v.message_slot(3));
        delay_ms(v, 2000);
        hang_up(v);
        end_program(0);
      }
      console_write_line(v, indent + v.message_slot(7));
      break;
    case kReasonCannotCallBack:
      console_write_line(v, crlf + indent + v.message_slot(8));
      console_write_line(v, indent + v.message_slot(9));
      console_write_line(v, indent + v.message_slot(10));
      break;
    case kReasonAreaCodeListMissing:
      v.pc.sysop_line("RNAreaCd.LST not found.  Program halted.");
      break;
    case kReasonAreaCodeListBad:
      v.pc.sysop_line("Bad first Listing in RNAREACD.LST - should be BBS Area Code.");
      v.pc.sysop_line("Program halted.");
      break;
    case kReasonNoLimitedAccess:
      console_write_line(v, crlf + v.message_slot(18));
      delay_ms(v, 2000);
      break;
    case kReasonMessagesMissing:
      v.pc.sysop_line("MESSAGES.TXT file not found.  Program halted.");
      break;
    case kReasonAlreadyValidated:
      console_write_line(v, crlf + indent + v.message_slot(13));
      log_write_line(v, indent + "Caller already validated.  Program halted.");
      break;
    case kReasonDoorFileMissing:
      v.pc.sysop_line("Can't find SFDOORS.DAT in this directory.  Returning to BBS.");
      break;
    case kReasonNoConnection:
      v.pc.sysop_line(crlf + indent + "Returning to BBS...");
      break;
    case kReasonAlreadyVerified:
      console_write_line(v, crlf + indent + v.message_slot(15));
      break;
    case kReasonVerifiedListHeld:
      console_write_line(
          v, crlf + indent + "The BBS could not raise your access just now.  Please call again.");
      v.pc.sysop_line(
          "RNUser.LST is held by another program: nothing was upgraded.  Program "
          "halted.");
      log_write_line(v, indent + "RNUser.LST held by another program.  Not upgraded.");
      // A long-distance callback is the door's own call: it is not handed to the BBS.
      if (v.state.called_back && v.state.long_distance) {
        delay_ms(v, 2000);
        hang_up(v);
      }
      break;
    case kReasonNoCarrierOnAnswer:
      // The modem answered and may still be waiting for a carrier: it must not be left
      // answering when the BBS gets its line back.
      hang_up(v);
      break;
    case kReasonModemError:
      v.pc.sysop_line("Error String from ComPort");
      break;
    case kReasonPasswordTimeout:
      v.pc.sysop_line("Timeout in Password Entry Routine");
      break;
    case kReasonBadNumber:
      console_write_line(v, crlf + indent + v.message_slot(2));
      log_write_line(v, indent + v.message_slot(2));
      break;
    case kReasonVerified:
      console_write_line(v, crlf + indent + "Now returning to BBS...");
      break;
    case kReasonVerifiedHangUp:
      console_write_line(v, crlf + indent + v.message_slot(3));
      delay_ms(v, 2000);
      hang_up(v);
      break;
    case kReasonVerifiedLongDistance:
      console_write_line(v, crlf + indent + v.message_slot(16));
      console_write_line(v, indent + v.message_slot(17));
      delay_ms(v, 2000);
      hang_up(v);
      log_write_line(v, indent + "Long Distance Call--Hung up.");
      break;
    default:  // kReasonNumberNotCallable and any other code: the common ending only
      break;
  }
  common_ending(v);
}

// The registered procedure holds a reference to v, so v must outlive the running of the exit
// procedures. Call it once per visit: a second call would save this handler as its own
// predecessor.
void install_exit_handler(Visit& v) {
  v.previous_exit_proc = std::move(v.pc.dos.exit_proc);
  v.pc.dos.exit_proc = [&v] { exit_handler(v); };
}

void exit_handler(Visit& v) {
  com_deinstall(v);
  v.pc.dos.exit_proc = std::move(v.previous_exit_proc);
  // Moving from the saved procedure does not promise to leave it empty, so it is cleared
  // explicitly.
  v.previous_exit_proc = nullptr;
  // The program can end before open_temp_log has run, as on an option error, and then there is no
  // temporary log to merge.
  if (v.settings.logging_enabled && temp_log_open(v)) merge_logs(v);
  forget_password(v);
}

std::string ending_line(const Visit& v, int exit_code) {
  std::string chosen;
  if (v.ending.reason) {
    const Ending* row = ending_of(*v.ending.reason);
    chosen = std::string(row != nullptr ? row->meaning : "the visit ended") + " (reason " +
             std::to_string(*v.ending.reason) + ")";
  } else if (v.ending.direct) {
    chosen = meaning_of(*v.ending.direct);
  }
  std::string cut_short;  // what ended the program other than the ending chosen
  if (v.pc.ended_by_signal != 0) {
    cut_short = std::string("signal ") + std::to_string(v.pc.ended_by_signal) + " (" +
                signal_name(v.pc.ended_by_signal) + ")";
  } else if (exit_code != 0) {
    cut_short = run_time_error_text(exit_code).str();
    if (cut_short.ends_with('.')) cut_short.pop_back();
  }
  std::string what = chosen.empty()      ? cut_short
                     : cut_short.empty() ? chosen
                                         : chosen + ", then " + cut_short;
  return "ended: " + (what.empty() ? std::string("the program ended") : what) + "; exit code " +
         std::to_string(exit_code);
}

}  // namespace tarvance
