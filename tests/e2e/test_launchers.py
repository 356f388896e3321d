#!/usr/bin/env python3
"""The door as the programs that start it leave it, without those programs.

Each test plays one launcher's part: the terminal it gives the door and where
it sends the door's standard error, the drop-file names of its nodes, a
DOOR32.SYS without a handle and a loopback port the door must call. Waits are
on what the screen or a socket shows, never for a fixed time.
"""

import os
import select
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import BINARY, PROMPT, RECORD, TIMEOUT, CallerScreen, Node, Tmux  # noqa: E402
from test_remote_callers import kill, read_until, read_until_closed  # noqa: E402

NOT_FOUND = "\u25a0 ERROR: Unable to open file 'nothere.cfg'!"


class StandardErrorTest(unittest.TestCase):
    """A launcher that runs the door on a terminal nobody reads keeps its log
    on the door's standard error: every message the door ends with goes there,
    one line of UTF-8, unless standard error is the door's own terminal."""

    def setUp(self):
        self.node = Node()
        self.addCleanup(self.node.remove)
        self.tmux = Tmux(self.node.directory)
        self.addCleanup(self.tmux.close)

    def run_in_pane(self, redirection):
        script = self.node.path("run.sh")
        with open(script, "w") as f:
            f.write('cd "%s" || exit 99\n"$QUORVANE_BINARY" nothere.cfg %s\n'
                    'echo "door ended"\nexec cat\n' % (self.node.directory, redirection))
        self.tmux.window("door", "sh " + script)
        return self.tmux.wait_for("door", NOT_FOUND, "door ended")

    def test_standard_error_on_a_pipe_gets_the_message(self):
        # Standard output stays the pane, so the door has its terminal.
        screen = self.run_in_pane("2>&1 >/dev/tty | cat > stderr.txt")
        self.assertEqual(screen.count(NOT_FOUND), 1, screen)
        lines = self.node.read("stderr.txt").decode("utf-8").splitlines()
        self.assertEqual(lines[0], NOT_FOUND)
        # and where the file was looked for, on this machine
        self.assertEqual(lines[1:], ["nothere.cfg was looked for at %s/nothere.cfg, in any letter "
                                     "case (from the current directory)" % self.node.directory])

    def test_standard_error_on_the_doors_terminal_gets_nothing_more(self):
        screen = self.run_in_pane("")
        self.assertEqual(screen.count(NOT_FOUND), 1, screen)


class LoopbackPortTest(unittest.TestCase):
    """A BBS with no descriptor to hand over (ENiGMA\u00bd's socket mode)
    writes DOOR32.SYS with handle -1, listens on a loopback port and waits
    there for the door."""

    def setUp(self):
        self.node = Node("DOOR32")
        self.addCleanup(self.node.remove)
        self.node.write_door32_sys(2, -1)

    def start_door(self, **env):
        door = subprocess.Popen(
            [BINARY, "door.cfg"], cwd=self.node.directory, stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            env=dict(os.environ, LANG="C.UTF-8", **env))
        self.addCleanup(kill, door)
        return door

    def test_the_door_calls_the_port_of_quorvane_com1(self):
        listener = socket.create_server(("127.0.0.1", 0))
        self.addCleanup(listener.close)
        listener.settimeout(TIMEOUT)
        door = self.start_door(QUORVANE_COM1="tcp:127.0.0.1:%d" % listener.getsockname()[1])
        connection, _ = listener.accept()
        self.addCleanup(connection.close)
        caller = CallerScreen()
        read_until(connection, caller, PROMPT)
        connection.sendall(b"2\r")
        self.assertEqual(door.wait(TIMEOUT), 0, door.stderr.read())
        read_until_closed(connection, caller)
        self.assertEqual(self.node.language_stored()[0], 2)

    def test_without_quorvane_com1_the_door_says_what_handle_minus_one_needs(self):
        door = self.start_door()
        self.assertEqual(door.wait(TIMEOUT), 0)
        self.assertEqual(door.stderr.read().decode("utf-8"),
                         "\u25a0 ERROR: DOOR32.SYS handle -1 needs QUORVANE_COM1 "
                         "(such as tcp:127.0.0.1:PORT)\n")
        self.assertEqual(self.node.read("NWORK/DOORS.TMP"), RECORD)


def run_stdio_caller(test, node, keys, **env):
    """The door with the caller on its standard input and output and no
    terminal, as a BBS's Standard I/O runs it: the menu read, `keys` typed."""
    door = subprocess.Popen(
        [BINARY, "door.cfg"], cwd=node.directory, stdin=subprocess.PIPE,
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True,
        env=dict(os.environ, LANG="C.UTF-8", QUORVANE_COM1="stdio", **env))
    test.addCleanup(kill, door)
    caller = CallerScreen()
    deadline = time.monotonic() + TIMEOUT
    while not caller.contains(PROMPT):
        test.assertLess(time.monotonic(), deadline, "no menu: %r" % caller.received)
        ready, _, _ = select.select([door.stdout], [], [], TIMEOUT)
        chunk = os.read(door.stdout.fileno(), 65536) if ready else b""
        test.assertTrue(chunk, "the line closed early: %r" % caller.received)
        caller.feed(chunk)
    door.stdin.write(keys)
    door.stdin.flush()
    test.assertEqual(door.wait(TIMEOUT), 0)
    return door.stderr.read().decode("utf-8")


class NodeFileTest(unittest.TestCase):
    """Node 2 of a BBS that names DORINFO by the node: the drop directory
    holds DORINFO2.DEF alone."""

    def test_a_drop_directory_holding_only_dorinfo2_def(self):
        node = Node("RBBS")
        self.addCleanup(node.remove)
        node.write("DORINFO2.DEF", node.example("bbs/RBBS/remote/DORINFO1.DEF"))
        stderr = run_stdio_caller(self, node, b"2\r")
        self.assertEqual(node.language_stored()[0], 2)
        self.assertEqual(stderr, "MARA QUILL: chose language 2\n")


class SpeedCodeTest(unittest.TestCase):
    """Synchronet's CALLINFO.BBS for a caller at 38400: speed code 6, past the
    design's table, line 28 REMOTE and line 29 COM1, the caller on the door's
    standard input and output."""

    def test_code_6_is_a_remote_caller_at_38400(self):
        node = Node("WC")
        self.addCleanup(node.remove)
        lines = node.example("bbs/WC/remote/CALLINFO.BBS").split(b"\r\n")
        lines[1], lines[27], lines[28] = b"6", b"REMOTE", b"COM1"
        node.write("CALLINFO.BBS", b"\r\n".join(lines))
        stderr = run_stdio_caller(self, node, b"2\r")
        note = "CALLINFO.BBS speed code 6 is past the table: a remote caller at 38400\n"
        self.assertEqual(stderr.count(note), 1, stderr)
        self.assertEqual(node.language_stored()[0], 2)


if __name__ == "__main__":
    unittest.main()
