"""The locale's character set, end to end: the keys typed on a terminal (a pty), what is drawn
on it, the answers piped in and the report on the printer, in UTF-8, ISO 8859-1 (also under
Debian's bare es_ES), ISO 8859-15 (es_ES@euro), code page 437 and ASCII (the C locale), and a
locale whose set iconv cannot convert. The locales are made privately (locales.py) or the tests
say SKIPPED."""
import os
import tempfile
import time
import unittest

from dipolo_test import locales
from dipolo_test.program import linux_only, piped
from dipolo_test.pseudo_terminal import PtyRun

TITLE = "Año ¿cuál?"
TITLE_CP437 = TITLE.encode("cp437")  # the report's bytes, as every printer gets them by default
PROMPT = b"ENTRE 0 PARA DATOS POR PANTALLA"

# (LANG, the character set as Python names it)
CHARSETS = [
    ("es_ES.UTF-8", "utf-8"),
    ("es_ES.ISO-8859-1", "latin-1"),
    ("es_ES", "latin-1"),
    ("es_ES@euro", "iso8859-15"),
    ("en_US.IBM437", "cp437"),
]


@linux_only("the locale's character set is Linux's (the Windows console has its own)")
class TypedAndDrawn(unittest.TestCase):
    def run_typed(self, lang, typed, term="xterm-256color"):
        """Types the title on the form and the rest of the worked example, the report to the
        printer (a file); returns what was drawn after the title, the report's bytes, the status
        and standard error."""
        with tempfile.TemporaryDirectory() as scratch:
            printer = os.path.join(scratch, "report.prn")
            pty = PtyRun(env=locales.environment(LANG=lang, DIPOLO_LPT1=printer, TERM=term))
            try:
                self.assertTrue(pty.read_until(PROMPT), pty.drawn[-300:])
                pty.type(b"1\r")
                self.assertTrue(pty.read_until(b"TIPO DE ANTENA"))
                start = len(pty.drawn)
                pty.type(typed)
                time.sleep(0.3)
                pty.read_until(b"\x00", timeout=0.3)
                typed_drawn = pty.drawn[start:]
                pty.type(b"\r7\r0.5\r14\r50\r100\r")
                self.assertTrue(pty.read_until(b"Si= 1, No =2"), pty.drawn[-300:])
                pty.type(b"2\r")
            finally:
                status, err = pty.end()
            with open(printer, "rb") as f:
                report = f.read()
        return typed_drawn, report, status, err

    def test_typed_keys_and_the_screen_in_each_character_set(self):
        for lang, encoding in CHARSETS:
            with self.subTest(LANG=lang):
                typed = TITLE.encode(encoding)
                drawn, report, status, err = self.run_typed(lang, typed)
                self.assertEqual((status, err), (0, b""))
                # Each typed character is drawn back in the locale's own bytes, and no bell.
                self.assertIn(typed, drawn)
                self.assertNotIn(b"\x07", drawn)
                self.assertIn(b"PARA EL TIPO:" + TITLE_CP437 + b"\r\n", report)

    def test_a_character_code_page_437_lacks_rings_the_bell(self):
        # The euro sign, typed in ISO 8859-15 and in UTF-8; a byte that is no UTF-8.
        for lang, typed in (("es_ES@euro", b"A\xa4B"), ("es_ES.UTF-8", "A€B".encode()),
                            ("es_ES.UTF-8", b"A\xffB"), ("C", "AñB".encode())):
            with self.subTest(LANG=lang, typed=typed):
                drawn, report, status, err = self.run_typed(lang, typed)
                self.assertEqual(status, 0, err)
                self.assertIn(b"\x07", drawn)
                self.assertIn(b"PARA EL TIPO:AB\r\n", report)

    def test_an_unconvertible_character_set_is_said_and_the_screen_is_ascii(self):
        lang = "en_US." + locales.UNCONVERTIBLE
        drawn, report, status, err = self.run_typed(lang, b"Dipolo")
        self.assertEqual(status, 0)
        self.assertEqual(err.decode(), "dipolo: warning: the locale's character set '%s' cannot "
                         "be converted; the keys and the screen use ASCII\n" % locales.UNCONVERTIBLE)
        self.assertIn(b"Dipolo", drawn)
        self.assertIn(b"PARA EL TIPO:Dipolo\r\n", report)


