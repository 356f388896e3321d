#!/usr/bin/env python3
"""`cmake --install` of the build that made QUORVANE_BINARY puts the program,
the man page, the README, the integration guide and the example tree where a
sysop (and man) will look for them."""

import filecmp
import os
import shutil
import subprocess
import tempfile
import unittest

BINARY = os.environ["QUORVANE_BINARY"]
SOURCE = os.environ.get("QUORVANE_SOURCE_DIR",
                        os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.path.dirname(os.path.abspath(BINARY))


def same_tree(test, source, installed):
    for folder, _, names in os.walk(source):
        for name in names:
            relative = os.path.relpath(os.path.join(folder, name), source)
            copy = os.path.join(installed, relative)
            test.assertTrue(os.path.isfile(copy), relative)
            test.assertTrue(filecmp.cmp(os.path.join(folder, name), copy, shallow=False),
                            relative)


class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # cmake --install rewrites the build's list of installed files; keep the
        # sysop's own list (from a real install) as it was.
        cls.manifest = os.path.join(BUILD, "install_manifest.txt")
        cls.saved_manifest = None
        if os.path.exists(cls.manifest):
            with open(cls.manifest, "rb") as f:
                cls.saved_manifest = f.read()
        cls.temp = tempfile.TemporaryDirectory()
        cls.prefix = os.path.join(cls.temp.name, "prefix with blank")
        subprocess.run([shutil.which("cmake") or "cmake", "--install", BUILD,
                        "--prefix", cls.prefix], check=True, stdout=subprocess.DEVNULL)
        cls.doc = os.path.join(cls.prefix, "share", "doc", "quorvane")

    @classmethod
    def tearDownClass(cls):
        cls.temp.cleanup()
        if cls.saved_manifest is None:
            if os.path.exists(cls.manifest):
                os.remove(cls.manifest)
        else:
            with open(cls.manifest, "wb") as f:
                f.write(cls.saved_manifest)

    def test_program(self):
        program = os.path.join(self.prefix, "bin", "quorvane")
        self.assertTrue(os.path.isfile(program))
        self.assertTrue(os.access(program, os.X_OK))

    def test_documents(self):
        for source, installed in [("README.md", "README.md"),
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
        for locale in ("C.UTF-8", "C"):
            shown = subprocess.run(["man", "--warnings", "-l", page], capture_output=True,
                                   text=True, env=dict(env, LC_ALL=locale, MANWIDTH="80"))
            self.assertEqual(shown.returncode, 0, shown.stderr)
            self.assertEqual(shown.stderr, "", locale)
            self.assertIn("QUORVANE_DRIVE_A", shown.stdout)
            wide = [line for line in shown.stdout.splitlines() if len(line) > 80]
            self.assertEqual(wide, [], locale + ": lines wider than the 80 columns")


if __name__ == "__main__":
    unittest.main()
