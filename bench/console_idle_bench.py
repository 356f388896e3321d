#!/usr/bin/env python3
"""Wake-ups of an idle door with and without a viewer attached, run by hand:

    python3 bench/console_idle_bench.py [path/to/quorvane] [seconds] [rounds]

A headless door with its caller connected on a tcp-listen line waits at its
menu, and nothing changes on its screen; beside it the reference, the same
door with its console off (QUORVANE_CONSOLE=off). Each round measures both
doors' wake-ups a second (voluntary context switches over all threads, from
/proc: each is a sleep that ended) for `seconds` (3 by default) with no
viewer, then as long again with `quorvane attach` on a pseudo-terminal
(whose own wake-ups are counted too); `rounds` rounds (5 by default)
alternate the two. Prints min / median / max of each and the ratios of the
medians to the reference; the goal is no wake-up more than the reference.
"""

import os
import shutil
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_support import (Terminal, arguments, attach, detach,  # noqa: E402
                           remote_session, stop, voluntary_switches)


def rate(pids, seconds, terminal=None):
    """Wake-ups a second of each process in `pids` over `seconds`."""
    before = [voluntary_switches(pid) for pid in pids]
    start = time.monotonic()
    if terminal:
        terminal.drain(seconds)  # whatever the viewer draws is read at once
    else:
        time.sleep(seconds)
    wall = time.monotonic() - start
    return [(voluntary_switches(pid) - b) / wall for pid, b in zip(pids, before)]


def line(name, values):
    return "  %-26s min %6.2f, median %6.2f, max %6.2f a second" % (
        name, min(values), statistics.median(values), max(values))


def main():
    binary, seconds, rounds = arguments(3.0, 5)
    directory, door, caller = remote_session(binary)
    reference_directory, reference, reference_caller = remote_session(binary, console=False)
    viewer = None
    try:
        time.sleep(1.0)  # the start-up's last output is sent
        alone, watched, viewer_own, references, drawn = [], [], [], [], 0
        for _ in range(rounds):
            door_rate, reference_rate = rate([door.pid, reference.pid], seconds)
            alone.append(door_rate)
            references.append(reference_rate)
            view = Terminal()
            viewer = attach(binary, directory, door.pid, view)
            view.wait_for(b"Choose Language")
            view.drain(0.5)  # the first screen is drawn
            since = len(view.output)
            door_rate, viewer_rate, reference_rate = rate(
                [door.pid, viewer.pid, reference.pid], seconds, view)
            drawn += len(view.output) - since
            watched.append(door_rate)
            viewer_own.append(viewer_rate)
            references.append(reference_rate)
            detach(viewer, view)
        print("door idle at its menu, %d rounds of %.1f s each, interleaved:" % (rounds, seconds))
        print(line("reference: console off", references))
        print(line("door, no viewer", alone))
        print(line("door, viewer attached", watched))
        print(line("the viewer itself", viewer_own))
        reference_median = max(statistics.median(references), 1e-9)
        print("  ratio of the medians to the reference: no viewer %.2f, viewer attached %.2f; "
              "bytes drawn on the viewer meanwhile: %d"
              % (statistics.median(alone) / reference_median,
                 statistics.median(watched) / reference_median, drawn))
    finally:
        stop(*([viewer] if viewer else []), door, reference)
        shutil.rmtree(directory, ignore_errors=True)
        shutil.rmtree(reference_directory, ignore_errors=True)


if __name__ == "__main__":
    main()
