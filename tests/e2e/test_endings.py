"""How every ending hands the terminal back, on xterm-256color and on the Linux console's
description: the real binary on a pseudo-terminal, its bytes played on libvterm, then the shell's
prompt written as a shell would. The orderly end's closing clear is the terminal's own default
colours (sgr0, then clear), not the continue question's pen; every ending leaves the default
rendition and the cursor at the start of a line below what the screen shows."""
import fcntl
import os
import select
import signal
import subprocess
import sys
import termios
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import libvterm  # noqa: E402
import locales  # noqa: E402
from target import linux_only  # noqa: E402

BIN = os.environ.get("DIPOLO_BIN", "build/dipolo")
TERMS = ("xterm-256color", "linux")
FORM = b"TIPO DE ANTENA"


def capability(term, name):
    """The capability as terminfo has it (tput's clear adds the scrollback's erase, E3, which
    the program does not send)."""
    proc = subprocess.run(["tput", "-T", term, name], capture_output=True)
    if proc.returncode != 0:
        return None
    return proc.stdout.replace(b"\x1b[3J", b"") if name == "clear" else proc.stdout


class Run:
    def __init__(self, term):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, b"\x19\x00\x50\x00\x00\x00\x00\x00")  # 25x80

        def take_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        env = locales.environment(LANG="C.UTF-8", TERM=term)
        env.pop("DIPOLO_LPT1", None)
        self.proc = subprocess.Popen([BIN], stdin=slave, stdout=slave, stderr=subprocess.PIPE,
                                     preexec_fn=take_terminal, env=env)
        os.close(slave)
        self.data = b""

    def read_until(self, wanted, timeout=10):
        deadline = time.time() + timeout
        while time.time() < deadline and (wanted is None or wanted not in self.data):
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if ready:
                try:
                    self.data += os.read(self.master, 65536)
                except OSError:
                    break
            elif wanted is None and self.proc.poll() is not None:
                break
        return wanted is None or wanted in self.data

    def type(self, keys, pause=0.05):
        for key in keys:
            os.write(self.master, key)
            time.sleep(pause)

    def end(self):
        self.read_until(None, timeout=10)
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.communicate(timeout=10)
        os.close(self.master)
        return self.proc.returncode


@linux_only("a pseudo-terminal as the controlling terminal")
class Endings(unittest.TestCase):
    def setUp(self):
        if not libvterm.AVAILABLE:
            self.skipTest(libvterm.MISSING)

    def ending(self, term, how):
        run = Run(term)
        self.assertTrue(run.read_until(b"ENTRE 0 PARA DATOS"), run.data[-200:])
        run.type([b"0\r"])
        self.assertTrue(run.read_until(FORM))
        if how == "orderly":
            run.type([b"Dipolo\r", b"7\r", b"0.5\r", b"14\r", b"50\r", b"100\r"])
            self.assertTrue(run.read_until(b"Si= 1, No =2"))
            start = len(run.data)
            run.type([b"2\r"])
            status = 0
        elif how == "fatal":
            run.type([b"D\r", b"0\r", b"0.5\r", b"14\r", b"50\r", b"100\r"])
            self.assertTrue(run.read_until(b"Hit any key"))
            start = len(run.data)
            time.sleep(0.3)
            run.type([b"x"])
            status = 11
        elif how == "break":
            run.type([b"Dip", b"\x03"])
            self.assertTrue(run.read_until(b"Hit any key"))
            start = len(run.data)
            time.sleep(0.3)
            run.type([b"x"])
            status = 130
        else:  # a signal while typing
            run.type([b"Dip"])
            time.sleep(0.3)
            run.read_until(b"\x00never", timeout=0.2)
            start = len(run.data)
            run.proc.send_signal(signal.SIGTERM)
            status = 128 + signal.SIGTERM
        self.assertEqual(run.end(), status)
        return run.data, run.data[start:]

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
