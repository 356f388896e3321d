#!/usr/bin/env python3
"""Whole-process figures for a door waiting in GetKey, run by hand:

    python3 bench/idle_bench.py [path/to/quorvane] [seconds] [starts]

Starts the door in a pseudo-terminal on a small menu and, beside it in a
pseudo-terminal of its own, the reference: a small C program that only sleeps
in ppoll() 18.2 times a second (the door's timer rate) and echoes what it
reads. Every figure is measured on both, interleaved in the same run, and
printed as min / median / max with the ratio door / reference pair by pair:
  - CPU time (from /proc/<pid>/schedstat) as % of one core, and wake-ups a
    second (voluntary context switches: each is one sleep that ended), both
    processes over the same one-second windows of the given wall time (10 s by
    default), once the menu waits for a choice;
  - a typed key to its echo on the terminal (for the door: the key taken,
    processed and the screen drawn), the two processes key by key;
  - over a number of fresh starts (5 by default): the process's own peak
    memory (VmHWM of /proc/<pid>/status, read just before the end: the
    process after its exec, not the parent that started it), and the time from
    SIGTERM to the exit.
Goals for the door: <= 0.1 % CPU, <= 20 wake-ups/s, key <= 5 ms, SIGTERM <=
100 ms. On a virtual machine the reference alone can cost a good part of the
CPU goal. The door's console socket is in the run's own directory, so no other
session's `quorvane list` reaches it: each connection to a door's socket is a
wake-up of its own, and on a busy machine they can outnumber the door's. Needs
a C compiler (cc) for the reference.
"""

import fcntl
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_support import environment, report, write_node  # noqa: E402

MENU = b"English,0\r\nDeutsch,0\r\nFrancais,0\r\n"
# Keys whose letters never appear in the escape sequences ncurses sends to an xterm.
KEYS = b"qvwxyz"

REFERENCE_PROGRAM = r"""
#define _GNU_SOURCE
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
int main(void) {
  struct termios raw;
  if (tcgetattr(0, &raw) == 0) {
    cfmakeraw(&raw);
    tcsetattr(0, TCSANOW, &raw);
  }
  struct timespec tick = {0, 54925401};
  struct pollfd in = {0, POLLIN, 0};
  char buffer[64];
  for (;;) {
    if (ppoll(&in, 1, &tick, 0) <= 0) continue;
    ssize_t got = read(0, buffer, sizeof buffer);
    if (got <= 0 || write(1, buffer, (size_t)got) != got) return 0;
  }
}
"""


def read_proc(pid, name):
    with open("/proc/%d/%s" % (pid, name)) as f:
        return f.read()


def cpu_nanoseconds(pid):
    return int(read_proc(pid, "schedstat").split()[0])


def status_field(pid, name):
    for line in read_proc(pid, "status").splitlines():
        if line.startswith(name + ":"):
            return int(line.split()[1])
    raise RuntimeError("no %s in /proc/%d/status" % (name, pid))


class Terminal:
    """A process in a pseudo-terminal of its own, and what it has written."""

    def __init__(self, argv, directory, env):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 100, 0, 0))
        self.process = subprocess.Popen(argv, cwd=directory, stdin=slave, stdout=slave,
                                        stderr=slave, env=env, start_new_session=True)
        os.close(slave)
        self.pid = self.process.pid
        self.output = b""

    def read_some(self):
        try:
            self.output += os.read(self.master, 65536)
        except OSError:  # EIO: the process is gone
            pass

    def wait_for(self, text, since=0, timeout=30.0):
        end = time.monotonic() + timeout
        while text not in self.output[since:]:
            left = end - time.monotonic()
            if left <= 0:
                raise RuntimeError("never saw %r" % text)
            ready, _, _ = select.select([self.master], [], [], left)
            if ready:
                self.read_some()

    def echo_ms(self, key):
        """Milliseconds from writing `key` to seeing it come back."""
        since = len(self.output)
        start = time.monotonic()
        os.write(self.master, bytes([key]))
        self.wait_for(bytes([key]), since)
        return (time.monotonic() - start) * 1000

    def stop_ms(self):
        """Milliseconds from SIGTERM to the process's end."""
        start = time.monotonic()
        self.process.send_signal(signal.SIGTERM)
        _, status = os.waitpid(self.pid, 0)
        elapsed = (time.monotonic() - start) * 1000
        self.process.returncode = os.waitstatus_to_exitcode(status)
        return elapsed

    def close(self):
        if self.process.returncode is None:
            self.process.kill()
            self.process.wait()
        os.close(self.master)


