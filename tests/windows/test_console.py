"""The Windows build on the console under wine, against the Linux build in a terminal: the
editing keys, Ctrl+C during an entry, a window smaller than the screen, and what the end of the
run leaves for the prompt. dipolo.exe runs in one tmux pane (wine draws the console into the
terminal and turns the terminal's keys into key events), the Linux build in another of the same
size; the same keys go to both, and each time the Windows pane must show the same rows of text,
with the cursor on the same cell and as visible or hidden, in the same colours (as
test_typed_example.py compares them).

What wine cannot show: it delivers tmux's Home and End (ESC [ 1 ~, ESC [ 4 ~) as no key event
(the key table's own test has them), and Ctrl+\\ ends wine itself; the cursor's size (underline
or block) does not reach the terminal; Ctrl+C comes as a signal, not as a key event.

  DIPOLO_BIN=build-windows/dipolo-wine DIPOLO_NATIVE_BIN=build/dipolo \\
      python3 tests/windows/test_console.py
"""
import difflib
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmux_pane  # noqa: E402
from test_typed_example import ANSWERS, screen, settled  # noqa: E402

BIN = os.environ.get("DIPOLO_BIN")
NATIVE = os.environ.get("DIPOLO_NATIVE_BIN")
FIRST_QUESTION = "ENTRE 0 PARA DATOS"
# dipolo.exe on the console of cmd, as a run from a shell is: alone on a console, as it is
# when started from the pane's shell, it makes the console 80 x 25 (test_own_console.py). (Wine's
# cmd ends at Ctrl+C, leaving its program running: Ctrl+C is tested on a console of its own.)
SHARED_CONSOLE = "%s cmd /c '%s'" % (
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "wine-run"),
    "Z:" + os.path.join(os.path.dirname(os.path.abspath(BIN or ".")), "dipolo.exe").replace("/", "\\"))


@unittest.skipUnless(tmux_pane.tmux_available(), "tmux is not installed")
@unittest.skipUnless(BIN and NATIVE, "needs DIPOLO_BIN (the program under test) and "
                                     "DIPOLO_NATIVE_BIN (the Linux build to compare with)")
class Console(unittest.TestCase):
    def start(self, height=25, shared=False):
        """Both programs in panes of `height` rows; dipolo.exe on a console of its own, or
        `shared` with cmd."""
        self.panes = []
        windows = SHARED_CONSOLE if shared else os.path.abspath(BIN)
        for command in (os.path.abspath(NATIVE), windows):
            pane = tmux_pane.Pane(height=height)
            self.addCleanup(pane.close)
            pane.run("clear; DIPOLO_LPT1=/nonexistent/lp %s; echo st=$?" % command)
            self.panes.append(pane)
        for pane in self.panes:
            pane.wait_for(lambda t: FIRST_QUESTION in t, timeout=60)
        self.linux, self.windows = self.panes

    def send(self, *keys):
        """Each key to both panes: a tmux key name, or ("text", TEXT) typed as it is."""
        for pane in self.panes:
            for key in keys:
                if isinstance(key, tuple):
                    pane.send_text(key[1])
                else:
                    pane.send(key)

    def same_screen(self, when, timeout=20.0, colours=True):
        """Waits until the Windows pane shows what the Linux pane shows. After the end of the run
        (colours=False) the colours are left out: the shell's prompt is written after
        dipolo.exe has ended, in whatever rendition wine last sent the terminal, which races
        with the program's own restore of the console's colours."""
        want = settled(self.linux)
        deadline = time.time() + timeout
        while True:
            have = screen(self.windows)
            if have == want or (not colours and have[:3] == want[:3]):
                return
            if time.time() > deadline:
                break
            time.sleep(0.05)
        diff = "\n".join(difflib.unified_diff(want[0], have[0], "linux", "windows", lineterm=""))
        cells = ["row %d column %d: %s against %s" % (r + 1, c + 1, h, w)
                 for r, (hrow, wrow) in enumerate(zip(have[3], want[3]))
                 for c, (h, w) in enumerate(zip(hrow, wrow)) if h != w][:10]
        self.fail("%s: the Windows screen differs from Linux's (cursor %s against %s)\n%s\n"
                  "colours (foreground, background), Windows against Linux:\n%s" %
                  (when, have[1:3], want[1:3], diff, "\n".join(cells)))

    def ended(self):
        statuses = []
        for pane in self.panes:
            text = pane.wait_for(lambda t: "st=" in t, timeout=30)
            statuses.append(text.split("st=", 1)[1].split()[0])
        return statuses

    def test_editing_keys(self):
        # Each key after the same line (Ctrl+U clears it), then a letter that shows where the
        # cursor went and in which mode the editor is.
        self.start()
        keys = ["Left", "Right", "C-Left", "C-Right", "C-End", "IC", "DC", "BSpace", "Tab", "BTab",
                "F1", "S-F5", "Up", "PPage", "M-x", "C-a", "C-k", "C-b", "C-f", "C-n", "C-e",
                "C-r", "C-]"]
        for key in keys:
            self.send("C-u", ("text", "12345"), "Left", "Left", key, ("text", "a"))
            self.same_screen("after 12345, Left, Left, %s and a" % key)
        # An answer the field refuses, and the same screen after the redo.
        self.send("C-u", ("text", "x"), "Enter")
        self.same_screen("after a wrong answer")
        self.send("C-u", ("text", "0"), "Enter")
        self.same_screen("after the answer 0")

    def test_ctrl_c_during_an_entry_is_the_break(self):
        self.start()
        self.send(("text", "12"), "C-c")
        self.same_screen("after Ctrl+C")
        self.send(("text", "x"))
        self.assertEqual(self.ended(), ["130", "130"])
        self.same_screen("after the end (the prompt below the screen)", colours=False)

    def test_a_smaller_window_follows_the_cursor(self):
        # 80 x 24: rows 1-24 until the cursor reaches row 25, then rows 2-25; at the orderly end
        # the screen is cleared and the prompt is at its top.
        self.start(height=24, shared=True)
        self.same_screen("the device question")
        for answer in ANSWERS:
            row = self.linux.cursor()[0]
            self.send(("text", answer), "Enter")
            self.linux.wait_for_cursor(lambda r, c: r != row)
            self.same_screen("after the answer %r" % answer)
        self.send(("text", "2"), "Enter")
        self.assertEqual(self.ended(), ["0", "0"])
        self.same_screen("after the end", colours=False)

    def test_a_resized_window_is_drawn_again(self):
        # The window's size is read while an answer is waited for: shrunk under the cursor, the
        # window moves to keep the cursor in view, as the terminal's does.
        self.start()
        for answer in ANSWERS[:3]:
            row = self.linux.cursor()[0]
            self.send(("text", answer), "Enter")
            self.linux.wait_for_cursor(lambda r, c: r != row)
        self.same_screen("before the resize")
        for pane in self.panes:
            pane.resize(80, 6)
        self.same_screen("in a window of 6 rows")


if __name__ == "__main__":
    unittest.main(verbosity=2)
