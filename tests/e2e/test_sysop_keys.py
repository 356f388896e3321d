#!/usr/bin/env python3
"""The sysop at the keyboard of the built door, in a real terminal (a tmux pane),
with a caller on a TCP connection: the chat on both sides, and the DOS shell with
a small script as the command processor. Everything waits for what the screen
or the caller's connection shows, with generous time limits."""

import os
import shutil
import signal
import socket
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import DoorPane, free_port  # noqa: E402

TIMEOUT = 30.0
MENU = b"English,0\r\nDeutsch,0\r\n"

# The runner outlives a Ctrl-C meant for the sysop's shell (a trap, unlike an
# ignored signal, is not passed on to the door).
RUN_SCRIPT = """#!/bin/sh
trap ':' INT
cd "$1" || exit 99
"$QUORVANE_BINARY" door.cfg
echo "$?" > exit-code.tmp && mv exit-code.tmp exit-code.txt
exec cat
"""

SHELL_SCRIPT = """#!/bin/sh
pwd > shell-pwd.txt
echo "IN THE SHELL"
trap 'echo "SHELL INTERRUPTED"; exit 130' INT
read answer
echo "$answer" > shell-answer.txt
"""


def door_sys(port_line, speed):
    lines = [port_line, speed, "8", "1", "Y", "Y", "Y", "Y", "1", "TEST CALLER",
             "SOMEWHERE", "555-1212", "555-1212", "PASSWORD", "10", "1", "01/01/95",
             "3600", "60", "GR"]
    return "".join(line + "\r\n" for line in lines).encode()


def wait_until_gone(pid):
    """Waits for a process to end (gone, or a zombie nobody reaped yet)."""
    deadline = time.monotonic() + TIMEOUT
    while True:
        try:
            with open("/proc/%d/stat" % pid) as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                    return
        except FileNotFoundError:
            return
        if time.monotonic() > deadline:
            raise AssertionError("process %d outlived the door" % pid)
        time.sleep(0.05)


class Caller:
    """The caller's end of the line: everything received is kept."""

    def __init__(self, port):
        deadline = time.monotonic() + TIMEOUT
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", port), timeout=1)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        self.sock.settimeout(None)
        self.received = b""
        self.closed = False
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        while True:
            try:
                data = self.sock.recv(4096)
            except OSError:
                data = b""
            with self.lock:
                if not data:
                    self.closed = True
                    return
                self.received += data

    def send(self, data):
        self.sock.sendall(data)

    def wait_for(self, data, after=0):
        deadline = time.monotonic() + TIMEOUT
        while True:
            with self.lock:
                at = self.received.find(data, after)
                if at >= 0:
                    return at
                closed = self.closed
            if closed or time.monotonic() > deadline:
                raise AssertionError("the caller never got %r; got %r" % (data, self.received[-400:]))
            time.sleep(0.05)

    def wait_closed(self):
        deadline = time.monotonic() + TIMEOUT
        while not self.closed:
            if time.monotonic() > deadline:
                raise AssertionError("the door never hung up")
            time.sleep(0.05)

    def close(self):
        self.sock.close()


