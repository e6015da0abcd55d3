// tarvance-modemsim: a Hayes modem on a telephone line, served as a serial port over RFC 2217
// (or ip232) on 127.0.0.1, or on a pseudo-terminal, for running the door against a modem it
// does not share memory with. It serves one visit: it waits for the door to connect, plays the
// scenario (or lets a person play the caller), and ends when the door disconnects. A GSM modem
// and its phone instead (--gsm) serve one program after another until stopped.
//
// Implementation details: one event loop on the real clock runs everything: the listener, the
// door's connection, the modem model with its timers, the caller's terminal and the
// transcript. The modem is built when the door connects, so the scenario's times count from
// then; on a pseudo-terminal, whose user the simulator cannot see come and go, it is built at
// once and the simulator runs until it is stopped or its time limit. Standard output carries
// the addresses first (so a script can read them and connect without guessing), then a line
// for each thing that happened, then a summary of the calls.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/clock.h"
#include "host/event_loop.h"
#include "host/rfc2217_server.h"
#include "host/socket_listener.h"
#include "sim/gsm_modem.h"
#include "sim/hayes_modem.h"
#include "sim/sim_line.h"
#include "sim/voice_modem.h"
#include "sim/voice_recording.h"
#include "tools/modemsim/caller_terminal.h"
#include "tools/modemsim/event_file.h"
#include "tools/modemsim/ip232_server.h"
#include "tools/modemsim/phone_file.h"
#include "tools/modemsim/pty_port.h"
#include "tools/modemsim/scenario.h"
#include "tools/modemsim/transcript_file.h"

namespace tarvance::modemsim {
namespace {

constexpr char kGsmSignature[] = "TARVANCE GSM modem simulator";

const char kUsage[] =
    "usage: tarvance-modemsim [options]\n"
    "       tarvance-modemsim --help | --version\n"
    "  --scenario FILE      what the modem, the line and the callers do (tarvance-modemsim(1))\n"
    "  --port PORT          the RFC 2217 port on 127.0.0.1 (0, the default: any free one)\n"
    "  --ip232              serve ip232 on that port instead, as tcpser does\n"
    "  --pty                serve the modem on a pseudo-terminal instead (for ser2net)\n"
    "  --port-file FILE     write the port chosen to FILE once listening\n"
    "  --caller-port PORT   a person plays the caller: telnet 127.0.0.1 PORT (0: any)\n"
    "  --caller-cp437       send the person the door's bytes as they are (default: UTF-8)\n"
    "  --transcript FILE    every byte each way and every line change, with times\n"
    "  --events FILE        the same, one a line, in monotonic microseconds (for measuring)\n"
    "  --close-after TEXT   closes the door's connection once the door has sent TEXT\n"
    "  --reset-after TEXT   resets it (RST) instead\n"
    "  --time-limit SECONDS give up when the visit has not ended by then\n"
    "  --gsm                a GSM modem and the phone its texts reach, instead of a Hayes\n"
    "                       modem and its telephone line (as a scenario of gsm statements)\n"
    "  --phone FILE         with a GSM modem: one line for each text the phone receives\n"
    "  --voice              a V.253 voice modem instead (as the voice-modem statement)\n"
    "  --recordings DIR     the voice modem keeps each call's audio and listing in DIR\n"
    "The first line of output is rfc2217://127.0.0.1:PORT (ip232://127.0.0.1:PORT), for\n"
    "TARVANCE_COM1, or with --pty the pseudo-terminal's path (/dev/pts/N); with\n"
    "--caller-port the second is the telnet command for the caller's terminal.\n";

/// How the modem's serial port is served.
enum class Serve { kRfc2217, kIp232, kPty };

struct Options {
  std::string scenario_file;
  Serve serve = Serve::kRfc2217;
  int port = 0;
  std::string port_file;
  std::optional<int> caller_port;
  bool caller_utf8 = true;
  std::string transcript_file;
  std::string events_file;
  std::string drop_after;  // the door's text after which its connection is dropped
  bool drop_by_reset = false;
  int64_t time_limit_s = 0;
  bool gsm = false;
  std::string phone_file;
  bool voice = false;
  std::string recordings;  // the voice modem's directory for its calls
};

bool port_number(const char* text, int& port) {
  char* end = nullptr;
  long n = std::strtol(text, &end, 10);
  if (end == text || *end != 0 || n < 0 || n > 65535) return false;
  port = static_cast<int>(n);
  return true;
}

bool parse_options(int argc, char** argv, Options& o, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) return nullptr;
      return argv[++i];
    };
    const char* v = nullptr;
    if (a == "--caller-cp437") {
      o.caller_utf8 = false;
      continue;
    }
    if (a == "--gsm") {
      o.gsm = true;
      continue;
    }
    if (a == "--voice") {
      o.voice = true;
      continue;
    }
    if (a == "--ip232" || a == "--pty") {
      o.serve = a == "--pty" ? Serve::kPty : Serve::kIp232;
      continue;
    }
    if ((v = value()) == nullptr) {
      error = a + ": unknown option, or its value is missing";
      return false;
    }
    int port;
    if (a == "--scenario") {
      o.scenario_file = v;
    } else if (a == "--port" && port_number(v, port)) {
      o.port = port;
    } else if (a == "--port-file") {
      o.port_file = v;
    } else if (a == "--caller-port" && port_number(v, port)) {
      o.caller_port = port;
    } else if (a == "--transcript") {
      o.transcript_file = v;
    } else if (a == "--events") {
      o.events_file = v;
    } else if ((a == "--close-after" || a == "--reset-after") && *v != 0) {
      o.drop_after = v;
      o.drop_by_reset = a == "--reset-after";
    } else if (a == "--phone" && *v != 0) {
      o.phone_file = v;
    } else if (a == "--time-limit" && std::atoll(v) > 0) {
      o.time_limit_s = std::atoll(v);
    } else if (a == "--recordings" && *v != 0) {
      o.recordings = v;
    } else {
      error = a + " " + v + ": unknown option or bad value";
      return false;
    }
  }
  return true;
}

