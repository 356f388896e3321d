#!/usr/bin/env python3
"""Whole-process start-up figure, run by hand:

    python3 bench/startup_exec_bench.py [path/to/quorvane] [runs]

A GAP node (door.cfg, a DOOR.SYS on COM1 at 38400, the menu, NWORK/) and a
caller on an inherited socket (QUORVANE_COM1=fd:N), the door headless as under
a BBS. Measures the time from starting the process to the first byte the
caller receives, beside starting /bin/true and waiting for it to end, in the
same run: each door start is paired with a /bin/true start right before or
after it (the order alternating), both started the same way. Prints min /
median / max of both and of the ratio pair by pair. Goals: the door's median
under 5 ms, and at most 3 times /bin/true.
"""

import os
import select
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time


def lines(*items):
    return "".join(item + "\r\n" for item in items).encode("latin-1")


def write_node(directory):
    with open(os.path.join(directory, "door.cfg"), "wb") as f:
        f.write(lines("GAP", directory, "", "", "0"))
    with open(os.path.join(directory, "DOOR.SYS"), "wb") as f:
        f.write(lines("COM1:", "38400", "8", "1", "Y", "Y", "Y", "Y", "1", "JOHN DOE", "X", "X",
                      "X", "X", "10", "1", "X", "3600", "60", "GR"))
    with open(os.path.join(directory, "QUORVANE.MNU"), "wb") as f:
        f.write(b"English,0\r\nDeutsch,0\r\nFrancais,0\r\n")
    os.makedirs(os.path.join(directory, "NWORK"))
    with open(os.path.join(directory, "NWORK", "DOORS.TMP"), "wb") as f:
        f.write(bytes(42))
    open(os.path.join(directory, "NWORK", "CALLERS.LOG"), "wb").close()


def start(argv, directory, caller_side, env=None):
    """Starts `argv` the way the door is started: same descriptors, same spawn path."""
    return subprocess.Popen(argv, cwd=directory, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            pass_fds=(caller_side.fileno(),))


def time_true(directory):
    """Milliseconds from starting /bin/true to its end."""
    ours, theirs = socket.socketpair()
    begin = time.perf_counter_ns()
    start(["/bin/true"], directory, theirs).wait(10)
    elapsed = (time.perf_counter_ns() - begin) / 1e6
    theirs.close()
    ours.close()
    return elapsed


def time_door(binary, directory):
    """Milliseconds from starting the door to the first byte at its caller."""
    ours, theirs = socket.socketpair()
    env = dict(os.environ, QUORVANE_COM1="fd:%d" % theirs.fileno())
    begin = time.perf_counter_ns()
    door = start([binary, "door.cfg"], directory, theirs, env)
    theirs.close()
    ready, _, _ = select.select([ours], [], [], 10)
    elapsed = (time.perf_counter_ns() - begin) / 1e6
    first = ours.recv(1) if ready else b""
    door.send_signal(signal.SIGTERM)
    door.wait(10)
    ours.close()
    if not first:
        sys.exit("the door sent nothing to the caller")
    return elapsed


def summary(name, values, unit):
    print("%-38s min %6.2f%-3s  median %6.2f%-3s  max %6.2f%s"
          % (name, min(values), unit, statistics.median(values), unit, max(values), unit))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                             os.path.join(here, "..", "build", "quorvane"))
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 50
    with tempfile.TemporaryDirectory() as directory:
        write_node(directory)
        time_door(binary, directory)  # warm the page cache
        time_true(directory)
        doors, trues = [], []
        for run in range(runs):
            # Each pair back to back, the order alternating, so a busy moment
            # of the machine weighs on both halves of a pair.
            if run % 2:
                trues.append(time_true(directory))
                doors.append(time_door(binary, directory))
            else:
                doors.append(time_door(binary, directory))
                trues.append(time_true(directory))
    print("%d pairs:" % runs)
    summary("exec to the first byte at the caller", doors, " ms")
    summary("/bin/true, started and ended", trues, " ms")
    summary("ratio door / /bin/true, pair by pair", [d / t for d, t in zip(doors, trues)], "")


if __name__ == "__main__":
    main()
