"""The real binary in a real terminal: tmux at 80x25 on a private socket, typed keys, the
captured pane's rows, columns and colours, and the terminal's modes after every ending."""
import os
import signal
import subprocess
import time
import unittest

from dipolo_test import libvterm, terminal_colours, tmux_pane
from dipolo_test.program import BIN

YELLOW, CYAN, WHITE, RED, BLACK, GREEN, BLUE, LGREEN, GREY = 14, 3, 15, 4, 0, 2, 1, 10, 7


@unittest.skipUnless(tmux_pane.tmux_available(), "tmux is not installed")
class Terminal(unittest.TestCase):
    TERM = "screen-256color"

    def setUp(self):
        self.pane = tmux_pane.Pane(term=self.TERM)
        self.addCleanup(self.pane.close)
        self.start_capture()
        self.stty_file = "/tmp/dipolo-stty-%d-%s" % (os.getpid(), self.id().split(".")[-1])
        self.addCleanup(lambda: [os.path.exists(f) and os.unlink(f)
                                 for f in (self.stty_file + ".1", self.stty_file + ".2")])
        self.pane.run("clear; stty -a > %s.1; DIPOLO_LPT1=/nonexistent/lp %s; echo st=$?"
                      % (self.stty_file, BIN))
        self.pane.wait_for(lambda t: "ENTRE 0 PARA DATOS" in t)

    def start_capture(self):
        pass

    def cells(self):
        return tmux_pane.screen_cells(self.pane.styled())

    def row(self, r):
        return self.pane.text()[r - 1]

    def assert_colour(self, cells, r, c_from, c_to, fg, bg, blink=False):
        """The colours of a stretch of a row, blanks included (a blank shows its background
        only)."""
        for c in range(c_from, c_to + 1):
            ch, got_fg, got_bg, got_blink = cells[r - 1][c - 1]
            if ch == " ":
                self.assertEqual(got_bg, bg, "row %d column %d (a blank)" % (r, c))
                continue
            self.assertEqual((got_fg, got_bg, got_blink), (fg, bg, blink),
                             "row %d column %d (%r)" % (r, c, ch))

    def type_line(self, text):
        """Types an answer and Enter, and waits until the entry has ended (every entry ends on
        another row than the one it started on)."""
        row = self.pane.cursor()[0]
        if text:
            self.pane.send_text(text)
        self.pane.send("Enter")
        self.pane.wait_for_cursor(lambda r, c: r != row)

    def answer_key_prompt(self):
        """Presses a key until the program ends: keys that arrive before the prompt's pause is
        over are discarded, however slow the machine."""
        deadline = time.time() + 20
        while "st=" not in "\n".join(self.pane.text()) and time.time() < deadline:
            self.pane.send("x")
            time.sleep(0.15)

    def save_modes(self):
        """The terminal's modes as the shell sees them now, written whole before they count."""
        self.pane.run("stty -a > {0}.tmp && mv {0}.tmp {0}.2".format(self.stty_file))
        self.pane.wait_for(lambda t: os.path.exists(self.stty_file + ".2"))
        self.addCleanup(lambda: os.path.exists(self.stty_file + ".tmp")
                        and os.unlink(self.stty_file + ".tmp"))

    def finish_and_check_modes(self, status):
        text = self.pane.wait_for(lambda t: "st=" in t)
        self.pane.send("C-u")  # a key pressed just as the program ended reached the shell
        self.assertIn("st=%d" % status, text)
        self.save_modes()
        with open(self.stty_file + ".1") as a, open(self.stty_file + ".2") as b:
            self.assertEqual(a.read(), b.read())

    def test_device_question_heading_form_and_redo(self):
        self.assertEqual(self.row(1)[7:57], "ENTRE 0 PARA DATOS POR PANTALLA,1 PARA IMPRESORA? ")
        self.assertEqual(self.pane.cursor(), (1, 58))
        cells = self.cells()
        self.assert_colour(cells, 1, 1, 80, YELLOW, CYAN)
        self.assert_colour(cells, 25, 1, 80, YELLOW, CYAN)

        self.type_line("0")
        self.pane.wait_for(lambda t: "TIPO DE ANTENA" in t)
        self.assertTrue(self.row(2).endswith("EN V"))
        self.assertTrue(self.row(3).startswith(" INVERTIDA"))
        self.assertEqual(self.row(4)[26:61], "*" * 35)
        cells = self.cells()
        self.assert_colour(cells, 2, 1, 80, WHITE, CYAN)
        self.assert_colour(cells, 5, 6, 34, WHITE, RED)
        self.assertEqual(self.pane.cursor(), (5, 35))

        self.type_line("Dipolo 40 m")
        self.pane.wait_for(lambda t: "FRECUENCIA EN MHZ:?" in t)
        self.assertEqual(self.row(6)[5:37], " INTRODUZCA DATOS PARA PROCESAR:")
        self.assertEqual(self.pane.cursor(), (7, 27))
        self.type_line("abc")
        self.pane.wait_for(lambda t: "Redo from start" in t)
        self.assertEqual(self.row(8).strip(), "")
        self.assertEqual(self.row(9).rstrip(), "Redo from start")
        self.assertEqual(self.row(10).rstrip(), " FRECUENCIA EN MHZ:?")
        self.assertEqual(self.pane.cursor(), (10, 22))
        cells = self.cells()
        self.assert_colour(cells, 9, 1, 15, WHITE, CYAN)

        self.pane.send("C-c")
        self.pane.wait_for(lambda t: "Hit any key" in t)
        self.assertEqual(self.row(10).rstrip(), " FRECUENCIA EN MHZ:? *Break*")
        self.assertEqual(self.row(11).rstrip(), "Hit any key to return to system")
        self.answer_key_prompt()
        self.finish_and_check_modes(130)  # an interruption, as the shell reports one

    def test_after_a_resize_each_key_sends_only_what_changed(self):
        output = "/tmp/dipolo-resize-%d-%s" % (os.getpid(), self.id().split(".")[-1])
        self.addCleanup(lambda: os.path.exists(output) and os.unlink(output))
        self.pane._tmux("pipe-pane", "-O", "cat > %s" % output)

        def quiet_size():
            """The bytes sent so far, once nothing more has come for half a second."""
            size, since, deadline = -1, time.time(), time.time() + 10
            while time.time() < deadline:
                now = os.path.getsize(output) if os.path.exists(output) else 0
                if now != size:
                    size, since = now, time.time()
                elif time.time() - since >= 0.5:
                    break
                time.sleep(0.05)
            return size

        for width, height in ((100, 30), (80, 25)):
            self.pane.resize(width, height)
            self.pane.wait_for(lambda t: self.pane.size() == (height, width))
            quiet_size()  # the repaint
        for key in "12":
            before = quiet_size()
            self.pane.send_text(key)
            self.pane.wait_for(lambda t: ("IMPRESORA? " + key) in t)
            self.assertLess(quiet_size() - before, 64, "a whole frame for the key %s" % key)
            self.pane.send("BSpace")

    def test_screen_report_and_the_farewell(self):
        for answer in ["0", "Dipolo 40 m", "7", "0.5", "14", "50", "100"]:
            self.type_line(answer)
        self.pane.wait_for(lambda t: "CONTINUO CON OTRO CALCULO" in t)
        rows = self.pane.text()
        self.assertEqual(rows[6][4:67],
                         " RESULTADOS DEL CALCULO DE LA ANTENA Y PARAMETROS PARA EL TIPO:")
        self.assertEqual(rows[6][67:78], "Dipolo 40 m")
        self.assertEqual(rows[7][:78], "   " + "*" * 75)
        self.assertEqual(rows[8].rstrip(), " " * 9 + " LONGITUD DE LA ANTENA= 20.35714 Metros")
        self.assertEqual(rows[21][9:40], " EL VOLTAJE EN LA ANTENA ES DE:")
        self.assertEqual(rows[22][19:59], " CONTINUO CON OTRO CALCULO? Si= 1, No =2")
        self.assertEqual(rows[23][:2], "? ")
        self.assertEqual(self.pane.cursor(), (24, 3))
        cells = self.cells()
        self.assert_colour(cells, 7, 5, 78, BLACK, GREEN)
        self.assert_colour(cells, 8, 1, 78, BLACK, GREEN)
        for r in range(9, 23):
            self.assert_colour(cells, r, 10, 40, BLACK, CYAN)
        self.assert_colour(cells, 23, 20, 59, LGREEN, BLUE, blink=True)

        self.type_line("2")
        self.finish_and_check_modes(0)
        # The program's last screen is cleared in the terminal's own colours (not the continue
        # question's pen, nor a fixed black), the shell's text from row 1.
        self.assertTrue(self.row(1).startswith("st=0"))
        cells = self.cells()
        for r in (12, 25):
            line = cells[r - 1] if r - 1 < len(cells) else []
            for c in range(1, 81):
                # tmux leaves out the blanks at a line's end in the terminal's own colours.
                cell = line[c - 1] if c - 1 < len(line) else (" ", None, None, False)
                self.assertEqual(cell, (" ", None, None, False), "row %d column %d" % (r, c))

    def test_fatal_error_waits_for_a_key(self):
        for answer in ["0", "D", "0", "0.5", "14", "50", "100"]:
            self.type_line(answer)
        self.pane.wait_for(lambda t: "Hit any key" in t)
        self.assertTrue(self.row(13).startswith("Division by zero in module DORNAVEK at address "))
        self.assertEqual(self.row(14).strip(), "")
        self.assertEqual(self.row(15).rstrip(), "Hit any key to return to system")
        self.answer_key_prompt()
        self.finish_and_check_modes(11)

    def test_stopped_from_outside_gives_the_terminal_back(self):
        self.type_line("0")
        self.pane.wait_for(lambda t: "TIPO DE ANTENA" in t)
        self.pane.send_text("Dip")
        self.pane.wait_for(lambda t: "CALCULAR:? Dip" in t)
        shell = self.pane.shell_pid()
        pid = subprocess.run(["pgrep", "-P", shell], capture_output=True,
                             text=True).stdout.split()[0]
        os.kill(int(pid), signal.SIGTSTP)
        self.pane.wait_for(lambda t: "Stopped" in t or "stopped" in t.lower())
        self.save_modes()
        with open(self.stty_file + ".1") as a, open(self.stty_file + ".2") as b:
            self.assertEqual(a.read(), b.read())
        # The terminal cleared first, so that what is waited for next is the repaint, not the
        # screen as the stop left it.
        self.pane.run("clear")
        self.pane.wait_for(lambda t: "TIPO DE ANTENA" not in t)
        self.pane.run("fg")
        # Continued: the whole screen is drawn again, the answer where it was.
        self.pane.wait_for(lambda t: "TIPO DE ANTENA A CALCULAR:? Dip" in t and "EN V" in t)
        self.assertEqual(self.row(2)[76:80], "EN V")
        self.pane.send_text("olo")
        self.pane.send("C-c")
        self.pane.wait_for(lambda t: "Hit any key" in t)
        self.assertEqual(self.row(5).rstrip(), "      TIPO DE ANTENA A CALCULAR:? Dipolo*Break*")