// --gsm and a scenario of gsm statements both make the modem a GSM modem; the person at the
// caller's terminal and the phone file each belong to one kind of modem.
bool gsm_options_agree(const Options& o, Scenario& scenario, std::string& error) {
  if (o.gsm && !scenario.gsm) {
    error = "--gsm with a scenario for a Hayes modem: give the GSM modem's gsm statements";
    return false;
  }
  if (scenario.gsm && o.voice) {
    error = "--voice with a GSM modem: the simulator is one modem at a time";
    return false;
  }
  if (scenario.gsm && o.caller_port) {
    error = "--caller-port is for a Hayes modem's caller; a GSM modem has none";
    return false;
  }
  if (!scenario.gsm && !o.phone_file.empty()) {
    error = "--phone is for a GSM modem (--gsm, or a scenario of gsm statements)";
    return false;
  }
  return true;
}

std::string seconds(int64_t us) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", us / 1e6);
  return text;
}

std::string now_text() {
  std::time_t t = std::time(nullptr);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", std::localtime(&t));
  return text;
}

const char* outcome_name(const FarEnd& f) {
  switch (f.kind) {
    case FarEnd::Kind::kAnswers: return "answers";
    case FarEnd::Kind::kAnswersOnAta: return "rings until the caller types ATA";
    case FarEnd::Kind::kBusy: return "busy";
    case FarEnd::Kind::kNoAnswer: return "no answer";
    case FarEnd::Kind::kNoDialTone: return "no dial tone";
  }
  return "?";
}

class Simulator {
 public:
  Simulator(Options options, Scenario scenario)
      : options_(std::move(options)),
        scenario_(std::move(scenario)),
        plan_(scenario_.dials),
        transcript_(loop_),
        voice_plan_(scenario_.voice.calls) {}
  // The servers speak to the port they serve, which may be the GSM or the voice modem's
  // (declared after them): they go first.
  ~Simulator() {
    rfc2217_.reset();
    ip232_.reset();
    pty_.reset();
  }

