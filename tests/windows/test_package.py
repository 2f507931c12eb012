"""The Windows zip of make package-windows: its files, the program in it run under wine (the
version, the Spanish catalogue beside it, the worked example's report against the Linux
build's), its DLLs, and the relinking that its LGPL note promises, done with the object files it
ships.

  PYTHONPATH=tests/lib DIPOLO_ZIP=build/dipolo-1.0.0-win64.zip DIPOLO_NATIVE_BIN=build/dipolo \
      DIPOLO_WINDOWS_DEPS=$(tools/windows-deps --prefix) python3 tests/windows/test_package.py
"""
import os
import pathlib
import re
import shutil
import subprocess
import tempfile
import unittest
import zipfile

from dipolo_test import worked
from dipolo_test.program import NATIVE, VERSION, WINE_RUN, clean_environment, piped

ZIP = os.environ.get("DIPOLO_ZIP") or "build/dipolo-%s-win64.zip" % VERSION
TOP = "dipolo-%s-win64/" % VERSION
DEPS = os.environ.get("DIPOLO_WINDOWS_DEPS")
WORKED = worked.ON_PAPER
# The texts a user reads first, in UTF-16 with its mark.
UNICODE_TEXTS = {"README.txt", "LEEME.txt", "dipolo.txt", "dipolo.es.txt"}
# The DLLs every Windows has: the program may need these and no other.
WINDOWS_DLLS = {"KERNEL32.dll", "msvcrt.dll", "ADVAPI32.dll", "WINSPOOL.DRV", "USER32.dll",
                "SHELL32.dll"}
FILES = ["dipolo.exe", "README.txt", "LEEME.txt", "dipolo.txt", "dipolo.es.txt", "LICENSE.txt",
         "licenses/LGPL-static-link.txt", "licenses/GMP/COPYING.LESSERv3.txt",
         "licenses/GMP/COPYING.txt", "licenses/GMP/COPYINGv3.txt", "licenses/GMP/COPYINGv2.txt",
         "licenses/GMP/copyright.txt", "licenses/MPFR/COPYING.LESSER.txt",
         "licenses/MPFR/COPYING.txt", "licenses/MPFR/copyright.txt",
         "licenses/GCC/copyright.txt", "licenses/mingw-w64/copyright.txt",
         "relink/RELINK.txt", "relink/main.obj", "relink/resources.obj",
         "relink/libdipolo_calculator.a", "relink/libdipolo_services.a",
         "relink/libdipolo_platform.a"]


def wine(program, args=(), answers=None, env=None):
    return subprocess.run([WINE_RUN, program, *args], capture_output=True, timeout=120,
                          input=answers.encode() if answers is not None else b"",
                          env=dict(os.environ, **(env or {})))