class SysopKeysTest(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="quorvane-sysop-")
        self.addCleanup(shutil.rmtree, self.directory, ignore_errors=True)
        os.mkdir(os.path.join(self.directory, "NWORK"))
        self.write("NWORK/DOORS.TMP", bytes(range(42)))
        self.write("NWORK/CALLERS.LOG", b"")
        self.write("door.cfg", b"GAP\r\n" + self.directory.encode() + b"\r\n\r\n\r\n0\r\n")
        self.write("DOOR.SYS", door_sys("COM1:", "2400"))
        self.write("QUORVANE.MNU", MENU)
        self.pane = None
        self.caller = None

    def tearDown(self):
        if self.caller:
            self.caller.close()
        if self.pane:
            self.pane.close()

    def write(self, name, data):
        with open(os.path.join(self.directory, name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(os.path.join(self.directory, name), "rb") as f:
            return f.read()

    def start(self, size=(100, 30), **env):
        port = free_port()
        env["QUORVANE_COM1"] = "tcp-listen:127.0.0.1:%d" % port
        self.pane = DoorPane(self.directory, RUN_SCRIPT, *size, env=env)
        self.caller = Caller(port)
        self.pane.wait_for("Choose Language (<ENTER> to quit):")
        self.caller.wait_for(b"Choose Language (<ENTER> to quit): ")

    def door_pid(self):
        return self.pane.door_pid()

    def exit_code(self):
        path = os.path.join(self.directory, "exit-code.txt")
        deadline = time.monotonic() + TIMEOUT
        while not os.path.exists(path):
            if time.monotonic() > deadline:
                raise AssertionError("the door never ended:\n" + self.pane.screen())
            time.sleep(0.05)
        return int(self.read("exit-code.txt"))

    def test_f10_chat_on_both_sides_ended_with_esc(self):
        self.start()
        self.pane.send("F10")
        self.pane.wait_for("[ Chat Mode ]")
        opened = self.caller.wait_for(b"[\x1b[0;1;32;40m Chat Mode \x1b[0;1;33;40m]")

        self.pane.type("hello caller")
        self.caller.wait_for(b"hello caller", opened)
        self.caller.send(b"hi sysop")
        screen = self.pane.wait_for("hi sysop")
        rows = screen.split("\n")
        self.assertTrue(rows[0].startswith("hello caller"), screen)  # the sysop's half
        self.assertTrue(rows[11].startswith("hi sysop"), screen)     # the caller's half
        self.assertIn("[ Chat Mode ]", rows[10])

        self.pane.send("Escape")
        self.pane.wait_for("Choose Language (<ENTER> to quit):", absent=("[ Chat Mode ]",))
        repaint = self.caller.wait_for(b"\x1b[2J", opened)
        self.caller.wait_for(b"Choose Language (<ENTER> to quit): ", repaint)
        self.assertNotIn(b"Security Level", self.caller.received)

        self.caller.send(b"2\r")
        self.assertEqual(self.exit_code(), 0)
        self.caller.wait_closed()
        self.assertEqual(self.read("NWORK/DOORS.TMP")[10:12], b"\x02\x00")

    def test_alt_d_runs_comspec_while_the_caller_keeps_typing(self):
        shell = os.path.join(self.directory, "sysop-shell.sh")
        with open(shell, "w") as f:
            f.write(SHELL_SCRIPT)
        os.chmod(shell, 0o755)
        self.start(COMSPEC=shell)
        self.pane.send("M-d")
        self.pane.wait_for("IN THE SHELL")
        self.caller.wait_for(b"Your sysop has dropped to DOS.....")
        self.caller.send(b"2\r")  # typed while the sysop is away
        self.pane.type("from the sysop")
        self.pane.send("Enter")
        self.assertEqual(self.exit_code(), 0)
        self.assertEqual(self.read("shell-answer.txt"), b"from the sysop\n")
        self.assertEqual(self.read("shell-pwd.txt").strip().decode(), os.path.realpath(self.directory))
        self.assertEqual(self.read("NWORK/DOORS.TMP")[10:12], b"\x02\x00")
        self.assertNotIn(b"Type EXIT", self.caller.received)

    def test_ctrl_c_in_the_shell_ends_the_shell_not_the_door(self):
        shell = os.path.join(self.directory, "sysop-shell.sh")
        with open(shell, "w") as f:
            f.write(SHELL_SCRIPT)
        os.chmod(shell, 0o755)
        self.start(COMSPEC=shell)
        self.pane.send("M-d")
        self.pane.wait_for("IN THE SHELL")
        self.pane.send("C-c")
        self.pane.wait_for("Choose Language (<ENTER> to quit):", absent=("IN THE SHELL",))
        self.caller.send(b"\r")
        self.assertEqual(self.exit_code(), 0)

    def interactive_bash(self):
        """A COMSPEC that is an interactive bash, which takes the terminal's
        foreground for itself; its pid goes to shell-pid.txt."""
        shell = os.path.join(self.directory, "bash-shell.sh")
        with open(shell, "w") as f:
            f.write("#!/bin/sh\necho $$ > shell-pid.txt\n"
                    "PS1='SYSOP SHELL> ' exec bash --norc --noprofile -i\n")
        os.chmod(shell, 0o755)
        return shell

    def test_the_shell_starts_below_its_hint_on_an_80_by_25_terminal(self):
        # The hand-over scrolls nothing: the hint stays on the top row, the
        # prompt comes where the door's cursor was, the status rows stay put.
        self.start(size=(80, 25), COMSPEC=self.interactive_bash())
        self.pane.send("M-d")
        rows = self.pane.wait_for("SYSOP SHELL>").split("\n")
        self.assertEqual(rows[0], "Type EXIT to return to the door.....", rows)
        self.assertEqual(rows[1], "SYSOP SHELL>", rows)
        self.assertEqual(self.pane.tmux("display-message", "-p", "-t", "door",
                                        "#{cursor_y} #{alternate_on}").strip(), "1 0")
        self.assertIn("TEST CALLER", rows[23])
        self.assertIn("Security Level", rows[24])
        self.pane.type("exit")
        self.pane.send("Enter")
        self.pane.wait_for("Choose Language (<ENTER> to quit):", absent=("SYSOP SHELL>",))
        self.caller.send(b"\r")
        self.assertEqual(self.exit_code(), 0)

    def test_a_caller_who_hangs_up_during_the_shell_is_told_in_it(self):
        self.start(COMSPEC=self.interactive_bash())
        self.pane.send("M-d")
        self.pane.wait_for("SYSOP SHELL>")
        # Hung up at once, though the caller's reader is still waiting in recv().
        self.caller.sock.shutdown(socket.SHUT_RDWR)
        self.caller.close()
        # One line in the shell, which goes on: the door waits for it.
        told = "quorvane: the caller has hung up; the door ends when this shell exits."
        self.pane.wait_for(told)
        self.pane.type("echo still here")
        self.pane.send("Enter")
        self.pane.wait_for("\nstill here")
        self.assertEqual(self.pane.screen().count(told), 1)
        self.assertFalse(os.path.exists(os.path.join(self.directory, "exit-code.txt")))
        self.pane.type("exit")
        self.pane.send("Enter")
        self.assertEqual(self.exit_code(), 0)
        self.pane.wait_for("Loss of Carrier Detected!  Returning to BBS!")
        self.assertEqual(self.read("NWORK/DOORS.TMP"), bytes(range(42)))

    def test_the_sysops_shell_ends_with_a_door_that_dies(self):
        shell = self.interactive_bash()
        for number in (signal.SIGSEGV, signal.SIGKILL):
            with self.subTest(signal=number):
                self.write("NWORK/DOORS.TMP", bytes(range(42)))
                self.start(COMSPEC=shell)
                door = self.door_pid()
                self.pane.send("M-d")
                self.pane.wait_for("SYSOP SHELL>")
                bash = int(self.read("shell-pid.txt"))
                os.kill(door, number)
                # 128 + the signal; a sanitizer's build reports a SIGSEGV and exits 1.
                self.assertNotEqual(self.exit_code(), 0)
                wait_until_gone(bash)
                if number == signal.SIGSEGV:
                    # The rescue gave the terminal back: normal screen, and the
                    # runner's cat in the foreground again repeats a typed line.
                    self.assertEqual(self.pane.tmux("display-message", "-p", "-t", "door",
                                                    "#{alternate_on}").strip(), "0")
                    self.pane.type("typed after the door")
                    self.pane.send("Enter")
                    deadline = time.monotonic() + TIMEOUT
                    while self.pane.screen().count("typed after the door") < 2:
                        if time.monotonic() > deadline:
                            raise AssertionError("the terminal is not usable:\n"
                                                 + self.pane.screen())
                        time.sleep(0.05)
                self.assertEqual(self.read("NWORK/DOORS.TMP"), bytes(range(42)))
                os.remove(os.path.join(self.directory, "exit-code.txt"))
                self.caller.close()
                self.pane.close()

    def test_a_shell_killed_by_a_signal_or_missing_brings_the_screen_back(self):
        shell = os.path.join(self.directory, "dying-shell.sh")
        with open(shell, "w") as f:
            f.write("#!/bin/sh\necho DYING\nkill -KILL $$\n")
        os.chmod(shell, 0o755)
        for comspec in (shell, os.path.join(self.directory, "no-such-shell")):
            with self.subTest(comspec=comspec):
                self.write("NWORK/DOORS.TMP", bytes(range(42)))
                self.start(COMSPEC=comspec)
                self.pane.send("M-d")
                told = self.caller.wait_for(b"Your sysop has dropped to DOS.....")
                self.caller.wait_for(b"Choose Language (<ENTER> to quit): ", told)
                self.pane.wait_for("Choose Language (<ENTER> to quit):", "(2400)",
                                   absent=("Type EXIT",))
                self.caller.send(b"\r")
                self.assertEqual(self.exit_code(), 0)
                os.remove(os.path.join(self.directory, "exit-code.txt"))
                self.caller.close()
                self.pane.close()


if __name__ == "__main__":
    unittest.main()
