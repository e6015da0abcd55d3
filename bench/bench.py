#!/usr/bin/python3
"""Measures the door and prints one table, each figure beside its target.

Run by scripts/bench, which builds the programs first:

    bench/bench.py BUILD_DIR [--quick]

What it runs, most of it side by side:
- whole visits in real time: the built door (BUILD_DIR/tarvance) against the modem simulator
  (BUILD_DIR/tarvance-modemsim --events), over RFC 2217 on 127.0.0.1, each in a door
  directory of its own. From each: the door's CPU time over its wall time, the time from its
  exec to its first byte on the line, its peak memory, and every pause that shows on the line,
  measured from the simulator's timestamps;
- every delay_ms value on the host's clock, in-process (tarvance_timing_bench delay);
- every time limit on the simulated clock, at many phases of the BIOS tick
  (tarvance_timing_bench limits);
- a text through the door's console on the simulated clock at the door's speeds, each byte
  against its place on the wire's schedule (tarvance_timing_bench schedule);
- one more verified visit under strace, for the system calls it makes and its wake-ups while it
  only waits;
- a long text through the door's console at 115200 and 2400 bit/s to the simulator
  (tarvance_line_bench), its throughput from the simulator's timestamps;
- the door on a pty as the sysop's terminal: the time from Alt-X to its end, plain, after a
  resize and after a SIGWINCH at the same size, and its CPU while it waits there;
- then, alone, the spoken code: the CPU time of its speech and the tests' ear over 100 random
  codes played through the simulated voice modem, and over 100 whole calls placed by the
  door's own voice-call code on simulated time (tarvance_speech_bench);
- the screening lists beside grep (tarvance_bench, Google Benchmark) by CPU time, which a busy
  machine moves far less than wall time: the checks' thread's own, grep's user and system time
  from its rusage, its process start (grep on an empty file) measured apart and subtracted;
- the modem front end's soak: 300 calls in a row, each lent to its door and back, and 1,000
  lending-socket connections, in-process on the simulated clock (tarvance_frontend_soak); and
  1,000 lending-socket connections to the built tarvance-frontend in front of the simulator,
  its descriptors and memory read from /proc. Both should be flat;
- the built front end with no call, its CPU ticks and wake-ups from /proc; and relaying a call
  at 2400, 38400 and 115200 bit/s (the simulator's line-speed), the caller typing at the line's
  full rate and then the BBS sending single bytes and a text: each way's rate and whether
  anything was lost, the delay a byte takes beside the same path with the BBS on the modem
  itself (the floor), and its CPU while relaying.
"""
import collections
import fcntl
import json
import os
import pty
import select
import signal
import socket
import shutil
import statistics
import subprocess
import struct
import sys
import tempfile
import termios
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
EXAMPLE_DOOR = os.path.join(SOURCE, "examples", "door")
SCENARIOS = os.path.join(HERE, "scenarios")

TICK_US = 86400e6 / 1573040  # one BIOS tick
DELAYS_MS = [50, 150, 200, 250, 270, 300, 350, 500, 1000, 1100, 1500, 2000, 2500, 3000, 4000]
PAUSE_TARGET_US = 5000
PASS_US = 50000  # one pass of a polling loop: the 50 ms wait of get_key
DOOR_SPEED = 19200  # the example door's line
SCHEDULE_SPEEDS = [2400, 9600, 19200, 38400, 115200]
WRITE_US = 2000  # at most one write to the line per this much of its time
CPU_TARGET = 0.0003
# Wake-ups a second while the door only waits: its key reads sleep through the 50 ms passes
# that can find nothing, so only a key, a byte, a line change or a time limit wakes it.
WAKE_TARGET = 2
GREP_TARGET = 1.0
# The modem has a byte a character time or two after the door handed it over (1 ms at the
# example door's 19200 bit/s): a limit measured from the modem's side may seem that early.
LINE_SLACK_US = 1100
ALT_X_TARGET_MS = 100
SOAK_HEAP_SLACK = 16 * 1024  # bytes the heap in use may move by over the soak
SOAK_RSS_SLACK_KB = 64
FIRST_PROMPT = b"Are you ready to proceed (Y/N) ?"
INDENT = b"      "


def percentile(values, p):
    """The p-th percentile (nearest rank) of the values."""
    s = sorted(values)
    if not s:
        return float("nan")
    k = max(0, min(len(s) - 1, int(round(p / 100 * len(s) + 0.5)) - 1))
    return s[k]


