"""libcups is loaded by the first CUPS destination of a run, and by nothing else: a run that
writes its report on the screen or to a file never loads it (the dynamic loader's own log,
LD_DEBUG=libs, names every library it loads); one that prints to printer:NAME does. Where the
library cannot be loaded, or is not libcups, the destination is unavailable (68) with a cause line
that names the library and the loader's reason, in the user's language."""
import os
import re
import tempfile
import unittest

from dipolo_test import locales, program
from dipolo_test.program import linux_only, not_under_node
from dipolo_test.worked import ON_PAPER, ON_SCREEN

BUILT_WITHOUT = b"built without libcups"


@linux_only("the dynamic loader's log and LD_LIBRARY_PATH are Linux's")
@not_under_node("node loads no shared libraries for the program")
class CupsLoading(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.dir = self.scratch.name
        self.addCleanup(self.scratch.cleanup)
        # No CUPS is asked: a server that is not there, and no default printer of the user's own.
        self.no_server = os.path.join(self.dir, "no-cups.sock")

    def env(self, printer, locale="C", **variables):
        return locales.environment(DIPOLO_LPT1=printer, CUPS_SERVER=self.no_server,
                                   HOME=self.dir, LPDEST=None, PRINTER=None, LC_ALL=locale,
                                   **variables)

    def loaded(self, printer, answers):
        """The run's status and standard error, and the libraries the loader's log names."""
        return program.loaded_libraries(self, answers, self.env(printer), self.dir)

    def test_only_a_cups_destination_loads_libcups(self):
        report = os.path.join(self.dir, "report.prn")
        for printer, answers in ((None, ON_SCREEN), (report, ON_PAPER)):
            with self.subTest(printer=printer or "the screen"):
                ran, libraries = self.loaded(printer, answers)
                self.assertEqual((ran.status, ran.err), (0, b""))
                self.assertFalse([name for name in libraries if "libcups" in name], libraries)
        self.assertGreater(os.path.getsize(report), 0)

        ran, libraries = self.loaded("printer:Informes", ON_PAPER)
        if BUILT_WITHOUT in ran.err:
            self.skipTest("this build has no CUPS destinations")
        self.assertEqual(ran.status, 68, ran)
        self.assertIn("libcups.so.2", libraries)

    def test_a_libcups_that_cannot_be_loaded_makes_the_destination_unavailable(self):
        # (LD_LIBRARY_PATH, the locale, the cause line: the loader's reason is in the user's
        # language too, as glibc words it).
        cases = []
        for folder, kind in program.unloadable_library(self.dir, "libcups.so.2"):
            if kind == "empty":
                cases += [(folder, "C", re.escape(
                              "CUPS destinations are not available: libcups.so.2 cannot be "
                              "loaded (%s/libcups.so.2: file too short)" % folder)),
                          (folder, "es_ES.UTF-8", re.escape(
                              "los destinos de CUPS no están disponibles: no se puede cargar "
                              "libcups.so.2 (%s/libcups.so.2: " % folder) + r"[^()]+\)")]
            else:
                cases.append((folder, "C", re.escape(
                    "CUPS destinations are not available: libcups.so.2 lacks a function "
                    "(%s/libcups.so.2: undefined symbol: cupsCancelJob2)" % folder)))
        for directory, locale, line in cases:
            with self.subTest(directory=directory, locale=locale):
                env = self.env("printer:Informes", locale, LD_LIBRARY_PATH=directory)
                ran = program.piped(ON_PAPER, env=env)
                if BUILT_WITHOUT in ran.err:
                    self.skipTest("this build has no CUPS destinations")
                self.assertEqual(ran.status, 68, ran)
                self.assertRegex(ran.err.decode(), r"\Adipolo: LPT1: %s\n\Z" % line)
        if len(cases) < 3:
            self.skipTest("no libdl.so.2 in ldconfig's list: the library without libcups's "
                          "functions was not tried")


if __name__ == "__main__":
    unittest.main()
