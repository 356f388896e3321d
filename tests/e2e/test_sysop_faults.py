#!/usr/bin/env python3
"""Faults a sysop meets with the built door: the BBS's hang-up signals, a
caller who drops, two doors on one node, a read-only node directory and a
door with no terminal at all. Each has one clear outcome, checked here.

The callers are sockets handed over in DOOR32.SYS (a socket pair, one end
inherited by the door); waits poll with generous limits.
"""

import fcntl
import os
import select
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (BINARY, HANDLE, PROMPT, RECORD, SOURCE, TIMEOUT,  # noqa: E402
                         CallerScreen, HandedSocketDoor, Node, Tmux, child_pids, door32_node,
                         connect, free_port, wait_until)

RUN_DOOR = """#!/bin/sh
cd "$1" || exit 99
stty -a > stty-before.txt
"$QUORVANE_BINARY" door.cfg
echo "$?" > exit-code.tmp && mv exit-code.tmp exit-code.txt
stty -a > stty-after.tmp && mv stty-after.tmp stty-after.txt
exec cat
"""


class FaultTest(unittest.TestCase):
    def setUp(self):
        self.node = door32_node()
        self.addCleanup(self.node.remove)

    def door(self, **options):
        door = HandedSocketDoor(self.node, **options)
        self.addCleanup(door.close)
        return door

    def assert_node_untouched(self):
        self.assertEqual(self.node.read("NWORK/DOORS.TMP"), RECORD)
        self.assertEqual(self.node.read("NWORK/CALLERS.LOG"), b"")

    def test_hangup_then_terminate_ends_the_door_at_once_on_the_sysop_terminal(self):
        # The sysop's terminal is a tmux pane; the caller waits at the menu.
        self.node.write("run.sh", RUN_DOOR.encode())
        tmux = Tmux(self.node.directory)
        self.addCleanup(tmux.close)
        # tmux starts the door, so the caller's socket reaches it through the
        # example BBS that accepts a call and hands the socket over.
        serve = os.path.join(SOURCE, "examples", "bbs", "DOOR32", "serve-socket.py")
        port = free_port()
        tmux.window("door", "%s %s --port %d --fd %d -- sh %s %s" % (
            sys.executable, serve, port, HANDLE, self.node.path("run.sh"), self.node.directory))
        connection = wait_until(lambda: connect(port), "the BBS to listen")
        self.addCleanup(connection.close)
        tmux.wait_for("door", PROMPT, "Mara Quill")
        shell = tmux.pane_pid("door")
        door = wait_until(lambda: child_pids(shell), "the door's process")[0]
        watch = os.pidfd_open(door)
        self.addCleanup(os.close, watch)
        sent = time.monotonic()
        os.kill(door, 1)
        try:
            os.kill(door, 15)
        except ProcessLookupError:
            pass
        ready, _, _ = select.select([watch], [], [], TIMEOUT)
        took = time.monotonic() - sent
        self.assertTrue(ready, "the door did not end")
        self.assertLess(took, 0.1, "the door took %.3f s to end" % took)
        wait_until(lambda: os.path.exists(self.node.path("stty-after.txt")), "the script to go on")
        self.assertEqual(self.node.read("exit-code.txt"), b"0\n")
        strip = __import__("re").compile(rb"rows \d+; columns \d+;")
        self.assertEqual(strip.sub(b"", self.node.read("stty-after.txt")),
                         strip.sub(b"", self.node.read("stty-before.txt")))
        self.assert_node_untouched()

    def test_caller_gone_while_the_door_sends_ends_at_the_first_wait(self):
        door = self.door(caller_gone=True)
        code, stderr = door.finish()
        self.assertEqual(code, 0, stderr)
        self.assert_node_untouched()

    def test_caller_who_hangs_up_at_the_prompt_ends_the_door_at_once(self):
        # The carrier is watched during the wait: the node is free again
        # without the BBS's help, with the carrier message, record untouched.
        door = self.door()
        door.read_until(PROMPT)
        door.caller.close()
        door.caller = None
        code, stderr = door.finish()
        self.assertEqual(code, 0)
        self.assertIn("Loss of Carrier Detected!", stderr)
        self.assert_node_untouched()

    def hold_callers_log_locked(self):
        """Another node's lock on the callers log, as its append takes it: an
        OFD lock of every byte a DOS offset reaches."""
        log = open(self.node.path("NWORK/CALLERS.LOG"), "r+b")
        self.addCleanup(log.close)
        fcntl.fcntl(log, fcntl.F_OFD_SETLK,
                    struct.pack("hhqqi4x", fcntl.F_WRLCK, 0, 0, 0xFFFFFFFF, 0))
        return log

    def choose_while_the_log_is_locked(self):
        self.hold_callers_log_locked()
        door = self.door()
        door.read_until(PROMPT)
        door.caller.sendall(b"2\r")
        door.read_until(PROMPT + " 2")
        return door

    def test_terminate_while_the_callers_log_is_locked_ends_the_door(self):
        door = self.choose_while_the_log_is_locked()
        door.process.send_signal(15)
        code, stderr = door.finish()
        self.assertEqual(code, 0, stderr)
        self.assertIn("ended by a stop signal from the BBS", stderr)
        self.assert_node_untouched()

    def test_a_callers_log_locked_for_good_still_gets_the_line(self):
        # The wait for the lock is bounded: the line goes in without it, the
        # choice is stored and the sysop is told once.
        door = self.choose_while_the_log_is_locked()
        code, stderr = door.finish()
        self.assertEqual(code, 0, stderr)
        self.assertEqual(stderr.count("stayed locked by another program"), 1, stderr)
        self.assertIn("Mara Quill: chose language 2", stderr)
        self.assertEqual(self.node.read("NWORK/CALLERS.LOG"), b"    Selected Language #: 2\r\n")
        self.assertEqual(self.node.language_stored()[0], 2)

    def test_a_handle_that_is_not_the_callers_is_a_start_up_error(self):
        # Nothing meant for the caller reaches the door's own descriptors.
        cases = [(2, 1, "it is the door's own standard output"),
                 (1, 0, "it is the door's own standard input"),
                 (2, HANDLE, "it is not open")]
        for comm_type, handle, why in cases:
            with self.subTest(handle=handle):
                self.node.write_door32_sys(comm_type, handle)
                result = subprocess.run([BINARY, "door.cfg"], cwd=self.node.directory,
                                        stdin=subprocess.DEVNULL, capture_output=True,
                                        timeout=TIMEOUT, env=dict(os.environ, LANG="C.UTF-8"))
                stderr = result.stderr.decode("utf-8", errors="replace")
                self.assertEqual(result.returncode, 0, stderr)
                self.assertEqual(result.stdout, b"")
                self.assertIn("\u25a0 ERROR: DOOR32.SYS handle %d is not the caller's line: %s"
                              % (handle, why), stderr)
                self.assert_node_untouched()

    def test_a_second_door_on_the_same_node(self):
        first, second = self.door(), self.door()
        first.read_until(PROMPT)
        second.read_until(PROMPT)
        first.caller.sendall(b"1\r")
        self.assertEqual(first.finish()[0], 0)
        second.caller.sendall(b"3\r")
        self.assertEqual(second.finish()[0], 0)
        log = self.node.read("NWORK/CALLERS.LOG")
        self.assertEqual(log, b"    Selected Language #: 1\r\n    Selected Language #: 3\r\n")
        self.assertEqual(self.node.language_stored()[0], 3, "the last door's choice stands")

    def test_read_only_node_directory(self):
        mount_point = tempfile.mkdtemp(prefix="quorvane-e2e-ro-")
        self.addCleanup(os.rmdir, mount_point)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", mount_point],
                          capture_output=True).returncode != 0:
            self.skipTest("no permission to mount a tmpfs")
        self.addCleanup(subprocess.run, ["umount", "-l", mount_point], capture_output=True)
        subprocess.run(["cp", "-a", self.node.directory + "/.", mount_point], check=True)
        subprocess.run(["mount", "-o", "remount,ro", mount_point], check=True)
        self.node.directory_saved, self.node.directory = self.node.directory, mount_point
        try:
            door = self.door()
            code, stderr = door.finish()
            sent = door.caller.recv(65536)
        finally:
            self.node.directory = self.node.directory_saved
        # The drop file is read; the door record, opened for reading and
        # writing, cannot be: the selector's fatal error, on both sides, exit 1,
        # and nothing is changed.
        self.assertEqual(code, 1)
        self.assertIn("File Not Found - ", stderr)
        self.assertIn("DOORS.TMP", stderr)
        self.assertIn(b"File Not Found - ", sent)
        self.assertEqual(open(os.path.join(mount_point, "NWORK", "DOORS.TMP"), "rb").read(), RECORD)


