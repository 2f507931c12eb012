"""The command line of the real binary: each command line's standard output, standard error and
status; the usage in English and in Spanish by the locale; and that no answer to a command line
starts the dialogue or touches the terminal."""
import os
import re
import shutil
import signal
import subprocess
import tempfile
import termios
import unittest

from dipolo_test import libvterm, locales
from dipolo_test.manual_source import page_form
from dipolo_test.program import (BIN, LOCALE_VARIABLES, SOURCE, VERSION, WEB, WINDOWS,
                                 clean_environment, linux_only, not_under_node, piped)
from dipolo_test.pseudo_terminal import PtyRun

HINT = "Try 'dipolo --help' for more information.\n"
HINT_ES = "Pruebe 'dipolo --help' para más información.\n"


def environment(**locale):
    """The environment with these locale variables alone; the test locales (LOCPATH) where one
    of them names a locale other than C (a test that needs them says SKIPPED without them)."""
    if any(v not in ("", "C", "POSIX") for k, v in locale.items() if k != "LANGUAGE"):
        return locales.environment(**locale)
    return clean_environment(**dict({k: None for k in LOCALE_VARIABLES}, **locale))


def run(args, **locale):
    """Runs dipolo without a terminal, standard input empty: a dialogue started by mistake ends
    at once with "Input past end of file" (status 62)."""
    ran = piped(args=args, env=environment(**locale), stdin=subprocess.DEVNULL)
    return ran.out, ran.err, ran.status