  int run() {
    std::signal(SIGPIPE, SIG_IGN);  // a reader of our output that goes away is no reason to die
    loop_.catch_signals([this](int signo) {
      if (signo != SIGWINCH) stop_signal_ = signo;
    });
    std::string error;
    if (!options_.transcript_file.empty() &&
        !transcript_.open(options_.transcript_file,
                          "tarvance-modemsim transcript, started " + now_text() +
                              (scenario_.gsm ? "; times in seconds from the start"
                                             : "; times in seconds from the door's connection"),
                          error)) {
      std::fprintf(stderr, "tarvance-modemsim: %s\n", error.c_str());
      return 1;
    }
    if (!options_.events_file.empty() && !events_.open(options_.events_file, error)) {
      std::fprintf(stderr, "tarvance-modemsim: %s\n", error.c_str());
      return 1;
    }
    if (!options_.phone_file.empty() && !phone_.open(options_.phone_file, error)) {
      std::fprintf(stderr, "tarvance-modemsim: %s\n", error.c_str());
      return 1;
    }
    if (!options_.recordings.empty() && !open_recordings(error)) {
      std::fprintf(stderr, "tarvance-modemsim: %s\n", error.c_str());
      return 1;
    }
    if (scenario_.gsm) build_gsm_modem();
    std::string address;
    if (options_.serve == Serve::kPty) {
      if (!gsm_) build_modem();
      pty_ = PtyPort::open(loop_, *line(), error);
      if (!pty_) {
        std::fprintf(stderr, "tarvance-modemsim: %s\n", error.c_str());
        return 1;
      }
      address = pty_->path();
    } else {
      listener_ =
          SocketListener::listen(loop_, "127.0.0.1", static_cast<uint16_t>(options_.port), error);
      if (!listener_) {
        std::fprintf(stderr, "tarvance-modemsim: cannot listen: %s\n", error.c_str());
        return 1;
      }
      listener_->set_on_accept(
          [this](std::unique_ptr<SocketStream> s) { door_connects(std::move(s)); });
      address = std::string(options_.serve == Serve::kIp232 ? "ip232" : "rfc2217") +
                "://127.0.0.1:" + std::to_string(listener_->port());
    }
    if (options_.caller_port) {
      terminal_ = std::make_unique<CallerTerminal>(loop_, options_.caller_utf8);
      if (!terminal_->listen(static_cast<uint16_t>(*options_.caller_port), error)) {
        std::fprintf(stderr, "tarvance-modemsim: caller's terminal: %s\n", error.c_str());
        return 1;
      }
      terminal_->set_on_connect([this] { say("the caller's terminal is connected"); });
      if (modem_) terminal_->attach(*modem_);
    }
    std::printf("%s\n", address.c_str());
    if (pty_) {
      say("the modem is on " + address + (gsm_ || voice_ ? "" : "; the caller is on line"));
    }
    if (terminal_) std::printf("telnet 127.0.0.1 %u\n", terminal_->port());
    std::fflush(stdout);
    if (!options_.port_file.empty() && listener_ && !write_port_file(error)) {
      std::fprintf(stderr, "tarvance-modemsim: %s\n", error.c_str());
      return 1;
    }

    int64_t deadline =
        options_.time_limit_s > 0 ? loop_.now_us() + options_.time_limit_s * 1000000 : kForever;
    loop_.wait_for([this] { return door_gone_ || stop_signal_ != 0; }, deadline);
    int code = 0;
    if (stop_signal_ != 0) {
      say("stopped by signal " + std::to_string(stop_signal_));
      code = 128 + stop_signal_;
    } else if (!door_gone_) {
      say("time limit reached; the visit has not ended");
      code = 2;
    } else if (modem_) {
      // What the modem still holds for the telephone line reaches the caller.
      loop_.wait_for([this] { return modem_->line_backlog() == 0 || stop_signal_ != 0; },
                     loop_.now_us() + 60 * 1000000LL);
    }
    if (terminal_) terminal_->door_finished();
    if (gsm_) {
      gsm_summary();
    } else {
      summary();
    }
    transcript_.flush();
    events_.flush();
    return code;
  }

