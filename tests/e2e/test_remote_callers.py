#!/usr/bin/env python3
"""The built door with real callers: Debian's telnet client on a tcp-listen
line (a BBS terminal, and a UTF-8 terminal on ,utf8 and ,auto lines), a caller
on the door's standard input and output, and a caller on a socket handed over
in DOOR32.SYS.

Where the sysop has a screen (a tmux window) the caller's screen, rendered
from what the caller received, must match it in rows 1 to 23, characters and
colours. Every test then checks the choice in DOORS.TMP and CALLERS.LOG and the
exit code. Waits poll for what the screens show, with generous time limits.
"""

import os
import select
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (BBS_TERMINAL, BINARY, PROMPT, RECORD, SOURCE, TIMEOUT,  # noqa: E402
                         TITLE, CallerScreen, Node, Tmux, assert_screens_agree, free_port,
                         listening, render_capture, wait_until)

RUN_DOOR = """#!/bin/sh
cd "$1" || exit 99
shift
"$@"
echo "$?" > exit-code.tmp && mv exit-code.tmp exit-code.txt
"""

class RemoteCallerTest(unittest.TestCase):
    def setUp(self):
        self.node = Node()
        self.addCleanup(self.node.remove)
        self.tmux = Tmux(self.node.directory)
        self.addCleanup(self.tmux.close)
        with open(self.node.path("run.sh"), "w") as f:
            f.write(RUN_DOOR)

    def start_door(self, *command, env=""):
        self.tmux.window("door", "%s sh %s %s %s" % (
            env, self.node.path("run.sh"), self.node.directory, " ".join(command)))

    def exit_code(self):
        path = self.node.path("exit-code.txt")
        wait_until(lambda: os.path.exists(path), "the door to end")
        return int(self.node.read("exit-code.txt"))

    def sysop_screen(self):
        return render_capture(self.tmux.capture("door", escapes=True))

    def assert_screens_agree(self, sysop_screen, caller_screen):
        assert_screens_agree(self, sysop_screen, caller_screen)

    def assert_choice_stored(self, language):
        stored, rest = self.node.language_stored()
        self.assertEqual(stored, language)
        self.assertEqual(rest, RECORD[:10] + RECORD[12:])
        self.assertEqual(self.node.read("NWORK/CALLERS.LOG"),
                         b"    Selected Language #: %d\r\n" % language)

    def test_telnet_client_on_a_tcp_listen_line(self):
        port = free_port()
        self.node.write_door_sys(port="COM1:", speed="38400")
        self.start_door(BINARY, "door.cfg", env="QUORVANE_COM1=tcp-listen:127.0.0.1:%d,telnet" % port)
        wait_until(lambda: listening(port), "the door to listen")
        self.node.write("bbs-terminal.py", BBS_TERMINAL.encode())
        self.tmux.window("caller", "telnet 127.0.0.1 %d | %s %s" % (
            port, sys.executable, self.node.path("bbs-terminal.py")))
        self.tmux.wait_for("door", TITLE, PROMPT, "Mara Quill")
        self.tmux.wait_for("caller", PROMPT)
        self.assert_screens_agree(
            self.sysop_screen, lambda: render_capture(self.tmux.capture("caller", escapes=True)))
        self.tmux.send("caller", "3", "Enter")
        self.assertEqual(self.exit_code(), 0)
        self.assert_choice_stored(3)
        # The door hung up: telnet has ended (its own last words go to the pane
        # past the filter, so they are not read).
        wait_until(lambda: self.tmux.run("display-message", "-p", "-t", "caller:",
                                         "#{pane_dead}").strip() == b"1", "telnet to end")

    def telnet_caller_in_a_utf8_pane(self, charset, chosen):
        """Debian's telnet in a UTF-8 tmux pane: the menu, the chat with a
        caller typing UTF-8, the repaint; rows 1 to 23 alike all along,
        and `quorvane list` says what was chosen and why."""
        port = free_port()
        self.node.write_door_sys(port="COM1:", speed="38400")
        self.node.write("QUORVANE.MNU", b"English,0\r\nEspa\xa4ol,0\r\nT\x81rk\x87e,0\r\n")
        consoles = self.node.path("consoles")
        self.start_door(BINARY, "door.cfg", env="QUORVANE_CONSOLE_DIR=%s "
                        "QUORVANE_COM1=tcp-listen:127.0.0.1:%d,telnet,%s" % (consoles, port, charset))
        wait_until(lambda: listening(port), "the door to listen")
        self.tmux.window("caller", "telnet 127.0.0.1 %d" % port)
        self.tmux.wait_for("door", TITLE, PROMPT, "Mara Quill")
        caller = self.tmux.wait_for("caller", TITLE, PROMPT, "Espa\u00f1ol", "T\u00fcrk\u00e7e")
        self.assertNotIn("\u00e9", caller, "nothing of the probe")

        def caller_screen():
            return render_capture(self.tmux.capture("caller", escapes=True))

        self.assert_screens_agree(self.sysop_screen, caller_screen)
        listed = subprocess.run([BINARY, "list"], capture_output=True, timeout=TIMEOUT,
                                env=dict(os.environ, QUORVANE_CONSOLE_DIR=consoles))
        self.assertIn(chosen.encode(), listed.stdout)

        self.tmux.send("door", "F10")
        self.tmux.wait_for("caller", "[ Chat Mode ]", "\u2550" * 20)
        self.tmux.send("caller", "-l", "Espa\u00f1ol \u00df")
        self.tmux.wait_for("door", "Espa\u00f1ol \u00df")
        self.assert_screens_agree(self.sysop_screen, caller_screen)
        self.tmux.send("door", "Escape")
        self.tmux.wait_for("door", PROMPT)
        self.assert_screens_agree(self.sysop_screen, caller_screen)
        self.tmux.send("caller", "3", "Enter")
        self.assertEqual(self.exit_code(), 0)
        self.assert_choice_stored(3)

    def test_telnet_client_in_a_utf8_terminal_on_a_utf8_line(self):
        self.telnet_caller_in_a_utf8_pane("utf8", "UTF-8 (setting)")

    def test_telnet_client_in_a_utf8_terminal_on_an_auto_line(self):
        # Debian's telnet names its terminal (not a BBS one) and declines
        # CHARSET; the pane answers the probe.
        self.telnet_caller_in_a_utf8_pane("auto", "UTF-8 (probe: cursor at column 2)")

    def test_a_bbs_terminal_under_auto_gets_todays_stream(self):
        """The project's terminal in code page 437 answers the probe with
        column 3: past the probe, the stream is byte for byte the one a line
        without a character set gets. Headless, standard error says why."""
        self.node.write_door_sys(port="COM1:", speed="38400")
        streams = {}
        for option in ("", ",auto"):
            port = free_port()
            self.node.write("NWORK/DOORS.TMP", RECORD)
            self.node.write("NWORK/CALLERS.LOG", b"")
            door = subprocess.Popen(
                [BINARY, "door.cfg"], cwd=self.node.directory, stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                env=dict(os.environ, LANG="C.UTF-8",
                         QUORVANE_COM1="tcp-listen:127.0.0.1:%d,telnet%s" % (port, option)))
            self.addCleanup(kill, door)
            wait_until(lambda: listening(port), "the door to listen")
            caller = CallerScreen(telnet=True)
            with socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT) as connection:
                deadline = time.monotonic() + TIMEOUT
                while not caller.contains(PROMPT):
                    self.assertLess(time.monotonic(), deadline, repr(caller.received))
                    connection.settimeout(max(0.1, deadline - time.monotonic()))
                    chunk = connection.recv(65536)
                    self.assertTrue(chunk, repr(caller.received))
                    caller.feed(chunk)
                    connection.sendall(caller.take_reports())
                connection.sendall(b"2\r")
                self.assertEqual(door.wait(TIMEOUT), 0)
                read_until_closed(connection, caller)
            streams[option] = (caller.received, door.stderr.read().decode("utf-8"))
        today, _ = streams[""]
        stream, stderr = streams[",auto"]
        probe = b"\r\xc3\xa9\x1b[6n\r  \r"
        opening = b"\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03\xff\xfb\x00\xff\xfd\x00"
        asked = b"\xff\xfd\x18\xff\xfb\x2a"
        self.assertTrue(today.startswith(opening), today[:40])
        self.assertEqual(stream, opening + asked + probe + today[len(opening):])
        self.assertIn("COM1: caller's character set CP437 (probe: cursor at column 3)", stderr)
        self.assert_choice_stored(2)

    def test_a_tcp_listen_line_shows_its_wait(self):
        # The start-up messages, then the wait, on the sysop's screen; the
        # caller's arrival clears both.
        port = free_port()
        self.node.write("door.cfg", b"GAP\r\n.\r\nTest BBS\r\nQuorvane\r\n38400\r\n")
        self.node.write_door_sys(port="COM1:", speed="38400")
        self.start_door(BINARY, "door.cfg", env="QUORVANE_COM1=tcp-listen:127.0.0.1:%d" % port)
        waiting = "Waiting for a caller on 127.0.0.1:%d" % port
        screen = self.tmux.wait_for("door", "Serial port locked at: 38400", waiting)
        rows = screen.split("\n")
        self.assertLess(rows.index(next(r for r in rows if "locked at" in r)),
                        rows.index(next(r for r in rows if waiting in r)))
        caller = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
        self.addCleanup(caller.close)
        screen = self.tmux.wait_for("door", PROMPT)
        self.assertNotIn(waiting, screen)
        caller.close()
        self.assertEqual(self.exit_code(), 0)

    def test_a_headless_tcp_listen_line_tells_its_wait_on_standard_error(self):
        port = free_port()
        self.node.write_door_sys(port="COM1:", speed="38400")
        door = subprocess.Popen(
            [BINARY, "door.cfg"], cwd=self.node.directory, stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            env=dict(os.environ, LANG="C.UTF-8",
                     QUORVANE_COM1="tcp-listen:127.0.0.1:%d" % port))
        self.addCleanup(door.wait)
        self.addCleanup(door.kill)
        self.addCleanup(door.stderr.close)
        ready, _, _ = select.select([door.stderr], [], [], TIMEOUT)
        self.assertTrue(ready, "the door told nothing")
        line = door.stderr.readline().decode("utf-8", errors="replace")
        self.assertEqual(line, "Waiting for a caller on 127.0.0.1:%d\n" % port)
        caller = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
        caller.close()
        self.assertEqual(door.wait(TIMEOUT), 0)

    def test_socket_handed_over_in_door32_sys(self):
        # examples/bbs/DOOR32/serve-socket.py plays the BBS: it accepts the call
        # and starts the door in its place with the socket on descriptor 5.
        port = free_port()
        self.node.write("door.cfg", b"DOOR32\r\n.\r\nTest BBS\r\nQuorvane\r\n0\r\n")
        self.node.write_door32_sys(2, 5)
        serve = os.path.join(SOURCE, "examples", "bbs", "DOOR32", "serve-socket.py")
        consoles = self.node.path("consoles")
        self.start_door(sys.executable, serve, "--port", str(port), "--fd", "5", "--",
                        BINARY, "door.cfg", env="QUORVANE_CONSOLE_DIR=%s" % consoles)
        wait_until(lambda: listening(port), "the BBS to listen")
        caller = CallerScreen(telnet=True)
        with socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT) as connection:
            read_until(connection, caller, PROMPT)
            self.tmux.wait_for("door", TITLE, PROMPT, "Mara Quill")
            self.assert_screens_agree(self.sysop_screen, lambda: caller)
            # The sysop's list names the caller's socket, not the port it replaced.
            listed = subprocess.run([BINARY, "list"], capture_output=True, timeout=TIMEOUT,
                                    env=dict(os.environ, QUORVANE_CONSOLE_DIR=consoles))
            self.assertIn(b"telnet 127.0.0.1:%d" % connection.getsockname()[1], listed.stdout)
            self.assertIn(b"\xff\xfb\x01", caller.received, "the door speaks telnet: WILL ECHO")
            self.assertIn(b"Fran\x87ais", caller.received)
            connection.sendall(b"2\r")
            self.assertEqual(self.exit_code(), 0)
            read_until_closed(connection, caller)
        self.assert_choice_stored(2)


