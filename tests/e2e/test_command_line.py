"""The command line of the real binary: each command line's standard output, standard error and
status; the usage in English and in Spanish by the locale; and that no answer to a command line
starts the dialogue or touches the terminal."""
import fcntl
import os
import pathlib
import re
import select
import signal
import subprocess
import termios
import time
import unittest

SOURCE = pathlib.Path(__file__).resolve().parents[2]
BIN = os.environ.get("DIPOLO_BIN", "build/dipolo")
VERSION = re.search(r"project\(dipolo VERSION ([0-9.]+)",
                    (SOURCE / "CMakeLists.txt").read_text()).group(1)
HINT = "Try 'dipolo --help' for more information.\n"
HINT_ES = "Pruebe 'dipolo --help' para más información.\n"
LOCALE_VARIABLES = ("LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE")


def environment(**locale):
    env = {k: v for k, v in os.environ.items() if k not in LOCALE_VARIABLES}
    env.update(locale)
    return env


def run(args, **locale):
    """Runs dipolo without a terminal, standard input empty: a dialogue started by mistake ends
    at once with "Input past end of file" (status 62)."""
    proc = subprocess.run([BIN] + args, stdin=subprocess.DEVNULL, capture_output=True,
                          env=environment(**locale), start_new_session=True, timeout=30)
    return proc.stdout, proc.stderr, proc.returncode


def usage(language="en"):
    return run(["--help"], LANG="es_ES.UTF-8" if language == "es" else "C")[0].decode()