class HeadlessTest(unittest.TestCase):
    """No terminal and no caller line: the door must not wait for a sysop."""

    def setUp(self):
        self.node = Node("GAP")
        self.addCleanup(self.node.remove)
        self.node.write("DOOR.SYS", Node.example("DOOR.SYS"))  # a local session

    def run_headless(self, configuration="door.cfg"):
        env = dict(os.environ, LANG="C.UTF-8")
        for n in range(1, 5):
            env.pop("QUORVANE_COM%d" % n, None)
        result = subprocess.run([BINARY, configuration], cwd=self.node.directory, env=env,
                                stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=TIMEOUT, start_new_session=True)
        return result.returncode, result.stdout, result.stderr.decode("utf-8", errors="replace")

    def test_fatal_message_reaches_standard_error(self):
        os.remove(self.node.path("QUORVANE.MNU"))
        code, stdout, stderr = self.run_headless()
        self.assertEqual(code, 1)
        self.assertIn("File Not Found - QUORVANE.MNU", stderr)
        self.assertEqual(stdout, b"")

    def test_local_session_ends_by_the_watchdog(self):
        # No time left: the watchdog ends the wait for a key nobody can press.
        lines = self.node.read("DOOR.SYS").split(b"\r\n")
        lines[17], lines[18] = b"0", b"0"
        self.node.write("DOOR.SYS", b"\r\n".join(lines))
        code, stdout, stderr = self.run_headless()
        self.assertEqual(code, 0, stderr)
        self.assertEqual(stdout, b"")
        self.assertEqual(self.node.read("NWORK/DOORS.TMP"), RECORD)

    def test_a_configuration_name_outside_ascii_reads_as_typed(self):
        code, _, stderr = self.run_headless("n\u00f6.cfg")
        self.assertEqual(code, 0)
        self.assertIn("\u25a0 ERROR: Unable to open file 'n\u00f6.cfg'!", stderr)
        # Under that name the file is found and read.
        os.rename(self.node.path("door.cfg"), self.node.path("n\u00f6.cfg"))
        os.remove(self.node.path("QUORVANE.MNU"))
        code, _, stderr = self.run_headless("n\u00f6.cfg")
        self.assertEqual(code, 1, stderr)
        self.assertIn("File Not Found - QUORVANE.MNU", stderr)


class SysopTerminalTest(unittest.TestCase):
    def test_a_configuration_name_outside_ascii_shows_as_typed(self):
        node = Node("GAP")
        self.addCleanup(node.remove)
        tmux = Tmux(node.directory)
        self.addCleanup(tmux.close)
        tmux.window("door", "sh -c 'cd %s && \"$QUORVANE_BINARY\" n\u00f6.cfg; exec cat'"
                    % node.directory)
        tmux.wait_for("door", "\u25a0 ERROR: Unable to open file 'n\u00f6.cfg'!")


if __name__ == "__main__":
    unittest.main()
