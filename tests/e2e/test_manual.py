"""The manual pages and the installation: both pages format without a single warning, say the
same things in both languages, show the report the program really writes, carry the one version,
and `cmake --install` lays out the program, the compressed pages where man(1) finds them, the
copyright and the changelog. (The Debian package is checked by `make test-package`.)"""
import gzip
import os
import pathlib
import re
import shutil
import subprocess
import tempfile
import unittest

from dipolo_test import worked
from dipolo_test.manual_source import rendered
from dipolo_test.program import BUILD, SOURCE, VERSION, clean_environment, piped

SOURCE_PAGES = {"en": SOURCE / "doc" / "dipolo.1", "es": SOURCE / "doc" / "dipolo.es.1"}
# The pages as the build fills them in (the version) and installs them.
PAGES = {"en": pathlib.Path(BUILD) / "doc" / "man1" / "dipolo.1",
         "es": pathlib.Path(BUILD) / "doc" / "es" / "man1" / "dipolo.1"}
ENV = dict(os.environ, LC_ALL="C.UTF-8", MANPAGER="cat", PAGER="cat", MANWIDTH="80")


def tool(name):
    return shutil.which(name)


def section(text, heading):
    """The body of one section of a rendered page, up to the next heading."""
    m = re.search(r"^%s\n(.*?)(?=^\S)" % re.escape(heading), text, re.S | re.M)
    return m.group(1) if m else ""


def tags(body):
    """The tags of a tagged list: the words that start a line at the list's indentation."""
    return [line.split()[0] for line in body.splitlines() if re.match(r"^ {7}\S", line)]


class Formatting(unittest.TestCase):
    def formatter_messages(self, command, langs=("en", "es")):
        for lang in langs:
            page = PAGES[lang]
            with self.subTest(page=page.name, command=" ".join(command)):
                proc = subprocess.run(command + [str(page)], capture_output=True, env=ENV)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertEqual(proc.stderr.decode(errors="replace"), "")
                if command[0] != "mandoc":
                    self.assertTrue(proc.stdout, "nothing was formatted")

    def test_groff_gives_no_warning(self):
        if not tool("groff"):
            self.skipTest("groff is not installed")
        self.formatter_messages(["groff", "-ww", "-man", "-Tutf8"])
        # A Latin-1 terminal has the accented letters but not the PC symbols; a plain ASCII
        # one has neither, and the English page alone is read there.
        self.formatter_messages(["groff", "-ww", "-man", "-Tlatin1"])
        self.formatter_messages(["groff", "-ww", "-man", "-Tascii"], langs=("en",))

    def test_an_ascii_terminal_reads_ascii_forms(self):
        # man under LANG=C formats for groff's ASCII device, whose stand-ins for the glyphs it
        # lacks are names such as "<micro>": the pages give their own ASCII forms there.
        if not tool("groff"):
            self.skipTest("groff is not installed")
        for lang, page in PAGES.items():
            with self.subTest(page=lang):
                proc = subprocess.run(["groff", "-man", "-Tascii", "-P-cbou", str(page)],
                                      capture_output=True, env=ENV)
                text = proc.stdout.decode("ascii")
                self.assertEqual(re.findall(r"<[a-z][a-z0-9]*>", text), [])
                self.assertIn(" (uH) ", text)

    def test_man_gives_no_warning(self):
        if not tool("man") or not tool("groff"):
            self.skipTest("man or groff is not installed")
        self.formatter_messages(["man", "--warnings=w", "-l"])

    def test_mandoc_lint_gives_no_warning(self):
        if not tool("mandoc"):
            self.skipTest("mandoc is not installed")
        self.formatter_messages(["mandoc", "-T", "lint", "-W", "warning"])

    def test_pages_are_ascii_so_they_format_alike_with_and_without_preconv(self):
        for page in list(PAGES.values()) + list(SOURCE_PAGES.values()):
            with self.subTest(page=page.name):
                data = page.read_bytes()
                self.assertEqual([b for b in data if b > 0x7E or (b < 0x20 and b != 0x0A)], [])


