"""How every ending hands the terminal back, on xterm-256color and on the Linux console's
description: the real binary on a pseudo-terminal, its bytes played on libvterm, then the shell's
prompt written as a shell would. The orderly end's closing clear is the terminal's own default
colours (sgr0, then clear), not the continue question's pen; every ending leaves the default
rendition and the cursor at the start of a line below what the screen shows."""
import signal
import subprocess
import time
import unittest

from dipolo_test import libvterm, locales
from dipolo_test.program import linux_only
from dipolo_test.pseudo_terminal import PtyRun

TERMS = ("xterm-256color", "linux")
FORM = b"TIPO DE ANTENA"


def capability(term, name):
    """The capability as terminfo has it (tput's clear adds the scrollback's erase, E3, which
    the program does not send)."""
    proc = subprocess.run(["tput", "-T", term, name], capture_output=True)
    if proc.returncode != 0:
        return None
    return proc.stdout.replace(b"\x1b[3J", b"") if name == "clear" else proc.stdout


def on_terminal(term):
    """The program on a 25 x 80 pseudo-terminal, in English, without a printer."""
    return PtyRun(env=locales.environment(LANG="C.UTF-8", TERM=term))


@linux_only("a pseudo-terminal as the controlling terminal")
class Endings(unittest.TestCase):
    def setUp(self):
        if not libvterm.AVAILABLE:
            self.skipTest(libvterm.MISSING)

    def ending(self, term, how):
        run = on_terminal(term)
        self.assertTrue(run.read_until(b"ENTRE 0 PARA DATOS"), run.drawn[-200:])
        run.type(b"0\r", pause=0.05)
        self.assertTrue(run.read_until(FORM))
        if how == "orderly":
            run.type(b"Dipolo\r", b"7\r", b"0.5\r", b"14\r", b"50\r", b"100\r", pause=0.05)
            self.assertTrue(run.read_until(b"Si= 1, No =2"))
            start = len(run.drawn)
            run.type(b"2\r", pause=0.05)
            status = 0
        elif how == "fatal":
            run.type(b"D\r", b"0\r", b"0.5\r", b"14\r", b"50\r", b"100\r", pause=0.05)
            self.assertTrue(run.read_until(b"Hit any key"))
            start = len(run.drawn)
            time.sleep(0.3)
            run.type(b"x", pause=0.05)
            status = 11
        elif how == "break":
            run.type(b"Dip", b"\x03", pause=0.05)
            self.assertTrue(run.read_until(b"Hit any key"))
            start = len(run.drawn)
            time.sleep(0.3)
            run.type(b"x", pause=0.05)
            status = 130
        else:  # a signal while typing
            run.type(b"Dip", pause=0.05)
            time.sleep(0.3)
            run.read_until(b"\x00never", timeout=0.2)
            start = len(run.drawn)
            run.signal(signal.SIGTERM)
            status = 128 + signal.SIGTERM
        self.assertEqual(run.end()[0], status)
        return run.drawn, run.drawn[start:]

    def test_every_ending_on_each_terminal(self):
        for term in TERMS:
            sgr0, clear = capability(term, "sgr0"), capability(term, "clear")
            if sgr0 is None or clear is None:
                print("SKIPPED: no terminfo description of %s" % term)
                continue
            for how in ("orderly", "fatal", "break", "signal"):
                with self.subTest(term=term, ending=how):
                    whole, tail = self.ending(term, how)
                    screen = libvterm.Terminal(25, 80)
                    screen.feed(whole)
                    rows = screen.text()
                    # Rows that show a character, and rows that show anything (colours too).
                    written = [r for r in range(25)
                               if any(c.ch != " " for c in screen.cells[r])]
                    painted = [r for r in range(25) if any(
                        c.ch != " " or c.bg is not None for c in screen.cells[r])]
                    row, column = screen.cursor()
                    self.assertEqual(column, 1, "the cursor at the start of a line")
                    if how == "orderly":
                        # sgr0, then the clear: the terminal's own colours, not the pen's.
                        self.assertIn(sgr0 + clear, tail)
                        self.assertEqual(painted, [], rows)
                        self.assertEqual((row, column), (1, 1))
                    else:
                        # The line below the last one with text, whatever the colours below it.
                        below = (written[-1] + 2) if written else 1
                        self.assertEqual(row, min(below, 25), rows)
                        self.assertLess(tail.rfind(sgr0), len(tail))
                        self.assertGreaterEqual(tail.rfind(sgr0), 0)
                    # The shell's prompt in the terminal's own pen.
                    screen.feed(b"$ ")
                    cell = screen.cell(row - 1, 0)
                    self.assertEqual((cell.ch, cell.fg, cell.bg, cell.bold, cell.blink),
                                     ("$", None, None, False, False))
                    if how == "break":
                        # *Break* on the typed line, the key prompt on the next, no empty line.
                        at = next(r for r in range(25) if "*Break*" in rows[r])
                        self.assertTrue(rows[at + 1].startswith("Hit any key to return to system"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
