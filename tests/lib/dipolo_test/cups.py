"""A private CUPS scheduler for the printing tests: cupsd with its configuration, spool and
socket in a temporary directory, and one queue whose device is a file. Where cupsd, lpadmin or
lp are missing, or cupsd does not start, the test says SKIPPED with the reason."""
import os
import shutil
import subprocess
import tempfile
import time
import unittest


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
# Hands the job on unchanged, and keeps a copy and its title under its job number.
printf '%s' "$3" > "{out}/title-$1"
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


class PrivateCups(unittest.TestCase):
    """A test case with a private CUPS scheduler: its configuration, spool and socket in a
    temporary directory (`dir`, `socket`), and a queue "Informes" whose device is the file
    out/paper, its filter keeping each job's bytes as out/job-N and its title as out/title-N
    (`out`). stop_cupsd and start_cupsd restart it, with settings of the test's own."""

    def setUp(self):
        tools, reason = cups_scheduler()
        if tools is None:
            print("SKIPPED: the CUPS test: " + reason)
            self.skipTest(reason)
        self.cupsd_program, self.lpadmin = tools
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
        self.filter = os.path.join(d, "passthrough")
        with open(self.filter, "w") as f:
            f.write(PASSTHROUGH.format(out=self.out))
        os.chmod(self.filter, 0o755)
        with open(os.path.join(d, "report.ppd"), "w") as f:
            f.write(PPD.format(filter=self.filter))

        self.start_cupsd()
        self.addCleanup(self.stop_cupsd)
        added = subprocess.run([self.lpadmin, "-h", self.socket, "-p", "Informes", "-v",
                                "file://" + os.path.join(self.out, "paper"), "-P",
                                os.path.join(d, "report.ppd"), "-E"],
                               capture_output=True, text=True, timeout=20)
        self.assertEqual(added.returncode, 0, added.stderr + self.cupsd_log())

    def start_cupsd(self, settings=""):
        """Starts the scheduler, with `settings` (lines of cupsd.conf) added."""
        d = self.dir
        with open(os.path.join(d, "cupsd.conf"), "w") as f:
            f.write("Listen {0}\nLogLevel info\nWebInterface No\nBrowsing No\n{1}"
                    "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                    "<Policy default>\n  <Limit All>\n    Order allow,deny\n    Allow all\n"
                    "  </Limit>\n</Policy>\n".format(self.socket, settings))
        if os.path.exists(self.socket):
            os.unlink(self.socket)
        self.cupsd = subprocess.Popen(
            [self.cupsd_program, "-f", "-c", os.path.join(d, "cupsd.conf"), "-s",
             os.path.join(d, "cups-files.conf")],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
        deadline = time.monotonic() + 10
        while not os.path.exists(self.socket) and self.cupsd.poll() is None and \
                time.monotonic() < deadline:
            time.sleep(0.02)
        if not os.path.exists(self.socket):
            reason = "cupsd did not start: " + self.cupsd_log()
            print("SKIPPED: the CUPS test: " + reason)
            self.skipTest(reason)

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
        if not self.cupsd.stdout.closed:
            self.cupsd.stdout.close()
