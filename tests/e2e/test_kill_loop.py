#!/usr/bin/env python3
"""The door killed (SIGKILL) the moment it has stored a caller's choice in
either of its files, over and over (bench/kill_loop.py also kills it at
moments spread over the whole store, by hand): CALLERS.LOG never names a
choice DOORS.TMP does not hold."""

import os
import sys
import unittest

SOURCE = os.environ.get("QUORVANE_SOURCE_DIR",
                        os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "bench"))
import kill_loop  # noqa: E402

BINARY = os.path.abspath(os.environ.get("QUORVANE_BINARY", "build/quorvane"))


class KillLoopTest(unittest.TestCase):
    def test_the_log_never_names_a_choice_the_record_lacks(self):
        states = [kill_loop.killed(BINARY) for _ in range(60)]
        self.assertEqual(states.count("log only"), 0, states)


if __name__ == "__main__":
    unittest.main()
