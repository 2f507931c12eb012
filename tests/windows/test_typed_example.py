"""The worked example typed on the Windows console, screen by screen against the Linux build.

dipolo.exe runs under wine in one tmux pane (wine draws the console's cells into the terminal)
and the native Linux build in another, both 80x25; the same answers are typed into both, and
after each answer the Windows pane must come to show the same 25 rows of text with the cursor
on the same cell as the Linux pane, shown or hidden alike, and every cell in the same PC colours
(the background of a blank, the foreground and background of any other character: wine draws
with the 16 ANSI colours, the Linux build with the 256-colour palette, both read back as the PC
colour nearest; the console cannot blink, so a blinking cell must show steady on its normal
background: blink itself is left out). Then both end with the same status.

  PYTHONPATH=tests/lib DIPOLO_TARGET=windows DIPOLO_BIN=build-windows/dipolo-wine \\
      DIPOLO_NATIVE_BIN=build/dipolo python3 tests/windows/test_typed_example.py
"""
import sys
import unittest

from dipolo_test import tmux_pane, screen_comparison, worked
from dipolo_test.program import BIN, NATIVE, windows_only

ANSWERS = [answer for answer, _ in worked.PROMPTS]


@unittest.skipUnless(tmux_pane.tmux_available(), "tmux is not installed")
@windows_only
class TypedExample(unittest.TestCase):
    def setUp(self):
        self.linux = screen_comparison.start(NATIVE)
        self.addCleanup(self.linux.close)
        self.windows = screen_comparison.start(BIN)
        self.addCleanup(self.windows.close)

    def same_screen(self, when):
        screen_comparison.same_screen(self, self.linux, self.windows, when)

    def type_answer(self, text):
        row = self.linux.cursor()[0]
        for pane in (self.linux, self.windows):
            if text:
                pane.send_text(text)
            pane.send("Enter")
        self.linux.wait_for_cursor(lambda r, c: r != row)

    def test_each_screen_is_the_linux_builds(self):
        for pane in (self.linux, self.windows):
            pane.wait_for(lambda t: "ENTRE 0 PARA DATOS" in t, timeout=30)
        self.same_screen("the device question")
        for answer in ANSWERS:
            self.type_answer(answer)
            self.same_screen("after the answer %r" % answer)
        for pane in (self.linux, self.windows):
            pane.send_text("2")
            pane.send("Enter")
        statuses = [screen_comparison.status(pane) for pane in (self.linux, self.windows)]
        self.assertEqual(statuses, ["0", "0"])
        print("typed example: each of the %d screens the same as Linux's (text, cursor, colours), "
              "status %s on both" % (len(ANSWERS) + 1, statuses[0]), file=sys.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