def usage(language="en"):
    # The Windows build writes it to a pipe in the console's code page: under wine without a
    # console, the OEM code page 437.
    out = run(["--help"], LANG="es_ES.UTF-8" if language == "es" else "C")[0]
    return out.decode("cp437" if WINDOWS else "utf-8")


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
            # are no character of the locale's set (UTF-8 here) and control characters are
            # escaped, letters kept whole.
            # (A Windows command line holds at most 32767 characters.)
            (["y" * (30000 if WINDOWS else 100000)],
             refused("unexpected argument '%s'..." % ("y" * 60))),
            (["é" * 40], refused("unexpected argument '%s'..." % ("é" * 30))),
        ]
        if not WINDOWS:
            # Bytes that are no UTF-8 (a Windows command line is UTF-16: wine cannot pass them).
            cases += [
                ([b"\xff\xfeab\xc3"], refused(r"unexpected argument '\xFF\xFEab\xC3'")),
                ([b"\xc0\xaf\xed\xa0\x80"],
                 refused(r"unexpected argument '\xC0\xAF\xED\xA0\x80'")),
            ]
        cases += [
            (["caf\u00e9"], refused("unexpected argument 'caf\u00e9'")),
            (["a\nb\tc\x1b'\\"], refused(r"unexpected argument 'a\nb\tc\x1B\'\\'")),
        ]
        # What a Windows command line cannot carry: more than 32767 characters, and bytes that
        # are not UTF-8 (its arguments are UTF-16; wine decodes the Unix command line in the
        # locale's character set, UTF-8 here).
        beyond_windows = {100000: "a Windows command line holds at most 32767 characters",
                          b"\xff": "Windows arguments are UTF-16: no stray bytes",
                          b"\xc0": "Windows arguments are UTF-16: no stray bytes"}
        # Node hands a program its arguments as text, decoded from UTF-8.
        beyond_node = {b"\xff": "node decodes the arguments as UTF-8: no stray bytes",
                       b"\xc0": "node decodes the arguments as UTF-8: no stray bytes"}
        for args, (out, err, status) in cases:
            with self.subTest(args=[a[:20] for a in args]):
                for mark, reason in beyond_windows.items():
                    if WINDOWS and (len(args[0]) == mark if isinstance(mark, int)
                                    else args[0][:1] == mark):
                        self.skipTest("Linux only: " + reason)
                for mark, reason in beyond_node.items():
                    if WEB and args[0][:1] == mark:
                        self.skipTest("not under node: " + reason)
                self.assertEqual(run(args, LANG="C.UTF-8"), (out, err, status))

    @linux_only("the locale's character sets and gettext's rules: the Windows build's texts and "
                "arguments are UTF-8, its catalogue the one beside dipolo.exe")
    @not_under_node("the web build's texts and arguments are UTF-8 whatever the locale, its catalogues built in")
    def test_an_argument_is_shown_in_the_locales_character_set(self):
        cases = [
            ("C", "caf\u00e9".encode(), r"'caf\xC3\xA9'"),  # ASCII: the bytes beyond it escaped
            ("C.UTF-8", b"caf\xe9", r"'caf\xE9'"),
            ("es_ES.UTF-8", "caf\u00e9".encode(), "'caf\u00e9'".encode().decode("latin-1")),
            ("es_ES.ISO-8859-1", b"caf\xe9", "'caf\xe9'"),
            ("es_ES.ISO-8859-1", b"a\x85b", r"'a\x85b'"),  # a C1 control
            ("es_ES@euro", b"\xa4", "'\xa4'"),             # the euro sign of ISO 8859-15
            ("en_US.IBM437", b"\x82\xb3", "'\x82\xb3'"),    # é and a box line in code page 437
        ]
        for lang, argument, shown in cases:
            with self.subTest(LANG=lang, argument=argument):
                _, err, status = run([argument], LANG=lang)
                self.assertEqual(status, 2)
                first = err.split(b"\n")[0]
                self.assertTrue(first.endswith(b" " + shown.encode("latin-1")), first)

    def test_an_answer_that_standard_output_cannot_take_is_a_failure(self):
        for option in ("--help", "--version"):
            with self.subTest(option=option), open("/dev/full", "wb") as full:
                ran = piped(args=[option], env=environment(LANG="C"),
                            stdin=subprocess.DEVNULL, stdout=full, stderr=subprocess.PIPE)
                self.assertEqual((ran.err, ran.status),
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

    @linux_only("the locale's character sets and gettext's rules: the Windows build's texts and "
                "arguments are UTF-8, its catalogue the one beside dipolo.exe")
    @not_under_node("the web build's texts and arguments are UTF-8 whatever the locale, its catalogues built in")
    def test_the_language_is_the_one_gettext_finds(self):
        # LANGUAGE, then LC_ALL, LC_MESSAGES and LANG, as gettext reads them; the texts in the
        # character set of LC_CTYPE (LC_ALL, LC_CTYPE, LANG).
        cases = [
            ({"LANG": "es_ES.UTF-8"}, "es", "utf-8"),
            ({"LANG": "es_MX.UTF-8"}, "es", "utf-8"),
            ({"LANG": "C.UTF-8"}, "en", "utf-8"),
            ({"LANG": "en_US.UTF-8"}, "en", "utf-8"),
            ({"LANG": "C"}, "en", "ascii"),
            ({}, "en", "ascii"),
            ({"LANGUAGE": "es", "LANG": "C.UTF-8"}, "es", "utf-8"),
            ({"LANGUAGE": "es", "LANG": "en_US.ISO-8859-1"}, "es", "latin-1"),
            ({"LANGUAGE": "fr:es", "LANG": "en_US.UTF-8"}, "es", "utf-8"),
            ({"LANGUAGE": "en", "LANG": "es_ES.UTF-8"}, "en", "utf-8"),
            # In the C locale gettext takes no language from LANGUAGE.
            ({"LANGUAGE": "es", "LANG": "C"}, "en", "ascii"),
            ({"LC_ALL": "es_ES.UTF-8", "LC_MESSAGES": "C", "LANG": "C"}, "es", "utf-8"),
            ({"LC_ALL": "C", "LANG": "es_ES.UTF-8"}, "en", "ascii"),
            ({"LC_MESSAGES": "es_ES.UTF-8", "LANG": "C.UTF-8"}, "es", "utf-8"),
            ({"LC_MESSAGES": "en_US.UTF-8", "LANG": "es_ES.UTF-8"}, "en", "utf-8"),
            # A locale the system lacks is the C locale.
            ({"LANG": "es_AR.UTF-8"}, "en", "ascii"),
        ]
        english, spanish = usage("en"), usage("es")
        self.assertNotEqual(english, spanish)
        for locale, language, encoding in cases:
            with self.subTest(locale=locale):
                out = run(["--help"], **locale)[0]
                self.assertEqual(out, (spanish if language == "es" else english).encode(encoding))

    @linux_only("the locale's character sets and gettext's rules: the Windows build's texts and "
                "arguments are UTF-8, its catalogue the one beside dipolo.exe")
    @not_under_node("the web build's texts and arguments are UTF-8 whatever the locale, its catalogues built in")
    def test_the_character_set_the_locale_names(self):
        spanish = usage("es")
        self.assertIn("versión", spanish)
        for lang, encoding in (("es_ES.UTF-8", "utf-8"), ("es_ES.utf8", "utf-8"),
                               ("es_ES", "latin-1"), ("es_ES@euro", "iso8859-15"),
                               ("es_ES.ISO-8859-1", "latin-1"),
                               ("es_ES.iso885915@euro", "iso8859-15")):
            with self.subTest(LANG=lang):
                out, err, _ = run(["--help"], LANG=lang)
                self.assertEqual(out, spanish.encode(encoding))
                _, err, _ = run(["-x"], LANG=lang)
                self.assertEqual(err, ("dipolo: opción desconocida '-x'\n" + HINT_ES)
                                 .encode(encoding))

    @linux_only("the locale's character sets and gettext's rules: the Windows build's texts and "
                "arguments are UTF-8, its catalogue the one beside dipolo.exe")
    @not_under_node("the web build's texts and arguments are UTF-8 whatever the locale, its catalogues built in")
    def test_the_catalogue_under_the_prefix_and_a_broken_one(self):
        # An installed binary finds its catalogue under its own prefix (PREFIX/bin/dipolo:
        # PREFIX/share/locale); a broken or missing one leaves the English texts.
        english, spanish = usage("en"), usage("es")
        catalogue = os.path.join(os.path.dirname(BIN), "locale", "es", "LC_MESSAGES", "dipolo.mo")
        with open(catalogue, "rb") as f:
            good = f.read()
        for what, contents, expected in (("installed", good, spanish),
                                         ("broken", b"\xde\x12\x04\x95 not a catalogue", english),
                                         ("missing", None, english)):
            with self.subTest(catalogue=what), tempfile.TemporaryDirectory() as prefix:
                os.makedirs(os.path.join(prefix, "bin"))
                binary = os.path.join(prefix, "bin", "dipolo")
                shutil.copy(BIN, binary)
                if contents is not None:
                    messages = os.path.join(prefix, "share", "locale", "es", "LC_MESSAGES")
                    os.makedirs(messages)
                    with open(os.path.join(messages, "dipolo.mo"), "wb") as f:
                        f.write(contents)
                ran = piped(args=["--help"], binary=binary, env=environment(LANG="es_ES.UTF-8"),
                            stdin=subprocess.DEVNULL)
                self.assertEqual((ran.out.decode(), ran.status), (expected, 0))


class Usage(unittest.TestCase):
    def test_both_languages_say_what_the_issue_asks(self):
        # Each system's usage names its own manual, printers and shell.
        if WINDOWS:
            manuals = (("en", "dipolo.txt"), ("es", "dipolo.es.txt"))
            system = ("LPT1, LPT2, LPT3", "printer:", "cmd.exe", "set DIPOLO_LPT1=",
                      "dipolo < ")
        elif WEB:
            manuals = (("en", "README.md"), ("es", "README.md"))
            system = ("node", "DIPOLO_LPT1=report.prn build-web/dipolo")
        else:
            manuals = (("en", "man dipolo"), ("es", "man -L es dipolo"))
            system = ("TERM", "/dev/lp0", "DIPOLO_LPT1=report.prn dipolo")
        for language, manual in manuals:
            text = usage(language)
            with self.subTest(language=language):
                for needed in ("DIPOLO_LPT1", "DIPOLO_LPT2", "DIPOLO_LPT3", "DIPOLO_PRINTER_TIMEOUT",
                               "--help", "-h,", "--version", "-V,", manual, "*Break*") + system:
                    self.assertIn(needed, text)
                self.assertEqual([line for line in text.splitlines() if len(line) > 80], [])
                self.assertTrue(text.endswith(".\n"))

    def test_the_statuses_are_the_manuals(self):
        # The page in the form of the system under test: Windows' has no signals, and of the
        # endings from outside the closed console's.
        manual = page_form((SOURCE / "doc" / "dipolo.1").read_text(), WINDOWS)
        body = manual.split(".SH EXIT STATUS", 1)[1].split("\n.SH ", 1)[0]
        statuses = re.findall(r"^\.TP\n\.B (\S+)$", body, re.M)
        if WEB:
            statuses.remove("127")  # MPFR is built into dipolo.wasm: nothing is loaded later
        self.assertIn("130", statuses)
        self.assertIn("2", statuses)
        for language, heading in (("en", "Exit status:"), ("es", "Estado de salida:")):
            listed = usage(language).split(heading, 1)[1].split("\n\n", 1)[0]
            with self.subTest(language=language):
                numbers = re.findall(r"^  (128\+n|\d+(?:, \d+)*)", listed, re.M)
                self.assertEqual(sorted(s for group in numbers for s in group.split(", ")),
                                 sorted(statuses))


@linux_only("a pseudo-terminal as the controlling terminal")
@not_under_node("the web build's terminal is the page's (the chromium tests), not a pseudo-terminal")
class Terminal(unittest.TestCase):
    """With standard input the controlling terminal, as when a person types the command."""

    def start(self, args, term="xterm"):
        """The program with these arguments, standard output and error pipes."""
        run = PtyRun(args, env=environment(LANG="C", TERM=term), stdout=subprocess.PIPE,
                     keep_slave=True)
        self.addCleanup(run.close)
        return run

    def test_no_answer_touches_the_terminal(self):
        for args, status in ((["--help"], 0), (["-V"], 0), (["somefile"], 2), (["-"], 2),
                             ([""], 2), (["--version", "--help"], 2), ([b"\xff"], 2)):
            with self.subTest(args=args):
                run = self.start(args)
                try:
                    run.proc.communicate(timeout=10)
                except subprocess.TimeoutExpired:
                    run.kill()
                    self.fail("the dialogue started")
                self.assertEqual(run.proc.returncode, status)
                self.assertEqual(termios.tcgetattr(run.slave), run.modes_before)
                run.drain(0.2)
                self.assertEqual(run.drawn, b"")

    def test_without_arguments_the_dialogue_starts(self):
        # The check above would see a started dialogue: it draws and waits for keys. The prompt
        # is looked for on the screen the bytes draw, played on libvterm, not in the bytes,
        # which any way of drawing it may split.
        if not libvterm.AVAILABLE:
            self.skipTest(libvterm.MISSING)
        run = self.start([])
        try:
            prompt = "ENTRE 0 PARA DATOS POR PANTALLA"
            self.assertTrue(run.wait_for_text(prompt, timeout=10), run.drawn)
            self.assertNotEqual(termios.tcgetattr(run.slave), run.modes_before)
        finally:
            run.signal(signal.SIGTERM)
            run.proc.communicate(timeout=10)
        self.assertEqual(run.proc.returncode, 128 + signal.SIGTERM)
        self.assertEqual(termios.tcgetattr(run.slave), run.modes_before)

    def test_a_terminal_that_cannot_place_the_cursor_ends_the_run_at_start_up(self):
        # Said on standard error, status 1, nothing drawn, the terminal's modes as they were.
        for term, problem in (("dumb", 'the terminal "dumb" cannot place the cursor'),
                              ("", "the terminal type is not known (TERM is not set)")):
            with self.subTest(term=term):
                run = self.start([], term=term)
                try:
                    out, err = run.proc.communicate(timeout=10)
                except subprocess.TimeoutExpired:
                    run.kill()
                    self.fail("the dialogue started")
                self.assertEqual((run.proc.returncode, out), (1, b""))
                self.assertEqual(err.decode(), "dipolo: %s; dipolo needs a terminal that can "
                                 "place the cursor, such as xterm or the Linux console\n" % problem)
                self.assertEqual(termios.tcgetattr(run.slave), run.modes_before)
                run.drain(0.2)
                self.assertEqual(run.drawn, b"")


if __name__ == "__main__":
    unittest.main(verbosity=2)
