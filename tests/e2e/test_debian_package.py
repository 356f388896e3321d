#!/usr/bin/env python3
"""The Debian package of the build that made QUORVANE_BINARY, as cpack makes
it for `make deb`: unpacked with dpkg-deb -x, its door runs (--version and a
short session with a caller), its man page shows, its documents are the
tree's, its control fields say what the binary needs, and lintian finds
nothing to warn about."""

import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (BINARY, PROMPT, SOURCE, TIMEOUT, HandedSocketDoor,  # noqa: E402
                         KeptInstallManifest, assert_man_page_renders, door32_node, same_tree)

BUILD = os.path.dirname(BINARY)


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True,
                          timeout=TIMEOUT * 4).stdout


class DebianPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory()
        manifest = KeptInstallManifest(BUILD)
        try:
            run("cpack", "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"),
                "-B", cls.temp.name)
        finally:
            manifest.restore()
        packages = [name for name in os.listdir(cls.temp.name) if name.endswith(".deb")]
        assert len(packages) == 1, packages
        cls.name = packages[0]
        cls.package = os.path.join(cls.temp.name, cls.name)
        cls.root = os.path.join(cls.temp.name, "root")
        run("dpkg-deb", "-x", cls.package, cls.root)
        cls.door = os.path.join(cls.root, "usr", "bin", "quorvane")
        cls.doc = os.path.join(cls.root, "usr", "share", "doc", "quorvane")

    @classmethod
    def tearDownClass(cls):
        cls.temp.cleanup()

    def field(self, name):
        return run("dpkg-deb", "-f", self.package, name).strip()

    def test_version_and_name_are_the_doors(self):
        shown = run(self.door, "--version").strip()
        self.assertEqual(shown, "quorvane 1.0\u00df5")
        self.assertEqual(self.field("Version"), "1.0~beta5")
        self.assertEqual(self.field("Package"), "quorvane")
        architecture = run("dpkg", "--print-architecture").strip()
        self.assertEqual(self.name, "quorvane_1.0~beta5_%s.deb" % architecture)
        with gzip.open(os.path.join(self.doc, "changelog.gz"), "rt") as f:
            self.assertTrue(f.readline().startswith("quorvane (1.0~beta5) "))

    def test_dependencies_are_the_binarys_libraries(self):
        depends = [re.sub(r" \(.*\)", "", d.strip()) for d in self.field("Depends").split(",")]
        for library in ("libc6", "libncursesw6", "libstdc++6"):
            self.assertIn(library, depends)
        self.assertNotIn("libgtest-dev", depends)

    def test_a_short_session_with_the_unpacked_door(self):
        node = door32_node()
        self.addCleanup(node.remove)
        door = HandedSocketDoor(node, binary=self.door)
        self.addCleanup(door.close)
        door.read_until(PROMPT)
        door.caller.sendall(b"2\r")
        code, stderr = door.finish()
        self.assertEqual(code, 0, stderr)
        self.assertEqual(node.language_stored()[0], 2)

    def test_the_door_is_stripped(self):
        sections = run("readelf", "-S", "-W", self.door)
        for section in (".symtab", ".debug_info", ".comment"):
            self.assertNotIn(section + " ", sections)

    def test_man_page_and_documents(self):
        page = os.path.join(self.root, "usr", "share", "man", "man1", "quorvane.1.gz")
        with gzip.open(page) as f, open(os.path.join(SOURCE, "man", "quorvane.1"), "rb") as g:
            self.assertEqual(f.read(), g.read())
        if shutil.which("man"):
            assert_man_page_renders(self, page)
        for source, packaged in [("README.md", "README.md"),
                                 ("packaging/copyright", "copyright"),
                                 ("docs/integration.md", "docs/integration.md")]:
            with open(os.path.join(SOURCE, source), "rb") as f, \
                    open(os.path.join(self.doc, packaged), "rb") as g:
                self.assertEqual(f.read(), g.read(), packaged)
        same_tree(self, os.path.join(SOURCE, "examples"), os.path.join(self.doc, "examples"))

    def test_lintian_has_no_error_or_warning(self):
        if not shutil.which("lintian"):
            self.skipTest("lintian is not installed (scripts/bootstrap.sh installs it)")
        shown = subprocess.run(["lintian", "--pedantic", self.package], capture_output=True,
                               text=True, timeout=TIMEOUT * 4)
        tags = [line for line in shown.stdout.splitlines() if line[:2] in ("E:", "W:")]
        self.assertEqual(tags, [], shown.stdout)


if __name__ == "__main__":
    unittest.main()