def wait_for_file(path, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if os.path.exists(path):
            return True
        time.sleep(0.01)
    return False


class Events:
    """The simulator's event file: every byte each way and every line change."""

    def __init__(self, path):
        self.to = []        # (time, byte) the door sent
        self.frm = []       # (time, byte) the modem sent
        self.lines = {}     # name -> [(time, level)]
        self.connect = self.disconnect = None
        with open(path) as f:
            for line in f:
                if line.startswith("#"):
                    continue
                p = line.split()
                t = int(p[0])
                if p[1] == "connect":
                    self.connect = t
                elif p[1] == "disconnect":
                    self.disconnect = t
                elif p[1] == "to":
                    self.to.append((t, int(p[2])))
                elif p[1] == "from":
                    self.frm.append((t, int(p[2])))
                else:
                    self.lines.setdefault(p[1], []).append((t, int(p[2])))
        self.sent = bytes(b for _, b in self.to)

    def find(self, text, nth=1, start=0):
        """Index in the door's bytes of the nth occurrence of text at or after start."""
        i = start - 1
        for _ in range(nth):
            i = self.sent.find(text, i + 1)
            if i < 0:
                return -1
        return i

    def first(self, text, nth=1, start=0):
        """(time of the first byte, index just past the text) of the nth occurrence."""
        i = self.find(text, nth, start)
        if i < 0:
            return None, -1
        return self.to[i][0], i + len(text)

    def last(self, text, nth=1, start=0):
        """(time of the last byte, index just past the text) of the nth occurrence."""
        i = self.find(text, nth, start)
        if i < 0:
            return None, -1
        return self.to[i + len(text) - 1][0], i + len(text)

    def byte_time(self, index):
        return self.to[index][0] if 0 <= index < len(self.to) else None

    def change(self, name, level, after):
        """Time of the first change of line `name` to `level` at or after `after`."""
        for t, v in self.lines.get(name, []):
            if t >= after and v == level:
                return t
        return None


def door_directory(root, name, changes=None, area_codes=None):
    """A copy of examples/door with lines of SFDOORS.DAT replaced."""
    d = os.path.join(root, name)
    shutil.copytree(EXAMPLE_DOOR, d)
    if changes:
        path = os.path.join(d, "SFDOORS.DAT")
        with open(path, "rb") as f:
            lines = f.read().split(b"\r\n")
        for n, text in changes.items():
            lines[n - 1] = text.encode()
        with open(path, "wb") as f:
            f.write(b"\r\n".join(lines))
    if area_codes is not None:
        with open(os.path.join(d, "RNAreaCd.LST"), "w", newline="") as f:
            f.write("".join(c + "\r\n" for c in area_codes))
    return d


class Visit:
    """One real-time visit: the simulator with a scenario, then the door against it."""

    def __init__(self, build, root, name, scenario, args=(), changes=None, area_codes=None,
                 wrapper=()):
        self.build, self.name, self.args, self.wrapper = build, name, list(args), list(wrapper)
        self.dir = door_directory(root, name, changes, area_codes)
        self.events_path = os.path.join(root, name + ".events")
        port_file = os.path.join(root, name + ".port")
        self.sim = subprocess.Popen(
            [os.path.join(build, "tarvance-modemsim"), "--scenario",
             os.path.join(SCENARIOS, scenario), "--events", self.events_path,
             "--transcript", os.path.join(root, name + ".transcript"),
             "--port-file", port_file, "--time-limit", "300"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_for_file(port_file, 10):
            raise RuntimeError(name + ": the simulator did not start")
        with open(port_file) as f:
            self.url = "rfc2217://127.0.0.1:" + f.read().strip()
        self.start()

    def start(self):
        # tarvance_run_measured starts the door, so that its figures are the door's own.
        env = dict(os.environ, TARVANCE_COM1=self.url)
        self.runner = subprocess.Popen(
            [os.path.join(self.build, "tarvance_run_measured"), self.dir] + self.wrapper +
            [os.path.join(self.build, "tarvance")] + self.args,
            env=env, stdout=subprocess.PIPE, text=True)

    def finish(self):
        out = self.runner.communicate()[0]
        m = dict(kv.split("=") for kv in out.split())
        self.exec_us, self.end_us = int(m["exec_us"]), int(m["end_us"])
        self.exit_code = int(m["exit"])
        self.cpu_s = (int(m["user_us"]) + int(m["system_us"])) / 1e6
        self.max_rss_kb = int(m["max_rss_kb"])
        self.sim.wait(timeout=120)
        self.ev = Events(self.events_path)
        self.wall_s = (self.end_us - self.exec_us) / 1e6
        self.first_byte_ms = (self.ev.to[0][0] - self.exec_us) / 1000 if self.ev.to else None


def line_pauses(v):
    """(length in ms, what, measured error in us) for every pause that shows on the line."""
    e = v.ev
    out = []

    def add(ms, what, start, end):
        if start is not None and end is not None:
            out.append((ms, what, end - start - ms * 1000))

    # hang_up: DTR low for 270 ms when the carrier drops with it. When the carrier stays up:
    # the escape 270 ms after the drop, ATH0 1,100 ms after the escape has gone, DTR up
    # 1,100 ms after ATH0 has gone.
    for t, level in e.lines.get("DTR", []):
        if level != 0:
            continue
        up = e.change("DTR", 1, t)
        i = e.find(b"\x01\x01\x01")
        while i >= 0 and e.byte_time(i) < t:
            i = e.find(b"\x01\x01\x01", 1, i + 1)
        if i >= 0 and (up is None or e.byte_time(i) < up):
            add(270, "hang-up: escape after the DTR drop", t, e.byte_time(i))
            ath0, past = e.first(b"ATH0\r\n", 1, i)
            add(1100, "hang-up: ATH0 after the escape", e.byte_time(i + 2), ath0)
            if past >= 0:
                add(1100, "hang-up: DTR up after ATH0", e.byte_time(past - 1), up)
        else:
            add(270, "hang-up: DTR low", t, up)
    # beep_caller: two BEL 200 ms apart.
    i = e.find(b"\x07\x07")
    while i >= 0:
        add(200, "beep: second BEL after the first", e.byte_time(i), e.byte_time(i + 1))
        i = e.find(b"\x07\x07", 1, i + 2)
    # The password challenge: the prompt 250 ms after the greeting.
    greeting_end, past = e.last(b"calling for ")
    if past >= 0:
        blank_end, past = e.last(b"\r\n\r\n", 1, past)
        prompt, _ = e.first(INDENT + b"Enter your Password: ", 1, past)
        add(250, "password: prompt after the greeting", blank_end, prompt)
    # The success screen stays 2,500 ms.
    minutes, past = e.last(b"NEW DAILY ACCESS TIME")
    if past >= 0:
        screen_end, past = e.last(b"\r\n\r\n", 1, past)
        nxt = e.byte_time(past)
        add(2500, "success screen", screen_end, nxt)
    # Reason 210: the line dropped 2,000 ms after its last line.
    slot17 = b"the BBS will now hang up.  Please call back to use your new access.\r\n"
    end17, _ = e.last(slot17)
    if end17 is not None:
        add(2000, "long distance: hang-up after the last line", end17,
            e.change("DTR", 0, end17))
    # Three wrong passwords: the line dropped 1,000 ms after the goodbye.
    bye, _ = e.last(b"Too many errors.  Goodbye.\r\n")
    if bye is not None:
        add(1000, "wrong passwords: hang-up after the goodbye", bye, e.change("DTR", 0, bye))
    # An intercepted call: the line dropped 1,500 ms after the message, ATZ 270 + 200 ms after
    # DTR is up again.
    busy_end, _ = e.last(b"Please call again in a few minutes.\r\n")
    if busy_end is not None:
        drop = e.change("DTR", 0, busy_end)
        add(1500, "incoming call: hang-up after the message", busy_end, drop)
        if drop is not None:
            up = e.change("DTR", 1, drop)
            atz, _ = e.first(b"ATZ\r\n", 1, e.find(b"Please call again"))
            add(470, "incoming call: ATZ after DTR up (270 + 200)", up, atz)
    # The common ending: the program ends 1,500 ms after the reason's last line.
    back, _ = e.last(b"Now returning to BBS...\r\n")
    if back is not None and e.disconnect is not None:
        add(1500, "ending: the door gone after its last line", back, e.disconnect)
    return out


def redial_error(v):
    """The first dial in real time: ATDT 500 ms after the dial began, which is due 201 ticks
    after the click; the error from 201 ticks (a tick is 54.9 ms, tested once per pass)."""
    e = v.ev
    click, _ = e.last(b"< CLICK >\r\n")
    atdt, _ = e.first(b"ATDT")
    if click is None or atdt is None:
        return None
    return atdt - 500000 - click - 201 * TICK_US


class Syscalls:
    """A door's system calls from `strace -f -ttt -T -o FILE`: their counts, and its wake-ups
    (ppoll returning) in the seconds in which it neither sent nor received anything, leaving
    out the wakes that take a byte it had received: its key loops take one a 50 ms pass, so a
    burst of bytes (the modem's echo of a dial command) is read a pass a byte, later."""

    LINE_CALLS = ("sendto", "recvfrom", "sendmsg", "recvmsg", "write", "read")
    RECEIVE_CALLS = ("recvfrom", "recvmsg")

    def __init__(self, path):
        self.counts = collections.Counter()
        wakes, busy = [], set()
        start = None
        pending = 0  # bytes received and not yet taken, as far as the wakes tell
        with open(path) as f:
            for line in f:
                p = line.split(None, 2)
                if len(p) < 3 or "(" not in p[2] or p[2].startswith("+++") or \
                        p[2].startswith("---"):
                    continue
                name = p[2].split("(", 1)[0]
                if not name.isidentifier():
                    continue
                t = float(p[1])
                start = t if start is None else start
                self.counts[name] += 1
                if name == "ppoll":
                    if pending > 0 and "= 0 (Timeout)" in line:
                        pending -= 1  # a pass's end, which takes a received byte
                        continue
                    took = line.rsplit("<", 1)[-1].rstrip(">\n")
                    wakes.append(t + (float(took) if took.replace(".", "").isdigit() else 0))
                elif name in self.LINE_CALLS:
                    busy.add(int(t - start))
                    if name in self.RECEIVE_CALLS:
                        pending += self.keys_in(p[2])
        per_second = collections.Counter(int(w - start) for w in wakes)
        last = int(max(wakes) - start) if wakes else 0
        # Whole seconds inside the visit without a byte either way, neither first nor last.
        self.quiet = [per_second[s] for s in range(1, last) if s not in busy]

    ESCAPES = {"n": 10, "r": 13, "t": 9, "v": 11, "f": 12, "a": 7, "b": 8, "\\": 92, '"': 34}

    @classmethod
    def keys_in(cls, call):
        """The bytes of a receive that are the caller's (not Telnet commands), from what strace
        shows of them (a cut-off string counts only as far as it is shown)."""
        if '"' not in call:
            return 0
        shown = call.split('"', 1)[1]
        data, i = [], 0
        while i < len(shown) and shown[i] != '"':
            if shown[i] == "\\" and i + 1 < len(shown):
                j = i + 1
                while j < len(shown) and j < i + 4 and shown[j] in "01234567":
                    j += 1
                if j > i + 1:
                    data.append(int(shown[i + 1:j], 8))
                    i = j
                    continue
                data.append(cls.ESCAPES.get(shown[i + 1], ord(shown[i + 1])))
                i += 2
                continue
            data.append(ord(shown[i]))
            i += 1
        keys, i = 0, 0
        while i < len(data):
            if data[i] != 255 or i + 1 >= len(data):
                keys += 1
                i += 1
            elif data[i + 1] == 255:  # a doubled 0xFF is one data byte
                keys += 1
                i += 2
            elif data[i + 1] == 250:  # a subnegotiation, to IAC SE
                i += 2
                while i < len(data) and not (data[i] == 255 and i + 1 < len(data) and
                                             data[i + 1] == 240):
                    i += 1
                i += 2
            else:  # IAC and a command, with its option for WILL, WONT, DO and DONT
                i += 3 if 251 <= data[i + 1] <= 254 else 2
        return keys

    def total(self):
        return sum(self.counts.values())


def run_programs(build, quick):
    """Starts the delay runs, the limits, the visits and the line runs; returns them."""
    timing = os.path.join(build, "tarvance_timing_bench")
    repeats = (lambda ms: 2) if quick else (lambda ms: 20 if ms <= 500 else 6 if ms <= 1500 else 3)
    delays = [subprocess.Popen([timing, "delay", str(ms), str(repeats(ms))],
                               stdout=subprocess.PIPE, text=True) for ms in DELAYS_MS]
    limits = subprocess.Popen([timing, "limits", "5" if quick else "25"],
                              stdout=subprocess.PIPE, text=True)
    schedules = [subprocess.Popen([timing, "schedule", str(speed), "4000"],
                                  stdout=subprocess.PIPE, text=True)
                 for speed in SCHEDULE_SPEEDS]
    return delays, limits, schedules


def visits(build, root, quick):
    far = {31: "602-555-0123"}
    plan = [("verified", "verified.scenario", (), None, None),
            ("escape", "escape.scenario", (), None, None),
            ("incoming", "incoming.scenario", (), None, None),
            ("long-distance", "long-distance.scenario", ("LD=Y",), far, ["415", "602"])]
    if not quick:
        plan += [("verified-%d" % n, "verified.scenario", (), None, None) for n in (2, 3, 4)]
    return [Visit(build, root, *p) for p in plan]


def traced_visit(build, root):
    """A verified visit under strace: its figures are for the system calls alone."""
    trace = os.path.join(root, "traced.strace")
    strace = shutil.which("strace") or "/usr/bin/strace"
    v = Visit(build, root, "traced", "verified.scenario",
              wrapper=[strace, "-f", "-ttt", "-T", "-o", trace])
    v.trace = trace
    return v


def line_run(build, root, speed, nbytes):
    events = os.path.join(root, "line-%d.events" % speed)
    port_file = os.path.join(root, "line-%d.port" % speed)
    sim = subprocess.Popen([os.path.join(build, "tarvance-modemsim"), "--events", events,
                            "--port-file", port_file, "--time-limit", "300"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if not wait_for_file(port_file, 10):
        raise RuntimeError("line bench: the simulator did not start")
    with open(port_file) as f:
        url = "rfc2217://127.0.0.1:" + f.read().strip()
    bench = subprocess.Popen([os.path.join(build, "tarvance_line_bench"), url, str(speed),
                              str(nbytes)])
    return sim, bench, events, speed


def line_result(run):
    sim, bench, events, speed = run
    bench.wait()
    sim.wait(timeout=120)
    e = Events(events)
    t = [x for x, _ in e.to]
    share = (len(t) - 1) / ((t[-1] - t[0]) / 1e6) / (speed / 10)
    return len(t), share


class SysopTerminal:
    """The door on a pty of its own, as the sysop's terminal, at its first prompt."""

    def __init__(self, build, root, name):
        d = door_directory(root, name)
        env = dict(os.environ, TERM="xterm", LC_ALL="C.UTF-8", TARVANCE_COM1="")
        env.pop("RNFiles", None)
        door = os.path.join(build, "tarvance")
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(d)
            try:
                os.execve(door, [door], env)
            finally:
                os._exit(127)
        self.resize(25, 80)
        self.out = b""
        if not self.read_until(lambda: FIRST_PROMPT in self.out, 30):
            raise RuntimeError(name + ": the door never showed its first prompt")

    def read_until(self, done, seconds):
        end = time.monotonic() + seconds
        while not done():
            if time.monotonic() > end:
                return False
            r, _, _ = select.select([self.fd], [], [], 0.05)
            if r:
                try:
                    self.out += os.read(self.fd, 65536)
                except OSError:
                    return done()
        return True

    def resize(self, rows, columns):
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))

    def redrawn_after(self, provoke):
        """Provokes a full redraw and waits until the screen has been drawn again."""
        mark = len(self.out)
        provoke()
        self.read_until(lambda: FIRST_PROMPT in self.out[mark:], 30)

    def cpu_s(self):
        # The door has one thread; schedstat counts its CPU time in nanoseconds.
        with open("/proc/%d/schedstat" % self.pid) as f:
            return int(f.read().split()[0]) / 1e9

    def cpu_share(self, seconds):
        before, start = self.cpu_s(), time.monotonic()
        self.read_until(lambda: time.monotonic() - start >= seconds, seconds + 1)
        return (self.cpu_s() - before) / (time.monotonic() - start)

    def alt_x_ms(self):
        """Sends Alt-X (ESC x) and returns the time until the door has ended."""
        start = time.monotonic()
        os.write(self.fd, b"\x1bx")
        _, status = os.waitpid(self.pid, 0)
        elapsed = (time.monotonic() - start) * 1000
        os.close(self.fd)
        return elapsed if os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0 else None


def sysop_terminal(build, root, quick):
    """Alt-X to the door's end (ms) and the CPU while it waits, by what came before the key."""
    cases = {"plain": lambda t: None,
             "after a resize": lambda t: t.redrawn_after(lambda: t.resize(30, 100)),
             "after SIGWINCH, same size": lambda t: t.redrawn_after(
                 lambda: os.kill(t.pid, signal.SIGWINCH))}
    times, shares = {}, []
    for n in range(2 if quick else 6):
        for what, before in cases.items():
            t = SysopTerminal(build, root, "sysop-%d-%s" % (n, what.replace(" ", "-")))
            before(t)
            if n == 0:
                shares.append(t.cpu_share(1.0))
            times.setdefault(what, []).append(t.alt_x_ms())
    return times, shares


def schedule_results(runs):
    """speed -> (character ns, batch, bytes, writes, earliest ns, latest ns)."""
    out = {}
    for p in runs:
        for line in p.communicate()[0].split("\n"):
            if line.startswith("schedule "):
                f = [int(x) for x in line.split()[1:]]
                out[f[0]] = tuple(f[1:])
    return out


def screening(build, quick):
    """The median CPU time (ms) of each screening benchmark, by name, lines and the list's
    kind: the checks' own thread's CPU time, grep's user and system time from its rusage."""
    out = subprocess.run([os.path.join(build, "tarvance_bench"), "--benchmark_format=json",
                          "--benchmark_repetitions=%d" % (3 if quick else 7),
                          "--benchmark_min_time=%s" % ("0.05" if quick else "0.5")],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, check=True)
    medians = {}
    for b in json.loads(out.stdout)["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        name, n, kind = b["run_name"].split("/")[:3]
        # grep's CPU time is the benchmark's manual time, its real_time.
        ms = b["real_time"] if name == "BM_GrepWholeLine" else b["cpu_time"]
        medians.setdefault(name, {})[(int(n), int(kind))] = ms
    return medians


SPEECH_CPU_SHARE = 0.05  # of the audio's length
EAR_CODES = 100


def spoken_code(build, quick, row, details):
    """The spoken code's rows: the CPU time to make a call's speech and its length, and how many
    of EAR_CODES random codes, said by the door's speech through the simulated voice modem, the
    tests' ear reads right, with its worst margin."""
    bench = os.path.join(build, "tarvance_speech_bench")
    out = subprocess.run([bench, "speech"], stdout=subprocess.PIPE, text=True, check=True).stdout
    for line in out.split("\n"):
        p = line.split()
        if len(p) == 6 and p[0] == "speech":
            cpu_ms, seconds = float(p[3]), float(p[5])
            row("Spoken code: speech for prompt + code twice, %s" % p[1],
                "%.1f ms CPU for %.1f s of audio" % (cpu_ms, seconds),
                "CPU < %d%% of the audio" % (100 * SPEECH_CPU_SHARE),
                cpu_ms / 1000 < SPEECH_CPU_SHARE * seconds)
    codes = 20 if quick else EAR_CODES
    out = subprocess.run([bench, "ear", str(codes), os.path.join(build, "ear-references")],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, check=True)
    for line in out.stdout.split("\n"):
        p = line.split()
        if len(p) == 12 and p[0] == "ear":
            right, total = int(p[3]), int(p[5])
            row("Spoken code: the ear over %d codes, %s" % (total, p[1]),
                "%d right, worst margin %.2f (distance %s), %s ms a call" % (
                    right, float(p[7]), p[9], p[11]),
                "all right", right == total)
    details.extend("  " + l for l in out.stderr.split("\n") if l.strip())
    # Whole calls, the door's own: the formats in turn, so about a third of the codes each.
    out = subprocess.run([bench, "calls", str(codes), os.path.join(build, "ear-references")],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, check=True)
    for line in out.stdout.split("\n"):
        p = line.split()
        if len(p) == 15 and p[0] == "calls":
            right, total = int(p[3]), int(p[5])
            row("Spoken code: whole calls, %d codes, %s" % (total, p[1]),
                "%d right, worst margin %.2f, call %s s (longest %s; words %s s), speech %s ms "
                "CPU" % (right, float(p[7]), p[9], p[10], p[14], p[12]),
                "all right", right == total)
    details.extend("  " + l for l in out.stderr.split("\n") if l.strip())


def frontend_soak(build):
    """The front end's own code through 300 calls and 1,000 connections: fds and heap."""
    out = subprocess.run([os.path.join(build, "tarvance_frontend_soak")], check=True,
                         stdout=subprocess.PIPE, text=True).stdout
    fields = dict(kv.split("=") for kv in out.split())
    fds = [int(x) for x in fields["fds"].split(",")]
    heap = [int(x) for x in fields["heap"].split(",")]
    return int(fields["calls"]), int(fields["connections"]), fds, heap


def proc_figures(pid):
    """Open descriptors and resident memory (kB) of a running process."""
    fds = len(os.listdir("/proc/%d/fd" % pid))
    with open("/proc/%d/status" % pid) as f:
        rss = next(int(l.split()[1]) for l in f if l.startswith("VmRSS:"))
    return fds, rss


def frontend_on_hook(build, root, name, lend_socket):
    """The simulator's modem on hook, and the built front end in front of it for a BBS that
    is not there: (simulator, front end), both running."""
    scenario = os.path.join(root, name + ".scenario")
    with open(scenario, "w") as f:
        f.write("on-hook\n")
    sim = subprocess.Popen([os.path.join(build, "tarvance-modemsim"), "--scenario", scenario,
                            "--time-limit", "600"], stdout=subprocess.PIPE, text=True)
    modem = sim.stdout.readline().strip()
    fe = subprocess.Popen([os.path.join(build, "tarvance-frontend"), "--line", modem,
                           "--door-user", str(os.getuid()), "--lend-socket", lend_socket,
                           "--bbs", "127.0.0.1:9"],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return sim, fe


def frontend_connections(build, root, count):
    """The built front end, in front of the simulator's modem on hook, takes `count`
    connections to its lending socket in a row, each a door that names itself and is refused
    (no call is up): its descriptors and memory after the first tenth and at the end."""
    path = os.path.join(root, "run", "frontend")
    sim, fe = frontend_on_hook(build, root, "frontend-soak", path)
    try:
        fe.stdout.readline()  # the lending line: listening, and the modem's line open
        signature = b"\xff\xfb\x2c\xff\xfa\x2c\x00tarvance\xff\xf0"
        warm = None
        for i in range(1, count + 1):
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.settimeout(10)
            s.connect(path)
            s.sendall(signature)
            while s.recv(4096):
                pass
            s.close()
            if i == count // 10:
                warm = proc_figures(fe.pid)
        end = proc_figures(fe.pid)
    finally:
        fe.terminate()
        fe.wait()
        sim.terminate()
        sim.wait()
    return warm, end


def cpu_ticks_and_wakes(pid):
    """A process's CPU time in clock ticks (utime + stime) and how often its threads have been
    put on a processor (the third figure of each thread's schedstat): its wake-ups."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])
    wakes = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                wakes += int(f.read().split()[2])
        except OSError:
            pass  # a thread that has just ended
    return ticks, wakes


def frontend_idle(build, root, seconds):
    """The built front end, in front of the simulator's modem on hook, with no call: its CPU
    ticks and wake-ups over `seconds`, once it has set the modem up."""
    sim, fe = frontend_on_hook(build, root, "frontend-idle",
                               os.path.join(root, "run", "frontend-idle"))
    try:
        fe.stdout.readline()  # the lending line: listening, and the modem's line open
        time.sleep(3)  # the modem's set-up, a command every 100 ms
        ticks0, wakes0 = cpu_ticks_and_wakes(fe.pid)
        time.sleep(seconds)
        ticks1, wakes1 = cpu_ticks_and_wakes(fe.pid)
    finally:
        fe.terminate()
        fe.wait()
        sim.terminate()
        sim.wait()
    return ticks1 - ticks0, wakes1 - wakes0


RELAY_SPEEDS = [2400, 38400, 115200]
RELAY_PORT_SPEED = 460800  # the modem's port, faster than any of its lines
RELAY_SPARSE = 100  # single bytes from the BBS, 10 ms apart, for its delay
IAC, SB, SE = 255, 250, 240
RELAY_ADDED_US = 1000  # the delay the front end may add to a byte, at p99


class TelnetEnd:
    """One end of a Telnet connection (the BBS's, or a DTE's over RFC 2217) that answers no
    option: the data bytes that arrive, each with the monotonic time (us) of its recv."""

    def __init__(self, sock):
        self.sock = sock
        self.data = bytearray()
        self.times = []
        self.state = 0  # 0 data, 1 after IAC, 2 an option byte next, 3 in SB, 4 IAC in SB

    def receive(self, timeout):
        """Reads what arrives within `timeout` seconds; False once the peer has closed."""
        self.sock.settimeout(timeout)
        try:
            chunk = self.sock.recv(65536)
        except socket.timeout:
            return True
        if not chunk:
            return False
        now = time.monotonic_ns() // 1000
        for b in chunk:
            if self.state == 0:
                if b == IAC:
                    self.state = 1
                else:
                    self.data.append(b)
                    self.times.append(now)
            elif self.state == 1:
                if b == IAC:
                    self.data.append(b)
                    self.times.append(now)
                    self.state = 0
                else:
                    self.state = 3 if b == SB else 2 if 251 <= b <= 254 else 0
            elif self.state == 2:
                self.state = 0
            elif self.state == 3:
                self.state = 4 if b == IAC else 3
            else:
                self.state = 0 if b == SE else 3
        return True

    def receive_until(self, done, seconds):
        deadline = time.monotonic() + seconds
        while not done() and time.monotonic() < deadline:
            if not self.receive(0.5):
                break
        return done()


def relay_payloads(speed, seconds):
    """The caller's text and the BBS's, each `seconds` of the line at `speed` (the BBS's with
    the modem's buffer more), neither with a word the caller's script waits for."""
    n = max(speed // 10 * seconds, 200)
    upper = bytes(ord("A") + i % 26 for i in range(n))
    lower = bytes(ord("a") + i % 26 for i in range(n + 512))
    return upper, lower


def relay_run(build, root, speed, seconds, floor):
    """A call at `speed` bit/s: the caller types `seconds` of text at the line's full rate, then
    the BBS sends RELAY_SPARSE single bytes 10 ms apart and `seconds` of text, and the caller
    hangs up. Through the built front end to a BBS on loopback, or (`floor`) with the BBS
    connected straight to the simulator's modem. Gives the figures of both directions."""
    name = "relay-%d-%s" % (speed, "floor" if floor else "frontend")
    up, down = relay_payloads(speed, seconds)
    scenario = os.path.join(root, name + ".scenario")
    events = os.path.join(root, name + ".events")
    steps = ('  wait "GO"\n  type "%s" every 0ms\n  wait "END"\n  hang-up\n' %
             up.decode())
    with open(scenario, "w") as f:
        f.write("modem E1 V1 S0=0 S2=1 S12=12 &D2\nline-speed %d\n" % speed)
        f.write("caller\n" + steps if floor else "on-hook\nincoming at 1s\n" + steps)
    sim = subprocess.Popen([os.path.join(build, "tarvance-modemsim"), "--scenario", scenario,
                            "--events", events, "--time-limit", "300"],
                           stdout=subprocess.PIPE, text=True)
    modem = sim.stdout.readline().strip()
    fe = None
    listener = None
    try:
        if floor:
            host, port = modem.split("//")[1].split(":")
            sock = socket.create_connection((host, int(port)), timeout=10)
            # COM-PORT-OPTION, and the port at the front end's speed.
            sock.sendall(bytes([IAC, 251, 44, IAC, SB, 44, 1]) +
                         struct.pack(">I", RELAY_PORT_SPEED) + bytes([IAC, SE]))
        else:
            listener = socket.socket()
            listener.bind(("127.0.0.1", 0))
            listener.listen(1)
            fe = subprocess.Popen([os.path.join(build, "tarvance-frontend"), "--line", modem,
                                   "--speed", str(RELAY_PORT_SPEED), "--rings", "1",
                                   "--door-user", str(os.getuid()), "--lend-socket",
                                   os.path.join(root, "run", name),
                                   "--bbs", "127.0.0.1:%d" % listener.getsockname()[1]],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            listener.settimeout(60)
            sock, _ = listener.accept()
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)  # as a BBS sends
        end = TelnetEnd(sock)
        ticks0 = cpu_ticks_and_wakes(fe.pid)[0] if fe else 0
        wall0 = time.monotonic()
        sock.sendall(b"GO")
        got_up = end.receive_until(lambda: up in end.data, 3 * seconds + 30)
        sparse_at = []
        for _ in range(RELAY_SPARSE):
            sparse_at.append(time.monotonic_ns() // 1000)
            sock.sendall(b"~")
            time.sleep(0.01)
        sock.sendall(down + b"END")
        end.receive_until(lambda: False, 3 * seconds + 30)  # until the call is over
        cpu = ((cpu_ticks_and_wakes(fe.pid)[0] - ticks0) / os.sysconf("SC_CLK_TCK") /
               (time.monotonic() - wall0)) if fe else None
        sock.close()
    finally:
        if fe:
            fe.terminate()
            fe.wait()
        if listener:
            listener.close()
        sim.wait(timeout=60)
    e = Events(events)
    heard = bytes(b for _, b in e.frm)
    out = {"cpu": cpu, "up_whole": got_up and end.data.count(up) == 1}
    # The caller's text: from the modem's hand-over to the BBS's recv, and its rate there.
    i, j = heard.find(up), end.data.find(up)
    if i >= 0 and j >= 0:
        out["up_delay"] = [end.times[j + k] - e.frm[i + k][0] for k in range(len(up))]
        span = (end.times[j + len(up) - 1] - end.times[j]) / 1e6
        out["up_share"] = (len(up) - 1) / span / (speed / 10) if span > 0 else float("inf")
    # The BBS's: each single byte from its send to the modem's taking it, and the text's rate
    # on the line, from the modem's taking its first byte (the line idle) to the caller's
    # hang-up as its last arrives.
    said = [t for t, b in e.to if b == ord("~")]
    if len(said) == RELAY_SPARSE:
        out["down_delay"] = [t - s for t, s in zip(said, sparse_at)]
    k = e.sent.find(down + b"END")
    out["down_whole"] = k >= 0
    if k >= 0:
        first = e.to[k][0]
        hung_up = e.change("DCD", 0, first)
        if hung_up:
            out["down_share"] = (len(down) + 2) / ((hung_up - first) / 1e6) / (speed / 10)
    return out


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    build = os.path.abspath(sys.argv[1])
    quick = "--quick" in sys.argv[2:]
    root = tempfile.mkdtemp(prefix="tarvance-bench-")
    rows = []      # (figure, measured, target, met)
    details = []   # lines after the table

    def row(figure, measured, target, met):
        rows.append((figure, measured, target, "yes" if met else "NO"))

    try:
        delay_runs, limit_run, schedule_runs = run_programs(build, quick)
        vs = visits(build, root, quick)
        traced = traced_visit(build, root)
        lines = [line_run(build, root, 115200, 16000 if quick else 48000),
                 line_run(build, root, 2400, 1200 if quick else 3600)]
        for v in vs + [traced]:
            v.finish()

        # CPU while waiting.
        shares = [(v.cpu_s / v.wall_s, v) for v in vs if v.name.startswith("verified")]
        worst, wv = max(shares, key=lambda x: x[0])
        row("CPU while waiting (whole verified visit)",
            "%.3f%% (%.1f ms of %.1f s, worst of %d)" % (100 * worst, 1000 * wv.cpu_s, wv.wall_s,
                                                          len(shares)),
            "<= %.2f%%" % (100 * CPU_TARGET), worst <= CPU_TARGET)

        # The traced visit: its writes to the line, its system calls, its wake-ups.
        calls = Syscalls(traced.trace)
        sent = len(traced.ev.to)
        line_ms = sent * 10 * 1000 / DOOR_SPEED
        writes = calls.counts["sendto"]
        row("Writes to the line (verified visit, strace)",
            "%d for %d bytes, %.0f ms of line time: one per %.2f ms" % (
                writes, sent, line_ms, line_ms / max(writes, 1)),
            "<= 1 per %d ms of line time" % (WRITE_US // 1000),
            writes <= line_ms * 1000 / WRITE_US)
        # Every wake-up is a ppoll and every write a sendto and the ppoll of its look; the
        # modem's bytes each a recvfrom at most; and the start-up and the files their few.
        budget = (WAKE_TARGET * traced.wall_s + 2 * line_ms * 1000 / WRITE_US +
                  len(traced.ev.frm) + 150)
        top = ", ".join("%s %d" % kv for kv in calls.counts.most_common(3))
        others = calls.total() - sum(n for _, n in calls.counts.most_common(3))
        row("System calls (verified visit, strace)",
            "%d in %.1f s: %s, %d others" % (calls.total(), traced.wall_s, top, others),
            "<= %d (wake-ups, writes, reads)" % budget, calls.total() <= budget)
        quiet = calls.quiet
        row("Wake-ups a second while only waiting",
            "%.1f, max %d (%d quiet seconds of the visit)" % (
                statistics.mean(quiet) if quiet else float("nan"), max(quiet, default=0),
                len(quiet)),
            "<= %d" % WAKE_TARGET,
            bool(quiet) and max(quiet) <= WAKE_TARGET)

        # Pauses on the line.
        pauses = [p for v in vs for p in line_pauses(v)]
        errs = [abs(x[2]) for x in pauses]
        row("Pauses on the line, real time (|error|)",
            "p50 %.1f, p99 %.1f, max %.1f ms (%d pauses, %d lengths)" % (
                percentile(errs, 50) / 1000, percentile(errs, 99) / 1000, max(errs) / 1000,
                len(errs), len({x[0] for x in pauses})),
            "<= 5 ms at p99", percentile(errs, 99) <= PAUSE_TARGET_US)
        # Every delay_ms in-process on the host's clock.
        delay_errs = {}
        for p in delay_runs:
            for line in p.communicate()[0].split("\n"):
                if line.startswith("delay "):
                    _, ms, err = line.split()
                    delay_errs.setdefault(int(ms), []).append(abs(int(err)))
        allerr = [x for v in delay_errs.values() for x in v]
        row("delay_ms in-process, real time (|error|)",
            "p50 %.1f, p99 %.1f, max %.1f ms (%d waits, %d lengths)" % (
                percentile(allerr, 50) / 1000, percentile(allerr, 99) / 1000,
                max(allerr) / 1000, len(allerr), len(delay_errs)),
            "<= 5 ms at p99", percentile(allerr, 99) <= PAUSE_TARGET_US)
        # Limits.
        limit_errs = {}
        for line in limit_run.communicate()[0].split("\n"):
            if line.startswith("limit "):
                _, name, ticks, err = line.split()
                limit_errs.setdefault((name, int(ticks)), []).append(
                    int(err) if err != "missing" else None)
        flat = [x for v in limit_errs.values() for x in v]
        missing = sum(1 for x in flat if x is None)
        flat = [x for x in flat if x is not None]
        row("Time limits on SimClock (ms after the tick count)",
            "p50 %.1f, p99 %.1f, max %.1f, min %.1f ms (%d runs, %d limits%s)" % (
                percentile(flat, 50) / 1000, percentile(flat, 99) / 1000, max(flat) / 1000,
                min(flat) / 1000, len(flat), len(limit_errs),
                ", %d not reached" % missing if missing else ""),
            "0 to one 50 ms pass late (polled once a pass)",
            missing == 0 and min(flat) >= -LINE_SLACK_US and max(flat) <= PASS_US)
        redials = [x for x in (redial_error(v) for v in vs) if x is not None]
        row("Redial (201 ticks) in real time (error)",
            "min %.1f, max %.1f ms (%d visits)" % (min(redials) / 1000, max(redials) / 1000,
                                                    len(redials)),
            "-1 tick to +1 pass",
            min(redials) >= -TICK_US - 5000 and max(redials) <= PASS_US + 5000)

        # Each byte against its place on the wire's schedule, at the door's speed.
        sched = schedule_results(schedule_runs)
        c_ns, batch, nbytes, nwrites, early, late = sched[DOOR_SPEED]
        per_write_ms = nbytes * c_ns / 1e6 / max(nwrites, 1)
        row("Bytes on the wire's schedule, %d bit/s (SimClock)" % DOOR_SPEED,
            "%+.2f to %+.2f character times; %d a write, one per %.2f ms" % (
                early / c_ns, late / c_ns, batch, per_write_ms),
            "within 2 character times",
            max(-early, late) <= 2 * c_ns + 1000 and per_write_ms * 1000 >= WRITE_US)

        # Throughput.
        for run in lines:
            n, share = line_result(run)
            row("Line throughput, RFC 2217, %d bit/s" % run[3],
                "%.2f%% of %d bytes/s (%d bytes)" % (100 * share, run[3] // 10, n),
                "95% to 101%", 0.95 <= share <= 1.01)

        # Start-up and memory.
        starts = [v.first_byte_ms for v in vs if v.first_byte_ms is not None]
        row("Start-up: exec to first byte on the line",
            "p50 %.1f ms, max %.1f ms (%d visits)" % (statistics.median(starts), max(starts),
                                                       len(starts)),
            "< 20 ms", max(starts) < 20)
        rss = max(v.max_rss_kb for v in vs)
        row("Peak memory (max RSS)", "%.1f MB" % (rss / 1024), "< 10 MB", rss < 10 * 1024)

        # The sysop's terminal.
        alt_x, terminal_shares = sysop_terminal(build, root, quick)
        all_alt_x = [x for v in alt_x.values() for x in v]
        ended = [x for x in all_alt_x if x is not None]
        row("Alt-X on the sysop's terminal: key to exit",
            "max %.1f ms (%s; %d of %d ended)" % (
                max(ended) if ended else float("nan"),
                ", ".join("%s %.1f" % (what, max(x for x in v if x is not None))
                          for what, v in alt_x.items() if any(x is not None for x in v)),
                len(ended), len(all_alt_x)),
            "< %d ms" % ALT_X_TARGET_MS,
            len(ended) == len(all_alt_x) and max(ended) < ALT_X_TARGET_MS)
        row("CPU while waiting on the sysop's terminal",
            "%.2f%% (worst of %d, after a resize or SIGWINCH)" % (100 * max(terminal_shares),
                                                                len(terminal_shares)),
            "< 1%", max(terminal_shares) < 0.01)

        # The spoken code, alone.
        spoken_code(build, quick, row, details)
        # The front end's soak: descriptors and memory flat.
        soak_calls, soak_conns, fds, heap = frontend_soak(build)
        row("Front end: %d calls and %d lending connections (in-process)" % (soak_calls,
                                                                               soak_conns),
            "fds %d -> %d, heap in use %d -> %d bytes" % (fds[0], fds[1], heap[0], heap[1]),
            "fds equal, heap within %d KiB" % (SOAK_HEAP_SLACK // 1024),
            fds[0] == fds[1] and abs(heap[1] - heap[0]) <= SOAK_HEAP_SLACK)
        warm, end = frontend_connections(build, root, 1000)
        row("Front end: 1000 lending connections (the built program)",
            "fds %d -> %d, RSS %d -> %d kB" % (warm[0], end[0], warm[1], end[1]),
            "fds equal, RSS within %d kB" % SOAK_RSS_SLACK_KB,
            warm[0] == end[0] and end[1] - warm[1] <= SOAK_RSS_SLACK_KB)

        # The front end's relay, at each speed beside the floor (the BBS on the modem itself).
        relay_s = 1 if quick else 3
        for speed in RELAY_SPEEDS:
            runs = {}
            threads = [threading.Thread(target=lambda f=f: runs.__setitem__(
                f, relay_run(build, root, speed, relay_s, f))) for f in (False, True)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            fe, floor = runs[False], runs[True]
            for way, share, whole in (("caller to BBS", "up_share", "up_whole"),
                                      ("BBS to caller", "down_share", "down_whole")):
                got = fe.get(share)
                row("Front end relays %s at %d bit/s" % (way, speed),
                    "%s of the line's rate, %s" % (
                        "%.2f%%" % (100 * got) if got else "nothing",
                        "nothing lost" if fe[whole] else "BYTES LOST"),
                    "95% to 101%, nothing lost",
                    fe[whole] and got is not None and 0.95 <= got <= 1.01)
            for way, key in (("caller to BBS", "up_delay"), ("BBS to caller", "down_delay")):
                d, f = fe.get(key), floor.get(key)
                if not d or not f:
                    row("Front end: delay a byte, %s, %d bit/s" % (way, speed), "not measured",
                        "", False)
                    continue
                added = percentile(d, 99) - percentile(f, 99)
                row("Front end: delay a byte, %s, %d bit/s" % (way, speed),
                    "p50 %.2f, p99 %.2f ms; floor p50 %.2f, p99 %.2f ms" % (
                        percentile(d, 50) / 1000, percentile(d, 99) / 1000,
                        percentile(f, 50) / 1000, percentile(f, 99) / 1000),
                    "adds <= %.0f ms at p99" % (RELAY_ADDED_US / 1000), added <= RELAY_ADDED_US)
            if speed == 115200:
                row("Front end: CPU while relaying at 115200 bit/s",
                    "%.2f%% of its wall time (the caller's bytes come one a segment)" % (
                        100 * fe["cpu"]), "figure only (none set)", True)

        # The front end while no call is up: it sleeps.
        idle_s = 10 if quick else 30
        ticks, wakes = frontend_idle(build, root, idle_s)
        row("Front end: CPU and wake-ups with no call (/proc, %d s)" % idle_s,
            "%d ticks, %d wake-ups" % (ticks, wakes), "0 ticks", ticks == 0)

        # Screening, alone, by CPU time. grep is measured without its process start (grep on
        # an empty file).
        m = screening(build, quick)
        grep = m["BM_GrepWholeLine"]
        grep_start = grep.pop((0, 0))
        grep_work = {n: grep[n] - grep_start for n in grep}
        for name, label in (("BM_CheckAlreadyVerified", "check_already_verified"),
                            ("BM_CheckBadNumber", "check_bad_number")):
            t = m[name]
            sizes = sorted(n for n in t if n[1] == 0)
            per_line = [t[n] / n[0] * 1e6 for n in sizes]  # ns a line
            linear = per_line[2] <= 1.5 * per_line[1]
            big, mid, alike = sizes[2], sizes[1], (sizes[2][0], 1)
            ratio = t[big] / grep_work[big]
            row("Screening: %s, CPU time" % label,
                "1M lines %.1f ms = %.2fx grep (%.1f ms, %.1f with its start); 100k %.2fx" % (
                    t[big], ratio, grep_work[big], grep[big], t[mid] / grep_work[mid]),
                "<= %.1fx grep -F -x -q" % GREP_TARGET, ratio <= GREP_TARGET)
            ratio = t[alike] / grep_work[alike]
            row("Screening: %s, 1M lines of the caller's exchange" % label,
                "%.1f ms = %.2fx grep (%.1f ms)" % (t[alike], ratio, grep_work[alike]),
                "<= %.1fx grep -F -x -q" % GREP_TARGET, ratio <= GREP_TARGET)
            row("Screening: %s, CPU time a line" % label,
                "%.0f / %.0f / %.0f ns at 10k / 100k / 1M lines" % tuple(per_line),
                "linear", linear)

        for v in vs + [traced]:
            if v.exit_code != 0:
                details.append("visit %s: the door's exit code was %d" % (v.name, v.exit_code))
        details.append("Pauses on the line, by length (error in ms):")
        by = {}
        for ms, what, err in pauses:
            by.setdefault((ms, what), []).append(err / 1000)
        for (ms, what), es in sorted(by.items()):
            details.append("  %5d ms  %-48s n=%-2d  %s" % (
                ms, what, len(es), " ".join("%+.2f" % x for x in sorted(es))))
        details.append("delay_ms in-process, by value (|error| p50/max in ms):")
        details.append("  " + "  ".join(
            "%d: %.2f/%.2f" % (ms, percentile(es, 50) / 1000, max(es) / 1000)
            for ms, es in sorted(delay_errs.items())))
        details.append("Bytes on the wire's schedule by speed (SimClock, 4000 bytes; early/late in "
                       "character times and ms):")
        for speed in SCHEDULE_SPEEDS:
            c_ns, batch, nbytes, nwrites, early, late = sched[speed]
            details.append("  %6d bit/s  %2d a write  %+6.2f/%+5.2f  (%+.2f/%+.2f ms)  one write "
                           "per %.2f ms of line time" % (
                               speed, batch, early / c_ns, late / c_ns, early / 1e6, late / 1e6,
                               nbytes * c_ns / 1e6 / max(nwrites, 1)))
        details.append("System calls of the traced visit: " + ", ".join(
            "%s %d" % kv for kv in calls.counts.most_common()))
        details.append("Time limits on SimClock, by limit (ms after its tick count, min/max):")
        for (name, ticks), es in sorted(limit_errs.items()):
            es = [x for x in es if x is not None]
            details.append("  %-18s %4d ticks  %.1f/%.1f" % (name, ticks, min(es) / 1000,
                                                              max(es) / 1000))
    finally:
        shutil.rmtree(root, ignore_errors=True)

    widths = [max(len(r[i]) for r in rows + [("Figure", "Measured", "Target", "Met")])
              for i in range(4)]
    header = ("Figure", "Measured", "Target", "Met")
    print("  ".join(h.ljust(w) for h, w in zip(header, widths)).rstrip())
    print("  ".join("-" * w for w in widths))
    for r in rows:
        print("  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip())
    print()
    for d in details:
        print(d)
    return 0 if all(r[3] == "yes" for r in rows) else 1


if __name__ == "__main__":
    sys.exit(main())
