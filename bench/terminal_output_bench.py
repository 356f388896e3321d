#!/usr/bin/env python3
"""DoorWrite with the sysop's screen drawn by ncurses in a tmux pane.

Runs the DoorWritePerByte benchmarks of build/bench/quorvane_bench in a pane
of a tmux server of its own (80 x 25, TERM as tmux sets it), told to draw the
local screen on the pane's terminal. Each pass of a door on the terminal
(with its caller, or local only) is beside a pass of the headless door with
its caller in the same run; the figures are nanoseconds per byte, min /
median / max, and the ratio to headless.

usage: bench/terminal_output_bench.py [build/bench/quorvane_bench]
"""

import os
import subprocess
import sys
import tempfile
import time

TIMEOUT = 600.0


def main():
    binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/bench/quorvane_bench")
    directory = tempfile.mkdtemp(prefix="quorvane-bench-")
    results = os.path.join(directory, "results.txt")
    done = os.path.join(directory, "done")
    socket = "quorvane-bench-%d" % os.getpid()
    env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", TMUX_TMPDIR=directory)
    env.pop("TMUX", None)
    tmux = ["tmux", "-u", "-L", socket, "-f", "/dev/null"]
    # The benchmark's own report goes to a file: the pane is the sysop's screen.
    command = ("QUORVANE_BENCH_TERMINAL=1 %s --benchmark_filter=DoorWritePerByte "
               "--benchmark_out=%s --benchmark_out_format=console >/dev/null 2>&1; "
               "touch %s" % (binary, results, done))
    subprocess.run(tmux + ["new-session", "-d", "-s", "bench", "-x", "80", "-y", "25", command],
                   env=env, check=True, timeout=30)
    try:
        deadline = time.monotonic() + TIMEOUT
        while not os.path.exists(done):
            if time.monotonic() > deadline:
                raise RuntimeError("the benchmark did not end in %d s" % TIMEOUT)
            time.sleep(0.2)
    finally:
        subprocess.run(tmux + ["kill-server"], env=env, capture_output=True, timeout=30)
    with open(results) as f:
        sys.stdout.write(f.read())


if __name__ == "__main__":
    main()