 private:
  bool write_port_file(std::string& error) {
    // Written beside it and renamed into place, which replaces a link there rather than
    // following it.
    std::string temporary = options_.port_file + ".tmp";
    std::error_code gone;
    std::filesystem::remove(temporary, gone);  // a stale one, or a link: removed, not followed
    std::FILE* out = create_output_file(temporary, error);
    if (out == nullptr) return false;
    const bool written = std::fprintf(out, "%u\n", listener_->port()) > 0;
    if (std::fclose(out) != 0 || !written) {
      error = "cannot write " + temporary;
      return false;
    }
    std::error_code ec;
    std::filesystem::rename(temporary, options_.port_file, ec);
    if (ec) {
      error = "cannot write " + options_.port_file + ": " + ec.message();
      return false;
    }
    return true;
  }

  // A line of what happened, on standard output and in the transcript.
  void say(const std::string& text) {
    std::printf("# %s\n", text.c_str());
    std::fflush(stdout);
    transcript_.note(text);
  }

  // The modem and the scenario's line, from now on.
  void build_modem() {
    if (scenario_.voice.chosen) {
      build_voice_modem();
      return;
    }
    start_us_ = loop_.now_us();
    transcript_.set_origin(start_us_);
    events_.mark(start_us_, "connect");
    // The modem's serial port: the RFC 2217 server serves it as a line; the ip232 server and
    // the pseudo-terminal take the modem's listener themselves.
    port_ = std::make_unique<SimLine>(loop_, scenario_.modem);
    modem_ = &port_->modem();
    modem_->set_transcript_sink([this](const LineEvent& e) {
      transcript_.event(e);
      events_.event(e);
      if (e.what == LineSignal::kToModem) watch_for_drop(e.value);
      if (e.what == LineSignal::kDcd && e.value == 0 && !hung_up_once_) {
        hung_up_once_ = true;
        for (const IncomingRule& r : scenario_.incoming) {
          if (r.from == IncomingRule::From::kHangUp) modem_->ring_in_at(r.at_ms, r.call);
        }
      }
    });
    modem_->on_dial_number([this](const std::string& number) {
      FarEnd f = plan_.next(number);
      say("dialled " + number + ": " + outcome_name(f));
      return f;
    });
    for (const IncomingRule& r : scenario_.incoming) {
      if (r.from == IncomingRule::From::kStart) modem_->ring_in_at(r.at_ms, r.call);
    }
  }

  // The simulated modem's serial port: the GSM modem's, the voice modem's or the Hayes
  // modem's; null until it is built.
  SerialLine* line() {
    if (gsm_port_) return gsm_port_.get();
    if (voice_port_) return voice_port_.get();
    return port_.get();
  }

  void door_connects(std::unique_ptr<SocketStream> stream) {
    if (gsm_) {
      gsm_connects(std::move(stream));
      return;
    }
    if (line() != nullptr) {
      // One visit at a time: a second door is turned away.
      return;
    }
    build_modem();
    auto gone = [this] {
      events_.mark(loop_.now_us(), "disconnect");
      say("the door disconnected after " + seconds(loop_.now_us() - start_us_));
      // A serial port that is closed drops DTR: a voice modem hangs up its call.
      if (voice_) voice_->set_dtr(false);
      door_gone_ = true;
    };
    if (options_.serve == Serve::kIp232) {
      ip232_ = std::make_unique<Ip232Server>(std::move(stream), *line(), gone);
    } else {
      rfc2217_ = std::make_unique<Rfc2217Server>(
          std::move(stream), *line(),
          Rfc2217Server::PortSettings{
              "TARVANCE modem simulator",
              voice_ ? scenario_.voice.modem.dte_speed : scenario_.modem.dte_speed, LineFormat{},
              modem_ ? modem_->dtr() : true, true},
          gone);
    }
    if (terminal_ && modem_) terminal_->attach(*modem_);
    if (voice_) {
      say("the door connected to the voice modem");
    } else {
      say(scenario_.modem.online_at_start ? "the door connected; the caller is on line"
                                          : "the front end connected; nobody is on the line");
    }
  }

  // --close-after / --reset-after: the connection goes once the door has sent the text.
  void watch_for_drop(uint8_t byte) {
    const std::string& text = options_.drop_after;
    if (text.empty() || dropped_) return;
    recent_ += static_cast<char>(byte);
    if (recent_.size() > text.size()) recent_.erase(0, recent_.size() - text.size());
    if (recent_ != text) return;
    dropped_ = true;
    loop_.add_timer(loop_.now_us(), [this] {
      say(std::string(options_.drop_by_reset ? "resetting" : "closing") + " the door's connection");
      if (rfc2217_) rfc2217_->drop_connection(options_.drop_by_reset);
      if (ip232_) ip232_->drop_connection(options_.drop_by_reset);
    });
  }

