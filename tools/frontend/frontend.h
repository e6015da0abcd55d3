#pragma once
// The front end's work for one modem. It sets the modem up, answers a call, opens a session
// for it with the BBS and relays the two, and lends the line to the door whose challenge it
// finds in the BBS's output for this call (the lender, tools/frontend/lender.h, hands it over):
// while the door has it, the door drives the real line, its dials watched, and the BBS session
// waits, its output held. When the door lets go, the caller still on line goes back to the same
// session; a caller gone ends it. Every call ends with the modem hung up and set up again for
// the next.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/event_loop.h"
#include "host/rfc2217_server.h"
#include "host/serial_line.h"
#include "host/socket_stream.h"
#include "tools/frontend/bbs_session.h"
#include "tools/frontend/call_log.h"
#include "tools/frontend/challenge_filter.h"
#include "tools/frontend/dial_watch.h"
#include "tools/frontend/modem_result.h"
#include "tools/frontend/options.h"

namespace tarvance::frontend {

class Frontend {
 public:
  enum class State {
    kSettingUp,   // sending the modem its set-up, or waiting to try again
    kWaiting,     // on hook, counting the rings of a call
    kAnswering,   // ATA sent, waiting for CONNECT
    kConnecting,  // connected to the caller, opening the session with the BBS
    kRelaying,    // the caller and the BBS
    kLent,        // a door has the line
    kHangingUp,   // the call is over: hanging the modem up
    kStopped,
  };

  /// Where the front end meets the host. Opening the line and connecting to the BBS may wait
  /// in the event loop. `challenge` is offered each challenge string found in the BBS's
  /// output for the call and tells whether it was a door's (it may lend() the line before it
  /// returns); unset, none is.
  struct Wiring {
    std::function<std::unique_ptr<SerialLine>(std::string& error)> open_line;
    std::function<std::unique_ptr<SocketStream>(std::string& error)> connect_bbs;
    Log log;
    std::function<bool(std::string_view challenge)> challenge;
  };

  /// `name`, when not empty, begins each of this modem's log lines (with several modems).
  Frontend(EventLoop& loop, FrontendOptions options, Wiring wiring, std::string name = "");
  ~Frontend();
  Frontend(const Frontend&) = delete;
  Frontend& operator=(const Frontend&) = delete;

  /// Opens the modem's line and sets the modem up; false with the reason in `error` when the
  /// line cannot be opened.
  bool start(std::string& error);

  /// Whether a call is being relayed with no door on its line: one that a door may be lent.
  bool can_lend() const { return state_ == State::kRelaying; }
  /// Lends the line to the door served by `server`, held until now, for the call being relayed
  /// (can_lend() must hold): it gets the modem's line, its dials watched, until it leaves or
  /// the lending limit takes the line back.
  void lend(std::unique_ptr<Rfc2217Server> server, Borrower door);
  /// Ends the call in progress, the modem hung up, and stops.
  void stop();
  bool stopped() const { return state_ == State::kStopped; }
  State state() const { return state_; }

 private:
  void set_up();
  void send_set_up_command();
  void set_up_failed(const std::string& why);
  void wait_for_call();
  void line_event();
  void read_results();
  void on_result(const std::string& line);
  void answer();
  void begin_call();
  void connected(const ModemResult& result, const std::string& line);
  void open_session();
  void from_bbs(std::string_view bytes);
  void release_held();
  void bbs_closed();
  void check_carrier();
  void pump();
  void dialled(const std::string& number, const std::string& refusal);
  void take_back();
  /// The line back from the door that has it, its lend ended now.
  CallRecord::Lend& reclaim_line();
  void end_call(const std::string& why);
  void hang_up();
  void raise_dtr();
  void send_text(std::string_view text);
  void discard_input();
  void after_ms(int64_t ms, std::function<void()> step);
  void defer(std::function<void()> action);
  void cancel(uint64_t& timer);
  void listen_to_line();
  void log(Severity severity, const std::string& line);
  LocalTime now() const { return loop_.clock().local_time(); }

  EventLoop& loop_;
  FrontendOptions options_;
  Wiring wiring_;
  std::string name_;
  State state_ = State::kSettingUp;
  std::unique_ptr<SerialLine> line_;
  bool reopen_ = false;  // the line is opened afresh at the next set-up
  uint32_t speed_ = 0;   // the port's speed in force
  LineFormat format_;    // and its format
  ResultLines results_;
  size_t next_command_ = 0;
  bool awaiting_ok_ = false;     // a set-up command has been sent and not answered yet
  bool set_up_failing_ = false;  // the last set-up failed (logged once until one succeeds)
  int rings_ = 0;
  std::string caller_number_, caller_name_;
  uint32_t caller_speed_ = 0;
  CallRecord call_;
  bool carrier_seen_ = false;  // DCD has been on since CONNECT
  bool skip_lf_ = false;       // an LF that comes first after CONNECT is the modem's
  std::unique_ptr<BbsSession> bbs_;
  ChallengeFilter filter_;                 // the BBS's output, the doors' challenges taken out
  std::string to_caller_;                  // the BBS's bytes not yet on the line
  std::unique_ptr<DialWatch> watch_;       // the line as the door that has it sees it
  std::unique_ptr<Rfc2217Server> server_;  // that door's connection
  bool stop_requested_ = false;
  uint64_t step_timer_ = 0, lend_timer_ = 0, pump_timer_ = 0, ring_timer_ = 0, defer_timer_ = 0,
           hold_timer_ = 0;
  std::vector<std::function<void()>> deferred_;
};

}  // namespace tarvance::frontend
