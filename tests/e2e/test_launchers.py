#!/usr/bin/env python3
"""The door as the programs that start it leave it, without those programs.

Each test plays one launcher's part: the terminal it gives the door and where
it sends the door's standard error, the drop-file names of its nodes, a
DOOR32.SYS without a handle and a loopback port the door must call. Waits are
on what the screen or a socket shows, never for a fixed time.
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import Node, Tmux  # noqa: E402

NOT_FOUND = "\u25a0 ERROR: Unable to open file 'nothere.cfg'!"


class StandardErrorTest(unittest.TestCase):
    """A launcher that runs the door on a terminal nobody reads keeps its log
    on the door's standard error: every message the door ends with goes there,
    one line of UTF-8, unless standard error is the door's own terminal."""

    def setUp(self):
        self.node = Node()
        self.addCleanup(self.node.remove)
        self.tmux = Tmux(self.node.directory)
        self.addCleanup(self.tmux.close)

    def run_in_pane(self, redirection):
        script = self.node.path("run.sh")
        with open(script, "w") as f:
            f.write('cd "%s" || exit 99\n"$QUORVANE_BINARY" nothere.cfg %s\n'
                    'echo "door ended"\nexec cat\n' % (self.node.directory, redirection))
        self.tmux.window("door", "sh " + script)
        return self.tmux.wait_for("door", NOT_FOUND, "door ended")

    def test_standard_error_on_a_pipe_gets_the_message(self):
        # Standard output stays the pane, so the door has its terminal.
        screen = self.run_in_pane("2>&1 >/dev/tty | cat > stderr.txt")
        self.assertEqual(screen.count(NOT_FOUND), 1, screen)
        self.assertEqual(self.node.read("stderr.txt").decode("utf-8"), NOT_FOUND + "\n")

    def test_standard_error_on_the_doors_terminal_gets_nothing_more(self):
        screen = self.run_in_pane("")
        self.assertEqual(screen.count(NOT_FOUND), 1, screen)


if __name__ == "__main__":
    unittest.main()
