#!/usr/bin/env python3
"""`cmake --install` of the build that made QUORVANE_BINARY puts the program,
the man page, the README, the integration guide and the example tree where a
sysop (and man) will look for them."""

import filecmp
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (BINARY, SOURCE, KeptInstallManifest,  # noqa: E402
                         assert_man_page_renders, same_tree)

BUILD = os.path.dirname(os.path.abspath(BINARY))


class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.manifest = KeptInstallManifest(BUILD)
        cls.temp = tempfile.TemporaryDirectory()
        cls.prefix = os.path.join(cls.temp.name, "prefix with blank")
        subprocess.run([shutil.which("cmake") or "cmake", "--install", BUILD,
                        "--prefix", cls.prefix], check=True, stdout=subprocess.DEVNULL)
        cls.doc = os.path.join(cls.prefix, "share", "doc", "quorvane")

    @classmethod
    def tearDownClass(cls):
        cls.temp.cleanup()
        cls.manifest.restore()

    def test_program(self):
        program = os.path.join(self.prefix, "bin", "quorvane")
        self.assertTrue(os.path.isfile(program))
        self.assertTrue(os.access(program, os.X_OK))

    def test_documents(self):
        for source, installed in [("README.md", "README.md"),
                                  ("packaging/copyright", "copyright"),
                                  ("docs/integration.md", "docs/integration.md")]:
            self.assertTrue(filecmp.cmp(os.path.join(SOURCE, source),
                                        os.path.join(self.doc, installed), shallow=False),
                            installed)

    def test_examples_byte_for_byte(self):
        same_tree(self, os.path.join(SOURCE, "examples"), os.path.join(self.doc, "examples"))
        script = os.path.join(self.doc, "examples", "bbs", "DOOR32", "serve-socket.py")
        self.assertTrue(os.access(script, os.X_OK))

    def test_man_finds_the_page_and_renders_it_cleanly(self):
        page = os.path.join(self.prefix, "share", "man", "man1", "quorvane.1")
        self.assertTrue(filecmp.cmp(os.path.join(SOURCE, "man", "quorvane.1"), page,
                                    shallow=False))
        if not shutil.which("man"):
            self.skipTest("man is not installed")
        env = dict(os.environ, MANPATH=os.path.join(self.prefix, "share", "man"))
        where = subprocess.run(["man", "-w", "quorvane"], env=env, capture_output=True,
                               text=True)
        self.assertEqual(where.stdout.strip(), page, where.stderr)
        assert_man_page_renders(self, page)


if __name__ == "__main__":
    unittest.main()
