"""MPFR is loaded when the program first works with a number (the first answer is read as one),
not at the start: a run whose answers end at the first prompt never loads libmpfr or GMP (the
dynamic loader's log, LD_DEBUG=libs, names every library it loads), and the worked example does,
with its report printed. Where the library cannot be loaded, or is not MPFR, the run ends at
that first number as the dynamic loader ends a program whose library is missing: the reason on
standard error, in the user's language, and status 127."""
import os
import pathlib
import re
import tempfile
import unittest

from dipolo_test import locales, program
from dipolo_test.program import linux_only, not_under_node
from dipolo_test.worked import LENGTH_LINE, ON_PAPER


@linux_only("the dynamic loader's log and LD_LIBRARY_PATH are Linux's")
@not_under_node("node loads no shared libraries for the program")
class ArithmeticLoading(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.dir = self.scratch.name
        self.addCleanup(self.scratch.cleanup)
        self.paper = os.path.join(self.dir, "paper.prn")

    def env(self, **variables):
        return locales.environment(DIPOLO_LPT1=self.paper, **variables)

    def printed(self):
        """What reached the printer file (nothing where it was never opened)."""
        return pathlib.Path(self.paper).read_bytes() if os.path.exists(self.paper) else b""

    def loaded(self, answers):
        """The run, and the libraries the loader's log names."""
        return program.loaded_libraries(self, answers, self.env(), self.dir)

    def test_only_a_number_loads_the_library(self):
        ran, libraries = self.loaded(b"")
        self.assertEqual(ran.err, b"")
        self.assertFalse([name for name in libraries if "mpfr" in name or "gmp" in name],
                         libraries)

        ran, libraries = self.loaded(ON_PAPER)
        self.assertEqual((ran.status, ran.err), (0, b""))
        self.assertTrue({"libmpfr.so.6", "libgmp.so.10"} <= libraries, libraries)
        self.assertIn(LENGTH_LINE.encode(), self.printed())

    def test_a_library_that_cannot_be_loaded_ends_the_run_at_the_first_number(self):
        # (LD_LIBRARY_PATH, the locale, the line: the loader's reason is in the user's language
        # too, as glibc words it).
        cases = []
        for folder, kind in program.unloadable_library(self.dir, "libmpfr.so.6"):
            if kind == "empty":
                cases += [(folder, "C", re.escape("dipolo: libmpfr.so.6 cannot be loaded "
                                                  "(%s/libmpfr.so.6: file too short)" % folder)),
                          (folder, "es_ES.UTF-8", re.escape(
                              "dipolo: no se puede cargar libmpfr.so.6 (%s/libmpfr.so.6: "
                              % folder) + r"[^()]+\)")]
            else:
                cases.append((folder, "C", re.escape(
                    "dipolo: libmpfr.so.6 lacks a function "
                    "(%s/libmpfr.so.6: undefined symbol: mpfr_add)" % folder)))
        for directory, locale, line in cases:
            with self.subTest(directory=directory, locale=locale):
                env = self.env(LC_ALL=locale, LD_LIBRARY_PATH=directory)
                ran = program.piped(ON_PAPER, env=env)
                self.assertEqual(ran.status, 127, ran)
                self.assertRegex(ran.err.decode(), r"\A%s\n\Z" % line)
                # Nothing was printed.
                self.assertNotIn(LENGTH_LINE.encode(), self.printed())
        if len(cases) < 3:
            self.skipTest("no libdl.so.2 in ldconfig's list: the library without MPFR's "
                          "functions was not tried")


if __name__ == "__main__":
    unittest.main()