@unittest.skipUnless(tool("groff"), "groff is not installed")
class Content(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.text = {lang: rendered(page)[0] for lang, page in PAGES.items()}

    def test_both_languages_list_the_same_statuses_and_variables(self):
        en, es = self.text["en"], self.text["es"]
        statuses = tags(section(en, "EXIT STATUS"))
        self.assertEqual(statuses, ["0", "1", "2", "5", "6", "11", "24", "25", "27", "57", "62",
                                    "68", "70", "127", "130", "128+n"])
        self.assertEqual(tags(section(es, "ESTADO DE SALIDA")), statuses)
        variables = tags(section(en, "ENVIRONMENT"))
        self.assertEqual(variables, ["DIPOLO_LPT1,", "DIPOLO_PRINTER_TIMEOUT",
                                     "DIPOLO_PRINTER_CHARSET", "LC_ALL,", "LANGUAGE,", "NO87",
                                     "TERM"])
        self.assertEqual(tags(section(es, "ENTORNO")), variables)

    def test_both_languages_list_the_same_editing_keys(self):
        def ctrl_keys(text):
            return re.findall(r"\(Ctrl\+.\)", text)

        en = ctrl_keys(section(self.text["en"], "LINE EDITING"))
        self.assertEqual(len(en), 12)
        self.assertEqual(ctrl_keys(section(self.text["es"], "EDICIÓN DE LA LÍNEA")), en)

    def test_the_documented_report_is_the_one_the_program_writes(self):
        with tempfile.TemporaryDirectory() as tmp:
            paper_path = os.path.join(tmp, "report.prn")
            ran = piped(worked.ON_PAPER, env=clean_environment(DIPOLO_LPT1=paper_path))
            self.assertEqual(ran.status, 0, ran.out + ran.err)
            with open(paper_path, "rb") as f:
                paper = f.read().decode("cp437").split("\r\n")
        results = paper[3:17]
        self.assertTrue(all(line.startswith(" " * 9 + " ") for line in results), paper)
        # The README shows them twice, in the report file and on the screen, where the lines
        # stand in the same columns; the manual pages show them indented.
        readme = (SOURCE / "README.md").read_text(encoding="utf-8").splitlines()
        # The figure-of-merit line ends with the number's blank; the documents drop it.
        readme = [line.rstrip() for line in readme]
        pages = {lang: {line.rstrip() for line in text.splitlines()}
                 for lang, text in self.text.items()}
        for line in (line.rstrip() for line in results):
            with self.subTest(document="README.md", line=line.strip()):
                self.assertEqual(readme.count(line), 2)
            for lang, lines in pages.items():
                with self.subTest(document=PAGES[lang].name, line=line.strip()):
                    self.assertTrue("       " + line in lines, "not in the EXAMPLES")


@unittest.skipUnless(tool("groff"), "groff is not installed")
class WindowsForm(unittest.TestCase):
    """The zip's manual describes the Windows program all through, not only in its own
    sections: what both systems share is told in the console's terms."""

    # What only Linux has: its devices, its terminal interface, its signals, its message
    # library and character-set rule, and the comparison a Windows reader cannot make.
    LINUX = {"en": ["/dev/tty", "termios", "SIGHUP", "128+n", "gettext", "the terminal",
                    "locale's character set", "as on Linux", "Linux's"],
             "es": ["/dev/tty", "termios", "SIGHUP", "128+n", "gettext", "la terminal",
                    "juego de caracteres de la configuración regional", "como en Linux",
                    "de Linux"]}

    @classmethod
    def setUpClass(cls):
        cls.rendered = {lang: rendered(page, windows=True) for lang, page in PAGES.items()}

    def test_it_formats_without_a_warning(self):
        for lang, (_, warnings) in self.rendered.items():
            self.assertEqual(warnings, "", lang)

    def test_no_linux_phrasing_is_left(self):
        for lang, (text, _) in self.rendered.items():
            words = " ".join(text.split())
            for linux in self.LINUX[lang]:
                with self.subTest(page=lang, phrase=linux):
                    self.assertNotIn(linux, words)

    def test_the_statuses_are_windows_own(self):
        en, es = self.rendered["en"][0], self.rendered["es"][0]
        statuses = tags(section(en, "EXIT STATUS"))
        self.assertEqual(statuses[-2:], ["130", "129"])
        self.assertEqual(tags(section(es, "ESTADO DE SALIDA")), statuses)
        closed = " ".join(section(en, "EXIT STATUS").split())
        self.assertIn("129 The console window was closed", closed)
        self.assertIn("Ctrl+Break", closed)

    def test_every_section_referred_to_is_in_the_page(self):
        for lang, (text, _) in self.rendered.items():
            headings = set(re.findall(r"^(\S.*)$", text, re.M))
            words = " ".join(text.split())
            referred = set(re.findall(r"\((?:see|véase) ([A-ZÁÉÍÓÚÑ][A-ZÁÉÍÓÚÑ ]*[A-ZÁÉÍÓÚÑ])\)",
                                      words))
            self.assertIn("ENTORNO" if lang == "es" else "ENVIRONMENT", referred)
            self.assertEqual(sorted(referred - headings), [], lang)


class Examples(unittest.TestCase):
    """The README and the manual show what the program really writes."""

    def test_the_report_file_in_the_readme_is_the_bytes_written(self):
        with tempfile.TemporaryDirectory() as tmp:
            paper_path = os.path.join(tmp, "report.prn")
            ran = piped(worked.ON_PAPER, env=clean_environment(DIPOLO_LPT1=paper_path))
            self.assertEqual(ran.status, 0, ran.out + ran.err)
            with open(paper_path, "rb") as f:
                paper = f.read().decode("cp437").replace("\r", "")
        readme = (SOURCE / "README.md").read_text(encoding="utf-8")
        shown = readme.split("For the first command", 1)[1]
        shown = shown.split("```text\n", 1)[1].split("```\n", 1)[0]
        self.assertEqual(shown, paper)

    def test_the_fatal_report_line_shown_is_the_one_written_for_its_input(self):
        # The README's command: a frequency of 0.
        ran = piped(b"0\nDipolo\n0\n0.5\n14\n50\n100\n")
        self.assertEqual(ran.status, 11)
        line = ran.out.decode().strip("\r\n")
        self.assertTrue(line.startswith("Division by zero in module DORNAVEK"), line)
        readme = (SOURCE / "README.md").read_text(encoding="utf-8")
        self.assertIn("printf '0\\nDipolo\\n0\\n0.5\\n14\\n50\\n100\\n' | dipolo", readme)
        self.assertIn("```text\n%s\n```" % line, readme)
        for lang, page in PAGES.items():
            with self.subTest(page=lang):
                self.assertIn("\n.nf\n%s\n.fi\n" % line, page.read_text())


class ReadmeFirstScreen(unittest.TestCase):
    """The README's first screen is what a ham needs: how to get dipolo, the worked example's
    answers with the length they give, how far to trust it; the rest is linked."""

    FIRST_SCREEN = 50  # lines

    def setUp(self):
        self.readme = (SOURCE / "README.md").read_text(encoding="utf-8")
        self.first = "\n".join(self.readme.splitlines()[:self.FIRST_SCREEN])

    def test_the_answers_shown_give_the_length_shown(self):
        answers = re.findall(r"^\|.*\| `([^`]*)` \|$", self.first, re.M)
        self.assertEqual(len(answers), 8, self.first)
        self.assertEqual(answers[0], "0")  # the screen
        length = re.search(r"`(LONGITUD DE LA ANTENA= [^`]*)`", self.first)
        self.assertTrue(length, "the first screen shows no length")
        with tempfile.TemporaryDirectory() as tmp:
            paper_path = os.path.join(tmp, "report.prn")
            # The same answers, the report sent to the printer to be read.
            typed = "\n".join(["1"] + answers[1:]) + "\n"
            ran = piped(typed.encode(), env=clean_environment(DIPOLO_LPT1=paper_path))
            self.assertEqual(ran.status, 0, ran.out + ran.err)
            with open(paper_path, "rb") as f:
                paper = f.read().decode("cp437").split("\r\n")
        self.assertEqual(paper[3].strip(), length.group(1))

    def test_it_says_how_to_get_it_and_links_the_rest(self):
        for needed in ("make run", "make package", "make package-windows",
                       "dipolo_%s_amd64.deb" % VERSION, "dipolo-%s-win64.zip" % VERSION,
                       "How far to trust it", "(CONTRIBUTING.md)"):
            with self.subTest(needed=needed):
                self.assertIn(needed, self.first)
        self.assertTrue((SOURCE / "CONTRIBUTING.md").is_file())
        # The developer's material is not in the README.
        for moved in ("apt-get install", "qemu-user", "mingw-w64", "LGPL"):
            with self.subTest(moved=moved):
                self.assertNotIn(moved, self.readme)
        self.assertIn("make test", self.readme)


class Version(unittest.TestCase):
    """The version is written once, in CMakeLists.txt; everything else takes it from there."""

    def test_the_program_the_pages_and_the_changes_carry_the_one_version(self):
        self.assertEqual(piped(args=["--version"]).out.decode(), "dipolo %s\n" % VERSION)
        for lang in PAGES:
            with self.subTest(page=lang):
                source_th = [l for l in SOURCE_PAGES[lang].read_text().splitlines()
                             if l.startswith(".TH ")]
                self.assertEqual(len(source_th), 1)
                self.assertIn('"dipolo @PROJECT_VERSION@"', source_th[0])
                built = PAGES[lang].read_text().splitlines()
                self.assertIn(source_th[0].replace("@PROJECT_VERSION@", VERSION), built)
                # Only the title line carries it: nothing else in the page was filled in.
                self.assertEqual(built, [l.replace("@PROJECT_VERSION@", VERSION) for l in
                                         SOURCE_PAGES[lang].read_text().splitlines()])
        changes = (SOURCE / "CHANGELOG.md").read_text()
        self.assertEqual(re.findall(r"^## (\S+) ", changes, re.M)[0], VERSION)


class Installation(unittest.TestCase):
    def test_install_lays_out_the_program_the_pages_and_the_documents(self):
        if not tool("cmake"):
            self.skipTest("cmake is not installed")
        with tempfile.TemporaryDirectory() as dest:
            proc = subprocess.run(["cmake", "--install", BUILD, "--prefix", "/usr"],
                                  capture_output=True, env=dict(os.environ, DESTDIR=dest))
            self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)
            root = pathlib.Path(dest) / "usr"
            program = root / "bin" / "dipolo"
            self.assertTrue(os.access(program, os.X_OK), program)
            for lang, path in (("en", "share/man/man1/dipolo.1.gz"),
                               ("es", "share/man/es/man1/dipolo.1.gz")):
                with self.subTest(page=path):
                    data = (root / path).read_bytes()
                    self.assertEqual(gzip.decompress(data), PAGES[lang].read_bytes())
                    # gzip -9n: no file name, no time stamp, so the same page gives the same bytes.
                    self.assertEqual(data[3] & 0x08, 0, "the original file name is stored")
                    self.assertEqual(data[4:8], b"\0\0\0\0", "a time stamp is stored")
            docs = root / "share/doc/dipolo"
            copyright = (docs / "copyright").read_text()
            self.assertTrue(copyright.startswith(
                "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
            self.assertIn("\nCopyright: 2026 the dipolo authors\nLicense: Expat\n", copyright)
            licence = (SOURCE / "LICENSE").read_text().split("\n\n", 2)[2].strip()
            self.assertIn("\n".join(" " + (line or ".") for line in licence.split("\n")),
                          copyright)
            changelog = gzip.decompress((docs / "changelog.gz").read_bytes()).decode()
            self.assertTrue(changelog.startswith("dipolo (%s) unstable; urgency=medium\n" %
                                                 VERSION), changelog)
            installed = sorted(str(p.relative_to(root)) for p in root.rglob("*") if p.is_file())
            self.assertEqual(installed, ["bin/dipolo", "share/doc/dipolo/changelog.gz",
                                         "share/doc/dipolo/copyright",
                                         "share/locale/es/LC_MESSAGES/dipolo.mo",
                                         "share/man/es/man1/dipolo.1.gz",
                                         "share/man/man1/dipolo.1.gz"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
