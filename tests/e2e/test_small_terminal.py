"""The real binary on terminals smaller than its 25 x 80 screen, and the user's cursor given
back at the end.

On a smaller terminal the terminal shows a window of the screen that follows the cursor: at
80x24 the key prompt after Ctrl+C at the continue question (on row 25) is on the terminal's last
row, and at 70x20 the continue question and the cursor are in view. At every ending the cursor
is visible again in the shape the user had: on xterm the style's "default" (DECSCUSR 0), on a
terminal without a cursor style only the terminal's normal cursor.
"""
import signal
import time
import unittest

from dipolo_test import tmux_pane, worked
from dipolo_test.program import BIN, clean_environment
from dipolo_test.pseudo_terminal import TERMINAL, PtyRun

# The worked example, each answer with the prompt that follows it.
WORKED_EXAMPLE = worked.PROMPTS
CONTINUE_QUESTION = worked.CONTINUE_QUESTION
KEY_PROMPT = "Hit any key to return to system"


@unittest.skipUnless(tmux_pane.tmux_available(), "tmux is not installed")
class SmallTerminal(unittest.TestCase):
    def start(self, width, height):
        pane = tmux_pane.Pane(width=width, height=height)
        self.addCleanup(pane.close)
        pane.run("clear; DIPOLO_LPT1=/nonexistent/lp %s; echo st=$?" % BIN)
        pane.wait_for(lambda t: "ENTRE 0 PARA DATOS" in t)
        return pane

    def to_the_continue_question(self, pane):
        for answer, next_prompt in WORKED_EXAMPLE:
            pane.send_text(answer)
            pane.send("Enter")
            pane.wait_for(lambda t, p=next_prompt: p in t)

    def test_80x24_shows_the_key_prompt_on_its_last_row(self):
        pane = self.start(80, 24)
        self.to_the_continue_question(pane)
        # Rows 1-24 of the screen: the question on row 23, the cursor after "? " on row 24.
        rows = pane.text()
        self.assertIn(CONTINUE_QUESTION, rows[22])
        self.assertEqual(pane.cursor(), (24, 3))
        pane.send("C-c")
        pane.wait_for(lambda t: KEY_PROMPT in t)
        # The prompt is on the screen's row 25: the window shows rows 2-25.
        rows = pane.text()[:24]
        self.assertEqual(rows[23].rstrip(), KEY_PROMPT)
        self.assertEqual(rows[22].rstrip(), "? *Break*")
        self.assertIn(CONTINUE_QUESTION, rows[21])
        # A key ends the run (keys before the prompt's pause is over do not count).
        deadline = time.time() + 20
        while "st=" not in "\n".join(pane.text()) and time.time() < deadline:
            pane.send("x")
            time.sleep(0.15)
        self.assertIn("st=", "\n".join(pane.text()))

    def test_70x20_keeps_the_continue_question_and_the_cursor_in_view(self):
        pane = self.start(70, 20)
        self.assertEqual(pane.cursor(), (1, 58))  # after the device question
        self.to_the_continue_question(pane)
        # The screen's rows 5-24: the cursor on row 24, column 3, on the terminal's last row.
        rows = pane.text()
        self.assertIn(CONTINUE_QUESTION, rows[18])
        self.assertEqual(rows[19][:2], "? ")
        self.assertEqual(pane.cursor(), (20, 3))
        pane.send_text("2")
        pane.send("Enter")
        pane.wait_for(lambda t: "st=" in t)


def run_in_pty(term, ending):
    """Runs dipolo on a new 25 x 80 pseudo-terminal (all three standard handles on it) until it
    ends by `ending`; answers its output."""
    run = PtyRun(env=clean_environment(TERM=term, DIPOLO_LPT1="/nonexistent/lp", TERMINFO=None),
                 stderr=TERMINAL)
    with run:
        run.read_until(b"IMPRESORA")
        if ending == "break":
            run.type(b"\x03")
            run.read_until(KEY_PROMPT.encode())
            deadline = time.time() + 20
            while time.time() < deadline:
                run.type(b"x")
                run.drain(0.15)  # whatever comes meanwhile
                if run.proc.poll() is not None:
                    break
        elif ending == "signal":
            run.signal(signal.SIGTERM)
            while run.proc.poll() is None:
                run.drain(0.1)
        elif ending == "stop":
            before = len(run.drawn)
            run.signal(signal.SIGTSTP)
            # The terminal given back while stopped: its sequence begins with CAN.
            run.read_until(b"\x18", timeout=10)
            run.drain(0.2)
            return run.drawn[before:]
        run.drain(0.2)
        return run.drawn


def give_back(out, ending):
    """The bytes that gave the terminal back: the end of the output (less the keys the shell's
    terminal echoed after the end); for a stop, the sequence sent on the stop (it begins with
    CAN), before the repaint of the program, which in a session of its own goes on at once."""
    if ending == "stop":
        start = out.find(b"\x18")
        return out[start:start + 64] if start >= 0 else b""
    return out.rstrip(b"x\r\n")[-80:]


class CursorGivenBack(unittest.TestCase):
    def test_the_users_cursor_shape_and_visibility_at_every_ending(self):
        for ending in ("break", "signal", "stop"):
            with self.subTest(term="xterm-256color", ending=ending):
                out = run_in_pty("xterm-256color", ending)
                # The program's blinking underline while it ran; given back, the visible cursor
                # (cnorm), then the user's own shape, not xterm's reset string (a steady block).
                self.assertIn(b"\x1b[3 q", out)
                tail = give_back(out, ending)
                self.assertIn(b"\x1b[?12l\x1b[?25h\x1b[0 q", tail)
                if ending != "stop":
                    self.assertTrue(tail.endswith(b"\x1b[0 q"), tail)
                self.assertNotIn(b"\x1b[2 q", out)
            with self.subTest(term="linux", ending=ending):
                out = run_in_pty("linux", ending)
                # No cursor style at all: only the normal cursor, which also resets its size.
                self.assertNotIn(b" q", out)
                self.assertIn(b"\x1b[?25h\x1b[?0c", give_back(out, ending))


if __name__ == "__main__":
    unittest.main(verbosity=2)
