#pragma once
// pc/ is the virtual PC that the program runs on: the port bus with the 8250 UARTs and the 8259
// interrupt controller, memory with the BIOS data area and video memory, the BIOS keyboard and
// video services, the text console, DOS (files, time, environment, exit) and the COM ports'
// lines. It runs on host/ and uses nothing else but text/text.h, the system's Text value.
//
// A Pc holds the whole machine: clock and event loop, memory, the I/O ports, the interrupt
// vectors, the keyboard, the video BIOS, the text console and DOS. `main` builds one on the
// host's clock; tests build one on a SimClock.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/clock.h"
#include "host/event_loop.h"
#include "pc/cpu.h"
#include "pc/dos.h"
#include "pc/dos_files.h"
#include "pc/keyboard.h"
#include "pc/memory.h"
#include "pc/pic8259.h"
#include "pc/port_bus.h"
#include "pc/serial_ports.h"
#include "pc/text_console.h"
#include "pc/video_bios.h"

namespace tarvance {

struct PcConfig {
  std::vector<std::string> args;         // the program's parameters
  std::vector<std::string> environment;  // NAME=VALUE
  std::string directory = ".";           // host directory that is the DOS current directory
  bool catch_signals = true;             // SIGHUP, SIGTERM and SIGINT end the program
  VideoAdapter video = VideoAdapter::kVga;  // the display adapter and its text mode
  /// The lines of COM1 to COM4: a device path, rfc2217://HOST:PORT, ip232://HOST:PORT or
  /// rfc2217+unix:PATH; empty leaves the port without a UART.
  std::array<std::string, 4> com_lines;
  /// TARVANCE_SESSION_SOCKET: the descriptor of the caller's stream (Synchronet's %h), where a
  /// line borrowed from a lending front end writes its challenge; empty: none.
  std::string session_socket;
};

class Pc {
 public:
  Pc(Clock& clock, PcConfig config);
  Pc(const Pc&) = delete;
  Pc& operator=(const Pc&) = delete;

  /// The BIOS tick count (0040:006C): set from the local time of day when the PC starts, then
  /// counted on the monotonic clock, so that no step of the wall clock moves a time limit.
  uint32_t ticks();
  /// The monotonic time (the loop's microseconds) at which the tick count will have moved
  /// `ticks` past what it reads now.
  int64_t ticks_due_us(uint32_t ticks) const {
    return tick_anchor_us_ +
           bios_ticks_due_us(tick_anchor_, clock.now_us() - tick_anchor_us_, ticks);
  }
  /// Sleeps `ms` milliseconds on the monotonic clock, taking interrupts meanwhile.
  void sleep_ms(int64_t ms) { loop.run_until(loop.now_us() + ms * 1000); }
  /// One short wait for a polling loop: returns after the next event, or 50 ms at most.
  void idle() { loop.run_once(loop.now_us() + 50000); }

  Clock& clock;
  EventLoop loop;
  Memory memory;
  Cpu cpu;
  PortBus ports;
  InterruptVectors vectors;
  Keyboard keyboard;
  VideoBios video_bios;
  TextConsole console;
  Dos dos;
  std::string directory;
  /// The DOS file services, relative to `directory`.
  DosFiles files;
  /// Called for SIGWINCH (the front end redraws).
  std::function<void()> on_resize;
  /// The signal (SIGHUP, SIGTERM, SIGINT) that ended the program; 0 when none did.
  int ended_by_signal = 0;
  /// Where the lines for the sysop alone go beside the local screen (the host's log: standard
  /// error), one line of UTF-8 each without its line end. Unset: nowhere.
  std::function<void(std::string_view)> on_report;

  /// A line for the sysop alone: `text` and CR LF on the local screen, and each of its lines
  /// (blank ones dropped, control characters left out) through `on_report`.
  void sysop_line(const Text& text);
  /// A line for the host's log only, which the local screen has no room or words for (the
  /// host's reason behind a message on the screen).
  void report(std::string_view utf8_line);

  /// Keeps what the program holds (the caller's password) out of core files: no core file is
  /// written for the process, and no other program of its user may dump or trace it. False,
  /// with the host's reason in `error`, when either could not be set.
  bool forbid_core_dumps(std::string& error);

  // The interrupt controller and the serial ports (built after the loop, the CPU, the ports
  // and the vectors they use, destroyed before them).
  Pic8259 pic;
  SerialPorts serial;

 private:
  // The local time of day and the monotonic clock when the PC started.
  LocalTime tick_anchor_;
  int64_t tick_anchor_us_;
};

/// Runs `body` as the program: catches its end (end_program, a run-time error, a signal or an
/// unexpected failure), runs the exit-procedure chain, names a run-time failure on the local
/// screen, and returns the exit code.
int run_program(Pc& pc, const std::function<void()>& body);

}  // namespace tarvance
