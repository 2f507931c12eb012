"""The real binary with piped answers, no terminal: exit statuses, the fatal report bytes on
standard output, the start-up echo and the printer mapped to files, FIFOs and /dev/full."""
import os
import re
import subprocess
import tempfile
import time
import unittest

from dipolo_test import worked
from dipolo_test.program import (BIN, RUN_TIMEOUT, WEB, WINDOWS, clean_environment,
                                 full_disk, linux_only, not_under_node, piped)
from dipolo_test.pseudo_terminal import PtyRun

# The form's answers, after the first question's.
WORKED = "\n".join(worked.FORM) + "\n"
REPORT_LINE = re.compile(r"\r\n(.*) in module DORNAVEK at address [0-9A-F]{4}:[0-9A-F]{4}\r\n$")


def run(answers, env=None, stdin_bytes=None):
    """Runs dipolo in a session of its own (no controlling terminal: nothing is drawn), the
    printer a path that cannot be opened unless `env` names one."""
    ran = piped(stdin_bytes if stdin_bytes is not None else answers,
                env=clean_environment(**dict({"DIPOLO_LPT1": "/nonexistent/dipolo-lpt1"},
                                             **(env or {}))))
    return ran.status, ran.out, ran.err


class Endings(unittest.TestCase):
    def test_worked_example_on_the_screen_ends_with_status_0(self):
        status, out, err = run(worked.answers(worked.SCREEN, title=""))
        self.assertEqual(status, 0, err)
        self.assertEqual(out, b"")

    def test_crlf_answers_work_like_lf(self):
        status, out, _ = run(worked.answers(worked.SCREEN, newline="\r\n"))
        self.assertEqual((status, out), (0, b""))

    def test_input_past_end_of_file(self):
        status, out, _ = run("0\n")
        self.assertEqual(status, 62)
        m = REPORT_LINE.fullmatch(out.decode("ascii"))
        self.assertIsNotNone(m, out)
        self.assertEqual(m.group(1), "Input past end of file")

    def test_one_fault_for_each_status(self):
        # Every input outside the model's domain is in the model's own test; here the status
        # and the report line of the real binary, once for each.
        cases = [
            ("0\nDipolo\n0\n0.5\n14\n50\n100\n", 11, "Division by zero"),
            ("0\nD\n7\n0.3\n14\n50\n100\n", 5, "Illegal function call"),
            ("0\nD\n1E-20\n0.5\n14\n50\n100\n", 6, "Overflow"),
        ]
        for answers, status, message in cases:
            with self.subTest(answers=answers):
                got, out, _ = run(answers)
                self.assertEqual(got, status)
                m = REPORT_LINE.fullmatch(out.decode("ascii"))
                self.assertIsNotNone(m, out)
                self.assertEqual(m.group(1), message)

    def test_same_place_gives_the_same_location_code(self):
        _, first, _ = run("0\nD\n0\n0.5\n14\n50\n100\n")
        _, second, _ = run("1\nOtra\n0\n0.25\n10\n75\n5\n")
        self.assertEqual(first, second)

    def test_no87_is_echoed_first(self):
        status, out, _ = run("", env={"NO87": "  hola"})
        self.assertEqual(status, 62)
        self.assertTrue(out.startswith(b"hola\r\n\r\nInput past end of file"), out)

    def test_no87_of_blanks_writes_nothing(self):
        _, out, _ = run("", env={"NO87": "   "})
        self.assertTrue(out.startswith(b"\r\nInput past end of file"), out)

    def test_break_in_piped_input_ends_with_status_130(self):
        status, out, _ = run("0\nDip\x03")
        self.assertEqual(status, 130)
        self.assertEqual(out, b"*Break*")


