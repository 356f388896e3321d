#!/usr/bin/env python3
"""A stop signal at a random moment of a real start, run by hand:

    python3 bench/stop_signal_bench.py [path/to/quorvane] [starts] [parallel] [window_ms]

Each start is a remote session on a stdio pipe whose caller has typed "2\\r"
(the pipe stays open, so only the choice or the signal ends the door). Right
after exec, after a random delay between 0 and a little more than a whole
undisturbed run (measured first; or `window_ms`, to compare two builds over
the same moments), the door is sent SIGTERM, or SIGHUP in
every other start. Documented: every end is exit status 0; a stored choice
(DOORS.TMP holding 2) is followed by exit 0 too. Anything else (killed by a
signal, another status) is an abnormal end. A signal sent before the process
has a handler for it (SigCgt in /proc/PID/status, read right before sending:
the child is not yet scheduled, or still in the kernel's exec or the dynamic
loader) takes its default action whatever the program does; those starts are
counted apart. Prints the undisturbed run time
(min / median / max), then the abnormal ends per signal with their kinds.
"""

import collections
import os
import random
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_support import environment, write_node  # noqa: E402


def start(binary, directory):
    env = environment(directory, QUORVANE_COM1="stdio", QUORVANE_CONSOLE="off")
    read_end, write_end = os.pipe()
    os.write(write_end, b"2\r")
    door = subprocess.Popen([binary, "door.cfg"], cwd=directory, env=env, stdin=read_end,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(read_end)
    return door, write_end


def catches(pid, which):
    """Whether the process has a handler for `which` yet (SigCgt): before its
    first instruction has run (the kernel's exec, the dynamic loader, a child
    not yet scheduled) no program can, and the signal's default ends it."""
    try:
        with open("/proc/%d/status" % pid) as f:
            mask = next(int(line.split()[1], 16) for line in f if line.startswith("SigCgt:"))
    except (OSError, StopIteration):
        return True
    return bool(mask >> (which - 1) & 1)


def stored(directory):
    with open(os.path.join(directory, "NWORK", "DOORS.TMP"), "rb") as f:
        return struct.unpack_from("<h", f.read(), 10)[0] == 2


def one_run(binary, delay, which):
    directory = tempfile.mkdtemp(prefix="quorvane-stop-")
    try:
        write_node(directory, remote=True)
        began = time.monotonic()
        door, keep_open = start(binary, directory)
        caught = True
        if delay is not None:
            time.sleep(delay)
            caught = catches(door.pid, which)
            try:
                door.send_signal(which)
            except ProcessLookupError:
                pass
        status = door.wait(60)
        took = time.monotonic() - began
        os.close(keep_open)
        return status, stored(directory), took, caught
    finally:
        shutil.rmtree(directory, ignore_errors=True)


def main():
    binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/quorvane")
    starts = int(sys.argv[2]) if len(sys.argv) > 2 else 5000
    parallel = int(sys.argv[3]) if len(sys.argv) > 3 else 6
    plain = [one_run(binary, None, None) for _ in range(20)]
    times = [t for _, _, t, _ in plain]
    print("undisturbed run: %.1f / %.1f / %.1f ms (min / median / max), statuses %s"
          % (min(times) * 1e3, statistics.median(times) * 1e3, max(times) * 1e3,
             sorted({s for s, _, _, _ in plain})))
    window = (float(sys.argv[4]) / 1000.0 if len(sys.argv) > 4
              else statistics.median(times) * 1.2)
    abnormal = collections.Counter()
    counts = collections.Counter()
    early = collections.Counter()
    lock = threading.Lock()
    work = list(range(starts))

    def worker():
        while True:
            with lock:
                if not work:
                    return
                index = work.pop()
            which = signal.SIGTERM if index % 2 == 0 else signal.SIGHUP
            status, was_stored, _, caught = one_run(binary, random.uniform(0, window), which)
            with lock:
                counts[which.name] += 1
                if not caught:
                    early[status == 0] += 1
                elif status != 0:
                    abnormal[(which.name, "stored" if was_stored else "not stored", status)] += 1

    threads = [threading.Thread(target=worker) for _ in range(parallel)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    total = sum(abnormal.values())
    ran = starts - sum(early.values())
    print("signal at 0..%.1f ms after exec: %d abnormal ends of %d starts that had begun to "
          "run (%.3f%%)" % (window * 1e3, total, ran, 100.0 * total / max(ran, 1)))
    print("  sent while the process had no handler for it (not yet running its own code, or "
          "a build that gives the handlers up before it ends): %d, of which %d ended with "
          "status 0 all the same" % (sum(early.values()), early[True]))
    print("  abnormal ends of all %d starts: %d (%.3f%%)"
          % (starts, total + early[False], 100.0 * (total + early[False]) / starts))
    for name in sorted(counts):
        print("  %s: %d starts" % (name, counts[name]))
    for (name, was, status), n in sorted(abnormal.items()):
        print("  %s, %s, exit status %d: %d" % (name, was, status, n))


if __name__ == "__main__":
    main()
