#!/usr/bin/env python3
"""Whole-process start-up figure, run by hand:

    python3 bench/startup_exec_bench.py [path/to/quorvane] [runs]

A GAP node (door.cfg, a DOOR.SYS on COM1 at 38400, the menu, NWORK/) and a
caller on an inherited socket (QUORVANE_COM1=fd:N), the door headless as under
a BBS. Measures the time from starting the process to the first byte the
caller receives, beside starting /bin/true and waiting for it to end, in the
same run, alternating; prints both medians and their ratio. Goal: the door's
median under 5 ms.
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


def time_true():
    start = time.perf_counter_ns()
    subprocess.run(["/bin/true"], check=True)
    return (time.perf_counter_ns() - start) / 1e6


def time_door(binary, directory):
    ours, theirs = socket.socketpair()
    env = dict(os.environ, QUORVANE_COM1="fd:%d" % theirs.fileno())
    start = time.perf_counter_ns()
    door = subprocess.Popen([binary, "door.cfg"], cwd=directory, env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, pass_fds=(theirs.fileno(),))
    theirs.close()
    ready, _, _ = select.select([ours], [], [], 10)
    elapsed = (time.perf_counter_ns() - start) / 1e6
    first = ours.recv(1) if ready else b""
    door.send_signal(signal.SIGTERM)
    door.wait(10)
    ours.close()
    if not first:
        sys.exit("the door sent nothing to the caller")
    return elapsed


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                             os.path.join(here, "..", "build", "quorvane"))
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 50
    with tempfile.TemporaryDirectory() as directory:
        write_node(directory)
        time_door(binary, directory)  # warm the page cache
        doors, trues = [], []
        for _ in range(runs):
            trues.append(time_true())
            doors.append(time_door(binary, directory))
    door, true = statistics.median(doors), statistics.median(trues)
    print("exec to the first byte at the caller: median %.2f ms (min %.2f, max %.2f)"
          % (door, min(doors), max(doors)))
    print("/bin/true, started and ended:         median %.2f ms (min %.2f, max %.2f)"
          % (true, min(trues), max(trues)))
    print("ratio %.1f" % (door / true))


if __name__ == "__main__":
    main()