  // --- A GSM modem: powered on when the simulator starts (its scenario's times count from
  // then), it serves one program at a time, any number of them one after another, until the
  // simulator is stopped or its time limit; the phone's texts go to the transcript, the events
  // ("text") and the phone file.
  void build_gsm_modem() {
    start_us_ = loop_.now_us();
    transcript_.set_origin(start_us_);
    events_.mark(start_us_, "start");
    gsm_port_ = std::make_unique<GsmLine>(loop_, *scenario_.gsm);
    gsm_ = &gsm_port_->modem();
    gsm_->set_transcript_sink([this](const LineEvent& e) {
      transcript_.event(e);
      events_.event(e);
      if (e.what == LineSignal::kToModem) watch_for_drop(e.value);
    });
    gsm_->set_phone_listener([this](const PhoneText& t) {
      events_.mark(t.at_us, "text");
      phone_.received(t);
      say("the phone received a text from " + PhoneFile::line_text(t.number) + ": " +
          PhoneFile::line_text(t.text));
    });
  }

  // A program that connects while another is on waits for it to go: over the network the
  // next program's connection can come before the one before is seen to close the port, though
  // it closed it first. The one waiting over RFC 2217 takes part in the Telnet negotiation, its
  // commands and data held (and dropped if it leaves); over ip232 it is not read until served.
  // One waits at a time; another is turned away.
  void gsm_connects(std::unique_ptr<SocketStream> stream) {
    if (!client_connected_) {
      serve_gsm(std::move(stream), nullptr);
      return;
    }
    if ((waiting_rfc2217_ && waiting_rfc2217_->connected()) ||
        (waiting_ip232_ && waiting_ip232_->connected())) {
      say("a program connected while another waits; it is turned away");
      return;
    }
    if (options_.serve == Serve::kIp232) {
      stream->pause_reading(true);
      waiting_ip232_ = std::move(stream);
    } else {
      waiting_rfc2217_ = Rfc2217Server::held(std::move(stream), kGsmSignature, nullptr);
    }
    say("a program connected while another is on; it waits");
  }

  // Serves `stream`, or the held RFC 2217 program `held`.
  void serve_gsm(std::unique_ptr<SocketStream> stream, std::unique_ptr<Rfc2217Server> held) {
    rfc2217_.reset();
    ip232_.reset();
    client_connected_ = true;
    auto gone = [this] {
      events_.mark(loop_.now_us(), "disconnect");
      say("the program disconnected; the modem waits for the next");
      client_connected_ = false;
      // The one waiting is served from a timer, outside the server that has just reported.
      if (waiting_rfc2217_ || waiting_ip232_) {
        loop_.add_timer(loop_.now_us(), [this] { serve_waiting(); });
      }
    };
    events_.mark(loop_.now_us(), "connect");
    Rfc2217Server::PortSettings settings{kGsmSignature, scenario_.gsm->dte_speed, LineFormat{},
                                         true, true};
    if (held) {
      rfc2217_ = std::move(held);
      rfc2217_->set_on_closed(gone);
      rfc2217_->admit(*gsm_port_, settings);
    } else if (options_.serve == Serve::kIp232) {
      stream->pause_reading(false);
      ip232_ = std::make_unique<Ip232Server>(std::move(stream), *gsm_port_, gone);
    } else {
      rfc2217_ = std::make_unique<Rfc2217Server>(std::move(stream), *gsm_port_, settings, gone);
    }
    say("a program connected to the GSM modem");
  }

  void serve_waiting() {
    if (client_connected_) return;
    std::unique_ptr<Rfc2217Server> held = std::move(waiting_rfc2217_);
    std::unique_ptr<SocketStream> stream = std::move(waiting_ip232_);
    // One that left while it waited is let go, what it sent dropped.
    if (held && held->connected()) serve_gsm(nullptr, std::move(held));
    if (stream && stream->connected()) serve_gsm(std::move(stream), nullptr);
  }