class Bell(unittest.TestCase):
    """The line editor's bell rings on the display, never in standard output, where it would mix
    with what a script reads: with no terminal it rings nowhere."""

    LONG_TYPE = worked.answers(worked.SCREEN, title="x" * (1 << 20))

    def test_a_refused_answer_line_writes_no_bell_to_standard_output(self):
        status, out, err = run(self.LONG_TYPE)
        self.assertEqual(status, 0, err)
        self.assertEqual(out, b"", "%d bytes, %d of them BEL" % (len(out), out.count(b"\a")))

    @linux_only("a controlling terminal beside redirected standard input and output")
    @not_under_node("the web build's terminal is the page's (the chromium tests), not a terminal of this machine")
    def test_with_a_terminal_the_bell_rings_there(self):
        env = clean_environment(TERM="xterm-256color", DIPOLO_LPT1="/nonexistent/dipolo-lpt1")
        with tempfile.TemporaryFile() as out:
            run = PtyRun(env=env, stdin=subprocess.PIPE, stdout=out, stderr=subprocess.DEVNULL,
                         keep_slave=True)
            with run:
                run.proc.stdin.write(worked.answers(worked.SCREEN, title="x" * 300).encode())
                run.proc.stdin.close()
                # The terminal stays open here until the run has ended, so that it is never
                # without a user while the program opens it again.
                run.read_until(None, timeout=RUN_TIMEOUT)
                status = run.proc.wait(timeout=RUN_TIMEOUT)
            drawn = run.drawn
            out.seek(0)
            written = out.read()
        self.assertEqual(status, 0)
        self.assertEqual(written, b"")
        # Piped answers come as groups typed ahead: one bell for each group refused.
        self.assertGreater(drawn.count(b"\a"), 0, "the refused characters ring on the terminal")


