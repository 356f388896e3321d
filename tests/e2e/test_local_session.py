#!/usr/bin/env python3
"""The built door in a real terminal: a tmux pane, driven and read like a sysop.

Each test runs build/quorvane in a pane of its own tmux server, in a fresh
node directory (door.cfg, the example DOOR.SYS of a local caller, a menu and
the NWORK files), through a small shell
script that records the terminal's modes before and after the door and then
hands the pane to `cat`, so the test can see that the terminal works as a
terminal again. Everything waits for what the screen shows, with generous time
limits; nothing sleeps for a fixed time.
"""

import os
import re
import shutil
import signal
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import DoorPane, connect, free_port, wait_until  # noqa: E402

SOURCE = os.environ.get("QUORVANE_SOURCE_DIR",
                        os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
TIMEOUT = 30.0
TITLE = " Quorvane 1.0\u00df5"

MENU = b"English,0\r\nDeutsch,0\r\nFran\x87ais,0\r\nKlingon,100\r\n"

RUN_SCRIPT = """#!/bin/sh
cd "$1" || exit 99
stty -a > stty-before.txt
"$QUORVANE_BINARY" door.cfg
echo "$?" > exit-code.tmp && mv exit-code.tmp exit-code.txt
stty -a > stty-after.tmp && mv stty-after.tmp stty-after.txt
echo "AFTER THE DOOR"
exec cat
"""


def terminal_modes(stty_output):
    """`stty -a` without the window size, which a test may change."""
    return re.sub(rb"rows \d+; columns \d+;", b"", stty_output)


class LocalSessionTest(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="quorvane-e2e-")
        self.addCleanup(shutil.rmtree, self.directory, ignore_errors=True)
        # A GAP node in this directory: door.cfg names it as the drop-file and
        # base directory, DOOR.SYS is the example's local caller (Sysop Example,
        # level 10), NWORK holds the door record and the callers log.
        shutil.copy(os.path.join(SOURCE, "examples", "DOOR.SYS"), self.directory)
        self.write("door.cfg", b"GAP\r\n.\r\nTest BBS\r\nQuorvane\r\n0\r\n")
        os.mkdir(os.path.join(self.directory, "NWORK"))
        self.record = bytes(range(42))
        self.write("NWORK/DOORS.TMP", self.record)
        self.write("NWORK/CALLERS.LOG", b"")
        self.pane = None

    def tearDown(self):
        if self.pane:
            self.pane.close()

    def write(self, name, data):
        with open(os.path.join(self.directory, name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(os.path.join(self.directory, name), "rb") as f:
            return f.read()

    def start(self, **size):
        self.pane = DoorPane(self.directory, RUN_SCRIPT, **size)
        return self.pane

    def exit_code(self):
        path = os.path.join(self.directory, "exit-code.txt")
        deadline = time.monotonic() + TIMEOUT
        while not os.path.exists(path):
            if time.monotonic() > deadline:
                raise AssertionError("the door never ended:\n" + self.pane.screen())
            time.sleep(0.05)
        return int(self.read("exit-code.txt"))

    def assert_terminal_restored(self):
        screen = self.pane.wait_for("AFTER THE DOOR")
        self.assertEqual(terminal_modes(self.read("stty-after.txt")),
                         terminal_modes(self.read("stty-before.txt")))
        self.assertEqual(self.pane.info("#{cursor_flag} #{alternate_on}"), "1 0",
                         "the cursor must be visible and the normal screen back")
        # The line discipline is back: what is typed is echoed, then cat repeats it.
        self.pane.send("typed after the door", "Enter")
        deadline = time.monotonic() + TIMEOUT
        while self.pane.screen().count("typed after the door") < 2:
            if time.monotonic() > deadline:
                raise AssertionError("the terminal is not usable:\n" + self.pane.screen())
            time.sleep(0.05)
        return screen

    def test_menu_status_rows_and_a_choice(self):
        self.write("QUORVANE.MNU", MENU)
        pane = self.start()
        screen = pane.wait_for(TITLE, "Choose Language (<ENTER> to quit):")
        rows = screen.split("\n")
        self.assertIn(" 1. English", screen)
        self.assertIn(" 3. Fran\u00e7ais", screen)
        self.assertIn(" 4. Not Available.", screen)
        # The status rows: name and program name, then level, help, speed, time left.
        self.assertIn("Sysop Example", rows[23])
        self.assertIn("Quorvane 1.0\u00df5", rows[23])
        self.assertIn("Time On", rows[23])
        self.assertIn("Security Level:", rows[24])
        self.assertIn("[HOME] For Help", rows[24])
        self.assertIn("(LOCAL)", rows[24])
        self.assertIn("Time Left", rows[24])
        pane.send("1", "Enter")
        self.assertEqual(self.exit_code(), 0)
        after = self.assert_terminal_restored()
        self.assertIn(TITLE, after, "the door's last screen stays on the terminal")
        record = self.read("NWORK/DOORS.TMP")
        self.assertEqual(record[10:12], b"\x01\x00", "language 1 stored in the record")
        self.assertEqual(record[:10] + record[12:], self.record[:10] + self.record[12:])
        self.assertEqual(self.read("NWORK/CALLERS.LOG"), b"    Selected Language #: 1\r\n")

    def test_a_fatal_error_stays_on_the_terminal_after_the_door(self):
        pane = self.start()  # no QUORVANE.MNU
        self.assertEqual(self.exit_code(), 1)
        after = self.assert_terminal_restored()
        self.assertIn("File Not Found - QUORVANE.MNU", after)
        self.assertEqual(self.read("NWORK/DOORS.TMP"), self.record)

    def test_sigterm_ends_the_door_at_once_and_leaves_the_record(self):
        self.write("QUORVANE.MNU", MENU)
        pane = self.start()
        pane.wait_for("Choose Language (<ENTER> to quit):")
        door = pane.door_pid()
        os.kill(door, 15)
        self.assertEqual(self.exit_code(), 0)
        self.assert_terminal_restored()
        self.assertEqual(self.read("NWORK/DOORS.TMP"), self.record)

    def test_a_terminal_ncurses_cannot_drive_is_told_and_the_door_runs_headless(self):
        # A caller on a TCP line, so the headless door can be used to the end.
        self.write("QUORVANE.MNU", MENU)
        shutil.copy(os.path.join(SOURCE, "examples", "bbs", "GAP", "remote", "DOOR.SYS"),
                    self.directory)
        for term in ("dumb", "quorvane-no-such-terminal"):
            with self.subTest(term=term):
                port = free_port()
                self.pane = DoorPane(self.directory, RUN_SCRIPT, door_env={
                    "TERM": term, "QUORVANE_COM1": "tcp-listen:127.0.0.1:%d" % port})
                caller = wait_until(lambda: connect(port), "the door to listen")
                self.addCleanup(caller.close)
                received = [b""]

                def prompt_sent():
                    received[0] += caller.recv(65536)
                    return b"Choose Language (<ENTER> to quit): " in received[0]

                wait_until(prompt_sent, "the menu at the caller")
                told = "quorvane: cannot drive the terminal (TERM=%s); running headless" % term
                self.pane.wait_for(told)
                caller.sendall(b"2\r")
                self.assertEqual(self.exit_code(), 0)
                after = self.assert_terminal_restored()
                self.assertNotIn(TITLE, after, "no door screen on a terminal it cannot drive")
                self.assertIn(": chose language 2", after)  # headless: the end on standard error
                self.assertEqual(self.read("NWORK/DOORS.TMP")[10:12], b"\x02\x00")
                self.pane.close()
                os.remove(os.path.join(self.directory, "exit-code.txt"))

    def test_every_signal_that_ends_the_door_gives_the_terminal_back(self):
        # Signals the door does not handle itself end it as themselves, with
        # the terminal as it was found and the record untouched.
        self.write("QUORVANE.MNU", MENU)
        for number in (signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGQUIT,
                       signal.SIGPROF, signal.SIGRTMIN):
            with self.subTest(signal=number):
                pane = self.start()
                pane.wait_for("Choose Language (<ENTER> to quit):")
                os.kill(pane.door_pid(), number)
                self.assertEqual(self.exit_code(), 128 + number)
                self.assert_terminal_restored()
                self.assertEqual(self.read("NWORK/DOORS.TMP"), self.record)
                pane.close()
                os.remove(os.path.join(self.directory, "exit-code.txt"))

    def test_a_small_terminal_gets_a_message_until_it_grows(self):
        self.write("QUORVANE.MNU", MENU)
        pane = self.start(width=70, height=20)
        for width in (70, 41):
            # The message breaks between words at every width.
            pane.resize(width, 20)
            message = ("Quorvane needs a terminal of at least 80 x 25 characters; this one is "
                       "%d x 20. The door goes on running: make the window larger to see it."
                       % width)
            deadline = time.monotonic() + TIMEOUT
            while True:
                rows = [row.rstrip() for row in pane.screen().splitlines() if row.strip()]
                if " ".join(rows) == message:
                    break
                if time.monotonic() > deadline:
                    raise AssertionError("not broken between words:\n%s" % "\n".join(rows))
                time.sleep(0.05)
        pane.resize(100, 30)
        pane.wait_for(TITLE, "(LOCAL)")
        pane.send("Enter")  # Enter alone chooses nothing and ends the door
        self.assertEqual(self.exit_code(), 0)
        self.assert_terminal_restored()


if __name__ == "__main__":
    unittest.main()