class WindowsZip(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="dipolo-zip-")
        with zipfile.ZipFile(ZIP) as z:
            cls.names = z.namelist()
            z.extractall(cls.dir)
        cls.top = os.path.join(cls.dir, TOP)
        cls.exe = os.path.join(cls.top, "dipolo.exe")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def test_files_in_one_folder_text_with_windows_line_ends(self):
        files = [n[len(TOP):] for n in self.names if n.startswith(TOP) and not n.endswith("/")]
        catalogues = [n for n in files if re.fullmatch(r"locale/[a-z_A-Z@]+/LC_MESSAGES/dipolo\.mo", n)]
        self.assertIn("locale/es/LC_MESSAGES/dipolo.mo", catalogues)
        self.assertEqual(sorted(set(files) - set(catalogues)), sorted(FILES))
        self.assertEqual([n for n in self.names if not n.startswith(TOP)], [])
        for name in FILES:
            if name.endswith(".txt"):
                with self.subTest(name=name):
                    data = pathlib.Path(self.top, name).read_bytes()
                    if name in UNICODE_TEXTS:
                        # UTF-16 with its mark: Notepad and cmd's type show it right.
                        self.assertTrue(data.startswith(b"\xff\xfe"), name)
                        data = data[2:].decode("utf-16-le").encode("utf-8")
                    self.assertNotIn(b"@VERSION@", data)
                    self.assertEqual(data.count(b"\n"), data.count(b"\r\n"))
                    self.assertNotIn(b"\x08", data)  # no overstruck bold or underline
                    self.assertNotIn(b"\x1b", data)
        for page, heading in (("dipolo.txt", "EXIT STATUS"), ("dipolo.es.txt", "ESTADO DE SALIDA")):
            text = self.text(page)
            self.assertIn(heading, text)
            self.assertIn(VERSION, text)
            # Written for Windows: its variables set with set and setx, no Linux device or
            # command.
            words = " ".join(text.split())
            for needed in ("setx DIPOLO_LPT1", "$env:DIPOLO_LPT1", "%ERRORLEVEL%", "UTF-16"):
                self.assertIn(needed, words, page)
            for linux in ("/dev/lp0", "/dev/tty", "printf", "lp(1)", "lpstat", "termios",
                          "SIGHUP", "128+n", "gettext"):
                self.assertNotIn(linux, text, page)
        readme = self.text("README.txt")
        for needed in ("DIPOLO_LPT1", "printer:", "LPT1", "cmd.exe", "%ERRORLEVEL%", "setx",
                       "$env:DIPOLO_LPT1", "UTF-16", "code page 437", VERSION):
            self.assertIn(needed, readme)
        for name in ("README.txt", "LEEME.txt"):
            long_lines = [line for line in self.text(name).split("\r\n") if len(line) > 79]
            self.assertEqual(long_lines, [], name)

    def text(self, name):
        return pathlib.Path(self.top, name).read_bytes()[2:].decode("utf-16-le")

    def test_the_print_command_of_the_readme_works(self):
        # The README's and LEEME's print-command example, as it stands there, run twice.
        for name in ("README.txt", "LEEME.txt"):
            found = re.search(r'set "DIPOLO_LPT1=(\|[^"\r\n]*"[^"\r\n]*"[^"\r\n]*)"',
                              self.text(name))
            self.assertIsNotNone(found, name)
            command = found.group(1)
            with tempfile.TemporaryDirectory() as work:
                for _ in range(2):
                    proc = subprocess.run([WINE_RUN, self.exe], input=WORKED.encode("cp437"), cwd=work,
                                          capture_output=True, timeout=120,
                                          env=dict(os.environ, DIPOLO_LPT1=command))
                    self.assertEqual((proc.returncode, proc.stderr), (0, b""), command)
                lines = pathlib.Path(work, "longitudes.txt").read_bytes()
                self.assertEqual(lines, b"          LONGITUD DE LA ANTENA= 20.35714 Metros\r\n" * 2)

    def test_the_program_is_stripped_and_needs_only_windows_dlls(self):
        dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", self.exe],
                              capture_output=True, text=True, check=True).stdout
        dlls = set(re.findall(r"DLL Name: (\S+)", dump))
        self.assertLessEqual(dlls, WINDOWS_DLLS)
        self.assertIn("KERNEL32.dll", dlls)
        # The spooler is loaded when a printer needs it, not at every start.
        self.assertNotIn("WINSPOOL.DRV", dlls)
        headers = subprocess.run(["x86_64-w64-mingw32-objdump", "-h", self.exe],
                                 capture_output=True, text=True, check=True).stdout
        self.assertNotIn(".debug_info", headers)

    def test_the_program_presents_itself(self):
        # Its resources as windres reads them back: the icon (16, 32 and 48 pixels), the version
        # as Explorer's properties show it, the manifest.
        rc = subprocess.run(["x86_64-w64-mingw32-windres", "-i", self.exe, "-O", "rc"],
                            capture_output=True, text=True, check=True).stdout
        self.assertIn("1 14 /* RT_GROUP_ICON */", rc)
        self.assertEqual(rc.count("/* RT_ICON */"), 3)
        self.assertIn("FILEVERSION %s" % ", ".join((VERSION + ".0").split(".")), rc)
        for name, value in (("ProductName", "dipolo"), ("ProductVersion", VERSION),
                            ("FileVersion", VERSION), ("OriginalFilename", "dipolo.exe"),
                            ("FileDescription", "dipolo: a calculator for wire dipole antennas")):
            self.assertIn('VALUE "%s", "%s"' % (name, value), rc)
        block = rc.split("1 24 /* RT_MANIFEST */", 1)[1].split("\nEND", 1)[0]
        manifest = "".join(re.findall(r'"((?:[^"]|"")*)"', block)).replace('""', '"')
        self.assertIn('<requestedExecutionLevel level="asInvoker"', manifest)
        self.assertIn('<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/'
                      'WindowsSettings">true</longPathAware>', manifest)
        self.assertIn('name="dipolo" version="%s.0"' % VERSION, manifest)

    def test_version_and_the_worked_example_under_wine(self):
        proc = wine(self.exe, ["--version"])
        self.assertEqual((proc.stdout, proc.returncode), (("dipolo %s\n" % VERSION).encode(), 0))
        # The Spanish catalogue beside dipolo.exe is found.
        proc = wine(self.exe, ["-x"], env={"LANG": "es_ES.UTF-8", "LC_ALL": "", "LANGUAGE": ""})
        self.assertEqual((proc.stderr.split(b"\n")[0], proc.returncode),
                         ("dipolo: opción desconocida '-x'".encode(), 2))
        # The usage written to a file or a pipe is in the console's code page, the OEM code page
        # without a console (437 under wine), as `dipolo --help > uso.txt` then reads with type.
        proc = wine(self.exe, ["--help"], env={"LANG": "es_ES.UTF-8", "LC_ALL": "", "LANGUAGE": ""})
        self.assertEqual(proc.returncode, 0)
        self.assertIn("el diálogo", proc.stdout.decode("cp437"))
        with tempfile.TemporaryDirectory() as work:
            windows_paper = os.path.join(work, "windows.txt")
            linux_paper = os.path.join(work, "linux.txt")
            proc = wine(self.exe, answers=WORKED, env={"DIPOLO_LPT1": windows_paper})
            self.assertEqual((proc.stdout, proc.returncode), (b"", 0), proc.stderr)
            linux = piped(WORKED, binary=NATIVE, env=clean_environment(DIPOLO_LPT1=linux_paper))
            self.assertEqual(linux.status, 0)
            paper = pathlib.Path(windows_paper).read_bytes()
            self.assertEqual(paper, pathlib.Path(linux_paper).read_bytes())
            self.assertIn(b"LONGITUD DE LA ANTENA= 20.35714 Metros\r\n", paper)

    @unittest.skipUnless(DEPS, "DIPOLO_WINDOWS_DEPS (the prefix of GMP and MPFR for Windows) "
                               "is not given")
    def test_the_object_files_relink_as_the_note_says(self):
        relink = os.path.join(self.top, "relink")
        note = pathlib.Path(relink, "RELINK.txt").read_text()
        command = re.search(r"^  (x86_64-w64-mingw32-g\+\+-posix .*?)\n\n", note, re.S | re.M)
        self.assertIsNotNone(command, note)
        words = command.group(1).replace("\\\n", " ").split()
        words = [os.path.join(DEPS, "lib", w.rsplit("/", 1)[1]) if w.startswith("/path/to/")
                 else w for w in words]
        subprocess.run(words, cwd=relink, check=True, capture_output=True)
        proc = wine(os.path.join(relink, "dipolo.exe"), ["--version"])
        self.assertEqual((proc.stdout, proc.returncode), (("dipolo %s\n" % VERSION).encode(), 0))


if __name__ == "__main__":
    unittest.main(verbosity=2)