@unittest.skipUnless(libvterm.AVAILABLE, libvterm.MISSING)
class TerminalWithRepeat(Terminal):
    """The dialogues whose colours are checked, where the terminal description erases in
    colour and repeats characters (xterm's). tmux's capture leaves out the cells that an erase
    at a line's end filled, so the colours are read from libvterm fed with the pane's output.
    The other tests do not depend on the terminal description."""
    TERM = "xterm-256color"
    test_fatal_error_waits_for_a_key = None
    test_stopped_from_outside_gives_the_terminal_back = None
    test_after_a_resize_each_key_sends_only_what_changed = None

    def start_capture(self):
        self.output = "/tmp/dipolo-output-%d-%s" % (os.getpid(), self.id().split(".")[-1])
        self.addCleanup(lambda: os.path.exists(self.output) and os.unlink(self.output))
        self.pane._tmux("pipe-pane", "-O", "cat > %s" % self.output)

    def cells(self):
        # libvterm has caught up when it shows the pane's text.
        deadline = time.time() + 10
        while True:
            model = libvterm.Terminal(25, 80)
            with open(self.output, "rb") as f:
                model.feed(f.read())
            if [row.rstrip() for row in model.text()] == [
                    row.rstrip() for row in self.pane.text()] or time.time() > deadline:
                break
            time.sleep(0.05)

        pc = terminal_colours.pc_of
        return [[(c.ch, pc(c.fg), pc(c.bg), c.blink) for c in row] for row in model.cells]


if __name__ == "__main__":
    unittest.main(verbosity=2)
