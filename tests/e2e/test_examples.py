#!/usr/bin/env python3
"""The committed example tree is what scripts/make_examples.py writes, and its
files have the shapes the door reads: CR LF text, 42-byte records, whole
PCBOARD.SYS and USERS records, one door.cfg per node naming its own folder."""

import os
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ.get("QUORVANE_SOURCE_DIR",
                        os.path.join(os.path.dirname(__file__), "..", ".."))
EXAMPLES = os.path.join(SOURCE, "examples")
BINARY_FILES = {"DOORS.TMP", "PCBOARD.SYS", "USERS"}
HAND_WRITTEN = {"README.md", "serve-socket.py"}
KINDS = ["GAP", "PCB", "SF", "RBBS", "WC", "TRIBBS", "WWIV", "DOOR32"]


def files_under(root):
    found = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            found[os.path.relpath(path, root)] = path
    return found


def read(path):
    with open(path, "rb") as f:
        return f.read()


class ExampleTreeTest(unittest.TestCase):
    def test_committed_tree_is_what_the_script_writes(self):
        with tempfile.TemporaryDirectory() as out:
            subprocess.run([sys.executable, os.path.join(SOURCE, "scripts", "make_examples.py"),
                            "--out", out], check=True)
            made = files_under(out)
            committed = {k: v for k, v in files_under(EXAMPLES).items()
                         if os.path.basename(k) not in HAND_WRITTEN}
            self.assertEqual(sorted(made), sorted(committed))
            for name in made:
                self.assertEqual(read(made[name]), read(committed[name]), name)

    def test_text_files_end_every_line_in_cr_lf(self):
        for name, path in files_under(EXAMPLES).items():
            base = os.path.basename(name)
            if base in BINARY_FILES or base in HAND_WRITTEN:
                continue
            data = read(path)
            self.assertTrue(data.endswith(b"\r\n"), name)
            self.assertEqual(data.count(b"\n"), data.count(b"\r\n"), name)
            self.assertEqual(data.count(b"\r"), data.count(b"\r\n"), name)

    def test_record_files_hold_whole_records(self):
        for name, path in files_under(EXAMPLES).items():
            size = len(read(path))
            base = os.path.basename(name)
            if base == "DOORS.TMP":
                self.assertEqual(size, 42, name)
            elif base == "PCBOARD.SYS":
                self.assertEqual(size, 128, name)
            elif base == "USERS":
                self.assertEqual(size % 400, 0, name)
                self.assertGreater(size, 0, name)

    def test_every_node_names_its_own_folder_and_has_its_files(self):
        for kind in KINDS:
            for variant in ("local", "remote"):
                node = os.path.join(EXAMPLES, "bbs", kind, variant)
                lines = read(os.path.join(node, "door.cfg")).decode("cp437").split("\r\n")
                self.assertEqual(lines[0], kind)
                self.assertEqual(lines[1].lower().replace("\\", "/"),
                                 "bbs/%s/%s" % (kind.lower(), variant))
                int(lines[4])
                for name in ("NWORK/DOORS.TMP", "NWORK/CALLERS.LOG"):
                    self.assertTrue(os.path.isfile(os.path.join(node, name)), node + name)
            self.assertTrue(os.path.isfile(os.path.join(EXAMPLES, "bbs", kind, "README.md")))


if __name__ == "__main__":
    unittest.main()
