#!/usr/bin/env python3
"""The sysop's console with the built door: a telnet caller on a tcp-listen
line, the door headless, and `quorvane attach` in a tmux pane of its own. The
viewer's screen must match the caller's cell by cell, its keys must be the
door's local keyboard, and its terminal must come back as it was found on
every way out. Every wait is for something a screen, a file or a process
shows, with generous limits."""

import fcntl
import os
import pty
import pwd
import re
import shutil
import signal
import socket
import subprocess
import struct
import sys
import tempfile
import termios
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (BBS_TERMINAL, BINARY, PROMPT, TIMEOUT, Node, Tmux,  # noqa: E402
                         assert_screens_agree, child_pids, free_port, listening, render_capture,
                         wait_until)

# The viewer in its pane, with the terminal's modes before and after.
RUN_VIEWER = """#!/bin/sh
cd "$1" || exit 99
stty -a > stty-before.txt
echo "$TERM" > viewer-term.txt
"$QUORVANE_BINARY" attach $2
status=$?
stty -a > stty-after.tmp && mv stty-after.tmp stty-after.txt
echo "$status" > viewer-status.tmp && mv viewer-status.tmp viewer-status.txt
exec cat
"""

TIME_LEFT = re.compile(r"Time Left : *(\d+)")
WINDOW_SIZE = re.compile(rb"rows \d+; columns \d+;")


class Door:
    """A headless door with its caller's line on tcp-listen."""

    def __init__(self, node, console, **env):
        self.port = free_port()
        self.stderr_path = node.path("door-stderr-%d.txt" % self.port)
        env = dict(os.environ, LANG="C.UTF-8", QUORVANE_CONSOLE_DIR=console,
                   QUORVANE_COM1="tcp-listen:127.0.0.1:%d,telnet" % self.port, **env)
        with open(self.stderr_path, "wb") as stderr:
            self.process = subprocess.Popen(
                [BINARY, "door.cfg"], cwd=node.directory, env=env, stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL, stderr=stderr, start_new_session=True)
        self.pid = self.process.pid
        self.socket = os.path.join(console, "%d.sock" % self.pid)
        wait_until(lambda: listening(self.port), "the door to listen")

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", errors="replace")

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()


def frame(kind, payload=b""):
    return bytes([kind]) + len(payload).to_bytes(2, "little") + payload


def cells(text, attribute=0x1E):
    return b"".join(bytes([c, attribute]) for c in text)


# Column 0 and row 1, the normal cursor shape, video on.
CURSOR = bytes([0, 1]) + (0x0607).to_bytes(2, "little") + b"\x01"


class FakeDoor:
    """A console socket that answers as the test says: the viewer against a
    door that goes wrong. Its process id is the test's own."""

    def __init__(self, console):
        os.makedirs(console, mode=0o700, exist_ok=True)
        self.pid = os.getpid()
        self.path = os.path.join(console, "%d.sock" % self.pid)
        self.listener = socket.socket(socket.AF_UNIX)
        self.listener.bind(self.path)
        self.listener.listen(1)
        self.listener.settimeout(TIMEOUT)
        self.connection = None

    def accept(self):
        """Takes the viewer and its HELLO: version 1, attach."""
        self.connection, _ = self.listener.accept()
        self.connection.settimeout(TIMEOUT)
        hello = b""
        while len(hello) < 5:
            hello += self.connection.recv(5 - len(hello))
        return hello

    def greet(self):
        """INFO, then a screen with code page 437 lines in yellow on blue."""
        info = b"pid=%d\ncaller=Fake Caller\nbbs=GAP\nline=local\n" % self.pid
        screen = cells(b"Fake door \xc9\xcd\xbb") + cells(b" ", 0x07) * 1987
        self.connection.sendall(frame(0x81, info) + frame(0x82, screen + CURSOR))

    def send(self, data):
        self.connection.sendall(data)

    def close(self):
        if self.connection:
            self.connection.close()
        self.listener.close()
        if os.path.exists(self.path):
            os.unlink(self.path)


