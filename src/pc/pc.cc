// Implementation details: a signal ends the program from inside the wait that received it, by
// the same end_program that every chosen ending uses, with the conventional exit code 128 plus
// the signal number. run_program runs the exit procedures one after another (each may put the
// one before it back in the chain); a procedure that itself ends the program or fails gives the
// exit code, and the chain goes on. The BIOS tick count is read from the local time of day
// once, when the PC starts, and counted on from there with the monotonic clock, as the timer
// chip counts on a PC: a time sync or a change to daylight saving time moves no time limit.

#include "pc/pc.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "host/cp437.h"

namespace tarvance {

Pc::Pc(Clock& clock_in, PcConfig config)
    : clock(clock_in),
      loop(clock_in),
      keyboard(memory),
      video_bios(memory, config.video, &ports),
      console(memory, video_bios),
      dos(clock_in, config.args, config.environment),
      directory(std::move(config.directory)),
      files(directory, loop, dos),
      pic(cpu, vectors, ports, loop),
      serial(loop, ports, pic, std::move(config.com_lines),
             [this](std::string_view line) { report(line); }, std::move(config.session_socket)),
      tick_anchor_(clock_in.local_time()),
      tick_anchor_us_(clock_in.now_us()) {
  if (config.catch_signals) {
    loop.catch_signals([this](int signo) {
      if (signo == SIGWINCH) {
        if (on_resize) on_resize();
        return;
      }
      ended_by_signal = signo;
      end_program(128 + signo);
    });
  }
}

void Pc::sysop_line(const Text& text) {
  console.write(text + crlf);
  std::string line;
  auto flush = [&] {
    size_t begin = line.find_first_not_of(' ');
    size_t end = line.find_last_not_of(' ');
    if (begin != std::string::npos) report(std::string_view(line).substr(begin, end - begin + 1));
    line.clear();
  };
  for (int i = 1; i <= text.length(); ++i) {
    uint8_t ch = text.at(i);
    if (ch == '\r' || ch == '\n') {
      flush();
    } else if (ch >= ' ' && ch != 0x7F) {
      line += cp437_utf8(ch);
    }
  }
  flush();
}

void Pc::report(std::string_view utf8_line) {
  if (on_report) on_report(utf8_line);
}

bool Pc::forbid_core_dumps(std::string& error) {
  const rlimit none{0, 0};
  if (setrlimit(RLIMIT_CORE, &none) != 0) {
    error = std::string("RLIMIT_CORE: ") + std::strerror(errno);
    return false;
  }
  // A core limit of 0 does not stop a core_pattern that pipes to a program; this does.
  if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
    error = std::string("PR_SET_DUMPABLE: ") + std::strerror(errno);
    return false;
  }
  return true;
}

uint32_t Pc::ticks() {
  uint32_t t = bios_ticks(tick_anchor_, clock.now_us() - tick_anchor_us_);
  memory.write32(Memory::bios(0x6C), t);
  return t;
}

int run_program(Pc& pc, const std::function<void()>& body) {
  int code = 0;
  Text failure;
  auto run_guarded = [&](const std::function<void()>& f) {
    try {
      f();
    } catch (const ProgramExit& e) {
      code = e.code;
    } catch (const RunTimeError& e) {
      code = e.code;
      failure = run_time_error_text(e.code);
      // The sysop must know which file the disk or the permissions refused.
      if (!e.file.empty()) failure += crlf + "File: " + e.file;
    } catch (const std::exception& e) {
      code = 255;
      failure = Text("Runtime error 255: ") + Text(e.what());
    } catch (...) {
      code = 255;
      failure = Text("Runtime error 255: unexpected failure");
    }
  };
  run_guarded(body);
  while (pc.dos.exit_proc) {
    std::function<void()> proc = std::move(pc.dos.exit_proc);
    pc.dos.exit_proc = nullptr;
    run_guarded(proc);
  }
  if (!failure.empty()) pc.sysop_line(crlf + failure);
  return code;
}

}  // namespace tarvance
