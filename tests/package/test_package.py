"""The Debian package that `make package` makes (run by `make test-package`, after it): the files
it holds, its control fields, dependencies that cover every library the program needs, the
program hardened as Debian builds it, the one version in the program, both manual pages, the
changelog and the package, and lintian finding no error and no warning (where lintian is installed).

    python3 tests/package/test_package.py [BUILD_DIR]     (default: build)
"""
import glob
import gzip
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from dipolo_test import locales
from dipolo_test.program import VERSION

BUILD = pathlib.Path(sys.argv.pop(1) if len(sys.argv) > 1 else "build")
locales.DIRECTORY = str((BUILD / "test-locales").resolve())


def run(*command):
    return subprocess.run(command, capture_output=True, check=True, text=True).stdout


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        arch = run("dpkg", "--print-architecture").strip()
        cls.deb = str(BUILD / ("dipolo_%s_%s.deb" % (VERSION, arch)))
        if not os.path.exists(cls.deb):
            raise AssertionError("%s is not there (make package makes it); found %r" %
                                 (cls.deb, glob.glob(str(BUILD / "*.deb"))))
        cls.root = tempfile.mkdtemp(prefix="dipolo-package-")
        run("dpkg-deb", "-x", cls.deb, cls.root)
        cls.program = os.path.join(cls.root, "usr/bin/dipolo")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def test_the_contents(self):
        listing = run("dpkg-deb", "-c", self.deb).splitlines()
        files = sorted(line.split()[-1] for line in listing if not line.startswith("d"))
        self.assertEqual(files, ["./usr/bin/dipolo", "./usr/share/doc/dipolo/changelog.gz",
                                 "./usr/share/doc/dipolo/copyright",
                                 "./usr/share/locale/es/LC_MESSAGES/dipolo.mo",
                                 "./usr/share/man/es/man1/dipolo.1.gz",
                                 "./usr/share/man/man1/dipolo.1.gz"])
        for line in listing:
            with self.subTest(line=line):
                self.assertIn(" root/root ", line)
                self.assertRegex(line, r"^(-rwxr-xr-x|-rw-r--r--|drwxr-xr-x) ")

    def test_the_fields(self):
        fields = dict(line.split(": ", 1) for line in run(
            "dpkg-deb", "-f", self.deb, "Package", "Version", "Section", "Priority",
            "Architecture").splitlines())
        arch = run("dpkg", "--print-architecture").strip()
        self.assertEqual(fields, {"Package": "dipolo", "Version": VERSION,
                                  "Section": "hamradio", "Priority": "optional",
                                  "Architecture": arch})

    def test_the_dependencies_cover_every_library_the_program_needs(self):
        depends = {d.split()[0] for d in
                   run("dpkg-deb", "-f", self.deb, "Depends").strip().split(", ")}
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.*)\]",
                            run("readelf", "-d", self.program))
        self.assertIn("libc.so.6", needed)
        for library in needed:
            with self.subTest(library=library):
                owners = {line.split(":")[0] for line in
                          run("dpkg", "-S", "*/" + library).splitlines()}
                self.assertTrue(owners & depends, "%s (from %s) is not in Depends: %s" %
                                (library, owners, sorted(depends)))

    def test_the_dependencies_cover_the_libraries_loaded_at_run_time(self):
        # MPFR is loaded when the first number is worked with, libcups by the first CUPS printer
        # of a run (dlopen): no NEEDED entry names them, and dpkg-shlibdeps does not see them.
        # Neither is loaded at the start.
        with open(self.program, "rb") as f:
            binary = f.read()
        depends = {d.split()[0] for d in
                   run("dpkg-deb", "-f", self.deb, "Depends").strip().split(", ")}
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.*)\]",
                            run("readelf", "-d", self.program))
        for library in ("libmpfr.so.6", "libcups.so.2"):
            with self.subTest(library=library):
                if library.encode() + b"\0" not in binary:
                    self.assertEqual(library, "libcups.so.2")
                    self.skipTest("this build has no CUPS printers")
                self.assertNotIn(library, needed)
                owners = {line.split(":")[0] for line in
                          run("dpkg", "-S", "*/" + library).splitlines()}
                self.assertTrue(owners & depends, "%s (from %s) is not in Depends: %s" %
                                (library, owners, sorted(depends)))
        self.assertNotIn("libgmp.so.10", needed)

    def test_the_program_is_hardened_as_debian_builds_it(self):
        header = run("readelf", "-h", "-d", "-l", "-S", "--wide", self.program)
        self.assertRegex(header, r"Type:\s+DYN")                 # position-independent
        self.assertRegex(header, r"FLAGS_1\)\s+Flags:.*\bNOW\b.*\bPIE\b")
        self.assertIn("GNU_RELRO", header)                       # read-only relocations
        self.assertRegex(header, r"\(FLAGS\)\s+BIND_NOW")        # ... bound at start-up
        self.assertNotIn(".comment", header)
        self.assertNotIn(".symtab", header)                      # stripped
        symbols = run("readelf", "--dyn-syms", "--wide", self.program)
        self.assertIn("__stack_chk_fail", symbols)               # stack protector
        self.assertRegex(symbols, r"__\w+_chk\b(?<!__stack_chk)")  # fortified calls

    def test_the_one_version(self):
        self.assertEqual(subprocess.run([self.program, "--version"], capture_output=True,
                                        text=True).stdout, "dipolo %s\n" % VERSION)
        for page in ("usr/share/man/man1/dipolo.1.gz", "usr/share/man/es/man1/dipolo.1.gz"):
            with self.subTest(page=page):
                text = gzip.decompress(pathlib.Path(self.root, page).read_bytes()).decode()
                th = [line for line in text.splitlines() if line.startswith(".TH ")]
                self.assertEqual(len(th), 1)
                self.assertIn('"dipolo %s"' % VERSION, th[0])
        changelog = gzip.decompress(
            pathlib.Path(self.root, "usr/share/doc/dipolo/changelog.gz").read_bytes()).decode()
        self.assertTrue(changelog.startswith("dipolo (%s) " % VERSION), changelog[:80])

    def test_the_program_finds_its_catalogue_under_its_prefix(self):
        # Unpacked anywhere, the program speaks Spanish from ../share/locale beside its bin/.
        spanish = subprocess.run([self.program, "--help"], capture_output=True, text=True,
                                 env=locales.environment(LANG="es_ES.UTF-8")).stdout
        self.assertTrue(spanish.startswith("Uso: dipolo [--help | --version]\n"), spanish[:80])
        english = subprocess.run([self.program, "--help"], capture_output=True, text=True,
                                 env=locales.environment(LANG="C")).stdout
        self.assertTrue(english.startswith("Usage: dipolo [--help | --version]\n"), english[:80])

    def test_lintian_finds_no_error_no_warning_and_no_hardening_note(self):
        if not shutil.which("lintian"):
            print("SKIPPED: lintian is not installed (sh tools/deps extra installs it)",
                  file=sys.stderr)
            self.skipTest("lintian is not installed")
        proc = subprocess.run(["lintian", "--pedantic", "--info", "--display-info",
                               self.deb], capture_output=True, text=True)
        findings = [line for line in proc.stdout.splitlines()
                    if re.match(r"^[EW]: ", line) or re.match(r"^\w: \S+: hardening-", line)]
        self.assertEqual(findings, [], proc.stdout)
        self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
