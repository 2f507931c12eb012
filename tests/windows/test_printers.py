"""The Windows build's printers under wine: print commands run by cmd.exe in a job object, file
names that Windows takes for a device, the default device, and Windows printers through the
spooler (printer:NAME), proven with a private CUPS scheduler, whose queues wine's spooler lists.

  PYTHONPATH=tests/lib DIPOLO_TARGET=windows DIPOLO_BIN=build-windows/dipolo-wine \
      python3 tests/windows/test_printers.py
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from dipolo_test import cups
from dipolo_test.program import BIN, print_run, windows_only, windows_path
from dipolo_test.program import fatal_report as fatal
from dipolo_test.worked import ON_PAPER as ONE_PASS, TWO_PASSES, TITLE, answers

# The test programs beside the Windows build's dipolo.exe.
SINK = os.path.join(os.path.dirname(BIN), "tests", "print_sink.exe")
HINT = " (DIPOLO_LPT1 may name a file, a printer device, printer:NAME or |command)"


def run(printer, answers=ONE_PASS, **extra):
    ran = print_run(printer, answers, **extra)
    return ran.status, ran.out, ran.err.decode(), ran.seconds


def wine_processes(name):
    """The running Windows programs of that name (wine shows them by their Windows path)."""
    listing = subprocess.run(["ps", "-eo", "args"], capture_output=True, text=True).stdout
    return [line for line in listing.splitlines() if name.lower() in line.lower()]


@windows_only
class Printers(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="dipolo-winprint-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        status, _, err, _ = run(windows_path(self.path("reference.prn")))
        self.assertEqual((status, err), (0, ""))
        self.report = self.read("reference.prn")

    def path(self, name):
        return os.path.join(self.dir, name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def test_print_commands_run_by_cmd(self):
        self.assertTrue(os.path.exists(SINK), "the test program " + SINK)
        sink = windows_path(SINK)
        out = windows_path(self.path("job.prn"))
        cases = [
            # The report on the command's standard input, its output on standard error after
            # the end of the run, each report one job.
            ("%s %s" % (sink, out), TWO_PASSES, 0, "print_sink: %d bytes\r\n" % len(self.report) * 2),
            ("echo from the printer& %s %s" % (sink, out), ONE_PASS, 0,
             "from the printer\r\nprint_sink: %d bytes\r\n" % len(self.report)),
            # A command that ends without reading, that fails, that cmd.exe cannot find.
            ("exit 3", ONE_PASS, 25,
             "dipolo: LPT1: print command \"exit 3\" ended with status 3 before reading the whole "
             "report\n"),
            ("%s %s 4" % (sink, out), ONE_PASS, 25,
             "print_sink: %d bytes\r\ndipolo: LPT1: print command \"%s %s 4\" ended with status 4\n"
             % (len(self.report), sink, out)),
            ("   ", ONE_PASS, 68, "dipolo: LPT1: the print command is empty (DIPOLO_LPT1=printer: "
                                 "prints on the default printer)\n"),
        ]
        for command, answers, status, said in cases:
            with self.subTest(command=command):
                got, report, err, _ = run("|" + command, answers)
                self.assertEqual((got, err), (status, said))
                if status == 0:
                    self.assertEqual(report, b"")
                    self.assertEqual(self.read("job.prn"), self.report)

    def test_a_stalled_command_is_killed_with_its_job(self):
        # ping waits a second between echoes and reads nothing: after the printer timeout the
        # job object is killed, ping with it.
        command = "ping -n 120 127.0.0.1 >nul"
        status, out, err, took = run("|" + command, DIPOLO_PRINTER_TIMEOUT="1")
        self.assertEqual(status, 24, err)
        self.assertTrue(fatal("Device timeout")(out), out)
        self.assertEqual(err, "dipolo: LPT1: print command \"%s\" took no byte in 1 second "
                              "(DIPOLO_PRINTER_TIMEOUT)\n" % command)
        self.assertLess(took, 60)
        deadline = time.monotonic() + 10
        while wine_processes("ping.exe") and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(wine_processes("ping.exe"), [])

    def test_cause_lines_in_the_users_language(self):
        # The same catalogue as the rest of the program's own messages, beside dipolo.exe.
        spanish = {"LANGUAGE": "es", "LC_ALL": "", "LC_MESSAGES": "", "LANG": ""}
        status, _, err, _ = run("|exit 3", **spanish)
        self.assertEqual(status, 25)
        self.assertEqual(err, "dipolo: LPT1: la orden de impresi\u00f3n \"exit 3\" termin\u00f3 con el "
                              "estado 3 antes de leer todo el informe\n")
        printer = windows_path(self.path("lpt1.txt"))
        status, _, err, _ = run(printer, **spanish)
        self.assertEqual(status, 68)
        self.assertEqual(err, "dipolo: LPT1: %s: Windows toma este nombre por su dispositivo LPT1, "
                              "no por un archivo (d\u00e9 otro nombre al archivo, o DIPOLO_LPT1=LPT1 "
                              "para el dispositivo)\n" % printer)

    def test_names_windows_takes_for_devices(self):
        # A file name that is a device in any folder, with any extension, is refused, said, and
        # never created; the default printer is the device LPT1, which this machine lacks.
        cases = [
            (windows_path(self.path("lpt1.txt")), "LPT1"),
            (windows_path(self.path("Prn.log")), "PRN"),
            (windows_path(self.path("nul.prn")), "NUL"),
            (windows_path(self.path("com1")), "COM1"),
        ]
        for printer, device in cases:
            with self.subTest(printer=printer):
                status, out, err, _ = run(printer)
                self.assertEqual(status, 68)
                self.assertTrue(fatal("Device unavailable")(out), out)
                self.assertEqual(err, "dipolo: LPT1: %s: Windows takes this name for its device "
                                      "%s, not for a file (give the file another name, or "
                                      "DIPOLO_LPT1=%s for the device)\n" % (printer, device, device))
        self.assertEqual(sorted(os.listdir(self.dir)), ["reference.prn"])
        # No port LPT1 and no default printer (the prefix has none): both tried, both said.
        status, out, err, _ = run(None)
        self.assertEqual(status, 68)
        self.assertEqual(err, "dipolo: LPT1: LPT1: File not found, and Windows has no default "
                              "printer; DIPOLO_LPT1 may name a file, a printer device, "
                              "printer:NAME or |command\n")
        # A device by its own name is the device: NUL takes the report.
        status, _, err, _ = run("NUL")
        self.assertEqual((status, err), (0, ""))


@windows_only
class WindowsPrinter(cups.PrivateCups):
    """printer:NAME and printer: through wine's spooler to a private CUPS scheduler (wine lists
    the queues of the CUPS_SERVER it is given; the queue's filter keeps each job's bytes)."""


    def jobs(self, count):
        deadline = time.monotonic() + 30
        jobs = []
        while time.monotonic() < deadline:
            jobs = sorted(n for n in os.listdir(self.out) if n.startswith("job-"))
            if len(jobs) >= count:
                break
            time.sleep(0.05)
        result = []
        for job in jobs:
            with open(os.path.join(self.out, job), "rb") as f:
                result.append(f.read())
        return result

    def titles(self):
        """Each job's title, as the scheduler was given it, in the jobs' order."""
        result = []
        for job in sorted(n for n in os.listdir(self.out) if n.startswith("title-")):
            with open(os.path.join(self.out, job), "rb") as f:
                result.append(f.read().decode("utf-8"))
        return result

    def test_each_report_is_one_spooler_job(self):
        reference = os.path.join(self.dir, "reference.prn")
        status, _, err, _ = run(windows_path(reference), TWO_PASSES)
        self.assertEqual((status, err), (0, ""))
        with open(reference, "rb") as f:
            both = f.read()
        report = both[:len(both) // 2]
        # A fresh wine prefix for the spooler to read the scheduler's queues into.
        prefix = os.path.join(self.dir, "wine")
        cups = {"CUPS_SERVER": self.socket, "DIPOLO_WINEPREFIX": prefix}

        status, out, err, _ = run("printer:Informes", TWO_PASSES, **cups)
        self.assertEqual((status, out, err), (0, b"", ""), self.cupsd_log())
        jobs = self.jobs(2)
        self.assertEqual(jobs, [report, report], self.cupsd_log())
        print("printer:Informes: %d jobs of %d bytes, each the report's bytes"
              % (len(jobs), len(report)), file=sys.stderr)

        subprocess.run([self.lpadmin, "-h", self.socket, "-d", "Informes"], check=True,
                       capture_output=True, timeout=20)
        status, out, err, _ = run("printer:", ONE_PASS, **cups)
        self.assertEqual((status, err), (0, ""), self.cupsd_log())
        self.assertEqual(self.jobs(3), [report] * 3)

        # Without a printer set and without a port LPT1, LPT1 is the default printer, in UTF-8.
        utf8 = os.path.join(self.dir, "utf8.prn")
        status, _, err, _ = run(windows_path(utf8), ONE_PASS, DIPOLO_PRINTER_CHARSET="UTF-8")
        self.assertEqual((status, err), (0, ""))
        with open(utf8, "rb") as f:
            in_utf8 = f.read()
        status, out, err, _ = run(None, ONE_PASS, **cups)
        self.assertEqual((status, err), (0, ""), self.cupsd_log())
        self.assertEqual(self.jobs(4)[3:], [in_utf8])

        # Each job is titled by its antenna's name, as the scheduler lists it, accents and all.
        name = "A\u00f1o \u00bfcu\u00e1l?"
        typed = answers(title=name).encode("utf-8")
        status, out, err, _ = run("printer:Informes", typed, **cups)
        self.assertEqual((status, err), (0, ""), self.cupsd_log())
        self.assertEqual(len(self.jobs(5)), 5)
        titles = self.titles()
        print("printer:Informes: titles %r" % titles, file=sys.stderr)
        self.assertEqual(titles, ["dipolo: " + TITLE] * 4 + ["dipolo: " + name])

        status, out, err, _ = run("printer:No hay tal", ONE_PASS, **cups)
        self.assertEqual(status, 68)
        self.assertTrue(fatal("Device unavailable")(out), out)
        self.assertTrue(err.startswith("dipolo: LPT1: printer \"No hay tal\": "), err)



if __name__ == "__main__":
    unittest.main(verbosity=2)
