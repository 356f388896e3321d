#!/usr/bin/env python3
"""The usual slips of a sysop setting the door up, each with the words the
built door answers it with: a table of (setting, expected words), run on a
node with no terminal, as a BBS runs the door, so every message is on
standard error (or, for --help, standard output).

A door that would go on waiting (for a caller, or at the menu) is ended
with SIGTERM once its words have appeared; waits poll with a deadline.
"""

import fcntl
import os
import selectors
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (BINARY, PROMPT, SOURCE, TIMEOUT, CallerScreen, Node,  # noqa: E402
                         free_port)

OPTIONS = "(the options are telnet, utf8, cp437 and auto)"
BOM_CONFIG = b"\xef\xbb\xbfGAP\r\n.\r\nTest BBS\r\nQuorvane\r\n0\r\n"
NEGATIVE_SPEED_CONFIG = b"GAP\r\n.\r\nTest BBS\r\nQuorvane\r\n-1\r\n"
DOS_CONFIG = b"GAP\r\nC:\\BBS\\NODE1\r\nTest BBS\r\nQuorvane\r\n0\r\n"
RBBS_NO_LAST_NAME = (b"EXAMPLE BBS\r\nSYSOP\r\nEXAMPLE\r\nCOM1\r\n19200 BAUD,N,8,1\r\n0\r\n"
                     b"TESTER\r\n\r\nLISBON\r\n1\r\n20\r\n45\r\n")
UTF8_MENU = "English,0\r\nFran\u00e7ais,0\r\nT\u00fcrk\u00e7e,0\r\n".encode("utf-8")


def case(what, words, env=None, args=("door.cfg",), config=None, port="COM1:", files=None,
         bbs="GAP", typed=b"", absent=(), stream="stderr", console=None):
    """`console`: whether the door has its console socket once the words are there."""
    return dict(what=what, words=words, env=env or {}, args=list(args), config=config,
                port=port, files=files or {}, bbs=bbs, typed=typed, absent=list(absent),
                stream=stream, console=console)


