#!/usr/bin/env python3
"""From a door's write to its screen to the viewer's terminal, run by hand:

    python3 bench/console_latency_bench.py [path/to/quorvane] [updates]

A local session on a terminal of its own (a pseudo-terminal) waits at its
menu with `quorvane attach` on a second one. Each update is a letter typed
on the door's keyboard and echoed into the menu's input field (then taken
away again with Backspace), so one screen write reaches both terminals: the
door's own terminal is the reference, measured in the same update. Prints
min / median / p99 / max from the key to the letter on each terminal
(1,000 updates by default), of the viewer's lag behind the door's own
terminal, and the ratio of the medians and of the p99s.
"""

import os
import select
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_support import (BACKSPACE, KEYS, Terminal, arguments, attach,  # noqa: E402
                           make_node, ratios, start_door, stop, summary)


def wait_on_both(terminals, text, since):
    """When `text` (None: anything) arrived on each terminal after its offset `since`."""
    arrived = [None] * len(terminals)
    while None in arrived:
        waiting = [t.master for t, at in zip(terminals, arrived) if at is None]
        select.select(waiting, [], [], 30.0)
        for index, terminal in enumerate(terminals):
            if arrived[index] is None and terminal.read(0):
                fresh = terminal.output[since[index]:]
                if fresh and (text is None or text in fresh):
                    arrived[index] = time.perf_counter()
    return arrived


def main():
    binary, updates = arguments(1000)
    directory = make_node(remote=False)
    own, view = Terminal(), Terminal()
    door = start_door(binary, directory, terminal=own)
    viewer = attach(binary, directory, door.pid, view)
    try:
        for terminal in (own, view):
            terminal.wait_for(b"Choose Language")
            terminal.drain(0.5)  # the first frames settle
        terminals = (own, view)
        to_own, to_viewer, lag = [], [], []
        for update in range(updates):
            key = KEYS[update % len(KEYS)]
            since = [len(t.output) for t in terminals]
            start = time.perf_counter()
            own.type(bytes([key]))
            at_own, at_viewer = wait_on_both(terminals, bytes([key]), since)
            to_own.append((at_own - start) * 1000)
            to_viewer.append((at_viewer - start) * 1000)
            lag.append((at_viewer - at_own) * 1000)
            # Backspace empties the field again; its drawing holds no letter.
            since = [len(t.output) for t in terminals]
            own.type(BACKSPACE)
            wait_on_both(terminals, None, since)
        print("door write to the screen, %d updates (a key echoed at the menu):" % updates)
        print("  door's own terminal  %s" % summary(to_own))
        print("  viewer's terminal    %s" % summary(to_viewer))
        print("  viewer behind own    %s" % summary(lag))
        print("  ratio viewer / own: %s" % ratios(to_viewer, to_own))
    finally:
        stop(viewer, door)
        own.close()
        view.close()
        shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    main()