class Answers(unittest.TestCase):
    def test_table_of_command_lines(self):
        refused = lambda line: (b"", ("dipolo: " + line + "\n" + HINT).encode(), 2)
        version = (("dipolo %s\n" % VERSION).encode(), b"", 0)
        cases = [
            (["--version"], version),
            (["-V"], version),
            (["somefile"], refused("unexpected argument 'somefile'")),
            (["-"], refused("unexpected argument '-'")),
            ([""], refused("unexpected empty argument")),
            (["--"], refused("unknown option '--'")),
            (["-x"], refused("unknown option '-x'")),
            (["--HELP"], refused("unknown option '--HELP'")),
            (["--help=yes"], refused("unknown option '--help=yes'")),
            (["--hel"], refused("unknown option '--hel'")),
            (["-hV"], refused("unknown option '-hV'")),
            (["--help", "extra"], refused("unexpected argument 'extra' after '--help'")),
            (["--version", "--help"], refused("unexpected argument '--help' after '--version'")),
            (["-h", "-h"], refused("unexpected argument '-h' after '-h'")),
            (["--version", ""], refused("unexpected empty argument after '--version'")),
            (["x", "--help"], refused("unexpected argument 'x'")),
            # Shown as typed, within reason: a long argument is cut after 60 bytes, bytes that
            # are not UTF-8 and control characters are escaped, UTF-8 letters kept whole.
            (["y" * 100000], refused("unexpected argument '%s'..." % ("y" * 60))),
            (["é" * 40], refused("unexpected argument '%s'..." % ("é" * 30))),
            ([b"\xff\xfeab\xc3"], refused(r"unexpected argument '\xFF\xFEab\xC3'")),
            ([b"\xc0\xaf\xed\xa0\x80"], refused(r"unexpected argument '\xC0\xAF\xED\xA0\x80'")),
            (["caf\u00e9"], refused("unexpected argument 'caf\u00e9'")),
            (["a\nb\tc\x1b'\\"], refused(r"unexpected argument 'a\nb\tc\x1B\'\\'")),
        ]
        for args, (out, err, status) in cases:
            with self.subTest(args=[a[:20] for a in args]):
                self.assertEqual(run(args, LANG="C"), (out, err, status))

    def test_an_answer_that_standard_output_cannot_take_is_a_failure(self):
        for option in ("--help", "--version"):
            with self.subTest(option=option), open("/dev/full", "wb") as full:
                proc = subprocess.run([BIN, option], stdin=subprocess.DEVNULL, stdout=full,
                                      stderr=subprocess.PIPE, env=environment(LANG="C"),
                                      start_new_session=True, timeout=30)
                self.assertEqual((proc.stderr, proc.returncode),
                                 (b"dipolo: standard output: No space left on device\n", 1))

    def test_help_is_the_usage_on_standard_output(self):
        for option in ("--help", "-h"):
            with self.subTest(option=option):
                out, err, status = run([option], LANG="C")
                self.assertEqual((err, status), (b"", 0))
                self.assertTrue(out.startswith(b"Usage: dipolo [--help | --version]\n"), out)

    def test_spanish_answers_under_a_spanish_locale(self):
        out, err, status = run(["--bogus"], LANG="es_ES.UTF-8")
        self.assertEqual((out, status), (b"", 2))
        self.assertEqual(err.decode(), "dipolo: opción desconocida '--bogus'\n" + HINT_ES)
        out, err, status = run(["--help", "x"], LANG="es_MX.UTF-8")
        self.assertEqual(err.decode(), "dipolo: argumento inesperado 'x' tras '--help'\n" + HINT_ES)
        # The version is the same in every language.
        self.assertEqual(run(["-V"], LC_ALL="es_ES.UTF-8")[0], ("dipolo %s\n" % VERSION).encode())

    def test_the_locale_that_decides_the_language(self):
        cases = [
            ({"LANG": "es_ES.UTF-8"}, "es"),
            ({"LANG": "es"}, "es"),
            ({"LANG": "es_AR@euro"}, "es"),
            ({"LANG": "es_ES@euro"}, "es"),
            ({"LC_ALL": "es@euro"}, "es"),
            ({"LANG": "C.UTF-8"}, "en"),
            ({"LANG": "en_GB.UTF-8"}, "en"),
            ({"LANG": "et_EE.UTF-8"}, "en"),
            ({"LANG": "esperanto"}, "en"),
            ({}, "en"),
            # LC_ALL, then LC_MESSAGES, then LANG: the first that is not empty decides.
            ({"LC_ALL": "es_ES.UTF-8", "LC_MESSAGES": "C", "LANG": "C"}, "es"),
            ({"LC_ALL": "C", "LANG": "es_ES.UTF-8"}, "en"),
            ({"LC_ALL": "", "LC_MESSAGES": "es_ES.UTF-8", "LANG": "C"}, "es"),
            ({"LC_MESSAGES": "en_US.UTF-8", "LANG": "es_ES.UTF-8"}, "en"),
            ({"LC_ALL": "", "LC_MESSAGES": "", "LANG": "es_CL.UTF-8"}, "es"),
        ]
        english, spanish = usage("en"), usage("es")
        self.assertNotEqual(english, spanish)
        for locale, language in cases:
            with self.subTest(locale=locale):
                out = run(["--help"], **locale)[0].decode()
                self.assertEqual(out, spanish if language == "es" else english)

    def test_the_character_set_the_locale_names(self):
        spanish = usage("es")
        self.assertIn("versión", spanish)
        for lang, encoding in (("es_ES.UTF-8", "utf-8"), ("es_ES.utf8", "utf-8"),
                               ("es_ES", "utf-8"), ("es_ES@euro", "utf-8"),
                               ("es_ES.ISO-8859-1", "latin-1"), ("es_ES.iso885915@euro",
                                                                 "latin-1")):
            with self.subTest(LANG=lang):
                out, err, _ = run(["--help"], LANG=lang)
                self.assertEqual(out, spanish.encode(encoding))
                _, err, _ = run(["-x"], LANG=lang)
                self.assertEqual(err, ("dipolo: opción desconocida '-x'\n" + HINT_ES)
                                 .encode(encoding))