  void gsm_summary() {
    size_t texts = gsm_->phone().size();
    say("the phone received " + std::to_string(texts) + (texts == 1 ? " text" : " texts") +
        "; the modem took " + std::to_string(gsm_->sends_begun()) + " AT+CMGS");
  }

  void summary() {
    if (voice_) {
      voice_summary();
      return;
    }
    if (!modem_) {
      say("no door connected");
      return;
    }
    const std::vector<HayesModem::Call>& calls = modem_->calls();
    for (size_t i = 0; i < calls.size(); ++i) {
      const HayesModem::Call& c = calls[i];
      std::string line = "call " + std::to_string(i + 1) + ": ";
      switch (c.origin) {
        case HayesModem::Call::Origin::kAtStart: line += "the caller on line at the start"; break;
        case HayesModem::Call::Origin::kDialled: line += "dialled " + c.number; break;
        case HayesModem::Call::Origin::kIncoming: line += "rang in"; break;
      }
      if (c.start_us < 0) {
        line += ", never answered";
      } else {
        if (c.origin != HayesModem::Call::Origin::kAtStart) {
          line += ", connected at " + seconds(c.start_us - start_us_);
        }
        line += c.end_us < 0 ? ", still on line at the end"
                             : ", ended at " + seconds(c.end_us - start_us_);
        if (terminal_) {
          line += c.origin == HayesModem::Call::Origin::kIncoming
                      ? "; a scripted caller"
                      : "; played by the person at the caller's terminal";
        } else if (c.script_done) {
          line += "; the caller's script ran to its end";
        }
      }
      say(line);
    }
  }

  // --- The voice modem (the scenario's voice-modem statement, or --voice).

  bool open_recordings(std::string& error) {
    recordings_fd_ = open_recordings_directory(options_.recordings, error);
    return recordings_fd_ >= 0;
  }

  void build_voice_modem() {
    start_us_ = loop_.now_us();
    transcript_.set_origin(start_us_);
    events_.mark(start_us_, "connect");
    voice_port_ = std::make_unique<VoiceLine>(loop_, scenario_.voice.modem);
    voice_ = &voice_port_->modem();
    voice_->set_transcript_sink([this](const LineEvent& e) {
      transcript_.event(e);
      events_.event(e);
      if (e.what == LineSignal::kToModem) watch_for_drop(e.value);
    });
    voice_->set_note_sink([this](const std::string& text) { say(text); });
    voice_->on_dial_number([this](const std::string& number) {
      VoiceCallee callee = voice_plan_.next(number);
      say("dialled " + number + ": " + callee_name(callee));
      return callee;
    });
    voice_->set_on_call_ended([this](size_t call) { keep_call(call); });
  }

  static std::string callee_name(const VoiceCallee& c) {
    using K = VoiceCallee::Kind;
    switch (c.kind) {
      case K::kAnswers: return "answers after " + std::to_string(c.ringbacks) + " ringbacks";
      case K::kBusy: return "busy";
      case K::kNoAnswer: return "no answer";
      case K::kNoDialTone: return "no dial tone";
      case K::kBusyTone: return "a busy tone after VCON";
      case K::kSilence: return "silence after VCON";
      case K::kQuiet: return "quiet after VCON";
    }
    return "?";
  }

  // The call's recordings and listing, into the --recordings directory.
  void keep_call(size_t call) {
    if (recordings_fd_ < 0 || call < kept_.size()) return;
    kept_.resize(call + 1);
    std::string error;
    if (!write_call_files(recordings_fd_, voice_->calls()[call], call, start_us_, error)) {
      say("cannot keep call " + std::to_string(call + 1) + ": " + error);
      return;
    }
    say("call " + std::to_string(call + 1) + " kept in " + options_.recordings + "/" +
        call_listing_name(call));
  }

