"""Shared pieces of the whole-process benchmarks: a node directory, doors and
viewers on pseudo-terminals, the caller's line as a TCP socket, and the
figures printed."""

import fcntl
import os
import select
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

TIMEOUT = 30.0
MENU = b"English,0\r\nDeutsch,0\r\n"
EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples")
# Letters that never appear in the escape sequences ncurses sends to an xterm.
KEYS = b"qvwxyz"
BACKSPACE = b"\x7f"


def wait_until(condition, what, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise RuntimeError("timed out waiting for " + what)
        time.sleep(0.01)


def arguments(*defaults):
    """The binary (build/quorvane unless given), then a number for each default."""
    binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/quorvane")
    given = sys.argv[2:]
    return [binary] + [type(d)(given[i]) if i < len(given) else d
                       for i, d in enumerate(defaults)]


def make_node(remote, menu=MENU):
    directory = tempfile.mkdtemp(prefix="quorvane-bench-")
    write_node(directory, remote, menu)
    return directory


def write_node(directory, remote, menu=MENU):
    """A GAP node: the example's local caller, or a remote one on COM1."""
    door_sys = "bbs/GAP/remote/DOOR.SYS" if remote else "DOOR.SYS"
    shutil.copy(os.path.join(EXAMPLES, door_sys), os.path.join(directory, "DOOR.SYS"))
    with open(os.path.join(directory, "QUORVANE.MNU"), "wb") as f:
        f.write(menu)
    os.mkdir(os.path.join(directory, "NWORK"))
    with open(os.path.join(directory, "NWORK", "DOORS.TMP"), "wb") as f:
        f.write(bytes(42))
    open(os.path.join(directory, "NWORK", "CALLERS.LOG"), "wb").close()
    with open(os.path.join(directory, "door.cfg"), "wb") as f:
        f.write(b"GAP\r\n.\r\nBenchmark BBS\r\nQuorvane\r\n0\r\n")


def environment(directory, **more):
    return dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", TERM="xterm",
                QUORVANE_CONSOLE_DIR=os.path.join(directory, "console"), **more)


class Terminal:
    """The sysop's side of a pseudo-terminal: what is drawn on it, and keys."""

    def __init__(self, columns=80, rows=25):
        self.master, self.slave = os.openpty()
        os.set_blocking(self.master, True)
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        self.output = b""

    def given(self):
        """The slave, handed to the program once; this side keeps only the master."""
        slave, self.slave = self.slave, None
        return slave

    def read(self, timeout):
        ready, _, _ = select.select([self.master], [], [], max(timeout, 0))
        if not ready:
            return False
        try:
            data = os.read(self.master, 65536)
        except OSError:  # the program has gone
            data = b""
        self.output += data
        return bool(data)

    def drain(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.read(end - time.monotonic())

    def wait_for(self, text, since=0):
        end = time.monotonic() + TIMEOUT
        while text not in self.output[since:]:
            if time.monotonic() > end:
                raise RuntimeError("never saw %r; last output %r" % (text, self.output[-300:]))
            self.read(end - time.monotonic())
        return time.monotonic()

    def type(self, data):
        os.write(self.master, data)

    def keep_reading(self):
        """From now on a program of its own reads and drops what is drawn, as
        a sysop's terminal would take it (no thread here competes with the
        measuring one); it ends when the program on the terminal has gone."""
        self.reader = subprocess.Popen(["cat"], stdin=self.master, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)

    def close(self):
        if getattr(self, "reader", None):
            self.reader.wait(TIMEOUT)
        if self.slave is not None:
            os.close(self.slave)
        os.close(self.master)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_door(binary, directory, terminal=None, port=None, console=True):
    """The door on `terminal`, or headless; with `port`, its COM1 listens there.
    Without `console` it has none (QUORVANE_CONSOLE=off), the reference."""
    env = environment(directory)
    if port:
        env["QUORVANE_COM1"] = "tcp-listen:127.0.0.1:%d" % port
    if not console:
        env["QUORVANE_CONSOLE"] = "off"
    slave = terminal.given() if terminal else subprocess.DEVNULL
    door = subprocess.Popen([binary, "door.cfg"], cwd=directory, env=env, stdin=slave,
                            stdout=slave, stderr=slave if terminal else subprocess.DEVNULL,
                            start_new_session=True)
    if terminal:
        os.close(slave)
    if not console:
        return door
    socket_path = os.path.join(env["QUORVANE_CONSOLE_DIR"], "%d.sock" % door.pid)
    wait_until(lambda: os.path.exists(socket_path), "the door's console socket")
    return door


def call(port):
    """The caller: a plain TCP connection to the door's line, once it listens."""
    deadline = time.monotonic() + TIMEOUT
    while True:
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
        except ConnectionRefusedError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.01)


class Caller:
    def __init__(self, port):
        self.socket = call(port)
        self.output = b""

    def wait_for(self, text, since=0):
        while text not in self.output[since:]:
            data = self.socket.recv(65536)
            if not data:
                raise RuntimeError("the door hung up; last output %r" % self.output[-300:])
            self.output += data
        return time.monotonic()

    def type(self, data):
        self.socket.sendall(data)


def remote_session(binary, console=True):
    """A headless door whose caller is connected and sees the menu."""
    directory = make_node(remote=True)
    port = free_port()
    door = start_door(binary, directory, port=port, console=console)
    caller = Caller(port)
    caller.wait_for(b"Choose Language")
    return directory, door, caller


def attach(binary, directory, pid, terminal):
    slave = terminal.given()
    viewer = subprocess.Popen([binary, "attach", str(pid)], env=environment(directory),
                              stdin=slave, stdout=slave, stderr=slave, start_new_session=True)
    os.close(slave)
    return viewer


def detach(viewer, terminal):
    """Ctrl-], as the sysop leaves; the viewer's terminal is read until it ends."""
    terminal.type(b"\x1d")
    if getattr(terminal, "reader", None):
        viewer.wait(TIMEOUT)
    while viewer.poll() is None:
        terminal.read(0.1)
    terminal.close()


def stop(*processes):
    for process in processes:
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
    for process in processes:
        try:
            process.wait(TIMEOUT)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def voluntary_switches(pid):
    """Sleeps that ended, over every thread of the process."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/status" % (pid, task)) as f:
            for line in f:
                if line.startswith("voluntary_ctxt_switches:"):
                    total += int(line.split()[1])
    return total


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * fraction))]


def summary(values, unit="ms"):
    return "min %7.3f %s, median %7.3f %s, p99 %7.3f %s, max %7.3f %s" % (
        min(values), unit, statistics.median(values), unit, percentile(values, 0.99), unit,
        max(values), unit)


def ratios(measured, reference):
    return "median %.2f, p99 %.2f" % (
        statistics.median(measured) / statistics.median(reference),
        percentile(measured, 0.99) / percentile(reference, 0.99))


def report(title, door, reference, digits=1):
    """One figure: min / median / max of the door and of its reference, then
    their ratio pair by pair."""
    def line(name, values):
        print("  %-10s min %.*f   median %.*f   max %.*f"
              % (name, digits, min(values), digits, statistics.median(values), digits,
                 max(values)))

    print(title)
    line("door", door)
    line("reference", reference)
    ratios = [d / r for d, r in zip(door, reference) if r > 0]
    if ratios:
        print("  ratio      min %.2f   median %.2f   max %.2f   (door / reference, pair by pair)"
              % (min(ratios), statistics.median(ratios), max(ratios)))
    sys.stdout.flush()
