#!/usr/bin/env python3
"""Type-ahead with a hang-up, run by hand:

    python3 bench/typeahead_hangup_bench.py [path/to/quorvane] [runs] [--strace]

A BBS pipes what the caller typed ahead and closes: the door gets "N2\\r" and
then the end of input on a stdio line, all written before it starts ("N"
answers the menu's paging prompt, "2" picks the second language). Each run
counts as stored when DOORS.TMP holds language 2 afterwards, as lost
otherwise. With --strace every door runs under `strace -f -o /dev/null`,
which slows each system call down a great deal. Prints stored / lost.
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_support import EXAMPLES, environment, write_node  # noqa: E402

# The example's menu is long enough for the paging prompt, which "N" answers.
with open(os.path.join(EXAMPLES, "QUORVANE.MNU"), "rb") as f:
    MENU = f.read()


def run_once(binary, slow):
    directory = tempfile.mkdtemp(prefix="quorvane-typeahead-")
    try:
        write_node(directory, remote=True, menu=MENU)
        env = environment(directory, QUORVANE_COM1="stdio", QUORVANE_CONSOLE="off")
        command = [binary, "door.cfg"]
        if slow:
            command = ["strace", "-f", "-o", "/dev/null"] + command
        read_end, write_end = os.pipe()
        os.write(write_end, b"N2\r")
        os.close(write_end)
        door = subprocess.run(command, cwd=directory, env=env, stdin=read_end,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)
        os.close(read_end)
        with open(os.path.join(directory, "NWORK", "DOORS.TMP"), "rb") as f:
            record = f.read()
        stored = struct.unpack_from("<h", record, 10)[0] == 2
        return stored, door.returncode, door.stderr.decode("utf-8", "replace").strip()
    finally:
        shutil.rmtree(directory, ignore_errors=True)


def main():
    args = [a for a in sys.argv[1:] if a != "--strace"]
    slow = "--strace" in sys.argv
    binary = os.path.abspath(args[0] if args else "build/quorvane")
    runs = int(args[1]) if len(args) > 1 else 200
    stored = lost = 0
    last = ""
    for _ in range(runs):
        ok, code, told = run_once(binary, slow)
        if ok and code == 0:
            stored += 1
        else:
            lost += 1
            last = "exit %d: %s" % (code, told.splitlines()[-1] if told else "")
    print("type-ahead then end of input%s: stored %d / lost %d of %d runs"
          % (" (under strace)" if slow else "", stored, lost, runs))
    if last:
        print("  last loss:", last)


if __name__ == "__main__":
    main()
