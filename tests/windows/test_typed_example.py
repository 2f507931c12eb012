"""The worked example typed on the Windows console, screen by screen against the Linux build.

dipolo.exe runs under wine in one tmux pane (wine draws the console's cells into the terminal)
and the native Linux build in another, both 80x25; the same answers are typed into both, and
after each answer the Windows pane must come to show the same 25 rows of text with the cursor
on the same cell as the Linux pane. Then both end with the same status.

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


def settled(pane, timeout=20.0):
    """The pane's rows and cursor once they stay the same for SETTLE seconds."""
    deadline = time.time() + timeout
    last = None
    since = time.time()
    while True:
        now = (pane.text(), pane.cursor())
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
        """Waits until the Windows pane shows what the Linux pane shows (text and cursor)."""
        want = settled(self.linux)
        deadline = time.time() + timeout
        while True:
            have = (self.windows.text(), self.windows.cursor())
            if have == want:
                self.screens += 1
                return
            if time.time() > deadline:
                break
            time.sleep(0.05)
        diff = "\n".join(difflib.unified_diff(want[0], have[0], "linux", "windows", lineterm=""))
        self.fail("%s: the Windows screen differs from Linux's (cursor %s against %s)\n%s" %
                  (when, have[1], want[1], diff))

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
        print("typed example: %d of %d screens the same as Linux's (text and cursor), "
              "status %s on both" % (self.screens, len(ANSWERS) + 1, statuses[0]),
              file=sys.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
