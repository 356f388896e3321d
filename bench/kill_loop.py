#!/usr/bin/env python3
"""The door killed (SIGKILL) at every moment of storing a choice, run by hand:

    python3 bench/kill_loop.py [path/to/quorvane] [runs]

Each run is a headless door with a caller on its tcp-listen line, on a node of
its own (DOORS.TMP all zeros, CALLERS.LOG empty). The caller chooses language
2, and the door is killed a moment later: once at a moment spread evenly over
the time a door that is not killed takes from the choice to its exit (measured
first, and again every 20 runs), and once the moment either file shows the
choice (the two files read over and over). After each kill the two files are
read and the run counted as one of

    neither      nothing stored yet
    record       DOORS.TMP holds 2, CALLERS.LOG has no line: killed in between
    both         the record and the line
    log only     a line for a choice DOORS.TMP does not hold

The goal is 0 "log only" runs: the record is written first, its line after.
The time from the choice to the exit of the doors left alone is printed as
min / median / max beside that of `true` started at the same moment (the
reference), pair by pair.
"""

import os
import random
import shutil
import signal
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_support import arguments, remote_session, report  # noqa: E402

LINE = b"    Selected Language #: 2\r\n"
STATES = ("neither", "record", "both", "log only")


def stored(directory):
    with open(os.path.join(directory, "NWORK", "DOORS.TMP"), "rb") as f:
        record = f.read()
    with open(os.path.join(directory, "NWORK", "CALLERS.LOG"), "rb") as f:
        log = f.read()
    return record[10] == 2, LINE in log


def choose(binary):
    directory, door, caller = remote_session(binary, console=False)
    caller.type(b"2\r")
    return directory, door, caller, time.monotonic()


def left_alone(binary):
    directory, door, caller, chosen = choose(binary)
    door.wait(30)
    took = time.monotonic() - chosen
    caller.socket.close()
    shutil.rmtree(directory)
    return took


def reference():
    started = time.monotonic()
    subprocess.run(["true"], check=True)
    return time.monotonic() - started


def killed(binary, after=None):
    """Killed `after` seconds past the choice, or (None) the moment either
    file shows the choice."""
    directory, door, caller, chosen = choose(binary)
    record = os.path.join(directory, "NWORK", "DOORS.TMP")
    log = os.path.join(directory, "NWORK", "CALLERS.LOG")
    untouched = os.stat(record).st_mtime_ns
    deadline = chosen + 30
    while time.monotonic() < deadline and door.poll() is None:
        # stat is quicker than reading, so the kill comes closer behind the write.
        if after is None and (os.stat(record).st_mtime_ns != untouched or
                              os.stat(log).st_size > 0):
            break
        if after is not None and time.monotonic() - chosen >= after:
            break  # a sleep this short would overshoot
    door.send_signal(signal.SIGKILL)
    door.wait(30)
    caller.socket.close()
    record, line = stored(directory)
    shutil.rmtree(directory)
    if line:
        return "both" if record else "log only"
    return "record" if record else "neither"


def main():
    binary, runs = arguments(1000)
    door_times, reference_times = [], []
    for _ in range(5):
        door_times.append(left_alone(binary))
        reference_times.append(reference())
    at_random = dict.fromkeys(STATES, 0)
    at_first_change = dict.fromkeys(STATES, 0)
    for run in range(runs):
        if run % 20 == 0:
            door_times.append(left_alone(binary))
            reference_times.append(reference())
        span = statistics.median(door_times) * 1.2
        at_random[killed(binary, random.uniform(0, span))] += 1
        at_first_change[killed(binary)] += 1
    report("choice to exit, not killed (ms; reference: `true` started)",
           [t * 1000 for t in door_times], [t * 1000 for t in reference_times], 2)
    for title, counts in (("killed at a moment spread over that time", at_random),
                          ("killed the moment either file shows the choice", at_first_change)):
        print(title)
        for state in STATES:
            print("  %-9s %5d of %d" % (state, counts[state], runs))
    return 0 if at_random["log only"] + at_first_change["log only"] == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
