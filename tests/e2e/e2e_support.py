"""Shared pieces of the e2e tests: a node directory, a tmux server, the door in a
pane of its own, a caller's terminal and small waits.

CallerScreen is a small ANSI terminal, enough for what the door sends (SGR,
ESC[2J, ESC[r;cH, ESC[K, CR, LF, BS, FF, TAB and code page 437 bytes, or
UTF-8), with a telnet layer that drops the negotiation; it keeps the answer to
a cursor-position request (ESC[6n) for its caller to send back. The same class reads the output of
`tmux capture-pane -e`, so the sysop's screen and the caller's can be compared
cell by cell, characters and colours.
"""

import filecmp
import os
import select
import shutil
import socket
import subprocess
import tempfile
import time

BINARY = os.path.abspath(os.environ.get("QUORVANE_BINARY", "build/quorvane"))
SOURCE = os.environ.get("QUORVANE_SOURCE_DIR",
                        os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
TIMEOUT = 30.0
TITLE = " Quorvane 1.0\u00df5"
PROMPT = "Choose Language (<ENTER> to quit):"
MENU = b"English,0\r\nDeutsch,0\r\nFran\x87ais,0\r\nT\x81rk\x87e,0\r\nKlingon,100\r\n"
RECORD = bytes(range(42))

IAC = 255


def wait_until(condition, what, timeout=TIMEOUT, interval=0.02):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(interval)


class Node:
    """A fresh node directory: door.cfg, a drop file, the menu and NWORK."""

    def __init__(self, bbs_type="GAP", menu=MENU):
        self.directory = tempfile.mkdtemp(prefix="quorvane-e2e-")
        self.write("door.cfg", bbs_type.encode() + b"\r\n.\r\nTest BBS\r\nQuorvane\r\n0\r\n")
        os.mkdir(self.path("NWORK"))
        self.write("NWORK/DOORS.TMP", RECORD)
        self.write("NWORK/CALLERS.LOG", b"")
        if menu is not None:
            self.write("QUORVANE.MNU", menu)

    def path(self, name):
        return os.path.join(self.directory, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def write_door_sys(self, port="COM1:", speed="38400", name="Mara Quill", level="20"):
        """A remote caller's DOOR.SYS (the example's, with the port, speed and level given)."""
        lines = self.example("bbs/GAP/remote/DOOR.SYS").split(b"\r\n")
        lines[0], lines[1], lines[9], lines[14] = (
            port.encode(), speed.encode(), name.encode(), level.encode())
        self.write("DOOR.SYS", b"\r\n".join(lines))

    def write_door32_sys(self, comm_type, handle, name="Mara Quill", emulation=1):
        fields = [comm_type, handle, 38400, "Example BBS", 2, name, "Quill", 20, 45, emulation, 1]
        self.write("DOOR32.SYS", "".join("%s\r\n" % f for f in fields).encode("cp437"))

    @staticmethod
    def example(name):
        with open(os.path.join(SOURCE, "examples", name), "rb") as f:
            return f.read()

    def language_stored(self):
        record = self.read("NWORK/DOORS.TMP")
        return int.from_bytes(record[10:12], "little"), record[:10] + record[12:]

    def remove(self):
        shutil.rmtree(self.directory, ignore_errors=True)


class CallerScreen:
    """An 80-column terminal that renders a byte stream (code page 437)."""

    def __init__(self, width=80, height=25, telnet=False, encoding="cp437"):
        self.width, self.height = width, height
        self.telnet = telnet
        self.encoding = encoding
        self.cells = [[(" ", 7, 0)] * width for _ in range(height)]
        self.row = self.column = 0
        self.foreground, self.background, self.bold = 7, 0, False
        self.pending = b""
        self.received = b""
        self.reports = b""  # answers to ESC [6n, for the caller to send back

    def feed(self, data):
        self.received += data
        data = self.pending + data
        self.pending = b""
        i = 0
        while i < len(data):
            b = data[i]
            if self.telnet and b == IAC:
                if i + 1 >= len(data):
                    break
                command = data[i + 1]
                if command == IAC:  # a doubled 255 is the byte itself
                    self.put(b"\xff")
                    i += 2
                    continue
                if command in (251, 252, 253, 254):
                    if i + 2 >= len(data):
                        break
                    i += 3
                    continue
                if command == 250:  # subnegotiation up to IAC SE
                    end = data.find(bytes([IAC, 240]), i)
                    if end < 0:
                        break
                    i = end + 2
                    continue
                i += 2
                continue
            if b == 0x1B:
                end = self.sequence_end(data, i)
                if end is None:
                    break
                self.escape(data[i:end])
                i = end
                continue
            if self.encoding == "utf-8" and b >= 0x80:
                length = 2 if b < 0xE0 else 3 if b < 0xF0 else 4
                if i + length > len(data):
                    break
                self.put_char(data[i:i + length].decode("utf-8", errors="replace"))
                i += length
                continue
            self.control_or_put(b)
            i += 1
        self.pending = data[i:]

    @staticmethod
    def sequence_end(data, start):
        if start + 1 >= len(data):
            return None
        if data[start + 1] != ord("["):
            return start + 2
        for j in range(start + 2, len(data)):
            if 0x40 <= data[j] <= 0x7E:
                return j + 1
        return None

    def control_or_put(self, b):
        if b == 13:
            self.column = 0
        elif b == 10:
            self.line_feed()
        elif b == 8:
            self.column = max(0, self.column - 1)
        elif b == 12:
            self.clear()
        elif b == 9:
            self.column = min(self.width - 1, (self.column // 8 + 1) * 8)
        elif b in (0, 7):
            pass
        else:
            self.put(bytes([b]))

    def put(self, byte):
        self.put_char(byte.decode(self.encoding, errors="replace"))

    def put_char(self, char):
        if self.column >= self.width:
            self.column = 0
            self.line_feed()
        self.cells[self.row][self.column] = (char, self.colour(), self.background)
        self.column += 1

    def colour(self):
        return self.foreground + (8 if self.bold and self.foreground < 8 else 0)

    def line_feed(self):
        if self.row + 1 < self.height:
            self.row += 1
        else:
            self.cells.pop(0)
            self.cells.append([(" ", 7, 0)] * self.width)

    def clear(self):
        self.cells = [[(" ", 7, 0)] * self.width for _ in range(self.height)]
        self.row = self.column = 0

    def escape(self, sequence):
        if len(sequence) < 3 or sequence[1] != ord("["):
            return
        final = chr(sequence[-1])
        text = sequence[2:-1].decode("ascii", errors="replace").lstrip("?")
        numbers = [int(p) if p.isdigit() else 0 for p in text.split(";")] if text else []
        if final == "m":
            self.sgr(numbers or [0])
        elif final == "J" and numbers[:1] == [2]:
            self.clear()
        elif final in "Hf":
            row = numbers[0] if numbers and numbers[0] else 1
            column = numbers[1] if len(numbers) > 1 and numbers[1] else 1
            self.row, self.column = min(row, self.height) - 1, min(column, self.width) - 1
        elif final == "K":
            for c in range(self.column, self.width):
                self.cells[self.row][c] = (" ", self.colour(), self.background)
        elif final == "C":
            self.column = min(self.width - 1, self.column + (numbers[0] if numbers else 1))
        elif final == "n" and numbers == [6]:
            self.reports += b"\x1b[%d;%dR" % (self.row + 1, self.column + 1)

    def take_reports(self):
        reports, self.reports = self.reports, b""
        return reports

    def sgr(self, numbers):
        for n in numbers:
            if n == 0:
                self.foreground, self.background, self.bold = 7, 0, False
            elif n == 1:
                self.bold = True
            elif n == 22:
                self.bold = False
            elif 30 <= n <= 37:
                self.foreground = n - 30
            elif n == 39:
                self.foreground = 7
            elif 40 <= n <= 47:
                self.background = n - 40
            elif n == 49:
                self.background = 0
            elif 90 <= n <= 97:
                self.foreground = n - 90 + 8
            elif 100 <= n <= 107:
                self.background = n - 100

    def text_rows(self, rows=23):
        return ["".join(c[0] for c in line).rstrip() for line in self.cells[:rows]]

    def coloured_cells(self, rows=23):
        """(row, column, char, foreground, background) of every cell that is not blank."""
        return [(r, c, cell[0], cell[1], cell[2])
                for r, line in enumerate(self.cells[:rows])
                for c, cell in enumerate(line) if cell[0] != " "]

    def contains(self, text):
        return any(text in row for row in self.text_rows(self.height))


def render_capture(capture, width=80, height=25):
    """The screen of a `tmux capture-pane -p -e` dump, rows cut to `width`."""
    screen = CallerScreen(width=max(width, 300), height=height, encoding="utf-8")
    lines = capture.split(b"\n")[:height]
    for index, line in enumerate(lines):
        screen.row, screen.column = index, 0
        screen.feed(line)
    return screen


def sysop_glyphs_as_cp437(text):
    """The sysop's UTF-8 glyphs as the code page 437 characters the caller was sent."""
    return text.encode("cp437", errors="replace").decode("cp437")


# The caller's terminal program, as a BBS terminal: code page 437, and a
# clear screen that also homes the cursor (as ANSI.SYS does; the pane's own
# terminal leaves the cursor where it is). telnet's output goes through this
# filter to the UTF-8 pane as it arrives.
BBS_TERMINAL = """import os
CLEAR = b"\\x1b[2J"
pending = b""
while True:
    data = os.read(0, 4096)
    if not data:
        break
    data = pending + data
    keep = next((n for n in (3, 2, 1) if data.endswith(CLEAR[:n])), 0)
    data, pending = data[:len(data) - keep], data[len(data) - keep:]
    data = data.replace(CLEAR, CLEAR + b"\\x1b[H")
    os.write(1, data.decode("cp437").encode("utf-8"))
"""


def listening(port):
    """True when something listens on 127.0.0.1:port (read from /proc/net/tcp)."""
    wanted = "0100007F:%04X" % port
    with open("/proc/net/tcp") as f:
        return any(line.split()[1] == wanted and line.split()[3] == "0A"
                   for line in f.readlines()[1:])


def assert_screens_agree(test, sysop_screen, caller_screen, rows=23):
    """Both screens settle to the same rows 1 to `rows` (each drawn as its bytes
    arrive), cell by cell: characters and colours."""
    deadline = time.monotonic() + TIMEOUT
    while True:
        sysop, caller = sysop_screen(), caller_screen()
        try:
            sysop_rows = [sysop_glyphs_as_cp437(row)[:80] for row in sysop.text_rows(rows)]
            caller_rows = [sysop_glyphs_as_cp437(row) for row in caller.text_rows(rows)]
            test.assertEqual(caller_rows, sysop_rows)
            sysop_colours = [(r, c, fg, bg)
                             for r, c, _, fg, bg in sysop.coloured_cells(rows) if c < 80]
            caller_colours = [(r, c, fg, bg) for r, c, _, fg, bg in caller.coloured_cells(rows)]
            test.assertEqual(caller_colours, sysop_colours)
            return
        except AssertionError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.05)


class Tmux:
    """One tmux server of its own, with named windows."""

    def __init__(self, directory, env=None):
        self.socket = "quorvane-e2e-%d-%d" % (os.getpid(), id(self))
        self.env = dict(os.environ)
        self.env.update({"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "TMUX_TMPDIR": directory,
                         "QUORVANE_BINARY": BINARY})
        self.env.update(env or {})
        self.env.pop("TMUX", None)
        self.started = False

    def run(self, *arguments, check=True):
        result = subprocess.run(["tmux", "-u", "-L", self.socket, "-f", "/dev/null", *arguments],
                                env=self.env, capture_output=True, check=check, timeout=TIMEOUT)
        return result.stdout

    def window(self, name, command, width=80, height=25):
        """A window of its own session, so each has its own size."""
        self.run("new-session", "-d", "-s", name, "-x", str(width), "-y", str(height), command)
        if not self.started:
            self.run("set-option", "-g", "remain-on-exit", "on")
            self.started = True

    def capture(self, name, escapes=False):
        arguments = ["capture-pane", "-p", "-t", name + ":"]
        if escapes:
            arguments.append("-e")
        return self.run(*arguments)

    def text(self, name):
        return self.capture(name).decode("utf-8", errors="replace")

    def send(self, name, *keys):
        self.run("send-keys", "-t", name + ":", *keys)

    def pane_pid(self, name):
        return int(self.run("display-message", "-p", "-t", name + ":", "#{pane_pid}"))

    def wait_for(self, name, *texts):
        last = [""]

        def shown():
            last[0] = self.text(name)
            return all(t in last[0] for t in texts)

        try:
            wait_until(shown, "%r in window %s" % (texts, name))
        except AssertionError:
            raise AssertionError("window %s never showed %r:\n%s" % (name, texts, last[0]))
        return last[0]

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", "kill-server"],
                       env=self.env, capture_output=True, timeout=TIMEOUT)


class DoorPane:
    """A tmux server of its own with one pane, "door", running the door through
    `run_script` (sh, with the node directory as its argument). `env` is the
    server's environment; `door_env` is added on the runner's command line."""

    def __init__(self, directory, run_script, width=100, height=30, env=None, door_env=None):
        self.directory = directory
        self.server = Tmux(directory, env)
        script = os.path.join(directory, "run.sh")
        with open(script, "w") as f:
            f.write(run_script)
        os.chmod(script, 0o755)
        prefix = "".join("%s=%s " % item for item in (door_env or {}).items())
        self.tmux("new-session", "-d", "-s", "door", "-x", str(width), "-y", str(height),
                  "%ssh %s %s" % ("env " + prefix if prefix else "", script, directory))

    def tmux(self, *arguments):
        return self.server.run(*arguments).decode("utf-8", errors="replace")

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", "door")

    def rows(self):
        return self.screen().split("\n")

    def info(self, fmt):
        return self.tmux("display-message", "-p", "-t", "door", fmt).strip()

    def send(self, *keys):
        self.tmux("send-keys", "-t", "door", *keys)

    def type(self, text):
        self.tmux("send-keys", "-t", "door", "-l", text)

    def resize(self, width, height):
        self.tmux("resize-window", "-t", "door", "-x", str(width), "-y", str(height))

    def wait_for(self, *texts, absent=()):
        deadline = time.monotonic() + TIMEOUT
        while True:
            screen = self.screen()
            if all(t in screen for t in texts) and not any(t in screen for t in absent):
                return screen
            if time.monotonic() > deadline:
                raise AssertionError("the screen never showed %r without %r:\n%s"
                                     % (texts, absent, screen))
            time.sleep(0.05)

    def door_pid(self):
        """The door: the only child of the pane's runner while it runs."""
        runner = int(self.info("#{pane_pid}"))
        return wait_until(lambda: next(iter(child_pids(runner)), None), "the door to start")

    def close(self):
        self.server.close()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def connect(port):
    """A connection to 127.0.0.1:port, or None while nothing listens there."""
    try:
        return socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
    except ConnectionRefusedError:
        return None


def child_pids(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []


HANDLE = 200  # the descriptor number DOOR32.SYS names, the same in every door


def door32_node():
    node = Node("DOOR32")
    node.write_door32_sys(2, HANDLE)
    return node


class HandedSocketDoor:
    """One door on a node, its caller on the other end of a socket pair that
    the door inherits as DOOR32.SYS's handle; no terminal."""

    def __init__(self, node, caller_gone=False, binary=BINARY, env=None):
        ours, theirs = socket.socketpair()
        if caller_gone:
            ours.close()
            ours = None
        self.caller = ours
        self.screen = CallerScreen(telnet=True)
        handed = theirs.detach()
        if handed != HANDLE:
            os.dup2(handed, HANDLE)
            os.close(handed)
        try:
            self.process = subprocess.Popen(
                [binary, "door.cfg"], cwd=node.directory, pass_fds=[HANDLE],
                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                env=dict(os.environ, LANG="C.UTF-8", **(env or {})))
        finally:
            os.close(HANDLE)

    def read_until(self, text):
        deadline = time.monotonic() + TIMEOUT
        while not self.screen.contains(text):
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise AssertionError("the caller never saw %r" % text)
            ready, _, _ = select.select([self.caller], [], [], remaining)
            if ready:
                chunk = self.caller.recv(65536)
                if not chunk:
                    raise AssertionError("the line closed before %r" % text)
                self.screen.feed(chunk)

    def finish(self):
        code = self.process.wait(TIMEOUT)
        stderr = self.process.stderr.read().decode("utf-8", errors="replace")
        return code, stderr

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.process.stdout.close()
        self.process.stderr.close()
        if self.caller:
            self.caller.close()


def same_tree(test, source, installed):
    """Every file below `source` is below `installed` too, byte for byte."""
    for folder, _, names in os.walk(source):
        for name in names:
            relative = os.path.relpath(os.path.join(folder, name), source)
            copy = os.path.join(installed, relative)
            test.assertTrue(os.path.isfile(copy), relative)
            test.assertTrue(filecmp.cmp(os.path.join(folder, name), copy, shallow=False),
                            relative)


def assert_man_page_renders(test, page):
    """man shows the page (plain or compressed) without a warning, in a UTF-8
    and in the C locale, within 80 columns."""
    for locale in ("C.UTF-8", "C"):
        shown = subprocess.run(["man", "--warnings", "-l", page], capture_output=True,
                               text=True, env=dict(os.environ, LC_ALL=locale, MANWIDTH="80"))
        test.assertEqual(shown.returncode, 0, shown.stderr)
        test.assertEqual(shown.stderr, "", locale)
        test.assertIn("QUORVANE_DRIVE_A", shown.stdout)
        wide = [line for line in shown.stdout.splitlines() if len(line) > 80]
        test.assertEqual(wide, [], locale + ": lines wider than the 80 columns")


class KeptInstallManifest:
    """The build's install_manifest.txt, which `cmake --install` and cpack
    rewrite, put back as it was (the sysop's list from a real install)."""

    def __init__(self, build):
        self.path = os.path.join(build, "install_manifest.txt")
        self.saved = None
        if os.path.exists(self.path):
            with open(self.path, "rb") as f:
                self.saved = f.read()

    def restore(self):
        if self.saved is None:
            if os.path.exists(self.path):
                os.remove(self.path)
        else:
            with open(self.path, "wb") as f:
                f.write(self.saved)