# {dir} is the node's directory, {port} a free TCP port.
CASES = [
    # A line's options are read on their own; the wrong one is named.
    case("a misspelt telnet on a listener",
         ["QUORVANE_COM1=tcp-listen:127.0.0.1:{port},telent: unknown option 'telent' " + OPTIONS],
         env={"QUORVANE_COM1": "tcp-listen:127.0.0.1:{port},telent"}),
    case("a misspelt telnet on stdio", ["stdio,telent: unknown option 'telent'"],
         env={"QUORVANE_COM1": "stdio,telent"}),
    case("a misspelt telnet on a descriptor", ["fd:0,telent: unknown option 'telent'"],
         env={"QUORVANE_COM1": "fd:0,telent"}),
    case("an option a device does not have", ["/dev/null,utf-16: unknown option 'utf-16'"],
         env={"QUORVANE_COM1": "/dev/null,utf-16"}),
    case("two character sets", ["two character sets, 'utf8' and 'auto' (name one)"],
         env={"QUORVANE_COM1": "tcp-listen:127.0.0.1:{port},utf8,auto"}),
    case("a trailing comma", ["tcp-listen:127.0.0.1:{port},telnet,: an empty option after a comma"],
         env={"QUORVANE_COM1": "tcp-listen:127.0.0.1:{port},telnet,"}),
    # The spellings of UTF-8 the door itself prints, and telnet in capitals.
    case("utf-8 on the line", ["COM1: caller's character set UTF-8 (setting)"],
         env={"QUORVANE_COM1": "stdio,utf-8"}, absent=["option"]),
    case("UTF8 on the line", ["COM1: caller's character set UTF-8 (setting)"],
         env={"QUORVANE_COM1": "stdio,UTF8"}, absent=["option"]),
    case("Telnet in capitals on a listener", ["Waiting for a caller on 127.0.0.1:{port}"],
         env={"QUORVANE_COM1": "tcp-listen:127.0.0.1:{port},Telnet"}, absent=["option"]),
    case("QUORVANE_CHARSET=UTF-8", ["COM1: caller's character set UTF-8 (setting)"],
         env={"QUORVANE_COM1": "stdio", "QUORVANE_CHARSET": "UTF-8"}, absent=["none of"]),
    case("QUORVANE_CONSOLE in capitals", ["Waiting for a caller on"], console=False,
         env={"QUORVANE_CONSOLE": "OFF", "QUORVANE_COM1": "tcp-listen:127.0.0.1:{port}"},
         absent=["neither on nor off"]),
    case("a QUORVANE_CONSOLE value the door does not know",
         ["QUORVANE_CONSOLE=nope is neither on nor off; the console stays on",
          "Waiting for a caller on"], console=True,
         env={"QUORVANE_CONSOLE": "nope", "QUORVANE_COM1": "tcp-listen:127.0.0.1:{port}"}),
    # Settings that silently meant something else.
    case("an empty QUORVANE_COM1",
         ["COM1: QUORVANE_COM1 is set but empty (unset it for /dev/ttyS0, or name the caller's "
          "line)"],
         env={"QUORVANE_COM1": ""}),
    case("a misspelt QUORVANE_COM02 and no port behind COM2",
         ["QUORVANE_COM02 is not a setting of the door and is ignored (did you mean "
          "QUORVANE_COM2?)",
          "/dev/ttyS1", "; QUORVANE_COM2 is not set: set it to the caller's line"],
         env={"QUORVANE_COM02": "stdio"}, port="COM2:"),
    case("a variable that is no setting at all",
         ["QUORVANE_TELNET is not a setting of the door and is ignored (its settings: man "
          "quorvane, ENVIRONMENT)"],
         env={"QUORVANE_TELNET": "1", "QUORVANE_COM1": "tcp-listen:127.0.0.1:{port}"}),
    case("a listener on port 0", ["Waiting for a caller on 127.0.0.1:"],
         env={"QUORVANE_COM1": "tcp-listen:127.0.0.1:0"},
         absent=["Waiting for a caller on 127.0.0.1:0\n"]),
    # The configuration file.
    case("a negative locked speed", ["\u25a0 Error in configuration file 'door.cfg'!"],
         config=NEGATIVE_SPEED_CONFIG, absent=["locked at"]),
    case("a byte-order mark",
         ["\u25a0 Error in configuration file 'door.cfg'--starts with a UTF-8 byte-order mark!"],
         config=BOM_CONFIG, absent=["invalid BBS type"]),
    # The command line.
    case("-h", ["Usage: quorvane CONFIG-FILE", "QUORVANE_CHARSET", ",utf8", ",cp437", ",auto"],
         args=["-h"], stream="stdout"),
    case("-L for /L", ["-L is not /L: a local logon is /L, with a slash"],
         env={"QUORVANE_COM1": "tcp-listen:127.0.0.1:{port}"}, args=["door.cfg", "-L"]),
    # Files not found through a DOS path: where they were looked for.
    case("an unset drive variable",
         ["\u25a0 ERROR: C:\\BBS\\NODE1\\DOOR.SYS not found!",
          "C:\\BBS\\NODE1\\DOOR.SYS was looked for at /BBS/NODE1/DOOR.SYS, in any letter case "
          "(C: is /, as QUORVANE_DRIVE_C is not set)"],
         config=DOS_CONFIG),
    case("a drive variable with a small letter",
         ["QUORVANE_DRIVE_c is not a setting of the door",
          "\u25a0 ERROR: C:\\BBS\\NODE1\\DOOR.SYS not found!",
          "QUORVANE_DRIVE_c is, but a drive's letter is a capital"],
         env={"QUORVANE_DRIVE_c": "{dir}"}, config=DOS_CONFIG),
    case("a relative drive variable",
         ["was looked for at {dir}/elsewhere/BBS/NODE1/DOOR.SYS",
          "(C: is QUORVANE_DRIVE_C=elsewhere, a relative path: taken from the current "
          "directory)"],
         env={"QUORVANE_DRIVE_C": "elsewhere"}, config=DOS_CONFIG),
    case("a Linux drop-file directory, shown as it is on disk",
         ["\u25a0 ERROR: {dir}/Node2/DORINFO1.DEF not found!"], bbs="RBBS",
         config=b"RBBS\r\n{dir}/NODE2\r\nTest BBS\r\nQuorvane\r\n0\r\n",
         files={"Node2/README": b""}, absent=["NODE2\\DORINFO1.DEF not found"]),
    case("a configuration file not found",
         ["\u25a0 ERROR: Unable to open file 'nothere.cfg'!",
          "nothere.cfg was looked for at {dir}/nothere.cfg"],
         args=["nothere.cfg"]),
    # The summary of a session.
    case("an RBBS caller without a last name", ["TESTER: chose language 2"], bbs="RBBS",
         env={"QUORVANE_COM1": "stdio"}, files={"DORINFO1.DEF": RBBS_NO_LAST_NAME},
         typed=b"2\r", absent=["TESTER :"]),
    case("a menu saved in UTF-8",
         ["QUORVANE.MNU is in UTF-8, but the door reads code page 437",
          "iconv -f UTF-8 -t CP437"],
         env={"QUORVANE_COM1": "tcp-listen:127.0.0.1:{port}"}, files={"QUORVANE.MNU": UTF8_MENU}),
]


