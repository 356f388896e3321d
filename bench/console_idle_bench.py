#!/usr/bin/env python3
"""What the sysop's console costs a waiting door, run by hand:

    python3 bench/console_idle_bench.py [path/to/quorvane] [seconds]

Starts three headless doors side by side on the example's local session,
each waiting in GetKey on a small menu:
  - the reference, with the console turned off (QUORVANE_CONSOLE=off);
  - one with its console socket and no viewer;
  - one with a viewer attached (a HELLO attach, the first screen read) that
    then only waits while nothing on the screen changes.
Over the same one-second windows of the given wall time (10 s by default) it
measures, for each door, wake-ups a second (voluntary context switches: each
is one sleep that ended) and CPU time (from /proc/<pid>/schedstat) as % of
one core, and prints min / median / max with the ratio to the reference
window by window. Goal: both consoles add no wake-ups (ratio 1.00).
"""

import os
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time

MENU = b"English,0\r\nDeutsch,0\r\nFrancais,0\r\n"


def read_proc(pid, name):
    with open("/proc/%d/%s" % (pid, name)) as f:
        return f.read()


def sample(pid):
    switches = 0
    for line in read_proc(pid, "status").splitlines():
        if line.startswith("voluntary_ctxt_switches:"):
            switches = int(line.split()[1])
    return int(read_proc(pid, "schedstat").split()[0]), switches


def write_node(directory):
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


def wait_for(condition, what, timeout=30.0):
    end = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > end:
            sys.exit("never saw " + what)
        time.sleep(0.02)


def attach(path):
    """A viewer that has taken INFO and the first SCREEN."""
    viewer = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    viewer.connect(path)
    viewer.sendall(struct.pack("<BHBB", 0x01, 2, 1, 2))
    received = b""
    viewer.settimeout(30.0)
    while True:
        while len(received) >= 3:
            kind, length = struct.unpack_from("<BH", received)
            if len(received) < 3 + length:
                break
            if kind == 0x82:
                return viewer
            received = received[3 + length:]
        data = viewer.recv(65536)
        if not data:
            sys.exit("the door closed the viewer")
        received += data


def report(title, names, values, digits):
    print(title)
    for name, series in zip(names, values):
        print("  %-32s min %.*f   median %.*f   max %.*f"
              % (name, digits, min(series), digits, statistics.median(series), digits,
                 max(series)))
    for name, series in zip(names[1:], values[1:]):
        ratios = [v / r for v, r in zip(series, values[0]) if r > 0]
        if ratios:
            print("  ratio %-26s min %.2f   median %.2f   max %.2f   (to the reference)"
                  % (name, min(ratios), statistics.median(ratios), max(ratios)))


def main():
    binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/quorvane")
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    directory = tempfile.mkdtemp(prefix="quorvane-console-idle-")
    doors, viewer = [], None
    try:
        write_node(directory)
        console = os.path.join(directory, "console")
        settings = [{"QUORVANE_CONSOLE": "off"}, {}, {}]
        for setting in settings:
            env = dict(os.environ, QUORVANE_CONSOLE_DIR=console, **setting)
            doors.append(subprocess.Popen([binary, "door.cfg"], cwd=directory, env=env,
                                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL, start_new_session=True))
        for door in doors[1:]:
            path = os.path.join(console, "%d.sock" % door.pid)
            wait_for(lambda: os.path.exists(path), "the console socket of %d" % door.pid)
        viewer = attach(os.path.join(console, "%d.sock" % doors[2].pid))
        time.sleep(1.0)  # every door in the menu's GetKey, the viewer's screen up to date

        windows = max(1, int(round(seconds)))
        cpu = [[] for _ in doors]
        wakeups = [[] for _ in doors]
        before, t0 = [sample(d.pid) for d in doors], time.monotonic()
        for _ in range(windows):
            time.sleep(seconds / windows)
            after, t1 = [sample(d.pid) for d in doors], time.monotonic()
            for i, ((cpu0, switches0), (cpu1, switches1)) in enumerate(zip(before, after)):
                cpu[i].append((cpu1 - cpu0) / 1e9 / (t1 - t0) * 100)
                wakeups[i].append((switches1 - switches0) / (t1 - t0))
            before, t0 = after, t1
    finally:
        if viewer:
            viewer.close()
        for door in doors:
            door.kill()
            door.wait()
        shutil.rmtree(directory, ignore_errors=True)

    names = ["console off (reference)", "console, no viewer", "console, viewer attached"]
    print("Three headless doors waiting in GetKey, nothing on their screens changing.")
    report("wake-ups a second (%d windows of %.1f s; goal: ratio 1.00)"
           % (windows, seconds / windows), names, wakeups, 1)
    report("CPU, % of one core (same windows)", names, cpu, 4)


if __name__ == "__main__":
    main()
