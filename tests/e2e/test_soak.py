#!/usr/bin/env python3
"""A small soak of the built door (bench/soak.py runs the full one by hand):
sessions one after another and several at a time on loopback sockets, each
choosing a language. Every session must end with exit code 0, store its
choice, log one line, and the doors' descriptors and memory must not grow."""

import os
import sys
import unittest

SOURCE = os.environ.get("QUORVANE_SOURCE_DIR",
                        os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "bench"))
import soak  # noqa: E402

BINARY = os.path.abspath(os.environ.get("QUORVANE_BINARY", "build/quorvane"))


class SoakTest(unittest.TestCase):
    def check(self, sessions, parallel):
        results, _ = soak.run(BINARY, sessions, parallel)
        self.assertEqual(len(results), sessions)
        self.assertEqual(soak.problems(results), [])
        first, last = soak.growth(results, "fds")
        self.assertLessEqual(last, first, "descriptors grew")
        first, last = soak.growth(results, "hwm_kb")
        self.assertLessEqual(last, first * 1.1, "memory grew")

    def test_one_after_another(self):
        self.check(20, 1)

    def test_eight_at_a_time(self):
        self.check(24, 8)


if __name__ == "__main__":
    unittest.main()