  void voice_summary() {
    const std::vector<VoiceModem::Call>& calls = voice_->calls();
    for (size_t i = 0; i < calls.size(); ++i) {
      const VoiceModem::Call& c = calls[i];
      std::string line = "call " + std::to_string(i + 1) + ": dialled " + c.number + ", " +
                         (c.result.empty() ? "still dialling" : c.result);
      if (c.vcon_us >= 0) line += " at " + seconds(c.vcon_us - start_us_);
      for (const VoiceModem::KeyPress& k : c.keys) {
        line += std::string(", key ") + k.key + " at " + seconds(k.at_us - start_us_);
      }
      size_t heard = 0;
      for (const VoiceModem::Recording& r : c.recordings) {
        heard += r.audio.size() / static_cast<size_t>(sample_bytes(r.format));
      }
      if (c.vcon_us >= 0) line += ", " + seconds(heard * 1000000LL / kTelephoneRate) + " heard";
      line += c.ended_us < 0 ? ", still up at the end"
                             : ", ended at " + seconds(c.ended_us - start_us_);
      say(line);
      keep_call(i);
    }
  }

  Options options_;
  Scenario scenario_;
  DialPlan plan_;
  RealClock clock_;
  EventLoop loop_{clock_};
  TranscriptFile transcript_;
  EventFile events_;
  std::unique_ptr<SocketListener> listener_;
  std::unique_ptr<CallerTerminal> terminal_;
  std::unique_ptr<SimLine> port_;
  HayesModem* modem_ = nullptr;
  std::unique_ptr<Rfc2217Server> rfc2217_;
  std::unique_ptr<Ip232Server> ip232_;
  std::unique_ptr<PtyPort> pty_;
  // A GSM modem instead.
  std::unique_ptr<GsmLine> gsm_port_;
  GsmModem* gsm_ = nullptr;
  PhoneFile phone_;
  bool client_connected_ = false;
  std::unique_ptr<Rfc2217Server> waiting_rfc2217_;  // a program waiting for the GSM modem
  std::unique_ptr<SocketStream> waiting_ip232_;     // the same over ip232
  int64_t start_us_ = 0;
  bool hung_up_once_ = false;
  bool dropped_ = false;
  std::string recent_;
  bool door_gone_ = false;
  int stop_signal_ = 0;
  // The voice modem's.
  VoiceDialPlan voice_plan_;
  std::unique_ptr<VoiceLine> voice_port_;
  VoiceModem* voice_ = nullptr;
  int recordings_fd_ = -1;
  std::vector<bool> kept_;  // a call's files are written once
};

}  // namespace
}  // namespace tarvance::modemsim

int main(int argc, char** argv) {
  using namespace tarvance::modemsim;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::puts("tarvance-modemsim " TARVANCE_VERSION);
      return 0;
    }
  }
  Options options;
  std::string error;
  if (!parse_options(argc, argv, options, error)) {
    std::fprintf(stderr, "tarvance-modemsim: %s\n", error.c_str());
    std::fputs(kUsage, stderr);
    return 1;
  }
  Scenario scenario;
  if (options.scenario_file.empty() && options.gsm) {
    scenario.gsm = tarvance::GsmModemOptions{};
  } else if (options.scenario_file.empty()) {
    // No scenario: the caller on line does nothing of its own, and every number rings until
    // someone types ATA (the person at the caller's terminal, if there is one).
    parse_scenario("dial * rings\n", scenario, error);
  } else {
    std::ifstream in(options.scenario_file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in) {
      std::fprintf(stderr, "tarvance-modemsim: cannot read %s\n", options.scenario_file.c_str());
      return 1;
    }
    if (!parse_scenario(text.str(), scenario, error)) {
      std::fprintf(stderr, "%s:%s\n", options.scenario_file.c_str(), error.c_str());
      return 1;
    }
  }
  if (!gsm_options_agree(options, scenario, error)) {
    std::fprintf(stderr, "tarvance-modemsim: %s\n", error.c_str());
    return 1;
  }
  if (options.voice) scenario.voice.chosen = true;
  if (scenario.voice.chosen && options.caller_port) {
    std::fprintf(stderr, "tarvance-modemsim: the voice modem has no caller's terminal\n");
    return 1;
  }
  if (!options.recordings.empty() && !scenario.voice.chosen) {
    std::fprintf(stderr, "tarvance-modemsim: --recordings is for the voice modem (--voice)\n");
    return 1;
  }
  if (options.caller_port) scenario = with_person_as_caller(std::move(scenario));
  Simulator simulator(std::move(options), std::move(scenario));
  return simulator.run();
}
