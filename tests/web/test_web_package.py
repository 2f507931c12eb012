"""The zip of make package-web: the static site with the licences and what the LGPL asks for
a static link, and its relink folder relinked into a program that runs the worked example as
the native build does.

  DIPOLO_WEB_ZIP=build/dipolo-1.0.0-web.zip DIPOLO_WEB_DEPS=$(sh tools/web-deps --prefix) \\
      DIPOLO_NATIVE_BIN=build/dipolo python3 tests/web/test_web_package.py
"""
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import zipfile

from dipolo_test.program import NATIVE, SOURCE, clean_environment, piped
from dipolo_test.worked import ON_PAPER

ROOT = str(SOURCE)
ZIP = os.environ.get("DIPOLO_WEB_ZIP", "")
DEPS = os.environ.get("DIPOLO_WEB_DEPS", "")


def run_worked(command, work):
    """The worked example printed by `command` (a program and its arguments): its status, its
    standard output and the printer's bytes."""
    printer = os.path.join(work, "report.txt")
    if os.path.exists(printer):
        os.remove(printer)
    ran = piped(ON_PAPER, binary=command[0], args=command[1:],
                env=clean_environment(DIPOLO_LPT1=printer), timeout=120)
    with open(printer, "rb") as f:
        return ran.status, ran.out, f.read()


@unittest.skipUnless(ZIP and os.path.exists(ZIP), "DIPOLO_WEB_ZIP names the zip of make "
                     "package-web")
class WebPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="dipolo-web-zip-")
        with zipfile.ZipFile(ZIP) as z:
            cls.names = z.namelist()
            z.extractall(cls.work)
        tops = {n.split("/")[0] for n in cls.names}
        cls.top = os.path.join(cls.work, tops.pop()) if len(tops) == 1 else None

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def test_one_folder_with_the_site_and_the_licences(self):
        self.assertIsNotNone(self.top, "one folder at the top")
        for name in ("index.html", "dipolo.js", "dipolo.wasm", "sw.js", "manifest.webmanifest",
                     "LICENSE.txt", "licenses/LGPL-static-link.txt", "licenses/GMP/COPYING.LESSERv3",
                     "licenses/GMP/copyright", "licenses/MPFR/COPYING.LESSER",
                     "licenses/MPFR/copyright", "licenses/emscripten/copyright",
                     "licenses/xterm.js/LICENSE", "relink/RELINK.txt", "relink/main.o",
                     "relink/pre.js", "relink/locale/es/LC_MESSAGES/dipolo.mo"):
            self.assertTrue(os.path.isfile(os.path.join(self.top, name)), name)
        lgpl = open(os.path.join(self.top, "licenses/LGPL-static-link.txt")).read()
        self.assertRegex(lgpl, r"gmp 2:6\.\d")
        self.assertRegex(lgpl, r"mpfr4 4\.\d")
        self.assertIn(".dsc", lgpl)
        with open(os.path.join(ROOT, "build-web", "site", "dipolo.wasm"), "rb") as built, \
                open(os.path.join(self.top, "dipolo.wasm"), "rb") as shipped:
            self.assertEqual(built.read(), shipped.read())

    @unittest.skipUnless(DEPS and shutil.which("em++"), "relinking needs emscripten and "
                         "DIPOLO_WEB_DEPS, the GMP and MPFR of tools/web-deps")
    def test_the_relink_command_makes_a_program_that_runs_as_the_native_one(self):
        relink = os.path.join(self.top, "relink")
        text = open(os.path.join(relink, "RELINK.txt")).read()
        command = re.search(r"^  (em\+\+ .*?)(?:\n\n)", text, re.S | re.M).group(1)
        command = command.replace("\\\n", " ").replace("/path/to/", DEPS + "/lib/")
        env = dict(os.environ, NODE_PATH="/usr/share/nodejs")
        done = subprocess.run(command, shell=True, cwd=relink, capture_output=True, text=True,
                              env=env, timeout=600)
        self.assertEqual(done.returncode, 0, done.stderr[-2000:])
        shutil.copy(os.path.join(ROOT, "platform", "web", "node_host.js"),
                    os.path.join(relink, "dipolo-node.js"))
        got = run_worked(["node", os.path.join(relink, "dipolo-node.js")], self.work)
        want = run_worked([NATIVE], self.work)
        self.assertEqual(got, want)


if __name__ == "__main__":
    unittest.main()
