#!/usr/bin/env python3
"""What `auto` adds to the start of a telnet session, run by hand:

    python3 bench/charset_startup_bench.py [path/to/quorvane] [runs]

The node of startup_exec_bench.py and a telnet caller on an inherited socket
(QUORVANE_COM1=fd:N,telnet,...), the door headless. Measures the time from
starting the process to the door's first screen byte (its ESC [2J) at the
caller, for three callers, one run of each in turn (the order rotating):

  cp437        the line without a character set: the reference
  negotiation  `auto`, a client that answers at once: WILL TERMINAL-TYPE with
               "XTERM", DO CHARSET and ACCEPTED "UTF-8"
  probe        `auto`, a client that refuses both options and whose terminal
               answers the cursor-position probe at once with column 2

Prints min / median / max of each, the ratio to the reference run by run, and
the median added delay.
"""

import os
import select
import signal
import socket
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from startup_exec_bench import start, summary, write_node  # noqa: E402

IAC, SB, SE, WILL, WONT, DO, DONT = 255, 250, 240, 251, 252, 253, 254
TTYPE, CHARSET = 24, 42
CLEAR = b"\x1b[2J"


class TelnetClient:
    """A client's side of the negotiation: agrees to the door's usual options,
    and to TERMINAL-TYPE and CHARSET when `answers`, else refuses those."""

    def __init__(self, answers):
        self.answers = answers
        self.pending = b""
        self.data = b""

    def feed(self, chunk):
        """The door's bytes in; the client's replies out."""
        data = self.pending + chunk
        self.pending = b""
        replies = b""
        i = 0
        while i < len(data):
            if data[i] != IAC:
                self.data += data[i:i + 1]
                i += 1
                continue
            if i + 2 >= len(data):
                break
            command, option = data[i + 1], data[i + 2]
            if command == SB:
                end = data.find(bytes([IAC, SE]), i)
                if end < 0:
                    break
                replies += self.subnegotiation(data[i + 2:end])
                i = end + 2
                continue
            asked = option in (TTYPE, CHARSET)
            agree = self.answers or not asked
            if command == DO:
                replies += bytes([IAC, WILL if agree else WONT, option])
            elif command == WILL:
                replies += bytes([IAC, DO if agree else DONT, option])
            i += 3
        self.pending = data[i:]
        return replies

    def subnegotiation(self, body):
        if body[:2] == bytes([TTYPE, 1]):
            return bytes([IAC, SB, TTYPE, 0]) + b"XTERM" + bytes([IAC, SE])
        if body[:2] == bytes([CHARSET, 1]):
            return bytes([IAC, SB, CHARSET, 2]) + b"UTF-8" + bytes([IAC, SE])
        return b""


def time_door(binary, directory, option, answers):
    """Milliseconds from starting the door to its ESC [2J at the caller."""
    ours, theirs = socket.socketpair()
    env = dict(os.environ, QUORVANE_COM1="fd:%d,telnet%s" % (theirs.fileno(), option))
    client = TelnetClient(answers)
    begin = time.perf_counter_ns()
    door = start([binary, "door.cfg"], directory, theirs, env)
    theirs.close()
    elapsed = None
    probed = False
    deadline = time.monotonic() + 10
    while elapsed is None and time.monotonic() < deadline:
        ready, _, _ = select.select([ours], [], [], 1)
        if not ready:
            continue
        chunk = ours.recv(65536)
        if not chunk:
            break
        replies = client.feed(chunk)
        if not probed and b"\x1b[6n" in client.data:
            probed = True
            replies += b"\x1b[1;2R"  # a UTF-8 terminal's answer
        if replies:
            ours.sendall(replies)
        if CLEAR in client.data:
            elapsed = (time.perf_counter_ns() - begin) / 1e6
    door.send_signal(signal.SIGTERM)
    door.wait(10)
    ours.close()
    if elapsed is None:
        sys.exit("the door's screen never came (%s)" % option)
    return elapsed


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                             os.path.join(here, "..", "build", "quorvane"))
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    callers = [("cp437", "", True), ("negotiation", ",auto", True), ("probe", ",auto", False)]
    times = {name: [] for name, _, _ in callers}
    with tempfile.TemporaryDirectory() as directory:
        write_node(directory)
        for name, option, answers in callers:
            time_door(binary, directory, option, answers)  # warm the page cache
        for run in range(runs):
            # One of each back to back, the order rotating, so a busy moment
            # of the machine weighs on all three.
            for k in range(len(callers)):
                name, option, answers = callers[(run + k) % len(callers)]
                times[name].append(time_door(binary, directory, option, answers))
    reference = times["cp437"]
    print("%d runs of each:" % runs)
    summary("exec to the screen, cp437 line", reference, " ms")
    for name in ("negotiation", "probe"):
        summary("exec to the screen, auto: %s" % name, times[name], " ms")
        summary("  ratio to cp437, run by run", [a / r for a, r in zip(times[name], reference)],
                "")
        print("  %-36s median %6.2f ms" % ("added by auto",
                                         statistics.median(times[name]) -
                                         statistics.median(reference)))


if __name__ == "__main__":
    main()
