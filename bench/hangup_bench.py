#!/usr/bin/env python3
"""Whole-process figures for the ways a door is let go, run by hand:

    python3 bench/hangup_bench.py [path/to/quorvane] [runs]

1. A caller's hang-up to the door's exit, on each kind of line a BBS uses:
   tcp-listen, a socket handed over in DOOR32.SYS (an inherited descriptor)
   and a stdio pipe; once with the door at the language prompt (headless), and
   once in the split-screen chat, which the sysop starts with F10 (the door in
   a tmux window of its own, keys sent with tmux send-keys). The reference is
   `cat` on the same kind of descriptor, echoing what it reads, hung up on the
   same way; goal for the door: under 100 ms.
2. SIGTERM to the exit of a door that waits on something it cannot have: the
   callers log locked by another process (an OFD lock taken here), the caller's
   XOFF, and a caller who never reads (socket buffers made small). Before the
   signal, the door's CPU time (utime + stime of /proc/<pid>/stat) is read over
   one second of the wait. The reference is `cat` blocked reading a socket,
   measured the same way; goals for the door: exit under 100 ms, CPU 0.

Each figure is measured `runs` times (20 by default), door and reference
interleaved run by run, and printed as min / median / max with the ratio
door / reference pair by pair. Needs tmux for the chat.
"""

import fcntl
import os
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_support import report  # noqa: E402

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
SERVE_SOCKET = os.path.join(SOURCE, "examples", "bbs", "DOOR32", "serve-socket.py")
HANDLE = 200  # the descriptor DOOR32.SYS names
TIMEOUT = 30.0
PROMPT = b"Choose Language"
MENU = b"English,0\r\nDeutsch,0\r\nFrancais,0\r\n"
TICK_MS = 1000.0 / os.sysconf("SC_CLK_TCK")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def cpu_ms(pid):
    """utime + stime of the process, in milliseconds (clock-tick resolution)."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * TICK_MS


def usage(pid):
    """utime + stime (ms), run time from schedstat (ms, exact) and wake-ups so far."""
    with open("/proc/%d/schedstat" % pid) as f:
        run = int(f.read().split()[0]) / 1e6
    with open("/proc/%d/status" % pid) as f:
        switches = next(int(line.split()[1]) for line in f
                        if line.startswith("voluntary_ctxt_switches:"))
    return cpu_ms(pid), run, switches


def usage_over_a_second(pid):
    before = usage(pid)
    time.sleep(1.0)
    return [after - first for after, first in zip(usage(pid), before)]


def wait_until(condition, what):
    end = time.monotonic() + TIMEOUT
    while not condition():
        if time.monotonic() > end:
            raise RuntimeError("timed out waiting for " + what)
        time.sleep(0.01)


class Node:
    """A node directory with a remote caller: GAP (DOOR.SYS) or DOOR32."""

    def __init__(self, kind):
        self.directory = tempfile.mkdtemp(prefix="quorvane-hangup-")
        self.write("door.cfg", kind.encode() + b"\r\n.\r\nBenchmark BBS\r\nQuorvane\r\n0\r\n")
        if kind == "GAP":
            shutil.copy(os.path.join(SOURCE, "examples", "bbs", "GAP", "remote", "DOOR.SYS"),
                        self.directory)
        else:
            fields = [2, HANDLE, 38400, "Benchmark BBS", 2, "Mara Quill", "Quill", 20, 45, 1, 1]
            self.write("DOOR32.SYS", "".join("%s\r\n" % f for f in fields).encode())
        self.write("QUORVANE.MNU", MENU)
        os.mkdir(self.path("NWORK"))
        self.write("NWORK/DOORS.TMP", bytes(42))
        self.write("NWORK/CALLERS.LOG", b"")

    def path(self, name):
        return os.path.join(self.directory, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def remove(self):
        shutil.rmtree(self.directory, ignore_errors=True)


class Caller:
    """The caller's end of a line: a socket, or a pair of pipe ends."""

    def __init__(self, read_end, write_end=None):
        self.read_end, self.write_end = read_end, write_end
        self.seen = b""

    def fileno(self):
        return self.read_end.fileno() if hasattr(self.read_end, "fileno") else self.read_end

    def send(self, data):
        if self.write_end is None:
            self.read_end.sendall(data)
        else:
            os.write(self.write_end, data)

    def read_until(self, text):
        end = time.monotonic() + TIMEOUT
        while text not in self.seen:
            left = end - time.monotonic()
            if left <= 0:
                raise RuntimeError("the caller never saw %r" % text)
            ready, _, _ = select.select([self.fileno()], [], [], left)
            if ready:
                chunk = os.read(self.fileno(), 65536)
                if not chunk:
                    raise RuntimeError("the line closed before %r" % text)
                self.seen += chunk

    def hang_up(self):
        if self.write_end is None:
            self.read_end.close()
        else:
            os.close(self.write_end)
            os.close(self.read_end)