class ConsoleTest(unittest.TestCase):
    def setUp(self):
        self.node = Node()
        self.addCleanup(self.node.remove)
        self.node.write_door_sys(port="COM1:", speed="38400")
        self.node.write("bbs-terminal.py", BBS_TERMINAL.encode())
        self.node.write("run-viewer.sh", RUN_VIEWER.encode())
        # The door makes it, mode 0700.
        self.console = self.node.path("console")
        self.tmux = Tmux(self.node.directory, env={"QUORVANE_CONSOLE_DIR": self.console})
        self.addCleanup(self.tmux.close)

    def start_door(self, caller="caller", **env):
        door = Door(self.node, self.console, **env)
        self.addCleanup(door.close)
        self.tmux.window(caller, "telnet 127.0.0.1 %d | %s %s" % (
            door.port, sys.executable, self.node.path("bbs-terminal.py")))
        self.tmux.wait_for(caller, PROMPT)
        wait_until(lambda: os.path.exists(door.socket), "the door's console socket")
        return door

    def attach(self, pid="", height=25):
        self.tmux.window("viewer", "sh %s %s %s" % (
            self.node.path("run-viewer.sh"), self.node.directory, pid), height=height)

    def viewer_screen(self):
        return render_capture(self.tmux.capture("viewer", escapes=True))

    def caller_screen(self):
        return render_capture(self.tmux.capture("caller", escapes=True))

    def quorvane(self, *arguments, on_terminal=False, command=(), env=None):
        """`quorvane ARGUMENTS` with its standard error taken; standard input
        and output a pseudo-terminal of its own when asked, else nothing and a pipe."""
        env = env or dict(os.environ, LANG="C.UTF-8", QUORVANE_CONSOLE_DIR=self.console)
        if not on_terminal:
            return subprocess.run([*command, BINARY, *arguments], capture_output=True,
                                  stdin=subprocess.DEVNULL, timeout=TIMEOUT, env=env)
        master, slave = pty.openpty()
        try:
            return subprocess.run([*command, BINARY, *arguments], stdin=slave, stdout=slave,
                                  stderr=subprocess.PIPE, timeout=TIMEOUT, env=env)
        finally:
            os.close(slave)
            os.close(master)

    def viewer_status(self):
        path = self.node.path("viewer-status.txt")
        wait_until(lambda: os.path.exists(path), "the viewer to end")
        return int(self.node.read("viewer-status.txt"))

    def assert_viewer_terminal_restored(self):
        """The modes as they were, the normal screen and a visible cursor (the
        viewer's status is written after the modes were read)."""
        self.viewer_status()
        self.assertEqual(WINDOW_SIZE.sub(b"", self.node.read("stty-after.txt")),
                         WINDOW_SIZE.sub(b"", self.node.read("stty-before.txt")))
        shown = self.tmux.run("display-message", "-p", "-t", "viewer:",
                              "#{alternate_on} #{cursor_flag}")
        self.assertEqual(shown, b"0 1\n")
        # The line discipline is back: what is typed is echoed, then cat repeats it.
        self.tmux.send("viewer", "typed after the viewer", "Enter")
        wait_until(lambda: self.tmux.text("viewer").count("typed after the viewer") == 2,
                   "the viewer's terminal to echo and cat to repeat")

    def forget_the_last_viewer(self):
        """Its status and terminal modes, before another viewer in the same test."""
        for name in ("viewer-status.txt", "stty-before.txt", "stty-after.txt"):
            if os.path.exists(self.node.path(name)):
                os.remove(self.node.path(name))

    def wait_for_viewer_line(self, text):
        """`text` on the viewer's pane, over as many rows as it was wrapped to
        (where the wrap fell on a space, the pane has dropped the space)."""
        def letters(shown):
            return "".join(shown.split())
        wait_until(lambda: letters(text) in letters(self.tmux.text("viewer")),
                   "%r on the viewer's pane" % text)

    def time_left(self):
        return int(TIME_LEFT.search(self.tmux.text("viewer")).group(1))

    def test_the_sysop_chats_takes_time_and_ends_the_door_from_the_viewer(self):
        door = self.start_door()
        listed = self.quorvane("list")
        self.assertEqual(listed.returncode, 0, listed.stderr)
        row = [line for line in listed.stdout.decode().splitlines()
               if line.split()[0] == str(door.pid)]
        self.assertEqual(len(row), 1, listed.stdout)
        self.assertIn("Mara Quill", row[0])
        self.assertIn("GAP", row[0])
        self.assertIn("127.0.0.1", row[0])

        self.attach()
        self.tmux.wait_for("viewer", PROMPT, "Mara Quill", "Time Left")
        assert_screens_agree(self, self.viewer_screen, self.caller_screen)

        before = self.time_left()
        self.tmux.send("viewer", "F6")
        wait_until(lambda: self.time_left() == before - 5, "F6 to take 5 minutes")

        self.tmux.send("viewer", "F10")
        self.tmux.wait_for("viewer", "[ Chat Mode ]")
        self.tmux.wait_for("caller", "[ Chat Mode ]")
        self.tmux.send("viewer", "-l", "hello caller")
        self.tmux.wait_for("caller", "hello caller")
        self.tmux.send("caller", "-l", "hi sysop")
        self.tmux.wait_for("viewer", "hi sysop")
        assert_screens_agree(self, self.viewer_screen, self.caller_screen)
        self.tmux.send("viewer", "Escape")
        wait_until(lambda: "[ Chat Mode ]" not in self.tmux.text("viewer"), "the chat to end")
        self.tmux.wait_for("viewer", PROMPT)

        self.tmux.send("viewer", "F9")
        self.assertEqual(door.process.wait(TIMEOUT), 0)
        self.assertEqual(self.viewer_status(), 0)
        # How the door ended, once its terminal is given back.
        self.wait_for_viewer_line("The door of process %d ended with exit code 0: Mara Quill: "
                                  "ended by the sysop (F9)" % door.pid)
        self.assert_viewer_terminal_restored()
        self.assertFalse(os.path.exists(door.socket))

    def test_a_door_waiting_for_its_caller_is_listed_and_shown(self):
        door = Door(self.node, self.console)
        self.addCleanup(door.close)
        wait_until(lambda: os.path.exists(door.socket), "the door's console socket")
        address = "127.0.0.1:%d" % door.port
        listed = self.quorvane("list")
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertRegex(listed.stdout.decode(), r"\n *%d  Mara Quill  GAP  waiting for a caller "
                         r"on %s\n$" % (door.pid, re.escape(address)))
        self.attach(door.pid)
        self.tmux.wait_for("viewer", "Waiting for a caller on " + address)
        # The caller comes: the viewer follows the door into the session.
        self.tmux.window("caller", "telnet 127.0.0.1 %d | %s %s" % (
            door.port, sys.executable, self.node.path("bbs-terminal.py")))
        self.tmux.wait_for("viewer", PROMPT, "Time Left")
        listed = self.quorvane("list")
        self.assertRegex(listed.stdout.decode(), r"\n *%d  Mara Quill  GAP  telnet 127\.0\.0\.1:"
                         % door.pid)
        self.tmux.send("viewer", "C-]")
        self.assertEqual(self.viewer_status(), 0)
        # Above the door's last screen, in the pane's history.
        history = self.tmux.run("capture-pane", "-p", "-S", "-", "-t", "viewer:").decode()
        self.assertIn("Attached to the door of process %d (Mara Quill, waiting for a caller on %s)."
                      % (door.pid, address), " ".join(history.split()))
        self.tmux.send("caller", "2", "Enter")
        self.assertEqual(door.process.wait(TIMEOUT), 0)

    def test_a_local_logon_without_a_name_yet_is_attached_as_local(self):
        env = dict(os.environ, LANG="C.UTF-8", QUORVANE_CONSOLE_DIR=self.console)
        with open(self.node.path("local-stderr.txt"), "wb") as stderr:
            door = subprocess.Popen([BINARY, "door.cfg", "/L"], cwd=self.node.directory, env=env,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=stderr, start_new_session=True)
        self.addCleanup(lambda: door.poll() is None and door.kill() or door.wait())
        wait_until(lambda: b"quorvane attach" in self.node.read("local-stderr.txt"),
                   "the door to wait for its sysop")
        self.attach(door.pid)
        self.tmux.wait_for("viewer", "Please enter your name")
        self.tmux.send("viewer", "C-]")
        self.assertEqual(self.viewer_status(), 0)
        self.wait_for_viewer_line("Attached to the door of process %d (local). Ctrl-] detaches"
                                  % door.pid)
        door.kill()

    def test_ctrl_right_bracket_detaches_and_the_door_goes_on(self):
        door = self.start_door()
        # A row more than the door's screen: the detach key is told under it.
        self.attach(door.pid, height=26)
        note = "Ctrl-] detaches from the door of process %d; it goes on running." % door.pid
        self.tmux.wait_for("viewer", PROMPT, note)
        self.assertEqual(self.tmux.text("viewer").splitlines()[25], note)
        self.tmux.send("viewer", "C-]")
        self.assertEqual(self.viewer_status(), 0)
        self.tmux.wait_for("viewer", "Detached from the door of process %d" % door.pid)
        self.assert_viewer_terminal_restored()
        # Still the caller's: a choice ends the door as usual.
        self.assertIsNone(door.process.poll())
        self.tmux.send("caller", "2", "Enter")
        self.assertEqual(door.process.wait(TIMEOUT), 0)
        self.assertEqual(self.node.language_stored()[0], 2)

    def test_alt_d_on_the_viewer_runs_the_shell_on_the_viewers_terminal(self):
        # The door's terminal type is not the viewer's.
        door = self.start_door(COMSPEC=self.sysop_shell(), TERM="vt52")
        self.attach(door.pid)
        self.tmux.wait_for("viewer", PROMPT, "Time Left")
        self.tmux.send("viewer", "M-d")
        self.tmux.wait_for("viewer", "SYSOP SHELL>")
        self.tmux.wait_for("caller", "Your sysop has dropped to DOS")
        viewer_term = self.node.read("viewer-term.txt").decode().strip()
        self.assertNotIn(viewer_term, ("", "vt52"))
        self.tmux.send("viewer", "-l", "echo TERM=$TERM.")
        self.tmux.send("viewer", "Enter")
        self.tmux.wait_for("viewer", "\nTERM=%s." % viewer_term)
        # The shell's terminal has the viewer's size and is the shell's alone:
        # Ctrl-C stops what runs in it, not the door and not the viewer.
        self.tmux.send("viewer", "-l", "stty size; echo $((6 * 7))x")
        self.tmux.send("viewer", "Enter")
        self.tmux.wait_for("viewer", "25 80", "42x")
        self.tmux.send("viewer", "-l", "cat")
        self.tmux.send("viewer", "Enter")
        self.tmux.send("viewer", "C-c")
        wait_until(lambda: self.tmux.text("viewer").count("SYSOP SHELL>") == 4,
                   "the shell's prompt after Ctrl-C")
        self.assertIsNone(door.process.poll())
        self.tmux.send("viewer", "-l", "exit")
        self.tmux.send("viewer", "Enter")
        self.tmux.wait_for("viewer", PROMPT, "Time Left")
        assert_screens_agree(self, self.viewer_screen, self.caller_screen)
        self.tmux.send("viewer", "C-]")
        self.assertEqual(self.viewer_status(), 0)
        self.assert_viewer_terminal_restored()
        self.tmux.send("caller", "2", "Enter")
        self.assertEqual(door.process.wait(TIMEOUT), 0)

    def test_the_doors_own_terminal_during_a_viewers_shell(self):
        shell = self.sysop_shell()
        port = free_port()
        self.node.write("run-door.sh", (
            "cd %s && COMSPEC=%s QUORVANE_COM1=tcp-listen:127.0.0.1:%d,telnet %s door.cfg\n"
            "echo $? > door-status.txt\nexec cat\n"
            % (self.node.directory, shell, port, BINARY)).encode())
        self.tmux.window("door", "sh " + self.node.path("run-door.sh"))
        wait_until(lambda: listening(port), "the door to listen")
        self.tmux.window("caller", "telnet 127.0.0.1 %d | %s %s" % (
            port, sys.executable, self.node.path("bbs-terminal.py")))
        self.tmux.wait_for("caller", PROMPT)
        self.tmux.wait_for("door", PROMPT, "Time Left")
        self.attach()
        self.tmux.wait_for("viewer", PROMPT, "Time Left")
        self.tmux.send("viewer", "M-d")
        self.tmux.wait_for("viewer", "SYSOP SHELL>")
        viewer = child_pids(self.tmux.pane_pid("viewer"))[0]
        shown = self.tmux.wait_for("door", "Type EXIT to return to the door.....")
        rows = shown.splitlines()
        self.assertEqual(rows[1], "The sysop's shell runs on another terminal: quorvane attach, "
                         "process %d." % viewer, shown)
        self.assertEqual(rows[2], "Keys typed here until it ends are thrown away.", shown)
        # A sysop at the door's own terminal does as the screen says; the keys
        # wait in its terminal's input before the shell ends.
        tty = os.open(self.tmux.run("display-message", "-p", "-t", "door:",
                                    "#{pane_tty}").decode().strip(),
                      os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
        self.addCleanup(os.close, tty)
        self.tmux.send("door", "-l", "exit")
        self.tmux.send("door", "Enter", "F9")
        wait_until(lambda: struct.unpack("i", fcntl.ioctl(tty, termios.FIONREAD, b"\0" * 4))[0]
                   >= len("exit\r") + len("\x1b[20~"), "the keys in the door's terminal")
        self.tmux.send("viewer", "-l", "exit")
        self.tmux.send("viewer", "Enter")
        self.tmux.wait_for("viewer", PROMPT, "Time Left")
        self.tmux.wait_for("door", PROMPT, "Time Left")
        self.assertNotIn("thrown away", self.tmux.text("door"))
        self.tmux.send("caller", "2", "Enter")
        wait_until(lambda: os.path.exists(self.node.path("door-status.txt")), "the door to end")
        self.assertEqual(self.node.read("door-status.txt"), b"0\n")
        # Neither the typed "exit" nor F9 reached the door: the caller's choice ended it.
        self.assertEqual(self.node.language_stored()[0], 2)
        self.assertNotIn("Invalid Input", self.tmux.text("caller"))

    def test_a_caller_who_hangs_up_during_the_viewers_shell_is_told_in_it(self):
        door = self.start_door(COMSPEC=self.sysop_shell())
        self.attach(door.pid)
        self.tmux.wait_for("viewer", PROMPT, "Time Left")
        self.tmux.send("viewer", "M-d")
        self.tmux.wait_for("viewer", "SYSOP SHELL>")
        self.tmux.run("kill-session", "-t", "caller")  # telnet goes, and with it the connection
        self.tmux.wait_for("viewer", "quorvane: the caller has hung up; the door ends when this "
                           "shell exits.")
        self.assertIsNone(door.process.poll())
        self.tmux.send("viewer", "-l", "exit")
        self.tmux.send("viewer", "Enter")
        self.assertEqual(door.process.wait(TIMEOUT), 0)
        self.assertEqual(self.viewer_status(), 0)
        self.wait_for_viewer_line("The door of process %d ended with exit code 0: Mara Quill: "
                                  "Loss of Carrier Detected!  Returning to BBS!" % door.pid)

    def sysop_shell(self):
        self.node.write("sysop-shell.sh", b"#!/bin/sh\n"
                        b"PS1='SYSOP SHELL> ' exec bash --norc --noprofile -i\n")
        os.chmod(self.node.path("sysop-shell.sh"), 0o755)
        return self.node.path("sysop-shell.sh")

    def test_a_door_that_goes_wrong_ends_the_viewer_with_its_terminal_back(self):
        pid = os.getpid()
        unreadable = ("quorvane attach: the door of process %d sent what this viewer cannot read"
                      % pid)
        changes_off_the_screen = frame(0x83, CURSOR + (1999).to_bytes(2, "little")
                                       + (5).to_bytes(2, "little") + cells(b"12345"))
        cases = [
            # (what, greeted, what the door sends then, status, the viewer's last line)
            ("an unknown frame", True, frame(0x55), 1, unreadable),
            ("a frame longer than any", True, b"\x83" + (8193).to_bytes(2, "little"), 1,
             unreadable),
            ("changes off the screen", True, changes_off_the_screen, 1, unreadable),
            ("an END out of place: in the greeting", False, frame(0x87, b"\x00"), 1,
             "quorvane attach: the door of process %d did not greet this viewer" % pid),
            ("dropped with an ERROR", True, frame(0x8F, b"dropped: too far behind"), 1,
             "quorvane attach: the door of process %d says: dropped: too far behind" % pid),
            ("closed without a word", True, None, 1,
             "quorvane attach: the connection to the door of process %d ended without a word "
             "from it: the door is gone" % pid),
            ("silence after HELLO", False, b"", 1,
             "quorvane attach: the door of process %d does not answer" % pid),
            ("the door's end", True, frame(0x87, b"\x03Fake Caller: carrier lost"), 0,
             "The door of process %d ended with exit code 3: Fake Caller: carrier lost" % pid),
        ]
        for what, greeted, sent, status, last_line in cases:
            with self.subTest(what):
                self.forget_the_last_viewer()
                door = FakeDoor(self.console)
                try:
                    self.attach(pid)
                    self.assertEqual(door.accept(), frame(0x01, b"\x01\x02"))
                    if greeted:
                        door.greet()
                        self.tmux.wait_for("viewer", "Fake door \u2554\u2550\u2557")
                        # Attribute 1Eh: the terminal's bright yellow (11) on blue (4).
                        self.assertEqual(self.viewer_screen().cells[0][0], ("F", 11, 4))
                        door.send(frame(0x83, CURSOR + (80).to_bytes(2, "little")
                                        + (7).to_bytes(2, "little") + cells(b"changed")))
                        self.tmux.wait_for("viewer", "changed")
                    if sent is None:
                        door.connection.close()
                        door.connection = None
                    else:
                        door.send(sent)
                    self.assertEqual(self.viewer_status(), status)
                    self.wait_for_viewer_line(last_line)
                    self.assert_viewer_terminal_restored()
                finally:
                    door.close()
                    self.tmux.run("kill-session", "-t", "viewer")

    def test_a_door_that_takes_no_connection_is_given_up_on_in_the_greetings_time(self):
        # A stopped or flooded door: its queue of connections full, nothing taken.
        door = FakeDoor(self.console)
        queued = []
        try:
            door.listener.listen(0)
            while True:
                waiting = socket.socket(socket.AF_UNIX)
                waiting.setblocking(False)
                try:
                    waiting.connect(door.path)
                except BlockingIOError:
                    waiting.close()
                    break
                queued.append(waiting)
            self.forget_the_last_viewer()
            self.attach(door.pid)
            self.assertEqual(self.viewer_status(), 1)
            self.wait_for_viewer_line(
                "quorvane attach: the door of process %d does not answer: it has taken no "
                "connection within 5 s" % door.pid)
            self.assert_viewer_terminal_restored()
        finally:
            for waiting in queued:
                waiting.close()
            door.close()
            self.tmux.run("kill-session", "-t", "viewer")

    def test_a_viewer_told_to_end_or_crashing_gives_its_terminal_back(self):
        door = self.start_door()
        detached = "Detached from the door of process %d" % door.pid
        # A crash: 128 + the signal (a sanitizer's build reports it and exits 1).
        cases = [(signal.SIGTERM, {0}, detached), (signal.SIGHUP, {0}, detached),
                 (signal.SIGSEGV, {128 + signal.SIGSEGV, 1}, None)]
        for signal_number, statuses, last_line in cases:
            with self.subTest(signal=signal_number.name):
                self.forget_the_last_viewer()
                self.attach(door.pid)
                self.tmux.wait_for("viewer", PROMPT, "Time Left")
                viewer = wait_until(lambda: child_pids(self.tmux.pane_pid("viewer")),
                                    "the viewer's process")[0]
                os.kill(viewer, signal_number)
                self.assertIn(self.viewer_status(), statuses)
                if last_line:
                    self.tmux.wait_for("viewer", last_line)
                self.assert_viewer_terminal_restored()
                self.tmux.run("kill-session", "-t", "viewer")
        self.assertIsNone(door.process.poll())

    def test_the_door_killed_while_attached(self):
        door = self.start_door("caller1")
        unwatched = self.start_door("caller2")
        self.attach(door.pid)
        self.tmux.wait_for("viewer", PROMPT, "Time Left")
        door.process.send_signal(signal.SIGKILL)
        door.process.wait(TIMEOUT)
        self.assertEqual(self.viewer_status(), 1)
        self.wait_for_viewer_line("quorvane attach: the connection to the door of process %d "
                                  "ended without a word from it: the door is gone" % door.pid)
        self.assert_viewer_terminal_restored()
        self.assertTrue(os.path.exists(door.socket), "nobody could have removed it yet")
        # The next door takes the dead one's socket away as it starts.
        following = self.start_door("caller3")
        self.assertFalse(os.path.exists(door.socket))
        # And so does `list`, for a door killed with no viewer on it.
        unwatched.process.send_signal(signal.SIGKILL)
        unwatched.process.wait(TIMEOUT)
        self.assertTrue(os.path.exists(unwatched.socket))
        listed = self.quorvane("list")
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertEqual([row.split()[0] for row in listed.stdout.decode().splitlines()[1:]],
                         [str(following.pid)])
        self.assertFalse(os.path.exists(unwatched.socket))

    def test_the_viewer_follows_the_size_of_its_terminal(self):
        self.start_door()
        self.attach()
        self.tmux.wait_for("viewer", PROMPT, "Time Left")
        self.tmux.run("resize-window", "-t", "viewer:", "-x", "70", "-y", "20")
        self.wait_for_viewer_line("at least 80 x 25 characters; this one is 70 x 20")
        self.assertNotIn(PROMPT, self.tmux.text("viewer"))
        self.tmux.run("resize-window", "-t", "viewer:", "-x", "80", "-y", "25")
        assert_screens_agree(self, self.viewer_screen, self.caller_screen)
        self.tmux.send("viewer", "C-]")
        self.assertEqual(self.viewer_status(), 0)
        self.assert_viewer_terminal_restored()

    def test_with_several_doors_attach_asks_which(self):
        first = self.start_door("caller1")
        second = self.start_door("caller2")
        attached = self.quorvane("attach")
        self.assertEqual(attached.returncode, 1)
        message = attached.stderr.decode()
        self.assertIn("2 door sessions are running; name one: quorvane attach PID", message)
        for door in (first, second):
            self.assertRegex(message, r"\n *%d  Mara Quill" % door.pid)


    def test_list_fits_its_terminal_and_a_pipe_gets_every_row_whole(self):
        # A long name and "UTF-8 (setting)": a telnet caller's row wider than 80 columns.
        self.node.write_door_sys(port="COM1:", speed="38400", name="Mara Quill-Pendleton")
        door = self.start_door(QUORVANE_CHARSET="utf8")
        piped = self.quorvane("list").stdout.decode().splitlines()
        self.assertIn("UTF-8 (setting)", piped[1])
        self.assertGreater(len(piped[1]), 80)
        for width in (80, 60):
            with self.subTest(width=width):
                name = "list%d" % width
                self.tmux.window(name, "%s list; exec cat" % BINARY, width=width)
                shown = self.tmux.wait_for(name, "%d  Mara" % door.pid).rstrip("\n").splitlines()
                self.assertEqual(len(shown), 2, shown)  # nothing wrapped
                self.assertRegex(shown[0], r"^ *PID  CALLER  .*CHARSET$")
                self.assertIn("\u2026", shown[1])
                self.assertTrue(all(len(row) <= width for row in shown), shown)

    def test_attach_says_why_it_cannot_attach(self):
        cases = [
            (("attach",), True, "quorvane attach: no door session is running\n"),
            (("attach", "999999999"), True,
             "quorvane attach: no door session of process 999999999 is running\n"),
            (("attach", "12x"), True, "quorvane attach: not a process id: 12x\n"),
            (("attach", "999999999"), False,
             "quorvane attach: standard input and output must be a terminal\n"),
            (("attach", "1", "2"), True, "Usage: quorvane list\n       quorvane attach [PID]\n"),
        ]
        for arguments, on_terminal, message in cases:
            with self.subTest(arguments=arguments, on_terminal=on_terminal):
                attached = self.quorvane(*arguments, on_terminal=on_terminal)
                self.assertEqual((attached.returncode, attached.stderr.decode()), (1, message))

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"), "needs root and setpriv")
    def test_root_is_told_to_see_another_users_doors_as_that_user(self):
        nobody = pwd.getpwnam("nobody")
        theirs = tempfile.mkdtemp(prefix="quorvane-e2e-nobody-")
        self.addCleanup(shutil.rmtree, theirs, ignore_errors=True)
        os.chown(theirs, nobody.pw_uid, nobody.pw_gid)
        # A process of that user's, waiting on its standard input.
        process = subprocess.Popen(["setpriv", "--reuid=%d" % nobody.pw_uid,
                                    "--regid=%d" % nobody.pw_gid, "--clear-groups", "cat"],
                                   stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
        self.addCleanup(process.wait)
        self.addCleanup(process.stdin.close)
        wait_until(lambda: os.stat("/proc/%d" % process.pid).st_uid == nobody.pw_uid,
                   "the process to be nobody's")
        theirs_env = dict(os.environ, LANG="C.UTF-8", QUORVANE_CONSOLE_DIR=theirs)
        hint = "root sees the doors of another user as that user: sudo -u nobody quorvane "
        cases = [
            (("list",), theirs_env, "quorvane list: no console directory: %s: belongs to another "
             "user\nquorvane list: %slist\n" % (theirs, hint)),
            (("attach",), theirs_env, "quorvane attach: no console directory: %s: belongs to "
             "another user\nquorvane attach: %sattach\n" % (theirs, hint)),
            (("attach", str(process.pid)), None, "quorvane attach: process %d belongs to nobody; "
             "no door of yours\nquorvane attach: %sattach %d\n" % (process.pid, hint, process.pid)),
        ]
        for arguments, env, message in cases:
            with self.subTest(arguments=arguments):
                attached = self.quorvane(*arguments, on_terminal=True, env=env)
                self.assertEqual((attached.returncode, attached.stderr.decode()), (1, message))

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"), "needs root and setpriv")
    def test_a_viewer_of_another_user_is_refused_by_the_door(self):
        door = self.start_door()
        # File modes would stop the other user before the door could: its own
        # console directory holds a second name of the door's socket, open to
        # all, so the door's check of the peer is what refuses it.
        nobody = pwd.getpwnam("nobody")
        theirs = tempfile.mkdtemp(prefix="quorvane-e2e-nobody-")
        self.addCleanup(shutil.rmtree, theirs, ignore_errors=True)
        link = os.path.join(theirs, "%d.sock" % door.pid)
        os.link(door.socket, link)
        os.chmod(link, 0o666)
        os.chown(theirs, nobody.pw_uid, nobody.pw_gid)
        attached = self.quorvane(
            "attach", str(door.pid), on_terminal=True,
            command=("setpriv", "--reuid=%d" % nobody.pw_uid, "--regid=%d" % nobody.pw_gid,
                     "--clear-groups"),
            env={"PATH": os.environ["PATH"], "LANG": "C.UTF-8", "QUORVANE_CONSOLE_DIR": theirs})
        self.assertEqual(attached.returncode, 1, attached.stderr)
        self.assertRegex(attached.stderr.decode(),
                         r"^quorvane attach: the door of process %d says: .*refused.*\n$"
                         % door.pid)
        wait_until(lambda: str(nobody.pw_uid) in door.stderr(), "the door to log the refusal")
        # The door and its caller go on.
        self.tmux.send("caller", "2", "Enter")
        self.assertEqual(door.process.wait(TIMEOUT), 0)


if __name__ == "__main__":
    unittest.main()
