#!/usr/bin/env python3
"""Soak of the built door: many sessions one after another and many at a time.

Each session is a telnet caller on a loopback TCP connection that this script
accepts and hands to a door as the socket of DOOR32.SYS, on a node of its own.
The caller waits for the menu, chooses a language and reads until the door
hangs up. Every session must end with exit code 0, store its choice, and log
exactly one line; the doors' descriptors and peak memory (VmHWM) must not grow
from the first sessions to the last, and no door may hang.

    python3 bench/soak.py [--binary build/quorvane] [--sessions 1000] [--parallel 64]

Run by hand; tests/e2e/test_soak.py runs a small one in CI.
"""

import argparse
import concurrent.futures
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

MENU = b"English,0\r\nDeutsch,0\r\nFran\x87ais,0\r\nT\x81rk\x87e,0\r\nKlingon,100\r\n"
PROMPT = b"Choose Language (<ENTER> to quit):"
RECORD = bytes(range(42))
HANDLE = 3
TIMEOUT = 30.0


def make_node(root, number):
    node = os.path.join(root, "node%d" % number)
    os.makedirs(os.path.join(node, "NWORK"))
    files = {
        "door.cfg": b"DOOR32\r\n.\r\nSoak BBS\r\nQuorvane\r\n0\r\n",
        "DOOR32.SYS": b"2\r\n%d\r\n38400\r\nSoak BBS\r\n%d\r\nCaller %d\r\nC%d\r\n20\r\n45\r\n1\r\n1\r\n"
                      % (HANDLE, number, number, number),
        "QUORVANE.MNU": MENU,
        "NWORK/DOORS.TMP": RECORD,
        "NWORK/CALLERS.LOG": b"",
    }
    for name, data in files.items():
        with open(os.path.join(node, name), "wb") as f:
            f.write(data)
    return node


def status_field(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def problems(results):
    """Every way a session went wrong, as text."""
    found = []
    for r in results:
        want = r["language"].to_bytes(2, "little")
        if r["code"] != 0:
            found.append("session %d: exit code %r" % (r["number"], r["code"]))
        elif r["record"] != RECORD[:10] + want + RECORD[12:]:
            found.append("session %d: record %r" % (r["number"], r["record"]))
        elif r["log"] != b"    Selected Language #: %d\r\n" % r["language"]:
            found.append("session %d: log %r" % (r["number"], r["log"]))
    return found


def growth(results, key):
    """The largest value of the last tenth of the sessions minus that of the first."""
    ordered = sorted(results, key=lambda r: r["number"])
    tenth = max(1, len(ordered) // 10)
    first = max(r.get(key, 0) for r in ordered[:tenth])
    last = max(r.get(key, 0) for r in ordered[-tenth:])
    return first, last


def run(binary, sessions, parallel):
    root = tempfile.mkdtemp(prefix="quorvane-soak-")
    listener = socket.socket()
    try:
        listener.bind(("127.0.0.1", 0))
        listener.listen(128)
        # One listener; each worker connects and accepts under a lock, so the
        # connection it accepts is its own.
        lock = threading.Lock()

        def one(number):
            with lock:
                caller = socket.create_connection(listener.getsockname(), timeout=TIMEOUT)
                accepted, _ = listener.accept()
            return session(binary, root, number, caller, accepted)

        started = time.monotonic()
        if parallel <= 1:
            results = [one(n) for n in range(sessions)]
        else:
            with concurrent.futures.ThreadPoolExecutor(parallel) as pool:
                results = list(pool.map(one, range(sessions)))
        elapsed = time.monotonic() - started
    finally:
        listener.close()
        shutil.rmtree(root, ignore_errors=True)
    return results, elapsed


def settled_descriptors(pid, samples=8):
    """The door's open descriptors while it waits at the prompt: the fewest of
    a few looks, so one caught in the middle of a file operation (or, in a
    sanitizer build, its runtime's own brief opens) is not counted."""
    return min(len(os.listdir("/proc/%d/fd" % pid)) for _ in range(samples))


def session(binary, root, number, caller, accepted):
    """One caller through one door on a node of its own; what was seen.
    The door gets the accepted socket on HANDLE: a dup2 in the child, after
    which HANDLE must survive the closing of descriptors (pass_fds)."""
    node = make_node(root, number)
    language = number % 4 + 1
    started = time.monotonic()
    fd = accepted.fileno()
    try:
        door = subprocess.Popen(
            [binary, "door.cfg"], cwd=node, stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, pass_fds=[fd, HANDLE],
            preexec_fn=lambda: (os.dup2(fd, HANDLE), os.set_inheritable(HANDLE, True)))
    finally:
        accepted.close()
    result = {"number": number, "language": language}
    try:
        received = b""
        while PROMPT not in received:
            chunk = caller.recv(65536)
            if not chunk:
                raise RuntimeError("session %d: line closed before the menu" % number)
            received += chunk
        result["fds"] = settled_descriptors(door.pid)
        result["hwm_kb"] = status_field(door.pid, "VmHWM")
        caller.sendall(b"%d\r" % language)
        while caller.recv(65536):
            pass
        result["code"] = door.wait(TIMEOUT)
    except (subprocess.TimeoutExpired, socket.timeout, RuntimeError) as error:
        door.kill()
        door.wait()
        result["code"] = "hung or failed: %s" % error
    finally:
        caller.close()
        door.stderr.close()
    result["seconds"] = time.monotonic() - started
    with open(os.path.join(node, "NWORK", "DOORS.TMP"), "rb") as f:
        result["record"] = f.read()
    with open(os.path.join(node, "NWORK", "CALLERS.LOG"), "rb") as f:
        result["log"] = f.read()
    shutil.rmtree(node, ignore_errors=True)
    return result


def report(name, results, elapsed):
    fds = growth(results, "fds")
    hwm = growth(results, "hwm_kb")
    peak = max(r.get("hwm_kb", 0) for r in results)
    print("%s: %d sessions in %.1f s, %.1f sessions/s; descriptors per door first/last %d/%d;"
          " VmHWM first/last %d/%d kB; peak VmHWM of one door %d kB; slowest session %.2f s"
          % (name, len(results), elapsed, len(results) / elapsed, fds[0], fds[1], hwm[0], hwm[1],
             peak, max(r["seconds"] for r in results)))
    return fds, hwm


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--binary", default=os.environ.get("QUORVANE_BINARY", "build/quorvane"))
    parser.add_argument("--sessions", type=int, default=1000)
    parser.add_argument("--parallel", type=int, default=64)
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    failed = False
    for name, parallel in (("one after another", 1), ("%d at a time" % args.parallel, args.parallel)):
        results, elapsed = run(binary, args.sessions, parallel)
        fds, hwm = report(name, results, elapsed)
        for problem in problems(results):
            print("  " + problem)
            failed = True
        if fds[1] > fds[0] or hwm[1] > hwm[0] * 1.1:
            print("  growth from the first sessions to the last")
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