def ended_ms(pid, action):
    """Milliseconds from `action()` to the end of process `pid`."""
    watch = os.pidfd_open(pid)
    try:
        start = time.monotonic()
        action()
        ready, _, _ = select.select([watch], [], [], TIMEOUT)
        if not ready:
            raise RuntimeError("process %d did not end" % pid)
        return (time.monotonic() - start) * 1000
    finally:
        os.close(watch)


def door_env(line=None):
    env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
    for n in range(1, 5):
        env.pop("QUORVANE_COM%d" % n, None)
    if line:
        env["QUORVANE_COM1"] = line
    return env


# --- Doors at the prompt, headless -----------------------------------------

def headless(binary, node, line=None, **options):
    return subprocess.Popen([binary, "door.cfg"], cwd=node.directory, env=door_env(line),
                            stderr=subprocess.PIPE, start_new_session=True, **options)


def start_tcp_listen(binary, node):
    port = free_port()
    door = headless(binary, node, "tcp-listen:127.0.0.1:%d" % port, stdin=subprocess.DEVNULL,
                    stdout=subprocess.DEVNULL)
    ready, _, _ = select.select([door.stderr], [], [], TIMEOUT)
    if not ready or b"Waiting for a caller" not in door.stderr.readline():
        raise RuntimeError("the door did not wait for its caller")
    return door, Caller(socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT))


def door32_socket(small_buffers=False):
    ours, theirs = socket.socketpair()
    if small_buffers:
        theirs.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4096)
        ours.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    handed = theirs.detach()
    os.dup2(handed, HANDLE)
    os.close(handed)
    return ours


def start_door32(binary, node, small_buffers=False):
    ours = door32_socket(small_buffers)
    try:
        door = headless(binary, node, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                        pass_fds=[HANDLE])
    finally:
        os.close(HANDLE)
    return door, Caller(ours)


