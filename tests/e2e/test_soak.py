"""The short form of the robustness soak: a few hundred seeded piped runs of the real binary and a
handful of runs in tmux, each of which must end with one of the program's defined endings (see
tests/soak/soak.py, which also runs the long form, and dipolo_test/soak)."""
import os
import sys
import unittest

from dipolo_test import soak, tmux_pane
from dipolo_test.program import BIN

SEED = "20240607"
JOBS = min(8, os.cpu_count() or 2)


class Soak(unittest.TestCase):
    def check(self, result):
        print("\n" + result.summary(), file=sys.stderr)
        self.assertEqual([], ["%s run %d" % (o.kind, o.index) for o in result.failures],
                         "failing runs are printed above with their input and the replay")

    def test_piped_runs_end_with_a_defined_ending(self):
        result = soak.soak(BIN, SEED, piped=400, jobs=JOBS, out=sys.stderr)
        self.assertEqual(len(result.outcomes), 400)
        self.check(result)

    @unittest.skipUnless(tmux_pane.tmux_available(), "tmux is not installed")
    def test_terminal_runs_leave_the_terminal_as_it_was(self):
        result = soak.soak(BIN, SEED, tmux=8, jobs=JOBS, out=sys.stderr)
        self.assertEqual(len(result.outcomes), 8)
        self.check(result)


if __name__ == "__main__":
    unittest.main(verbosity=2)