class Usage(unittest.TestCase):
    def test_both_languages_say_what_the_issue_asks(self):
        for language, manual in (("en", "man dipolo"), ("es", "man -L es dipolo")):
            text = usage(language)
            with self.subTest(language=language):
                for needed in ("DIPOLO_LPT1", "DIPOLO_LPT2", "DIPOLO_LPT3", "DIPOLO_PRINTER_TIMEOUT",
                               "TERM", "--help",
                               "-h,", "--version", "-V,", manual, "DIPOLO_LPT1=report.prn dipolo",
                               "*Break*"):
                    self.assertIn(needed, text)
                self.assertEqual([line for line in text.splitlines() if len(line) > 80], [])
                self.assertTrue(text.endswith(".\n"))

    def test_the_statuses_are_the_manuals(self):
        manual = (SOURCE / "doc" / "dipolo.1").read_text()
        body = manual.split(".SH EXIT STATUS", 1)[1].split("\n.SH ", 1)[0]
        statuses = re.findall(r"^\.TP\n\.B (\S+)$", body, re.M)
        self.assertIn("130", statuses)
        self.assertIn("2", statuses)
        for language, heading in (("en", "Exit status:"), ("es", "Estado de salida:")):
            listed = usage(language).split(heading, 1)[1].split("\n\n", 1)[0]
            with self.subTest(language=language):
                numbers = re.findall(r"^  (128\+n|\d+(?:, \d+)*)", listed, re.M)
                self.assertEqual(sorted(s for group in numbers for s in group.split(", ")),
                                 sorted(statuses))


class Terminal(unittest.TestCase):
    """With standard input the controlling terminal, as when a person types the command."""

    def start(self, args, term="xterm"):
        master, slave = os.openpty()
        self.addCleanup(os.close, master)

        def take_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        before = termios.tcgetattr(slave)
        proc = subprocess.Popen([BIN] + args, stdin=slave, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, preexec_fn=take_terminal,
                                env=environment(LANG="C", TERM=term))
        return master, slave, before, proc

    def drawn(self, master, wait, until=None):
        """What the program wrote on the terminal within `wait` seconds (or until `until`)."""
        data = b""
        deadline = time.time() + wait
        while time.time() < deadline and not (until and until in data):
            ready, _, _ = select.select([master], [], [], 0.05)
            if ready:
                try:
                    data += os.read(master, 65536)
                except OSError:
                    break
        return data

    def test_no_answer_touches_the_terminal(self):
        for args, status in ((["--help"], 0), (["-V"], 0), (["somefile"], 2), (["-"], 2),
                             ([""], 2), (["--version", "--help"], 2), ([b"\xff"], 2)):
            with self.subTest(args=args):
                master, slave, before, proc = self.start(args)
                try:
                    proc.communicate(timeout=10)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.communicate()
                    self.fail("the dialogue started")
                self.assertEqual(proc.returncode, status)
                self.assertEqual(termios.tcgetattr(slave), before)
                os.close(slave)
                self.assertEqual(self.drawn(master, 0.2), b"")

    def test_without_arguments_the_dialogue_starts(self):
        # The check above would see a started dialogue: it draws and waits for keys.
        master, slave, before, proc = self.start([])
        try:
            prompt = b"ENTRE 0 PARA DATOS POR PANTALLA"
            self.assertIn(prompt, self.drawn(master, 10, until=prompt))
            self.assertNotEqual(termios.tcgetattr(slave), before)
        finally:
            proc.send_signal(signal.SIGTERM)
            proc.communicate(timeout=10)
        self.assertEqual(proc.returncode, 128 + signal.SIGTERM)
        self.assertEqual(termios.tcgetattr(slave), before)
        os.close(slave)

    def test_a_terminal_that_cannot_place_the_cursor_ends_the_run_at_start_up(self):
        # Said on standard error, status 1, nothing drawn, the terminal's modes as they were.
        for term, problem in (("dumb", 'the terminal "dumb" cannot place the cursor'),
                              ("", "the terminal type is not known (TERM is not set)")):
            with self.subTest(term=term):
                master, slave, before, proc = self.start([], term=term)
                try:
                    out, err = proc.communicate(timeout=10)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.communicate()
                    self.fail("the dialogue started")
                self.assertEqual((proc.returncode, out), (1, b""))
                self.assertEqual(err.decode(), "dipolo: %s; dipolo needs a terminal that can "
                                 "place the cursor, such as xterm or the Linux console\n" % problem)
                self.assertEqual(termios.tcgetattr(slave), before)
                os.close(slave)
                self.assertEqual(self.drawn(master, 0.2), b"")


if __name__ == "__main__":
    unittest.main(verbosity=2)
