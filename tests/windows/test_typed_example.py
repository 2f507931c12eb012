"""The worked example typed on the Windows console, screen by screen against the Linux build.

dipolo.exe runs under wine in one tmux pane (wine draws the console's cells into the terminal)
and the native Linux build in another, both 80x25; the same answers are typed into both, and
after each answer the Windows pane must come to show the same 25 rows of text with the cursor
on the same cell as the Linux pane, shown or hidden alike, and every cell in the same PC colours
(the background of a blank, the foreground and background of any other character: wine draws
with the 16 ANSI colours, the Linux build with the 256-colour palette, both read back as the PC
colour nearest; the console cannot blink, so a blinking cell must show steady on its normal
background: blink itself is left out). Then both end with the same status.

  DIPOLO_BIN=build-windows/dipolo-wine DIPOLO_NATIVE_BIN=build/dipolo \\
      python3 tests/windows/test_typed_example.py
"""
import difflib
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import tmux_pane  # noqa: E402

BIN = os.environ.get("DIPOLO_BIN")
NATIVE = os.environ.get("DIPOLO_NATIVE_BIN")
ANSWERS = ["0", "Dipolo 40 m", "7", "0.5", "14", "50", "100"]
SETTLE = 0.3  # a screen counts once it has not changed for this long


def start(binary):
    pane = tmux_pane.Pane()
    pane.run("clear; DIPOLO_LPT1=/nonexistent/lp %s; echo st=$?" % os.path.abspath(binary))
    return pane


def colours(pane):
    """Each row's cells as PC colours: (foreground, background) of a character, the background
    alone of a blank; blink left out."""
    return [[(fg if ch != " " else None, bg) for ch, fg, bg, _blink in row]
            for row in tmux_pane.screen_cells(pane.styled())]


def screen(pane):
    """What a person sees: the rows, the cursor's cell and whether it shows, the colours."""
    return pane.text(), pane.cursor(), pane.cursor_visible(), colours(pane)


def settled(pane, timeout=20.0):
    """The pane's screen once it stays the same for SETTLE seconds."""
    deadline = time.time() + timeout
    last = None
    since = time.time()
    while True:
        now = screen(pane)
        if now != last:
            last, since = now, time.time()
        elif time.time() - since >= SETTLE:
            return now
        if time.time() > deadline:
            return now
        time.sleep(0.05)


@unittest.skipUnless(tmux_pane.tmux_available(), "tmux is not installed")
@unittest.skipUnless(BIN and NATIVE, "needs DIPOLO_BIN (the program under test) and "
                                     "DIPOLO_NATIVE_BIN (the Linux build to compare with)")
class TypedExample(unittest.TestCase):
    def setUp(self):
        self.linux = start(NATIVE)
        self.addCleanup(self.linux.close)
        self.windows = start(BIN)
        self.addCleanup(self.windows.close)
        self.screens = 0

    def same_screen(self, when, timeout=20.0):
        """Waits until the Windows pane shows what the Linux pane shows."""
        want = settled(self.linux)
        deadline = time.time() + timeout
        while True:
            have = screen(self.windows)
            if have == want:
                self.screens += 1
                return
            if time.time() > deadline:
                break
            time.sleep(0.05)
        diff = "\n".join(difflib.unified_diff(want[0], have[0], "linux", "windows", lineterm=""))
        cells = ["row %d column %d: %s against %s" % (r + 1, c + 1, h, w)
                 for r, (hrow, wrow) in enumerate(zip(have[3], want[3]))
                 for c, (h, w) in enumerate(zip(hrow, wrow)) if h != w][:10]
        self.fail("%s: the Windows screen differs from Linux's (cursor %s %s against %s %s)\n"
                  "%s\ncolours (foreground, background), Windows against Linux:\n%s" %
                  (when, have[1], "shown" if have[2] else "hidden", want[1],
                   "shown" if want[2] else "hidden", diff, "\n".join(cells)))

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
        statuses = []
        for pane in (self.linux, self.windows):
            text = pane.wait_for(lambda t: "st=" in t, timeout=30)
            statuses.append(text.split("st=", 1)[1].split()[0])
        self.assertEqual(statuses, ["0", "0"])
        print("typed example: %d of %d screens the same as Linux's (text, cursor, colours), "
              "status %s on both" % (self.screens, len(ANSWERS) + 1, statuses[0]),
              file=sys.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
