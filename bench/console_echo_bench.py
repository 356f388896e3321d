#!/usr/bin/env python3
"""The caller's keystroke echo with and without a viewer attached, run by hand:

    python3 bench/console_echo_bench.py [path/to/quorvane] [keys] [rounds]

A headless door with its caller on a tcp-listen line waits at its menu. The
caller (a plain TCP socket) types a letter into the menu's input field and
waits for its echo, then takes it away with Backspace. Rounds alternate: a
round of `keys` letters (100 by default) with no viewer, then the same with
`quorvane attach` on a pseudo-terminal, then once more with that viewer
stopped (SIGSTOP: the door still sends it every update, but the viewer uses
no CPU, which tells the door's own share from the machine's), `rounds` times
(10 by default), so every set comes from the same minutes of the machine.
Prints min / median / p99 / max of each set and the ratios to the set with
no viewer.
"""

import os
import shutil
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_support import (BACKSPACE, KEYS, Terminal, arguments, attach,  # noqa: E402
                           detach, ratios, remote_session, stop, summary)


def echo_times(caller, keys):
    times = []
    for index in range(keys):
        key = bytes([KEYS[index % len(KEYS)]])
        since = len(caller.output)
        start = time.perf_counter()
        caller.type(key)
        caller.wait_for(key, since)
        times.append((time.perf_counter() - start) * 1000)
        since = len(caller.output)
        caller.type(BACKSPACE)
        caller.wait_for(b"\b", since)
    return times


def main():
    binary, keys, rounds = arguments(100, 10)
    directory, door, caller = remote_session(binary)
    viewer = None
    try:
        alone, watched, stopped = [], [], []
        for _ in range(rounds):
            alone += echo_times(caller, keys)
            view = Terminal()
            viewer = attach(binary, directory, door.pid, view)
            view.wait_for(b"Choose Language")
            view.keep_reading()
            watched += echo_times(caller, keys)
            # The door still sends every update, but the viewer takes no CPU.
            viewer.send_signal(signal.SIGSTOP)
            stopped += echo_times(caller, keys)
            viewer.send_signal(signal.SIGCONT)
            detach(viewer, view)
        print("caller's key to its echo, %d keys each, %d rounds interleaved:"
              % (len(alone), rounds))
        print("  no viewer                 %s" % summary(alone))
        print("  viewer attached           %s" % summary(watched))
        print("  viewer attached, stopped  %s" % summary(stopped))
        print("  ratio attached / alone: %s" % ratios(watched, alone))
        print("  ratio attached but stopped / alone: %s" % ratios(stopped, alone))
    finally:
        stop(*([viewer] if viewer else []), door)
        shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    main()