def start_stdio(binary, node):
    door = headless(binary, node, "stdio", stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    read_end, write_end = os.dup(door.stdout.fileno()), os.dup(door.stdin.fileno())
    door.stdout.close()
    door.stdin.close()
    door.stdin = door.stdout = None
    return door, Caller(read_end, write_end)


def finish(door):
    if door.poll() is None:
        door.kill()
    code = door.wait()
    door.stderr.close()
    return code


# --- The references: cat on the same kind of descriptor ---------------------

def reference_tcp():
    with socket.socket() as listener:
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        caller = socket.create_connection(listener.getsockname(), timeout=TIMEOUT)
        accepted, _ = listener.accept()
    cat = subprocess.Popen(["cat"], stdin=accepted, stdout=accepted)
    accepted.close()
    return cat, Caller(caller)


def reference_socket():
    ours, theirs = socket.socketpair()
    cat = subprocess.Popen(["cat"], stdin=theirs, stdout=theirs)
    theirs.close()
    return cat, Caller(ours)


def reference_pipes():
    cat = subprocess.Popen(["cat"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    read_end, write_end = os.dup(cat.stdout.fileno()), os.dup(cat.stdin.fileno())
    cat.stdout.close()
    cat.stdin.close()
    cat.stdin = cat.stdout = None
    return cat, Caller(read_end, write_end)


def reference_hang_up_ms(start_reference):
    cat, caller = start_reference()
    caller.send(b"x")
    caller.read_until(b"x")  # cat is up and reading
    took = ended_ms(cat.pid, caller.hang_up)
    cat.wait()
    return took


# --- Doors in the chat, in tmux ---------------------------------------------

class TmuxDoor:
    """One door in a tmux window of its own (the sysop's screen and keys)."""

    def __init__(self, directory, command):
        self.socket = "quorvane-hangup-%d" % os.getpid()
        self.env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        self.env.pop("TMUX", None)
        self.tmux("new-session", "-d", "-s", "door", "-x", "80", "-y", "25", "-c", directory,
                  "exec " + command)
        self.pid = int(self.tmux("display-message", "-p", "-t", "door:", "#{pane_pid}"))

    def tmux(self, *arguments):
        return subprocess.run(["tmux", "-u", "-L", self.socket, "-f", "/dev/null", *arguments],
                              env=self.env, capture_output=True, check=True,
                              timeout=TIMEOUT).stdout

    def shows(self, text):
        try:
            return text in self.tmux("capture-pane", "-p", "-t", "door:").decode("utf-8", "replace")
        except subprocess.CalledProcessError:
            return False

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", "kill-server"],
                       env=self.env, capture_output=True, timeout=TIMEOUT)


def env_prefix(line):
    assignments = " ".join("%s=%s" % item for item in sorted(door_env(line).items())
                           if item[0].startswith(("QUORVANE_COM", "LANG", "LC_ALL")))
    return "env -u QUORVANE_COM2 -u QUORVANE_COM3 -u QUORVANE_COM4 " + assignments


def chat_tcp_listen(binary, node):
    port = free_port()
    door = TmuxDoor(node.directory, "%s %s door.cfg" % (
        env_prefix("tcp-listen:127.0.0.1:%d" % port), binary))
    wait_until(lambda: door.shows("Waiting for a caller"), "the door to wait for its caller")
    return door, Caller(socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT))


def chat_door32(binary, node):
    port = free_port()
    door = TmuxDoor(node.directory, "%s %s %s --port %d --fd %d -- %s door.cfg" % (
        env_prefix(None), sys.executable, SERVE_SOCKET, port, HANDLE, binary))

    def connect():
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
        except ConnectionRefusedError:
            return None

    connection = [None]
    wait_until(lambda: connection.__setitem__(0, connect()) or connection[0], "the BBS to listen")
    return door, Caller(connection[0])


def chat_stdio(binary, node):
    to_door, from_door = node.path("to-door"), node.path("from-door")
    os.mkfifo(to_door)
    os.mkfifo(from_door)
    read_end = os.open(from_door, os.O_RDONLY | os.O_NONBLOCK)
    door = TmuxDoor(node.directory, "%s %s door.cfg < %s > %s" % (
        env_prefix("stdio"), binary, to_door, from_door))
    write_end = os.open(to_door, os.O_WRONLY)  # meets the shell's redirection
    return door, Caller(read_end, write_end)


def chat_hang_up_ms(binary, start):
    node = Node("DOOR32" if start is chat_door32 else "GAP")
    door = None
    try:
        door, caller = start(binary, node)
        caller.read_until(PROMPT)
        wait_until(lambda: door.shows("Choose Language"), "the prompt on the sysop's screen")
        door.tmux("send-keys", "-t", "door:", "F10")
        caller.read_until(b" Chat Mode ")
        wait_until(lambda: door.shows("Chat Mode"), "the chat on the sysop's screen")
        return ended_ms(door.pid, caller.hang_up)
    finally:
        if door:
            door.close()
        node.remove()


def prompt_hang_up_ms(binary, start):
    node = Node("DOOR32" if start is start_door32 else "GAP")
    door = None
    try:
        door, caller = start(binary, node)
        caller.read_until(PROMPT)
        took = ended_ms(door.pid, caller.hang_up)
        code = finish(door)
        if code != 0:
            raise RuntimeError("the door ended with %d" % code)
        return took
    finally:
        if door:
            finish(door)
        node.remove()


# --- SIGTERM while the door waits --------------------------------------------

def lock_as_another_node(path):
    """The lock another door's append holds: every byte a DOS offset reaches."""
    log = open(path, "r+b")
    fcntl.fcntl(log, fcntl.F_OFD_SETLK,
                struct.pack("hhqqi4x", fcntl.F_WRLCK, 0, 0, 0xFFFFFFFF, 0))
    return log


def waiting_door(binary, node, what):
    """A door at the prompt made to wait on `what`; returns (door, caller, held)."""
    held = None
    door, caller = start_door32(binary, node, small_buffers=(what == "reads nothing"))
    caller.read_until(PROMPT)
    if what == "locked log":
        held = lock_as_another_node(node.path("NWORK/CALLERS.LOG"))
        caller.send(b"2\r")
        caller.read_until(b"2")
    elif what == "XOFF":
        # Any byte after an XOFF lets the door go on, so the XOFF comes last,
        # in the same write: the echo of the 9 waits for an XON.
        caller.send(b"9\x13")
    else:
        # Every invalid choice brings a message and the menu again; the caller
        # types on and reads nothing, so the door's output fills the socket.
        caller.send(b"9\r " * 2000)
    time.sleep(0.5)  # into the wait
    return door, caller, held


def stop_while_waiting(binary, what):
    node = Node("DOOR32")
    door = caller = held = None
    try:
        door, caller, held = waiting_door(binary, node, what)
        spent = usage_over_a_second(door.pid)
        took = ended_ms(door.pid, lambda: door.send_signal(signal.SIGTERM))
        code = finish(door)
        if code != 0:
            raise RuntimeError("the door ended with %d" % code)
        return took, spent
    finally:
        if door:
            finish(door)
        if caller:
            caller.hang_up()
        if held:
            held.close()
        node.remove()


def reference_stop():
    cat, caller = reference_socket()
    caller.send(b"x")
    caller.read_until(b"x")
    spent = usage_over_a_second(cat.pid)
    took = ended_ms(cat.pid, lambda: cat.send_signal(signal.SIGTERM))
    cat.wait()
    caller.hang_up()
    return took, spent


# --- Report ------------------------------------------------------------------


def main():
    binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/quorvane")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    lines = [("tcp-listen", start_tcp_listen, chat_tcp_listen, reference_tcp),
             ("DOOR32 socket", start_door32, chat_door32, reference_socket),
             ("stdio pipe", start_stdio, chat_stdio, reference_pipes)]
    print("Hang-up to exit, ms (%d runs each, interleaved with the reference; goal: door < 100)"
          % runs)
    for name, at_prompt, in_chat, reference in lines:
        for where, start, measure in (("at the prompt", at_prompt, prompt_hang_up_ms),
                                      ("in the split-screen chat", in_chat, chat_hang_up_ms)):
            door, ref = [], []
            for _ in range(runs):
                door.append(measure(binary, start))
                ref.append(reference_hang_up_ms(reference))
            report("%s, %s" % (name, where), door, ref)

    print("SIGTERM to exit, ms, and over one second of the wait before it: CPU (utime + stime,"
          " and the exact run time of schedstat), ms, and wake-ups (%d runs each;"
          " goals: door < 100 ms, CPU 0)" % runs)
    for what in ("locked log", "XOFF", "reads nothing"):
        stops, cpu, ref_stops, ref_cpu = [], [], [], []
        for _ in range(runs):
            took, spent = stop_while_waiting(binary, what)
            stops.append(took)
            cpu.append(spent)
            took, spent = reference_stop()
            ref_stops.append(took)
            ref_cpu.append(spent)
        label = {"locked log": "the callers log locked by another process",
                 "XOFF": "the caller's XOFF",
                 "reads nothing": "a caller who never reads"}[what]
        report("waiting on %s: SIGTERM to exit" % label, stops, ref_stops)
        for index, figure, digits in ((0, "CPU in one second, utime + stime", 0),
                                      (1, "CPU in one second, schedstat run time", 2),
                                      (2, "wake-ups in one second", 0)):
            report("waiting on %s: %s" % (label, figure), [c[index] for c in cpu],
                   [c[index] for c in ref_cpu], digits)


if __name__ == "__main__":
    main()