class StdioCallerTest(unittest.TestCase):
    """QUORVANE_COM1=stdio: the caller holds the door's standard input and
    output; the door has no sysop screen and writes its messages to standard
    error."""

    def setUp(self):
        self.node = Node()
        self.addCleanup(self.node.remove)
        # A locked port speed makes the door say so at start-up: a start-up
        # message, which must reach standard error and never the caller.
        self.node.write("door.cfg", b"GAP\r\n.\r\nTest BBS\r\nQuorvane\r\n38400\r\n")
        self.node.write_door_sys(port="COM1:", speed="19200")

    def run_door(self, stdin, stdout, **options):
        env = dict(os.environ, QUORVANE_COM1="stdio", LANG="C.UTF-8", TERM="xterm")
        return subprocess.Popen([BINARY, "door.cfg"], cwd=self.node.directory, env=env,
                                stdin=stdin, stdout=stdout, stderr=subprocess.PIPE, **options)

    def check_session(self, door, send, receive):
        caller = CallerScreen()
        deadline = time.monotonic() + TIMEOUT
        while not caller.contains(PROMPT):
            self.assertLess(time.monotonic(), deadline, "no prompt: %r" % caller.received)
            chunk = receive()
            self.assertTrue(chunk, "the caller's line closed early: %r" % caller.received)
            caller.feed(chunk)
        rows = caller.text_rows()
        self.assertIn("Quorvane 1.0\u00df5", rows[0])
        self.assertIn(" 3. Fran\u00e7ais", rows)
        self.assertIn(" 4. T\u00fcrk\u00e7e", rows)
        self.assertIn(" 5. Not Available.", rows)
        self.assertNotIn(b"locked", caller.received)
        self.assertNotIn(b"\xff\xfb", caller.received, "no telnet without ,telnet")
        send(b"4\r")
        self.assertEqual(door.wait(TIMEOUT), 0)
        stderr = door.stderr.read().decode("utf-8", errors="replace")
        self.assertIn("Serial port locked at: 38400", stderr)
        self.assertIn("\u25a0", stderr, "start-up messages are UTF-8 on standard error")
        stored, rest = self.node.language_stored()
        self.assertEqual((stored, rest), (4, RECORD[:10] + RECORD[12:]))
        self.assertEqual(self.node.read("NWORK/CALLERS.LOG"), b"    Selected Language #: 4\r\n")

    def test_caller_on_a_pseudo_terminal(self):
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        # The pseudo-terminal is the door's controlling terminal as well, so
        # the door has no other terminal for the sysop and runs headless.
        door = self.run_door(slave, slave, start_new_session=True,
                             preexec_fn=lambda: __import__("fcntl").ioctl(0, __import__("termios").TIOCSCTTY, 0))
        os.close(slave)
        self.addCleanup(kill, door)

        def receive():
            ready, _, _ = select.select([master], [], [], TIMEOUT)
            return os.read(master, 65536) if ready else b""

        self.check_session(door, lambda data: os.write(master, data), receive)

    def test_caller_on_pipes(self):
        door = self.run_door(subprocess.PIPE, subprocess.PIPE, start_new_session=True)
        self.addCleanup(kill, door)

        def send(data):
            door.stdin.write(data)
            door.stdin.flush()

        def receive():
            ready, _, _ = select.select([door.stdout], [], [], TIMEOUT)
            return os.read(door.stdout.fileno(), 65536) if ready else b""

        self.check_session(door, send, receive)


def read_until(connection, caller, text):
    deadline = time.monotonic() + TIMEOUT
    while not caller.contains(text):
        if time.monotonic() > deadline:
            raise AssertionError("the caller never saw %r: %r" % (text, caller.received))
        connection.settimeout(max(0.1, deadline - time.monotonic()))
        chunk = connection.recv(65536)
        if not chunk:
            raise AssertionError("the line closed before %r: %r" % (text, caller.received))
        caller.feed(chunk)


def read_until_closed(connection, caller):
    connection.settimeout(TIMEOUT)
    while True:
        chunk = connection.recv(65536)
        if not chunk:
            return
        caller.feed(chunk)


def kill(process):
    if process.poll() is None:
        process.kill()
    process.wait()
    for stream in (process.stdin, process.stdout, process.stderr):
        if stream:
            stream.close()


if __name__ == "__main__":
    unittest.main()
