#!/usr/bin/env python3
"""Session recordings of the built door (QUORVANE_RECORD): a caller on a
socket, the recording played back with Debian's `asciinema cat`, and the file
after the door was killed or could not write it.

A caller with a UTF-8 terminal on a telnet line with `auto` and a BBS terminal
on a plain code page 437 line must leave the same output in their
recordings; neither holds telnet or the character-set probe. Waits poll for
what a screen, a file or a process shows."""

import fcntl
import glob
import json
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import termios
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (BINARY, PROMPT, TIMEOUT, CallerScreen, HandedSocketDoor,  # noqa: E402
                         Node, Tmux, door32_node, free_port, listening, wait_until)

EXPIRED = "Sorry, your time has expired!"
PROBE_GLYPH = "\u00e9"  # the probe's "é": no menu here has one
ECHOED = PROMPT + " \x1b[0;1;37;40m3"  # the prompt, white, and the caller's 3 echoed

RUN_DOOR = """#!/bin/sh
cd "$1" || exit 99
shift
"$@" 2> door-stderr.txt
echo "$?" > exit-code.tmp && mv exit-code.tmp exit-code.txt
"""


def asciinema_cat(path):
    """What `asciinema cat` prints; it wants a terminal of its own."""
    master, slave = os.openpty()

    def own_terminal():
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)

    try:
        shown = subprocess.run(["asciinema", "cat", path], stdin=slave, capture_output=True,
                               preexec_fn=own_terminal, timeout=TIMEOUT)
    finally:
        os.close(slave)
        os.close(master)
    return shown