def drain(terminals, seconds):
    """Reads every terminal's output for `seconds`."""
    end = time.monotonic() + seconds
    while True:
        left = end - time.monotonic()
        if left <= 0:
            return
        ready, _, _ = select.select([t.master for t in terminals], [], [], left)
        for terminal in terminals:
            if terminal.master in ready:
                terminal.read_some()


def idle_windows(terminals, windows, seconds):
    """CPU % and wake-ups a second of each terminal's process, window by window."""
    cpu = [[] for _ in terminals]
    wakeups = [[] for _ in terminals]

    def sample():
        return [(cpu_nanoseconds(t.pid), status_field(t.pid, "voluntary_ctxt_switches"))
                for t in terminals], time.monotonic()

    before, t0 = sample()
    for _ in range(windows):
        drain(terminals, seconds)
        after, t1 = sample()
        for i, ((cpu0, switches0), (cpu1, switches1)) in enumerate(zip(before, after)):
            cpu[i].append((cpu1 - cpu0) / 1e9 / (t1 - t0) * 100)
            wakeups[i].append((switches1 - switches0) / (t1 - t0))
        before, t0 = after, t1
    return cpu, wakeups


def build_reference(directory):
    source = os.path.join(directory, "reference.c")
    program = os.path.join(directory, "reference")
    with open(source, "w") as f:
        f.write(REFERENCE_PROGRAM)
    built = subprocess.run(["cc", "-O2", "-o", program, source], capture_output=True)
    if built.returncode:
        sys.exit("cannot build the reference program:\n" + built.stderr.decode())
    return program



def main():
    binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/quorvane")
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    starts = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    directory = tempfile.mkdtemp(prefix="quorvane-idle-")
    write_node(directory, remote=False, menu=MENU)
    reference_program = build_reference(directory)
    # The door's console socket in a directory of its own: in the shared one,
    # every `quorvane list` on the machine would connect to it and wake it.
    env = environment(directory)

    def start_both():
        door = Terminal([binary, "door.cfg"], directory, env)
        reference = Terminal([reference_program], directory, env)
        door.wait_for(b"Choose Language")
        return door, reference

    running = []
    try:
        door, reference = start_both()
        running = [door, reference]
        drain(running, 0.5)  # let the first frames settle
        windows = max(1, int(round(seconds)))
        cpu, wakeups = idle_windows(running, windows, seconds / windows)

        door_keys, reference_keys = [], []
        for _ in range(10):
            for key in KEYS:
                door_keys.append(door.echo_ms(key))
                os.write(door.master, b"\x7f")  # Backspace: the next key lands on the same cell
                drain(running, 0.05)
                reference_keys.append(reference.echo_ms(key))

        peaks, stops, exit_codes = ([], []), ([], []), set()
        for start in range(starts):
            if start:
                door, reference = start_both()
                running = [door, reference]
                drain(running, 0.2)
            # SIGTERM first to the one that went second last time.
            order = (door, reference) if start % 2 == 0 else (reference, door)
            for terminal in running:
                peaks[terminal is reference].append(status_field(terminal.pid, "VmHWM"))
            for terminal in order:
                stops[terminal is reference].append(terminal.stop_ms())
            exit_codes.add(door.process.returncode)
            for terminal in running:
                terminal.close()
            running = []
    finally:
        for terminal in running:
            terminal.close()
        shutil.rmtree(directory, ignore_errors=True)

    print("The door waiting in GetKey, beside the reference: a C program that only sleeps")
    print("in ppoll() 18.2 times a second and echoes what it reads.")
    report("CPU, %% of one core (%d windows of %.1f s; goal: door <= 0.1)"
           % (windows, seconds / windows), cpu[0], cpu[1], 4)
    report("wake-ups a second (same windows; goal: door <= 20)", wakeups[0], wakeups[1], 1)
    report("typed key to its echo, ms (%d keys each, interleaved; goal: door <= 5)"
           % len(door_keys), door_keys, reference_keys, 2)
    report("peak memory of the process itself (VmHWM), KiB (%d starts)" % starts,
           peaks[0], peaks[1], 0)
    report("SIGTERM to exit, ms (%d starts; goal: door <= 100, exit code 0)" % starts, stops[0],
           stops[1], 1)
    print("  the door's exit codes: %s" % ", ".join(str(code) for code in sorted(exit_codes)))


if __name__ == "__main__":
    main()
