#!/usr/bin/env python3
"""Whole-process figures for a door waiting in GetKey, run by hand:

    python3 bench/idle_bench.py [path/to/quorvane] [seconds]

Starts the door in a pseudo-terminal on a small menu and, once the menu waits
for a choice, measures over the given wall time (10 s by default):
  - CPU time used (from /proc/<pid>/schedstat, nanoseconds), as % of one core;
  - wake-ups a second (voluntary context switches: each is one sleep that ended);
then the time from a typed key to its echo on the terminal (the key taken,
processed and the screen drawn), over a few keys; and last how long the door
takes to end after SIGTERM. Goals: <= 0.1 % CPU, <= 20 wake-ups/s, key <= 5 ms,
SIGTERM <= 100 ms.

For scale it also measures, where a C compiler is at hand, the floor of the
machine: a process that does nothing but sleep in ppoll() 18.2 times a second.
On a virtual machine that alone can cost a good part of the CPU goal.
"""

import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

MENU = b"English,0\r\nDeutsch,0\r\nFrancais,0\r\n"
# Keys whose letters never appear in the escape sequences ncurses sends to an xterm.
KEYS = b"qvwxyz"


FLOOR_PROGRAM = r"""
#define _GNU_SOURCE
#include <poll.h>
#include <time.h>
int main(void) {
  struct timespec tick = {0, 54925401};
  struct pollfd in = {0, POLLIN, 0};
  for (;;) ppoll(&in, 1, &tick, 0);
}
"""


def read_proc(pid, name):
    with open("/proc/%d/%s" % (pid, name)) as f:
        return f.read()


def cpu_nanoseconds(pid):
    return int(read_proc(pid, "schedstat").split()[0])


def voluntary_switches(pid):
    for line in read_proc(pid, "status").splitlines():
        if line.startswith("voluntary_ctxt_switches:"):
            return int(line.split()[1])
    raise RuntimeError("no voluntary_ctxt_switches")


class Terminal:
    def __init__(self, master):
        self.master = master
        self.output = b""

    def drain(self, seconds):
        """Reads output for `seconds`; returns when the time is up."""
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return
            ready, _, _ = select.select([self.master], [], [], left)
            if ready:
                self.output += os.read(self.master, 65536)

    def wait_for(self, text, since=0, timeout=30.0):
        end = time.monotonic() + timeout
        while text not in self.output[since:]:
            left = end - time.monotonic()
            if left <= 0:
                raise RuntimeError("never saw %r" % text)
            ready, _, _ = select.select([self.master], [], [], left)
            if ready:
                self.output += os.read(self.master, 65536)


def idle_cpu_percent(pid, seconds, terminal=None):
    cpu0, switches0, t0 = cpu_nanoseconds(pid), voluntary_switches(pid), time.monotonic()
    if terminal:
        terminal.drain(seconds)
    else:
        time.sleep(seconds)
    cpu1, switches1, t1 = cpu_nanoseconds(pid), voluntary_switches(pid), time.monotonic()
    wall = t1 - t0
    return (cpu1 - cpu0) / 1e9 / wall * 100, (switches1 - switches0) / wall, wall


def floor_percent(directory, seconds):
    """CPU of a process that only sleeps in ppoll() at the timer's rate, or None."""
    source = os.path.join(directory, "floor.c")
    program = os.path.join(directory, "floor")
    with open(source, "w") as f:
        f.write(FLOOR_PROGRAM)
    if subprocess.run(["cc", "-O2", "-o", program, source], capture_output=True).returncode:
        return None
    master, slave = os.openpty()
    sleeper = subprocess.Popen([program], stdin=slave)
    time.sleep(0.5)
    percent, _, _ = idle_cpu_percent(sleeper.pid, seconds)
    sleeper.kill()
    sleeper.wait()
    os.close(master)
    os.close(slave)
    return percent


def main():
    binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/quorvane")
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    directory = tempfile.mkdtemp(prefix="quorvane-idle-")
    # A GAP node with the example's local caller.
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    shutil.copy(os.path.join(source, "examples", "DOOR.SYS"), directory)
    with open(os.path.join(directory, "QUORVANE.MNU"), "wb") as f:
        f.write(MENU)
    os.mkdir(os.path.join(directory, "NWORK"))
    with open(os.path.join(directory, "NWORK", "DOORS.TMP"), "wb") as f:
        f.write(bytes(42))
    open(os.path.join(directory, "NWORK", "CALLERS.LOG"), "wb").close()
    with open(os.path.join(directory, "door.cfg"), "wb") as f:
        f.write(b"GAP\r\n.\r\nBenchmark BBS\r\nQuorvane\r\n0\r\n")

    master, slave = os.openpty()
    os.set_blocking(master, True)
    import fcntl
    import struct
    import termios
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 100, 0, 0))
    env = dict(os.environ, TERM="xterm", LANG="C.UTF-8", LC_ALL="C.UTF-8")
    door = subprocess.Popen([binary, "door.cfg"], cwd=directory, stdin=slave, stdout=slave,
                            stderr=slave, env=env, start_new_session=True)
    os.close(slave)
    terminal = Terminal(master)
    terminal.wait_for(b"Choose Language")
    terminal.drain(0.5)  # let the first frames settle

    cpu_percent, wakeups, wall = idle_cpu_percent(door.pid, seconds, terminal)

    latencies = []
    for round_ in range(10):
        for key in KEYS:
            since = len(terminal.output)
            start = time.monotonic()
            os.write(master, bytes([key]))
            terminal.wait_for(bytes([key]), since)
            latencies.append((time.monotonic() - start) * 1000)
            os.write(master, b"\x7f")  # Backspace: the next key lands on the same cell
            terminal.drain(0.05)
    latencies.sort()

    start = time.monotonic()
    door.send_signal(signal.SIGTERM)
    _, status, usage = os.wait4(door.pid, 0)
    stop_ms = (time.monotonic() - start) * 1000
    door.returncode = os.waitstatus_to_exitcode(status)

    print("idle wait in GetKey over %.1f s of wall time:" % wall)
    print("  CPU            %.4f %% of one core   (goal <= 0.1 %%)" % cpu_percent)
    print("  wake-ups       %.1f a second        (goal <= 20)" % wakeups)
    floor = floor_percent(directory, seconds)
    if floor is not None:
        print("  (floor of this machine: a process only sleeping 18.2 times a second uses"
              " %.4f %%)" % floor)
    print("typed key to its echo on the terminal, %d keys:" % len(latencies))
    print("  median %.2f ms, 95th percentile %.2f ms, worst %.2f ms   (goal <= 5 ms)"
          % (latencies[len(latencies) // 2], latencies[len(latencies) * 95 // 100],
             latencies[-1]))
    print("SIGTERM to exit: %.1f ms, exit code %d   (goal <= 100 ms, code 0)"
          % (stop_ms, door.returncode))
    print("whole run: user %.3f s, system %.3f s, max RSS %d KiB"
          % (usage.ru_utime, usage.ru_stime, usage.ru_maxrss))
    shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    main()