@linux_only("the locale's character set is Linux's (the Windows console has its own)")
class Piped(unittest.TestCase):
    def run_piped(self, lang, answers):
        with tempfile.TemporaryDirectory() as scratch:
            printer = os.path.join(scratch, "report.prn")
            env = locales.environment(LANG=lang, DIPOLO_LPT1=printer)
            status = piped(answers, env=env).status
            with open(printer, "rb") as f:
                return status, f.read()

    def test_piped_answers_in_each_character_set(self):
        for lang, encoding in CHARSETS + [("C", "utf-8")]:
            with self.subTest(LANG=lang):
                answers = b"1\n" + TITLE.encode(encoding) + b"\n7\n0.5\n14\n50\n100\n2\n"
                status, report = self.run_piped(lang, answers)
                self.assertEqual(status, 0)
                self.assertIn(b"PARA EL TIPO:" + TITLE_CP437 + b"\r\n", report)
                # The figures keep their decimal point in every locale.
                self.assertIn(b" LONGITUD DE LA ANTENA= 20.35714 Metros", report)

    def test_bytes_the_set_does_not_take_stand_in(self):
        # Bytes that are no character of the locale's set read as UTF-8 where they make it, else
        # as the code page 437 character of each byte; a character code page 437 lacks is
        # dropped, as a typed one is.
        cases = [
            ("es_ES.UTF-8", b"A\xa4o", b"A\xa4o"),        # code page 437's ñ
            ("es_ES.UTF-8", b"A\xc3", b"A\xc3"),          # a UTF-8 sequence cut by the line end
            ("C", b"A\xc3\xb1o", b"A\xa4o"),              # UTF-8 in an ASCII locale
            ("C", b"A\xa4o", b"A\xa4o"),
            ("es_ES@euro", b"1\xa4", b"1"),               # the euro sign
            ("es_ES.UTF-8", "1€".encode(), b"1"),
        ]
        for lang, title, printed in cases:
            with self.subTest(LANG=lang, title=title):
                status, report = self.run_piped(
                    lang, b"1\n" + title + b"\n7\n0.5\n14\n50\n100\n2\n")
                self.assertEqual(status, 0)
                self.assertIn(b"PARA EL TIPO:" + printed + b"\r\n", report)

    def test_the_printers_character_set(self):
        # For files and print commands alike: code page 437 by default (today's bytes), or the
        # set named, with the stand-in of a glyph the set lacks (none in the worked example).
        answers = b"1\n" + TITLE.encode("utf-8") + b"\n7\n0.5\n14\n50\n100\n2\n"
        for charset, encoding in ((None, "cp437"), ("CP437", "cp437"), ("UTF-8", "utf-8"),
                                  ("utf8", "utf-8"), ("ISO-8859-1", "latin-1"),
                                  ("ISO-8859-15", "iso8859-15")):
            with self.subTest(DIPOLO_PRINTER_CHARSET=charset), \
                    tempfile.TemporaryDirectory() as scratch:
                reports = []
                for printer in (os.path.join(scratch, "report.prn"),
                                "|cat > " + os.path.join(scratch, "job.prn")):
                    env = locales.environment(LANG="es_ES.UTF-8", DIPOLO_LPT1=printer)
                    if charset is not None:
                        env["DIPOLO_PRINTER_CHARSET"] = charset
                    ran = piped(answers, env=env)
                    self.assertEqual((ran.status, ran.err), (0, b""))
                    with open(os.path.join(scratch, printer.split()[-1]), "rb") as f:
                        reports.append(f.read())
                self.assertEqual(reports[0], reports[1])
                self.assertIn(("PARA EL TIPO:" + TITLE + "\r\n").encode(encoding), reports[0])

    def test_a_printer_character_set_iconv_does_not_know_stops_the_start(self):
        for lang, message in (
                ("C", 'dipolo: DIPOLO_PRINTER_CHARSET: "KLINGON-8" is not a character set this '
                      "system converts (give UTF-8, CP437 or another name iconv knows, such as "
                      "ISO-8859-1)\n"),
                ("es_ES.UTF-8", 'dipolo: DIPOLO_PRINTER_CHARSET: "KLINGON-8" no es un juego de '
                                "caracteres que este sistema convierta (dé UTF-8, CP437 u otro "
                                "nombre que iconv conozca, como ISO-8859-1)\n")):
            with self.subTest(LANG=lang):
                env = locales.environment(LANG=lang, DIPOLO_PRINTER_CHARSET="KLINGON-8")
                ran = piped(b"0\n", env=env)
                self.assertEqual(ran.status, 1)
                self.assertEqual(ran.err.decode(), message)
                self.assertEqual(ran.out, b"")


if __name__ == "__main__":
    unittest.main(verbosity=2)
