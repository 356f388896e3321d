#!/usr/bin/env python3
"""The door's console socket, from the outside: the built door runs headless
with a caller on a TCP connection, and viewers speak the console protocol to
it over its Unix socket directly (frames built here, not by `quorvane
attach`). Everything waits for what arrives, with generous time limits."""

import os
import select
import signal
import socket
import struct
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import BINARY, TIMEOUT, Node, free_port, wait_until  # noqa: E402

HELLO, KEY, DETACH = 0x01, 0x02, 0x03
INFO, SCREEN, CHANGES, END, ERROR = 0x81, 0x82, 0x83, 0x87, 0x8F
F9, F10 = 0x43, 0x44


def frame(kind, payload=b""):
    return struct.pack("<BH", kind, len(payload)) + payload


class Viewer:
    """A viewer on the door's socket that keeps the screen as the frames say."""

    def __init__(self, path, receive_buffer=None):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        if receive_buffer:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        self.sock.connect(path)
        self.pending = b""
        self.frames = []
        self.cells = bytearray(4000)
        self.closed = False

    def send(self, data):
        self.sock.sendall(data)

    def attach(self):
        self.send(frame(HELLO, bytes([1, 2])))

    def key(self, ascii_code, scan):
        self.send(frame(KEY, bytes([ascii_code, scan])))

    def receive(self, timeout):
        """Reads what arrives within `timeout` seconds; False once the door has closed."""
        if self.closed:
            return False
        ready, _, _ = select.select([self.sock], [], [], timeout)
        if not ready:
            return True
        data = self.sock.recv(65536)
        if not data:
            self.closed = True
            return False
        self.pending += data
        while len(self.pending) >= 3:
            kind, length = struct.unpack_from("<BH", self.pending)
            if len(self.pending) < 3 + length:
                break
            payload = self.pending[3:3 + length]
            self.pending = self.pending[3 + length:]
            self.frames.append((kind, payload))
            if kind == SCREEN:
                self.cells[:] = payload[:4000]
            elif kind == CHANGES:
                at = 5
                while at < len(payload):
                    offset, count = struct.unpack_from("<HH", payload, at)
                    at += 4
                    self.cells[2 * offset:2 * (offset + count)] = payload[at:at + 2 * count]
                    at += 2 * count
        return True

    def text(self):
        return bytes(self.cells[0::2]).decode("cp437")

    def wait_for(self, condition, what):
        deadline = time.monotonic() + TIMEOUT
        while not condition():
            if time.monotonic() > deadline:
                raise AssertionError("the viewer never saw " + what)
            if not self.receive(0.2) and not condition():
                raise AssertionError("the door closed before the viewer saw " + what)

    def kinds(self):
        return [kind for kind, _ in self.frames]

    def close(self):
        self.sock.close()


class Caller:
    """The caller's end of the line: everything received is counted and kept in part."""

    def __init__(self, port):
        self.sock = wait_until(lambda: self._connect(port), "the door's line to listen")
        self.received = bytearray()
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    @staticmethod
    def _connect(port):
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
        except OSError:
            return None

    def _read(self):
        while True:
            try:
                data = self.sock.recv(65536)
            except OSError:
                return
            if not data:
                return
            with self.lock:
                self.received += data

    def count(self, data):
        with self.lock:
            return self.received.count(data)

    def has(self, data):
        with self.lock:
            return data in self.received

    def close(self):
        self.sock.close()


class ConsoleEndpointTest(unittest.TestCase):
    def setUp(self):
        self.node = Node()
        self.addCleanup(self.node.remove)
        self.node.write_door_sys(speed="38400")
        self.console = self.node.path("console")
        self.door = None
        self.caller = None
        self.viewers = []

    def tearDown(self):
        for viewer in self.viewers:
            viewer.close()
        if self.caller:
            self.caller.close()
        if self.door and self.door.poll() is None:
            self.door.kill()
            self.door.wait()
        if self.door:
            self.door.stderr.close()

    def start(self):
        port = free_port()
        env = dict(os.environ, QUORVANE_COM1="tcp-listen:127.0.0.1:%d" % port,
                   QUORVANE_CONSOLE_DIR=self.console)
        self.door = subprocess.Popen([BINARY, "door.cfg"], cwd=self.node.directory, env=env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE)
        self.caller = Caller(port)
        self.socket_path = os.path.join(self.console, "%d.sock" % self.door.pid)
        wait_until(lambda: os.path.exists(self.socket_path), "the door's console socket")
        wait_until(lambda: self.caller.has(b"Choose Language"), "the menu at the caller")

    def viewer(self, **options):
        viewer = Viewer(self.socket_path, **options)
        self.viewers.append(viewer)
        return viewer

    def test_a_viewer_that_never_reads_holds_back_neither_the_door_nor_the_caller(self):
        self.start()
        sysop = self.viewer()
        sysop.attach()
        sysop.wait_for(lambda: "Choose Language" in sysop.text(), "the menu")
        sysop.key(0, F10)
        sysop.wait_for(lambda: "Chat Mode" in sysop.text(), "the chat")
        stalled = self.viewer(receive_buffer=4096)
        stalled.attach()

        # A megabyte typed by the caller in the chat, every byte echoed to the caller
        # and drawn on the screen the viewers are sent.
        line = b"the quick brown fox jumps over the lazy dog again and again\r"
        lines = (1 << 20) // len(line) + 1
        sender = threading.Thread(target=lambda: self.caller.sock.sendall(line * lines),
                                  daemon=True)
        sender.start()
        deadline = time.monotonic() + 4 * TIMEOUT
        while self.caller.count(b"again and again") < lines:
            self.assertLess(time.monotonic(), deadline, "the caller's echo stopped")
            sysop.receive(0.05)
        sender.join(TIMEOUT)

        self.caller.sock.sendall(b"the last line\r")
        sysop.wait_for(lambda: "the last line" in sysop.text(), "the caller's last line")
        # The door still runs and answers F9; the viewer that never read is let go
        # at the end at the latest, whatever it still had to take.
        sysop.key(0, F9)
        self.assertEqual(self.door.wait(TIMEOUT), 0)
        sysop.wait_for(lambda: END in sysop.kinds(), "the end")
        stalled.wait_for(lambda: stalled.closed, "the connection close")
        self.assertLess(len(stalled.frames), lines)
        self.assertFalse(os.path.exists(self.socket_path))

    def test_a_door_ended_by_sigterm_tells_its_viewer_and_removes_its_socket(self):
        self.start()
        viewer = self.viewer()
        viewer.attach()
        viewer.wait_for(lambda: "Choose Language" in viewer.text(), "the menu")
        self.door.send_signal(signal.SIGTERM)
        self.assertEqual(self.door.wait(TIMEOUT), 0)
        viewer.wait_for(lambda: viewer.closed, "the connection close")
        self.assertEqual(viewer.kinds()[-1], END)
        self.assertFalse(os.path.exists(self.socket_path))


if __name__ == "__main__":
    unittest.main()