def is_serial_port(path):
    """True when `path` is a UART the kernel found hardware for."""
    try:
        fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    except OSError:
        return False
    try:
        serial = bytearray(72)
        fcntl.ioctl(fd, 0x541E, serial)  # TIOCGSERIAL
        return struct.unpack("i", serial[:4])[0] != 0  # PORT_UNKNOWN
    except OSError:
        return True  # a tty of some other driver: a line the door could open
    finally:
        os.close(fd)


class Door:
    """The door started with no terminal; both output streams collected."""

    def __init__(self, node, args, env, typed):
        self.process = subprocess.Popen(
            [BINARY] + args, cwd=node.directory, env=env, stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.output = {"stdout": b"", "stderr": b""}
        if typed:
            self.process.stdin.write(typed)
            self.process.stdin.flush()

    def text(self, stream):
        return self.output[stream].decode("utf-8", errors="replace")

    def read_until(self, stream, words):
        """Reads until every word is in `stream` or the door has ended."""
        selector = selectors.DefaultSelector()
        for name in ("stdout", "stderr"):
            selector.register(getattr(self.process, name), selectors.EVENT_READ, name)
        deadline = time.monotonic() + TIMEOUT
        open_streams = 2
        while open_streams and not all(w in self.text(stream) for w in words):
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                break
            for key, _ in selector.select(remaining):
                chunk = os.read(key.fileobj.fileno(), 65536)
                if not chunk:
                    selector.unregister(key.fileobj)
                    open_streams -= 1
                self.output[key.data] += chunk
        selector.close()

    def end(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        self.process.wait(TIMEOUT)
        for name in ("stdout", "stderr"):
            self.output[name] += getattr(self.process, name).read()
            getattr(self.process, name).close()
        self.process.stdin.close()


class SettingMessagesTest(unittest.TestCase):
    def run_case(self, c):
        node = Node(c["bbs"], menu=b"English,0\r\nDeutsch,0\r\n")
        self.addCleanup(node.remove)
        consoles = tempfile.mkdtemp(prefix="quorvane-e2e-console-")
        self.addCleanup(shutil.rmtree, consoles, True)
        port = free_port()

        def filled(text):
            return text.replace("{dir}", node.directory).replace("{port}", str(port))

        if c["bbs"] == "GAP":
            node.write_door_sys(port=c["port"])
        if c["config"] is not None:
            node.write("door.cfg", filled(c["config"].decode("latin-1")).encode("latin-1"))
        for name, data in c["files"].items():
            os.makedirs(os.path.dirname(node.path(name)), exist_ok=True)
            node.write(name, data)
        env = {k: v for k, v in os.environ.items() if not k.startswith("QUORVANE_")}
        env.update(LANG="C.UTF-8", QUORVANE_CONSOLE_DIR=consoles)
        env.update({k: filled(v) for k, v in c["env"].items()})
        words = [filled(w) for w in c["words"]]
        door = Door(node, c["args"], env, c["typed"])
        try:
            door.read_until(c["stream"], words)
            # The console socket comes up before any line: by now it is there or never.
            if c["console"] is not None:
                self.assertEqual(bool(os.listdir(consoles)), c["console"], os.listdir(consoles))
        finally:
            door.end()
        shown = door.text(c["stream"])
        for word in words:
            self.assertIn(word, shown)
        for word in c["absent"]:
            self.assertNotIn(filled(word), shown)
        # Each warning once.
        for line in set(shown.splitlines()):
            if line.startswith("quorvane: ") and "is not a setting" in line:
                self.assertEqual(shown.count(line), 1, line)

    def test_every_slip_gets_words_that_name_it(self):
        for c in CASES:
            if "/dev/ttyS1" in c["words"] and is_serial_port("/dev/ttyS1"):
                continue  # COM2's default device is a real port on this machine
            with self.subTest(c["what"]):
                self.run_case(c)


def documented_script(marker):
    """The shell block of docs/integration.md whose comment line starts with `marker`."""
    with open(os.path.join(SOURCE, "docs", "integration.md"), encoding="utf-8") as f:
        blocks = f.read().split("```sh\n")[1:]
    for block in blocks:
        script = block.split("```")[0]
        if ("# " + marker) in script:
            return script
    raise AssertionError("docs/integration.md has no script " + marker)


class Door32HandleZeroTest(unittest.TestCase):
    """A BBS that puts the caller's socket on the door's standard input and
    writes handle 0 in DOOR32.SYS, imitated with a socket pair."""

    def setUp(self):
        self.node = Node("DOOR32")
        self.addCleanup(self.node.remove)
        self.node.write_door32_sys(2, 0)
        self.caller, self.bbs_end = socket.socketpair()
        self.addCleanup(self.caller.close)
        self.addCleanup(self.bbs_end.close)

    def start(self, command):
        env = {k: v for k, v in os.environ.items() if not k.startswith("QUORVANE_COM")}
        env.update(LANG="C.UTF-8", QUORVANE_CONSOLE="off")
        process = subprocess.Popen(command, cwd=self.node.directory, env=env,
                                   stdin=self.bbs_end, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE)
        self.bbs_end.close()
        self.addCleanup(process.stderr.close)
        return process

    def test_the_door_alone_refuses_its_own_standard_input(self):
        process = self.start([BINARY, "door.cfg"])
        self.assertEqual(process.wait(TIMEOUT), 0)
        self.assertIn("DOOR32.SYS handle 0 is not the caller's line: it is the door's own "
                      "standard input", process.stderr.read().decode("utf-8"))

    def test_the_documented_start_script_gives_the_door_the_socket(self):
        script = documented_script("door32-stdin.sh")
        self.assertEqual(len([line for line in script.splitlines()
                              if line and not line.startswith("#")]), 3, script)
        self.node.write("door32-stdin.sh",
                        script.replace("/usr/local/bin/quorvane", BINARY).encode())
        process = self.start(["sh", self.node.path("door32-stdin.sh"), self.node.directory,
                              "door.cfg"])
        screen = CallerScreen(telnet=True)
        deadline = time.monotonic() + TIMEOUT
        while not screen.contains(PROMPT):
            self.assertLess(time.monotonic(), deadline, "the caller never saw the menu")
            ready = selectors.DefaultSelector()
            ready.register(self.caller, selectors.EVENT_READ)
            if ready.select(deadline - time.monotonic()):
                chunk = self.caller.recv(65536)
                self.assertTrue(chunk, "the line closed before the menu")
                screen.feed(chunk)
            ready.close()
        self.caller.sendall(b"2\r")
        self.assertEqual(process.wait(TIMEOUT), 0)
        self.assertIn("Mara Quill: chose language 2", process.stderr.read().decode("utf-8"))
        self.assertEqual(self.node.language_stored()[0], 2)
        self.assertEqual(self.node.read("DOOR32.SYS").split(b"\r\n")[1], b"5")


def readme_blocks():
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
        return [block.split("```")[0] for block in f.read().split("```sh\n")[1:]]


class ReadmeExampleTest(unittest.TestCase):
    """The README's telnet example, then the read-back commands it gives
    after it, run as written from a checkout with a built door."""

    def test_the_read_back_after_the_telnet_example_shows_the_choice(self):
        blocks = readme_blocks()
        example = next(i for i, b in enumerate(blocks) if "tcp-listen:127.0.0.1:2323" in b)
        read_back = blocks[example + 1]
        checkout = tempfile.mkdtemp(prefix="quorvane-e2e-readme-")
        self.addCleanup(shutil.rmtree, checkout, True)
        os.mkdir(os.path.join(checkout, "build"))
        os.symlink(BINARY, os.path.join(checkout, "build", "quorvane"))
        shutil.copytree(os.path.join(SOURCE, "examples"),
                        os.path.join(checkout, "build", "example-run"))
        port = free_port()
        env = {k: v for k, v in os.environ.items() if not k.startswith("QUORVANE_")}
        env.update(LANG="C.UTF-8", QUORVANE_CONSOLE="off")
        door = subprocess.Popen(["sh", "-c", blocks[example].replace("2323", str(port))],
                                cwd=checkout, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(door.stderr.close)
        deadline = time.monotonic() + TIMEOUT
        caller = None
        while caller is None:
            self.assertLess(time.monotonic(), deadline, "the door never listened")
            try:
                caller = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
            except ConnectionRefusedError:
                time.sleep(0.02)
        self.addCleanup(caller.close)
        screen = CallerScreen(telnet=True)
        for wanted, answer in (("<N>onstop", b"N"), (PROMPT, b"3\r")):
            while not screen.contains(wanted):
                self.assertLess(time.monotonic(), deadline, "no %r:\n%s" % (
                    wanted, "\n".join(screen.text_rows())))
                chunk = caller.recv(65536)
                self.assertTrue(chunk, "the line closed")
                screen.feed(chunk)
            caller.sendall(answer)
        self.assertEqual(door.wait(TIMEOUT), 0, door.stderr.read())
        shown = subprocess.run(["sh", "-c", read_back], cwd=checkout, capture_output=True,
                               check=True).stdout.decode()
        self.assertEqual(shown.split(), ["3", "Selected", "Language", "#:", "3"], shown)


if __name__ == "__main__":
    unittest.main()
