#!/usr/bin/env python3
"""`quorvane list` with many doors at once, run by hand:

    python3 bench/console_list_bench.py [path/to/quorvane] [doors] [runs]

Starts `doors` headless local sessions (64 by default), each waiting at its
menu with a `quorvane attach` viewer on a pseudo-terminal of its own, then
times `quorvane list` `runs` times (30 by default), each run beside one of
/bin/true, the cost of starting any program at all, in the same loop. Prints
min / median / max of both and the ratio of the medians; every run must list
all the doors with their facts. Goal: all 64 listed in well under 100 ms.
"""

import os
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_support import (Terminal, arguments, attach, environment,  # noqa: E402
                           make_node, start_door, stop, summary)


def timed(command, env):
    start = time.perf_counter()
    result = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return (time.perf_counter() - start) * 1000, result


def main():
    binary, count, runs = arguments(64, 30)
    directory = make_node(remote=False)
    env = environment(directory)
    doors, viewers, terminals = [], [], []
    try:
        for _ in range(count):
            doors.append(start_door(binary, directory))
        for door in doors:
            terminal = Terminal()
            viewers.append(attach(binary, directory, door.pid, terminal))
            terminal.wait_for(b"Choose Language")
            terminal.keep_reading()  # no viewer is held up by its terminal
            terminals.append(terminal)

        listed, reference = [], []
        for _ in range(runs):
            took, result = timed([binary, "list"], env)
            rows = result.stdout.decode("utf-8", errors="replace").splitlines()[1:]
            answered = [row for row in rows if "(no answer)" not in row and "(refused" not in row]
            if result.returncode != 0 or len(answered) != count:
                raise RuntimeError("list showed %d of %d doors:\n%s%s" % (
                    len(answered), count, result.stdout.decode(), result.stderr.decode()))
            listed.append(took)
            reference.append(timed(["/bin/true"], env)[0])

        print("quorvane list with %d doors, each with a viewer attached, %d runs:" % (count, runs))
        print("  list       %s" % summary(listed))
        print("  /bin/true  %s   (starting a program at all)" % summary(reference))
        print("  ratio of the medians %.1f; list's own share, median minus /bin/true: %.2f ms"
              % (statistics.median(listed) / statistics.median(reference),
                 statistics.median(listed) - statistics.median(reference)))
    finally:
        stop(*viewers, *doors)
        for terminal in terminals:
            terminal.close()
        shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    main()