class Printer(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def test_report_to_a_file(self):
        prn = self.path("out.prn")
        status, out, err = run("1\n" + WORKED + "2\n", env={"DIPOLO_LPT1": prn})
        self.assertEqual(status, 0, err)
        self.assertEqual(out, b"")
        with open(prn, "rb") as f:
            paper = f.read()
        lines = paper.split(b"\r\n")
        self.assertEqual(lines[0], b"")
        self.assertEqual(lines[1], b" RESULTADOS DEL CALCULO DE LA ANTENA Y PARAMETROS PARA EL TIPO:"
                                   b"Dipolo 40 m")
        self.assertEqual(lines[2], b"   " + b"*" * 75)
        self.assertEqual(lines[3], b" " * 9 + b" LONGITUD DE LA ANTENA= 20.35714 Metros")
        self.assertEqual(lines[4], b" " * 9 + b" FRECUENCIA DE OPERACION= 7 Mhz")
        self.assertEqual(len(lines), 18)  # 17 line ends, nothing after the last
        self.assertEqual(lines[-1], b"")
        self.assertNotIn(b"\f", paper)

    def test_two_passes_append_two_reports(self):
        prn = self.path("two.prn")
        run("1\n" + WORKED + "2\n", env={"DIPOLO_LPT1": prn})
        with open(prn, "rb") as f:
            one = f.read()
        os.unlink(prn)
        status, _, _ = run("1\n" + WORKED + "1\n1\n" + WORKED + "2\n", env={"DIPOLO_LPT1": prn})
        self.assertEqual(status, 0)
        with open(prn, "rb") as f:
            self.assertEqual(f.read(), one + one)

    def test_seventeen_character_type_leaves_an_empty_line(self):
        prn = self.path("17.prn")
        run("1\n" + "A" * 17 + "\n7\n0.5\n14\n50\n100\n2\n", env={"DIPOLO_LPT1": prn})
        with open(prn, "rb") as f:
            lines = f.read().split(b"\r\n")
        self.assertEqual(len(lines[1]), 80)
        self.assertEqual(lines[2], b"")

    def expect_fatal(self, env, status, message):
        got, out, _ = run("1\n" + WORKED + "2\n", env=env)
        self.assertEqual(got, status)
        m = REPORT_LINE.fullmatch(out.decode("ascii"))
        self.assertIsNotNone(m, out)
        self.assertEqual(m.group(1), message)

    def test_missing_printer(self):
        self.expect_fatal({"DIPOLO_LPT1": "/nonexistent/dir/lp"}, 68, "Device unavailable")
        # The place that opens the report's channel, by the address it has always had.
        _, out, _ = run("1\n" + WORKED + "2\n", env={"DIPOLO_LPT1": "/nonexistent/dir/lp"})
        self.assertTrue(out.endswith(b" at address 2F84:006A\r\n"), out)

    @unittest.skipUnless(WEB, "the web build's node command: a full file is its printer's failure")
    def test_a_full_printer_file_is_out_of_paper_under_node(self):
        self.expect_fatal({"DIPOLO_LPT1": "/dev/full"}, 27, "Out of paper")
        _, _, err = run("1\n" + WORKED + "2\n", env={"DIPOLO_LPT1": "/dev/full"})
        self.assertEqual(err, b"dipolo: LPT1: /dev/full: No space left on device\n")

    @unittest.skipUnless(WEB, "the web build's node command: a FIFO no program reads")
    def test_a_fifo_without_reader_is_unavailable_at_once_under_node(self):
        fifo = self.path("fifo")
        os.mkfifo(fifo)
        started = time.monotonic()
        self.expect_fatal({"DIPOLO_LPT1": fifo}, 68, "Device unavailable")
        self.assertLess(time.monotonic() - started, 10)

    @unittest.skipUnless(WEB, "the web build's node command only: elsewhere print commands run")
    def test_a_print_command_is_refused_under_node_and_never_made_a_file(self):
        with tempfile.TemporaryDirectory() as work:
            ran = piped("1\n" + WORKED + "2\n", cwd=work, binary=os.path.abspath(BIN),
                        env=clean_environment(DIPOLO_LPT1="|cat > report.prn"))
            self.assertEqual(ran.status, 68, ran.err)
            self.assertIn(b"Device unavailable", ran.out)
            self.assertIn(b"|cat > report.prn: the web build runs no print command", ran.err)
            self.assertEqual(os.listdir(work), [])

    @not_under_node("the web build's printers take whole jobs, handed over when the channel closes, not devices written byte by byte")
    def test_full_printer(self):
        if not WINDOWS:
            self.expect_fatal({"DIPOLO_LPT1": "/dev/full"}, 27, "Out of paper")
            return
        with full_disk(self) as paper:
            self.expect_fatal({"DIPOLO_LPT1": paper}, 27, "Out of paper")

    @linux_only("a FIFO as the printer")
    @not_under_node("the web build's printers take whole jobs, handed over when the channel closes, not devices written byte by byte")
    def test_fifo_without_reader(self):
        fifo = self.path("lp.fifo")
        os.mkfifo(fifo)
        self.expect_fatal({"DIPOLO_LPT1": fifo}, 68, "Device unavailable")

    def test_closed_standard_output_never_reaches_the_paper(self):
        prn = self.path("closed.prn")
        env = clean_environment(DIPOLO_LPT1=prn)
        # Standard output closed; the answers run out at the continue question.
        ran = piped("1\n" + WORKED, env=env, stdout=None, stderr=subprocess.PIPE,
                    preexec_fn=lambda: os.close(1))
        self.assertEqual(ran.status, 62)
        with open(prn, "rb") as f:
            paper = f.read()
        self.assertTrue(paper.endswith(b" Voltios\r\n"), paper[-60:])
        self.assertNotIn(b"Input past end of file", paper)

    @linux_only("a FIFO as the printer, watched through /proc")
    @not_under_node("the web build's printers take whole jobs, handed over when the channel closes, not devices written byte by byte")
    def test_fifo_whose_reader_goes_away(self):
        fifo = self.path("lp.fifo")
        os.mkfifo(fifo)
        # The test holds the only reader, with the pipe already full: the printer's first byte
        # waits, and the reader then goes away.
        reader = os.open(fifo, os.O_RDWR | os.O_NONBLOCK)
        try:
            while True:
                os.write(reader, b"x" * 4096)
        except BlockingIOError:
            pass
        env = clean_environment(DIPOLO_LPT1=fifo)
        proc = subprocess.Popen([BIN], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=env, start_new_session=True)
        proc.stdin.write(("1\n" + WORKED + "2\n").encode())
        proc.stdin.close()
        fd_dir = "/proc/%d/fd" % proc.pid
        deadline = time.time() + 10
        while time.time() < deadline:
            try:
                if any(os.readlink(os.path.join(fd_dir, f)) == fifo for f in os.listdir(fd_dir)):
                    break
            except OSError:
                pass
            time.sleep(0.01)
        os.close(reader)
        out = proc.stdout.read()
        proc.wait(30)
        self.assertEqual(proc.returncode, 25)
        m = REPORT_LINE.fullmatch(out.decode("ascii"))
        self.assertIsNotNone(m, out)
        self.assertEqual(m.group(1), "Device fault")


if __name__ == "__main__":
    unittest.main(verbosity=2)
