"""A console of the program's own, under wine, in a tmux pane of 120 x 30: dipolo.exe started
from the pane's shell is alone on the console wine makes for it, as a double-clicked dipolo.exe
is alone on the console Windows opens for it (which closes when the program ends); started by
cmd /c it shares cmd's console, as from cmd or PowerShell. console_probe.exe attaches to
dipolo.exe's console and reads its buffer's and window's size, its title and its rows, so each
check reads the console itself, before the key that would end the run is sent.

What wine cannot show: the real Explorer start (its console window, which closes with the
program) and SmartScreen's first-start prompt; here the pane stays after the end, so the
window's wait is seen as the run not yet ended.

  PYTHONPATH=tests/lib DIPOLO_TARGET=windows DIPOLO_BIN=build-windows/dipolo-wine \\
      python3 tests/windows/test_own_console.py
"""
import os
import subprocess
import time
import unittest

from dipolo_test import tmux_pane
from dipolo_test.program import BIN, WINE_RUN, windows_only, windows_path

EXE = os.path.join(os.path.dirname(BIN), "dipolo.exe")
PROBE = os.path.join(os.path.dirname(EXE), "tests", "console_probe.exe")
HOLD = "Press a key to close this window."
CAUSE = "dipolo: LPT1: Z:\\nonexistent\\lp: Path not found (there is no folder Z:\\nonexistent)"
# Answers that send the report to a printer that cannot be opened: the fatal report, its key.
TO_THE_PRINTER = ["1", "D", "7", "0.5", "14", "50", "100"]


def probe():
    """dipolo.exe's console: {"buffer": "WxH", "window": "WxH", "title": ..., "rows": [...]}."""
    for _ in range(3):
        proc = subprocess.run([WINE_RUN, PROBE, "dipolo.exe"], capture_output=True,
                              stdin=subprocess.DEVNULL, timeout=120)
        if proc.returncode == 0:
            break
        time.sleep(0.5)
    lines = proc.stdout.decode("utf-8", "replace").split("\n")
    if proc.returncode != 0 or len(lines) < 3:
        raise AssertionError("console_probe.exe could not read dipolo.exe's console (%d)" %
                             proc.returncode)
    return {"buffer": lines[0].split(" ", 1)[1], "window": lines[1].split(" ", 1)[1],
            "title": lines[2].split(" ", 1)[1] if " " in lines[2] else "",
            "rows": [line for line in lines[3:] if line]}


@unittest.skipUnless(tmux_pane.tmux_available(), "tmux is not installed")
@windows_only
class OwnConsole(unittest.TestCase):
    def start(self, command, wait_for):
        self.pane = tmux_pane.Pane(width=120, height=30)
        self.addCleanup(self.pane.close)
        self.pane.run("clear; DIPOLO_LPT1='Z:\\nonexistent\\lp' %s; echo st=$?" % command)
        deadline = time.time() + 60
        while wait_for not in self.full_text():
            if time.time() > deadline:
                self.fail("timed out waiting for %r; the pane shows:\n%s" %
                          (wait_for, self.full_text()))
            time.sleep(0.1)

    def full_text(self):
        """The whole pane (its 30 rows), trailing blanks left out."""
        out = self.pane._tmux("capture-pane", "-p", "-N").stdout
        return "\n".join(line.rstrip() for line in out.split("\n"))

    def answer(self, answers):
        for answer in answers:
            self.pane.send_text(answer)
            self.pane.send("Enter")
        self.pane.wait_for(lambda t: "Hit any key" in t, timeout=60)
        # The key prompt drops the keys typed before it was there.
        time.sleep(1)

    def ended(self):
        deadline = time.time() + 30
        while "st=" not in self.full_text():
            if time.time() > deadline:
                self.fail("the run did not end; the pane shows:\n" + self.full_text())
            time.sleep(0.1)
        return self.full_text().split("st=", 1)[1].split()[0]

    def still_running(self, seconds=1.5):
        time.sleep(seconds)
        self.assertNotIn("st=", self.full_text())

    def test_the_cause_line_stays_until_a_key(self):
        self.start(BIN, "ENTRE 0 PARA DATOS")
        during = probe()
        self.assertEqual((during["buffer"], during["window"], during["title"]),
                         ("80x25", "80x25", "dipolo"))
        self.answer(TO_THE_PRINTER)
        self.pane.send_text("x")
        self.pane.wait_for(lambda t: HOLD in t, timeout=30)
        after = probe()
        # The console given back, and what was said after the screen still on it.
        self.assertEqual((after["buffer"], after["window"], after["title"]), ("120x30", "120x30", ""))
        self.assertEqual(after["rows"][-2:], [CAUSE, HOLD])
        self.assertTrue(after["rows"][0].startswith("Device unavailable in module DORNAVEK"))
        self.still_running()
        self.pane.send_text("y")
        self.assertEqual(self.ended(), "68")

    def test_a_console_shared_with_cmd_is_left_as_it_is(self):
        self.start("%s cmd /c 'title shell & %s'" % (WINE_RUN, windows_path(EXE)),
                   "ENTRE 0 PARA DATOS")
        during = probe()
        self.assertEqual((during["buffer"], during["window"]), ("120x30", "120x30"))
        self.assertNotEqual(during["title"], "dipolo")
        self.answer(TO_THE_PRINTER)
        self.pane.send_text("x")
        self.assertEqual(self.ended(), "68")
        self.assertIn(CAUSE, self.full_text())
        self.assertNotIn(HOLD, self.full_text())

    def test_the_usage_and_a_start_up_error_stay_until_a_key(self):
        cases = [("--help", "", "The manual: dipolo.txt beside dipolo.exe", "0"),
                 ("", "DIPOLO_PRINTER_TIMEOUT=never ", "DIPOLO_PRINTER_TIMEOUT", "1")]
        for argument, env, said, status in cases:
            with self.subTest(argument or env):
                self.start("%s%s %s" % (env, BIN, argument), HOLD)
                self.assertIn(said, self.full_text())
                self.still_running()
                self.pane.send_text("x")
                self.assertEqual(self.ended(), status)

    def test_nothing_to_say_closes_at_once(self):
        self.start(BIN, "ENTRE 0 PARA DATOS")
        self.pane.send("C-c")
        self.pane.wait_for(lambda t: "Hit any key" in t, timeout=30)
        time.sleep(1)
        self.pane.send_text("x")
        self.assertEqual(self.ended(), "130")
        self.assertNotIn(HOLD, self.full_text())


if __name__ == "__main__":
    unittest.main(verbosity=2)
