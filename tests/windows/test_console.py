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

  PYTHONPATH=tests/lib DIPOLO_TARGET=windows DIPOLO_BIN=build-windows/dipolo-wine \\
      DIPOLO_NATIVE_BIN=build/dipolo python3 tests/windows/test_console.py
"""
import os
import unittest

from dipolo_test import tmux_pane, screen_comparison, worked
from dipolo_test.program import BIN, NATIVE, WINE_RUN, windows_only, windows_path

ANSWERS = [answer for answer, _ in worked.PROMPTS]
FIRST_QUESTION = "ENTRE 0 PARA DATOS"
# dipolo.exe on the console of cmd, as a run from a shell is: alone on a console, as it is
# when started from the pane's shell, it makes the console 80 x 25 (test_own_console.py). (Wine's
# cmd ends at Ctrl+C, leaving its program running: Ctrl+C is tested on a console of its own.)
SHARED_CONSOLE = "%s cmd /c '%s'" % (WINE_RUN, windows_path(os.path.join(os.path.dirname(BIN),
                                                                          "dipolo.exe")))


@unittest.skipUnless(tmux_pane.tmux_available(), "tmux is not installed")
@windows_only
class Console(unittest.TestCase):
    def start(self, height=25, shared=False):
        """Both programs in panes of `height` rows; dipolo.exe on a console of its own, or
        `shared` with cmd."""
        self.panes = []
        for binary in (NATIVE, BIN):
            if shared and binary == BIN:
                pane = tmux_pane.Pane(height=height)
                self.addCleanup(pane.close)
                pane.run("clear; DIPOLO_LPT1=/nonexistent/lp %s; echo st=$?" % SHARED_CONSOLE)
            else:
                pane = screen_comparison.start(binary, height=height)
                self.addCleanup(pane.close)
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

    def same_screen(self, when, colours=True):
        """Waits until the Windows pane shows what the Linux pane shows; after the end of the
        run (colours=False) the colours are left out."""
        screen_comparison.same_screen(self, self.linux, self.windows, when, colours=colours)

    def ended(self):
        return [screen_comparison.status(pane) for pane in self.panes]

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
