#!/usr/bin/env python3
"""A sysop terminal nobody reads, run by hand:

    python3 bench/unread_terminal_bench.py [path/to/quorvane] [runs]

A BBS that runs the door on a pseudo-terminal it never shows (ENiGMA½ does)
leaves the door's local screen unread. Measured: the time for the caller (on
a tcp-listen line) to receive 1 MB of door output, the door writing it as
repeated menus (each pass a wrong answer with a different echo, "Invalid
Input!", a key, the menu again). The door's terminal is a pseudo-terminal
whose master is never read; the reference is the same session headless (no
terminal at all), measured interleaved run by run. Prints min / median / max
of each and the ratio unread / headless pair by pair.
"""

import fcntl
import os
import socket
import struct
import subprocess
import sys
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_support import (TIMEOUT, arguments, call, environment, free_port,  # noqa: E402
                           make_node, report)

MEGABYTE = 1024 * 1024
PROMPT = b"Choose Language"


def one_run(binary, unread):
    directory = make_node(remote=True)
    port = free_port()
    env = environment(directory, QUORVANE_COM1="tcp-listen:127.0.0.1:%d" % port,
                      QUORVANE_CONSOLE="off")
    master = None
    if unread:
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))

        def controlling():
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
        door = subprocess.Popen([binary, "door.cfg"], cwd=directory, env=env, stdin=slave,
                                stdout=slave, stderr=slave, start_new_session=True,
                                preexec_fn=controlling)
        os.close(slave)
    else:
        door = subprocess.Popen([binary, "door.cfg"], cwd=directory, env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)
    caller = call(port)
    received = bytearray()

    def wait_for(text, since):
        while received.find(text, since) < 0:
            data = caller.recv(65536)
            if not data:
                raise RuntimeError("the door hung up")
            received.extend(data)

    wait_for(PROMPT, 0)
    start = time.monotonic()
    first = len(received)
    answers = 0
    while len(received) - first < MEGABYTE:
        since = len(received)
        answers += 1
        caller.sendall(b"%d%s\r " % (answers, b"x" * (answers % 50)))
        wait_for(PROMPT, since + 1)
    took = time.monotonic() - start
    caller.sendall(b"2\r")
    door.wait(TIMEOUT)
    caller.close()
    if master is not None:
        os.close(master)
    return took * 1000.0


def main():
    binary, runs = arguments(5)
    unread, headless = [], []
    for _ in range(runs):
        unread.append(one_run(binary, True))
        headless.append(one_run(binary, False))
    report("1 MB to the caller (ms): door = sysop pty never read, reference = headless",
           unread, headless)


if __name__ == "__main__":
    main()
