#pragma once
// The front end's record of one call, written as one line when the call ends: who called (by
// caller ID), how the modems connected, when it came and went, each time a door had the line
// and how the door gave it back, and how the call ended.

#include <string>
#include <vector>

#include "host/clock.h"

namespace tarvance::frontend {

struct CallRecord {
  struct Lend {
    LocalTime start;
    LocalTime end;
    std::string back;  // how the line came back
  };
  std::string number;   // caller ID; empty when unknown
  std::string name;     // caller ID; empty when unknown
  std::string connect;  // the modem's CONNECT line; empty when the call never connected
  LocalTime start;      // when the modem answered
  LocalTime end;
  std::vector<Lend> lends;
  std::string ending;
};

/// The call's line, for example
///   call from 4155550123 (JOHN SMITH), CONNECT 2400, 14:02:11 to 14:20:01; lent 14:02:40 to
///   14:04:12, back with the caller on line; ended: the BBS closed the session
std::string call_line(const CallRecord& call);

}  // namespace tarvance::frontend
