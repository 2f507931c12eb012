"""Answer files as Windows' tools write them, piped into the Windows build under wine: UTF-16
by its mark (PowerShell 5's `>` and Out-File), UTF-8 with and without its mark (Notepad), the
ANSI and OEM code pages (cmd's echo writes OEM), and the broken ones. Each run's status and
report against the Linux build's on the same answers in UTF-8 (or on the same bytes where the
two systems read them alike), and what each says on standard error.

  PYTHONPATH=tests/lib DIPOLO_TARGET=windows DIPOLO_BIN=build-windows/dipolo-wine \\
      DIPOLO_NATIVE_BIN=build/dipolo python3 tests/windows/test_answer_files.py
"""
import os
import shutil
import tempfile
import unittest

from dipolo_test.program import BIN, NATIVE, clean_environment, piped, windows_only, windows_path
TITLE = "Peña ángulo"
ANSWERS = "1\r\n%s\r\n7\r\n0.5\r\n14\r\n50\r\n100\r\n2\r\n"
SHORT = ANSWERS[:-len("2\r\n")]

NOT_UTF8 = ("dipolo: standard input is neither UTF-8 nor UTF-16; the bytes that are not UTF-8 "
            "are read in code page 437\n")
NO_MARK = ("dipolo: standard input looks like UTF-16LE without its byte-order mark; it is read "
           "as UTF-16LE\n")
ODD = ("dipolo: standard input is UTF-16 with an odd number of bytes; its last byte is left "
       "out\n")
SURROGATE = ("dipolo: standard input is UTF-16 with half of a surrogate pair; it is read as "
             "U+FFFD\n")


def utf16le(text, mark=True):
    return (b"\xff\xfe" if mark else b"") + text.encode("utf-16-le", "surrogatepass")


# What the file holds, what Linux is given for the same answers, the title as the report
# prints it (the printer's set, code page 437), and what standard error says.
CASES = [
    ("UTF-16LE with its mark (PowerShell 5)", utf16le(ANSWERS % TITLE),
     (ANSWERS % TITLE).encode("utf-8"), TITLE, ""),
    ("UTF-16BE with its mark", b"\xfe\xff" + (ANSWERS % TITLE).encode("utf-16-be"),
     (ANSWERS % TITLE).encode("utf-8"), TITLE, ""),
    ("UTF-8 with its mark (Notepad)", b"\xef\xbb\xbf" + (ANSWERS % TITLE).encode("utf-8"),
     (ANSWERS % TITLE).encode("utf-8"), TITLE, ""),
    ("UTF-8", (ANSWERS % TITLE).encode("utf-8"), None, TITLE, ""),
    ("OEM, code page 437 (cmd's echo)", (ANSWERS % TITLE).encode("cp437"), None, TITLE, NOT_UTF8),
    ("ANSI, cp1252: read as code page 437", (ANSWERS % TITLE).encode("cp1252"), None,
     "Pe±a ßngulo", NOT_UTF8),
    ("UTF-16LE without a mark", utf16le(ANSWERS % TITLE, mark=False),
     (ANSWERS % TITLE).encode("utf-8"), TITLE, NO_MARK),
    # Read to its end: no answer to the continue question, which ends the run with status 62.
    ("UTF-16LE with an odd byte count", utf16le(SHORT % TITLE) + b"x",
     (SHORT % TITLE).encode("utf-8"), TITLE, ODD),
    ("UTF-16LE with an unpaired surrogate", utf16le(ANSWERS % "Pe\ud800a"),
     (ANSWERS % "Pe\ufffda").encode("utf-8"), None, SURROGATE),
]


@windows_only
class AnswerFiles(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="dipolo-answers-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def run_program(self, program, data, name, printer):
        path = os.path.join(self.dir, name)
        ran = piped(data, env=clean_environment(DIPOLO_LPT1=printer(path)), binary=program)
        with open(path, "rb") as f:
            return ran.status, f.read(), ran.err.decode()

    def test_each_kind_of_answer_file(self):
        if not os.access(NATIVE, os.X_OK):
            self.skipTest("needs the Linux build at %s to compare with" % NATIVE)
        for what, data, linux_data, title, err in CASES:
            with self.subTest(what):
                status, report, said = self.run_program(BIN, data, "windows.prn", windows_path)
                want = self.run_program(NATIVE, linux_data or data, "linux.prn", str)
                self.assertEqual((status, report), want[:2])
                self.assertEqual(status, 62 if what.endswith("odd byte count") else 0)
                self.assertEqual(said, err)
                if title is not None:
                    self.assertIn(b"TIPO:" + title.encode("cp437") + b"\r\n", report)


if __name__ == "__main__":
    unittest.main()
