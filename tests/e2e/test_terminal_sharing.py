#!/usr/bin/env python3
"""The door's own terminal as launchers hand it over, without the BBS.

1. A BBS that runs the door on a pseudo-terminal nobody reads (ENiGMA½ does,
   in socket mode too): the door takes it as its sysop screen, its buffer
   fills, and the caller's session must go on at full speed regardless.
2. An inetd-style launcher (systemd-socket-activate --inetd, stdio lines)
   started from a sysop's terminal in tmux, with two callers: one door takes
   the terminal, the other runs headless; F7 typed there leaves neither door
   waiting on it, and every door still answers `quorvane list` and notices
   its caller's hang-up.

Waits poll for conditions with deadlines; nothing sleeps for a fixed time.
"""

import fcntl
import os
import shutil
import socket
import struct
import subprocess
import sys
import termios
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (BINARY, PROMPT, TIMEOUT, TITLE, Node, Tmux, child_pids,  # noqa: E402
                         free_port, wait_until)

MENU = b"English,0\r\nDeutsch,0\r\n"


def environment(node, **more):
    return dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", TERM="xterm",
                QUORVANE_CONSOLE_DIR=node.path("console"), **more)


def connect(port):
    def attempt():
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
        except ConnectionRefusedError:
            return None
    return wait_until(attempt, "the door's line on port %d" % port)


def descendants(pid):
    found = []
    for child in child_pids(pid):
        found += [child] + descendants(child)
    return found


def command(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return ""


def holds_lock_on(pid, terminal):
    """Whether `pid` has `terminal` open with a lock on it (fdinfo lists it)."""
    for name in os.listdir("/proc/%d/fd" % pid):
        try:
            if os.readlink("/proc/%d/fd/%s" % (pid, name)) not in (terminal, "/dev/tty"):
                continue
            with open("/proc/%d/fdinfo/%s" % (pid, name)) as f:
                if "FLOCK" in f.read():
                    return True
        except OSError:
            continue
    return False


class Caller:
    def __init__(self, port):
        self.socket = connect(port)
        self.received = b""

    def wait_for(self, text, since):
        while text not in self.received[since:]:
            data = self.socket.recv(65536)
            if not data:
                raise AssertionError("the door hung up; last %r" % self.received[-200:])
            self.received += data

    def type(self, data):
        self.socket.sendall(data)


class UnreadTerminalTest(unittest.TestCase):
    def test_a_terminal_nobody_reads_never_stalls_the_callers_session(self):
        node = Node(menu=MENU)
        self.addCleanup(node.remove)
        node.write_door_sys()
        port = free_port()
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))

        def controlling_terminal():  # the pseudo-terminal as the BBS sets it up
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        door = subprocess.Popen(
            [BINARY, "door.cfg"], cwd=node.directory,
            env=environment(node, QUORVANE_COM1="tcp-listen:127.0.0.1:%d" % port),
            stdin=slave, stdout=slave, stderr=slave, start_new_session=True,
            preexec_fn=controlling_terminal)
        os.close(slave)
        self.addCleanup(lambda: door.poll() is None and door.kill())
        caller = Caller(port)
        caller.wait_for(PROMPT.encode(), 0)
        # Far more than the terminal's buffer holds: each pass redraws the
        # menu with another wrong answer echoed on it.
        answers = 0
        while len(caller.received) < 512 * 1024:
            since = len(caller.received)
            answers += 1
            caller.type(b"%d%s\r " % (answers, b"x" * (answers % 50)))
            caller.wait_for(b"Press any key", since)
            caller.wait_for(PROMPT.encode(), since)
        caller.type(b"2\r")
        self.assertEqual(door.wait(TIMEOUT), 0)
        self.assertEqual(node.language_stored()[0], 2)


class SharedTerminalTest(unittest.TestCase):
    def setUp(self):
        if not shutil.which("systemd-socket-activate"):
            self.skipTest("systemd-socket-activate is not installed")
        self.node = Node(menu=MENU)
        self.addCleanup(self.node.remove)
        self.node.write_door_sys()
        self.tmux = Tmux(self.node.directory, env={"TERM": "xterm"})
        self.addCleanup(self.tmux.close)

    def sessions(self):
        listing = subprocess.run([BINARY, "list"], env=environment(self.node),
                                 capture_output=True, timeout=TIMEOUT)
        return [line for line in listing.stdout.decode("utf-8", "replace").splitlines()[1:]
                if line.strip()]

    def test_two_doors_from_one_terminal(self):
        port = free_port()
        # The launcher hands its children only the variables named with -E.
        self.tmux.window("bbs", "cd %s && systemd-socket-activate -l 127.0.0.1:%d --inetd -a "
                         "-E QUORVANE_COM1=stdio -E QUORVANE_CONSOLE_DIR=%s -E TERM -E LANG "
                         "-E LC_ALL %s door.cfg"
                         % (self.node.directory, port, self.node.path("console"), BINARY))
        first = Caller(port)
        first.wait_for(PROMPT.encode(), 0)
        self.tmux.wait_for("bbs", TITLE, PROMPT)
        second = Caller(port)
        second.wait_for(PROMPT.encode(), 0)
        wait_until(lambda: len(self.sessions()) == 2, "two doors in quorvane list")

        # One door holds the terminal (its lock on the device); the other
        # runs headless, and says nothing into the first one's screen.
        pane = os.path.realpath(self.tmux.run("display-message", "-p", "-t", "bbs:",
                                              "#{pane_tty}").decode().strip())
        doors = [pid for pid in descendants(self.tmux.pane_pid("bbs")) if command(pid) == "quorvane"]
        self.assertEqual(len(doors), 2, doors)
        holding = [pid for pid in doors if holds_lock_on(pid, pane)]
        self.assertEqual(len(holding), 1, "doors holding the terminal: %s" % holding)
        self.assertNotIn("quorvane:", self.tmux.text("bbs"))

        for _ in range(5):  # a sysop key, typed where both doors were started
            self.tmux.send("bbs", "F7")
        listed = self.sessions()
        self.assertEqual(len(listed), 2, listed)
        self.assertFalse(any("(no answer)" in line for line in listed), listed)

        # The headless door notices its caller's hang-up at once.
        second.socket.close()
        wait_until(lambda: len(self.sessions()) == 1, "the second door to end", timeout=10)
        # The other goes on with its caller and its screen.
        since = len(first.received)
        first.type(b"2\r")
        first.wait_for(b"2", since)
        wait_until(lambda: self.sessions() == [], "the first door to end")
        self.assertEqual(self.node.language_stored()[0], 2)
        first.socket.close()


if __name__ == "__main__":
    unittest.main()
