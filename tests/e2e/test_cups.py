"""Printing through a private CUPS scheduler: its configuration, spool and socket in a temporary
directory, a queue whose device is a file, and two reports printed with |lp as two jobs."""
import os
import subprocess
import time
import unittest

from dipolo_test import cups, program
from dipolo_test.worked import TWO_PASSES


def run(printer, answers, **extra):
    ran = program.print_run(printer, answers, **extra)
    return ran.status, ran.out, ran.err.decode()


class Cups(cups.PrivateCups):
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