def cast(path):
    """The header and the events of a recording; every line must be JSON."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    assert text.endswith("\n"), "the file ends inside a line: %r" % text[-80:]
    lines = [json.loads(line) for line in text.splitlines()]
    return lines[0], lines[1:]


def output_of(events):
    return "".join(data for _, kind, data in events if kind == "o")


class RecordedSessionTest(unittest.TestCase):
    """The door with its sysop screen in tmux, the caller on tcp-listen."""

    def setUp(self):
        if not shutil.which("asciinema"):
            self.skipTest("asciinema is not installed (scripts/bootstrap.sh installs it)")
        self.node = Node()
        self.addCleanup(self.node.remove)
        self.node.write_door_sys(port="COM1:", speed="38400")
        lines = self.node.read("DOOR.SYS").split(b"\r\n")
        lines[17], lines[18] = b"180", b"3"  # three minutes: F6 takes five
        self.node.write("DOOR.SYS", b"\r\n".join(lines))
        self.node.write("run.sh", RUN_DOOR.encode())
        self.recordings = self.node.path("recordings")
        os.mkdir(self.recordings)
        self.consoles = self.node.path("consoles")
        self.tmux = Tmux(self.node.directory)
        self.addCleanup(self.tmux.close)

    def session(self, line, caller, charset):
        """A whole session: the menu, the caller types 3, the sysop's F6
        ends the caller's time. Returns the recording's path."""
        for name in glob.glob(os.path.join(self.recordings, "*")):
            os.remove(name)
        port = free_port()
        self.tmux.run("kill-server", check=False)
        self.tmux.window("door", "QUORVANE_RECORD=%s QUORVANE_RECORD_INPUT=1 "
                         "QUORVANE_CONSOLE_DIR=%s QUORVANE_COM1=tcp-listen:127.0.0.1:%d%s "
                         "sh %s %s %s door.cfg" % (
                             self.recordings, self.consoles, port, line,
                             self.node.path("run.sh"), self.node.directory, BINARY))
        wait_until(lambda: listening(port), "the door to listen")
        connection = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
        self.addCleanup(connection.close)

        def read_until(text):
            deadline = time.monotonic() + TIMEOUT
            while not caller.contains(text):
                remaining = deadline - time.monotonic()
                self.assertGreater(remaining, 0, "the caller never saw %r" % text)
                ready, _, _ = select.select([connection], [], [], remaining)
                if ready:
                    chunk = connection.recv(65536)
                    self.assertTrue(chunk, "the line closed before %r" % text)
                    caller.feed(chunk)
                    connection.sendall(caller.take_reports())

        read_until(PROMPT)
        listed = subprocess.run([BINARY, "list"], capture_output=True, timeout=TIMEOUT,
                                env=dict(os.environ, QUORVANE_CONSOLE_DIR=self.consoles))
        self.assertRegex(listed.stdout.decode(), r"127\.0\.0\.1:\d+,record .*%s" % charset)
        connection.sendall(b"3")
        read_until("to quit): 3")
        self.tmux.send("door", "F6")
        read_until(EXPIRED)
        path = self.node.path("exit-code.txt")
        wait_until(lambda: os.path.exists(path), "the door to end")
        self.assertEqual(self.node.read("exit-code.txt").strip(), b"0")
        self.assertNotIn(b"recording", self.node.read("door-stderr.txt"))
        os.remove(path)
        names = os.listdir(self.recordings)
        self.assertEqual(len(names), 1, names)
        self.assertRegex(names[0], r"^\d{8}T\d{6}-\d+-Mara_Quill\.cast$")
        recording = os.path.join(self.recordings, names[0])
        self.assertEqual(os.stat(recording).st_mode & 0o777, 0o600)
        return recording

    def check_recording(self, recording, line_kind):
        header, events = cast(recording)
        self.assertEqual((header["version"], header["width"], header["height"]), (2, 80, 25))
        self.assertLess(abs(header["timestamp"] - time.time()), 120)
        self.assertRegex(header["title"], r"^Mara Quill on %s 127\.0\.0\.1:\d+ \(GAP\)$" % line_kind)
        times = [event[0] for event in events]
        self.assertEqual(times, sorted(times))
        self.assertIn([times[0], "i", "3"][1:], [event[1:] for event in events])
        output = output_of(events)
        self.assertNotIn(PROBE_GLYPH, output)
        self.assertNotIn("\x1b[6n", output)
        self.assertNotIn("\xff", output)  # no telnet command and no doubled FFh

        shown = asciinema_cat(recording)
        self.assertEqual(shown.returncode, 0, shown.stderr)
        played = shown.stdout.decode("utf-8")
        self.assertIn(ECHOED, played, "the menu, then the caller's 3")
        for text in ("Quorvane 1.0\u00df5", "T\u00fcrk\u00e7e", "Fran\u00e7ais", EXPIRED):
            self.assertIn(text, played)
        return output

    def test_the_same_session_on_a_utf8_telnet_line_and_a_cp437_line(self):
        utf8 = self.check_recording(
            self.session(",telnet,auto", CallerScreen(telnet=True, encoding="utf-8"), "UTF-8 \\("),
            "telnet")
        cp437 = self.check_recording(self.session("", CallerScreen(), "CP437"), "tcp")
        self.assertEqual(utf8, cp437, "what the caller was sent, in UTF-8, either way")


class EndedDoorTest(unittest.TestCase):
    """Headless doors with a caller on a handed-over socket."""

    def setUp(self):
        self.node = door32_node()
        self.addCleanup(self.node.remove)
        self.recordings = self.node.path("recordings")
        os.mkdir(self.recordings)

    def door_at_the_menu_with_the_3_recorded(self, **env):
        door = HandedSocketDoor(self.node, env=dict(QUORVANE_RECORD=self.recordings, **env))
        self.addCleanup(door.close)
        door.read_until(PROMPT)
        door.caller.sendall(b"3")
        door.read_until("to quit): 3")

        def recorded():
            names = os.listdir(self.recordings)
            if len(names) != 1:
                return None
            path = os.path.join(self.recordings, names[0])
            try:
                _, events = cast(path)
            except (AssertionError, ValueError):
                return None
            return path if ECHOED in output_of(events) else None

        return door, wait_until(recorded, "the echoed 3 in the recording")

    def test_every_way_a_signal_ends_the_door_leaves_a_whole_recording(self):
        for name in ("SIGKILL", "SIGTERM", "SIGHUP", "SIGQUIT", "SIGUSR1"):
            with self.subTest(signal=name):
                for old in glob.glob(os.path.join(self.recordings, "*")):
                    os.remove(old)
                door, path = self.door_at_the_menu_with_the_3_recorded()
                door.process.send_signal(getattr(signal, name))
                door.process.wait(TIMEOUT)
                header, events = cast(path)
                self.assertEqual(header["width"], 80)
                self.assertIn(ECHOED, output_of(events))
                if shutil.which("asciinema"):
                    shown = asciinema_cat(path)
                    self.assertEqual(shown.returncode, 0, shown.stderr)

    def test_a_recording_that_cannot_be_made_is_one_line_and_the_session_goes_on(self):
        missing = os.path.join(self.recordings, "missing")
        door = HandedSocketDoor(self.node, env=dict(QUORVANE_RECORD=missing,
                                                    QUORVANE_RECORD_INPUT="1"))
        self.addCleanup(door.close)
        door.read_until(PROMPT)
        door.caller.sendall(b"2\r")
        code, stderr = door.finish()
        self.assertEqual(code, 0, stderr)
        self.assertEqual(self.node.language_stored()[0], 2)
        said = [line for line in stderr.splitlines() if "recording" in line]
        self.assertEqual(len(said), 1, stderr)
        self.assertRegex(said[0], r"^quorvane: session recording stopped: cannot create "
                         + re.escape(missing) + r"/.*\.cast: No such file or directory$")
        self.assertIn("Mara Quill: chose language 2", stderr)
        self.assertFalse(os.path.exists(missing))


if __name__ == "__main__":
    unittest.main()
