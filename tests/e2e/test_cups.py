"""Printing through a private CUPS scheduler: its configuration, spool and socket in a temporary
directory, a queue whose device is a file, and two reports printed with |lp as two jobs."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from test_printing import TWO_PASSES, run  # noqa: E402


def cups_scheduler():
    """The path of cupsd and lp, or the reason why they cannot be had."""
    cupsd = shutil.which("cupsd") or ("/usr/sbin/cupsd" if os.path.exists("/usr/sbin/cupsd")
                                      else None)
    lpadmin = shutil.which("lpadmin") or ("/usr/sbin/lpadmin"
                                          if os.path.exists("/usr/sbin/lpadmin") else None)
    if not cupsd or not lpadmin or not shutil.which("lp"):
        return None, "cupsd, lpadmin or lp is not installed (tools/deps extra)"
    return (cupsd, lpadmin), None


PASSTHROUGH = """#!/bin/sh
# Hands the job on unchanged, and keeps a copy under its job number.
if [ -n "$6" ]; then exec < "$6"; fi
exec tee "{out}/job-$1"
"""

PPD = """*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "DIPOLO.PPD"
*Manufacturer: "Test"
*Product: "(Test)"
*ModelName: "Report file"
*ShortNickName: "Report file"
*NickName: "Report file"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*cupsFilter: "text/plain 0 {filter}"
*cupsFilter: "application/octet-stream 0 {filter}"
*OpenUI *PageSize: PickOne
*DefaultPageSize: A4
*PageSize A4: ""
*CloseUI: *PageSize
*DefaultImageableArea: A4
*ImageableArea A4: "0 0 595 842"
*DefaultPaperDimension: A4
*PaperDimension A4: "595 842"
"""


class Cups(unittest.TestCase):
    """A private CUPS scheduler: its configuration, spool and socket in a temporary directory,
    and a queue whose device is a file."""

    def setUp(self):
        tools, reason = cups_scheduler()
        if tools is None:
            print("SKIPPED: the CUPS test: " + reason)
            self.skipTest(reason)
        cupsd, self.lpadmin = tools
        self.dir = tempfile.mkdtemp(prefix="dipolo-cups-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        os.chmod(self.dir, 0o755)
        d = self.dir
        for sub in ("spool", "spool/tmp", "cache", "state", "log"):
            os.makedirs(os.path.join(d, sub), exist_ok=True)
        self.out = os.path.join(d, "out")
        os.mkdir(self.out)
        os.chmod(self.out, 0o777)
        self.socket = os.path.join(d, "cups.sock")
        with open(os.path.join(d, "cups-files.conf"), "w") as f:
            f.write("ServerRoot {0}\nRequestRoot {0}/spool\nTempDir {0}/spool/tmp\n"
                    "CacheDir {0}/cache\nStateDir {0}/state\nAccessLog {0}/log/access_log\n"
                    "ErrorLog {0}/log/error_log\nPageLog {0}/log/page_log\nFileDevice Yes\n"
                    .format(d))
        with open(os.path.join(d, "cupsd.conf"), "w") as f:
            f.write("Listen {0}\nLogLevel info\nWebInterface No\nBrowsing No\n"
                    "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                    "<Policy default>\n  <Limit All>\n    Order allow,deny\n    Allow all\n"
                    "  </Limit>\n</Policy>\n".format(self.socket))
        self.filter = os.path.join(d, "passthrough")
        with open(self.filter, "w") as f:
            f.write(PASSTHROUGH.format(out=self.out))
        os.chmod(self.filter, 0o755)
        with open(os.path.join(d, "report.ppd"), "w") as f:
            f.write(PPD.format(filter=self.filter))

        self.cupsd = subprocess.Popen(
            [cupsd, "-f", "-c", os.path.join(d, "cupsd.conf"), "-s",
             os.path.join(d, "cups-files.conf")],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
        self.addCleanup(self.stop_cupsd)
        deadline = time.monotonic() + 10
        while not os.path.exists(self.socket) and self.cupsd.poll() is None and \
                time.monotonic() < deadline:
            time.sleep(0.02)
        if not os.path.exists(self.socket):
            reason = "cupsd did not start: " + self.cupsd_log()
            print("SKIPPED: the CUPS test: " + reason)
            self.skipTest(reason)
        added = subprocess.run([self.lpadmin, "-h", self.socket, "-p", "Informes", "-v",
                                "file://" + os.path.join(self.out, "paper"), "-P",
                                os.path.join(d, "report.ppd"), "-E"],
                               capture_output=True, text=True, timeout=20)
        self.assertEqual(added.returncode, 0, added.stderr + self.cupsd_log())

    def cupsd_log(self):
        try:
            with open(os.path.join(self.dir, "log", "error_log")) as f:
                return f.read()[-3000:]
        except OSError:
            return ""

    def stop_cupsd(self):
        if self.cupsd.poll() is None:
            self.cupsd.terminate()
            try:
                self.cupsd.wait(10)
            except subprocess.TimeoutExpired:
                self.cupsd.kill()
                self.cupsd.wait()
        self.cupsd.stdout.close()

    def test_two_reports_are_two_jobs_on_the_queue(self):
        reference = os.path.join(self.dir, "reference.prn")
        status, _, err = run(reference, TWO_PASSES)
        self.assertEqual((status, err), (0, ""))
        with open(reference, "rb") as f:
            both = f.read()
        report = both[:len(both) // 2]
        self.assertEqual(both, report + report)

        status, out, err = run("|lp -h %s -d Informes" % self.socket, TWO_PASSES)
        self.assertEqual((status, out), (0, b""), err)
        self.assertEqual(len(err.splitlines()), 2, "lp's two lines, after the end: " + err)
        for line in err.splitlines():
            self.assertRegex(line, r"^request id is Informes-\d+ \(0 file\(s\)\)$")

        deadline = time.monotonic() + 20
        jobs = []
        while time.monotonic() < deadline:
            jobs = sorted(n for n in os.listdir(self.out) if n.startswith("job-"))
            pending = subprocess.run(["lpstat", "-h", self.socket, "-o"],
                                     capture_output=True, text=True).stdout
            if len(jobs) == 2 and not pending.strip():
                break
            time.sleep(0.05)
        self.assertEqual(len(jobs), 2, self.cupsd_log())
        for job in jobs:
            with open(os.path.join(self.out, job), "rb") as f:
                data = f.read()
            print("CUPS %s: %d bytes" % (job, len(data)))
            self.assertEqual(data, report, job)
        with open(os.path.join(self.out, "paper"), "rb") as f:
            self.assertEqual(f.read(), report, "the device file holds the last job")

    def wait_for_jobs(self, count):
        deadline = time.monotonic() + 20
        jobs = []
        while time.monotonic() < deadline:
            jobs = sorted(n for n in os.listdir(self.out) if n.startswith("job-"))
            pending = subprocess.run(["lpstat", "-h", self.socket, "-o"],
                                     capture_output=True, text=True).stdout
            if len(jobs) == count and not pending.strip():
                break
            time.sleep(0.05)
        self.assertEqual(len(jobs), count, self.cupsd_log())
        return jobs

    def test_without_a_printer_set_lpt1_is_the_default_destination_in_utf8(self):
        if os.path.exists("/dev/lp0"):
            print("SKIPPED: the default CUPS printer (this machine has /dev/lp0, LPT1's device)")
            self.skipTest("/dev/lp0 exists")
        answers = "1\nAño ¿cuál?\n7\n0.5\n14\n50\n100\n2\n"
        # No default destination yet: the cause line says what was tried and what to set.
        status, out, err = run(None, answers, CUPS_SERVER=self.socket)
        self.assertEqual(status, 68, err)
        self.assertIn("/dev/lp0: No such file or directory, and CUPS names no default printer "
                      "(lpstat -d)", err)
        made_default = subprocess.run([self.lpadmin, "-h", self.socket, "-d", "Informes"],
                                      capture_output=True, text=True, timeout=20)
        self.assertEqual(made_default.returncode, 0, made_default.stderr)
        status, out, err = run(None, answers, CUPS_SERVER=self.socket,
                               DIPOLO_PRINTER_CHARSET="CP437")
        self.assertEqual((status, out, err), (0, b"", ""))
        job = self.wait_for_jobs(1)[0]
        with open(os.path.join(self.out, job), "rb") as f:
            data = f.read()
        # In UTF-8 whatever DIPOLO_PRINTER_CHARSET says (it is for files and commands).
        title = data.split(b"\r\n")[1]
        print("CUPS %s through the default printer: %d bytes, title %r" % (
            job, len(data), title.decode("utf-8", "replace")))
        self.assertEqual(title, " RESULTADOS DEL CALCULO DE LA ANTENA Y PARAMETROS PARA EL "
                                "TIPO:Año ¿cuál?".encode())
        self.assertIn(" LONGITUD DE LA ANTENA= 20.35714 Metros".encode(), data)


if __name__ == "__main__":
    unittest.main(verbosity=2)
