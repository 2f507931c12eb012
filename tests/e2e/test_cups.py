"""Printing through a private CUPS scheduler: its configuration, spool and socket in a temporary
directory, a queue whose device is a file. Two reports printed with |lp are two jobs; CUPS
destinations (printer:NAME, printer: and LPT1's fallback to the default) get each report as one
job titled by its antenna, in UTF-8, in every locale; and each way a destination fails (none by
default, an unknown name, a stopped or refusing queue, a scheduler that does not answer or is not
there) has its cause line and status, and leaves no job behind."""
import os
import shutil
import signal
import subprocess
import time
import unittest

from dipolo_test import cups, locales, program, worked
from dipolo_test.program import BIN
from dipolo_test.worked import TWO_PASSES

NAME = "Año ¿cuál?"
ANSWERS = worked.answers(title=NAME)
# The locales of a run: (LANG or LC_ALL, the character set its answers and messages are in).
# None: no locale variable at all.
RUN_LOCALES = [("es_ES.UTF-8", "utf-8"), ("es_ES.ISO-8859-1", "latin-1"), ("C", "utf-8"),
               (None, "utf-8")]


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

    # ---- CUPS destinations through libcups ----

    def env(self, locale=None, **variables):
        """The environment of a run against the private scheduler, in `locale` (None: no locale
        variable at all), with no default printer of the user's own."""
        env = locales.environment(HOME=self.dir, CUPS_SERVER=self.socket, LPDEST=None,
                                  PRINTER=None)
        if locale == "C":
            env["LC_ALL"] = "C"
        elif locale is not None:
            env["LANG"] = locale
        env.update(variables)
        return env

    def dipolo(self, printer, env, answers=ANSWERS, charset="utf-8"):
        if printer is not None:
            env = dict(env, DIPOLO_LPT1=printer)
        # The environment's bytes in the locale's character set, as a user's shell has them.
        env = {k.encode(): v.encode(charset) for k, v in env.items()}
        ran = program.piped(answers.encode(charset), env=env, timeout=60)
        return ran.status, ran.out, ran.err.decode(charset)

    def admin(self, *args):
        done = subprocess.run([self.lpadmin, "-h", self.socket] + list(args),
                              capture_output=True, text=True, timeout=20)
        self.assertEqual(done.returncode, 0, done.stderr)

    def cups_command(self, name, *args):
        path = shutil.which(name) or "/usr/sbin/" + name
        done = subprocess.run([path, "-h", self.socket] + list(args), capture_output=True,
                              text=True, timeout=20)
        self.assertEqual(done.returncode, 0, done.stderr)

    def jobs_made(self):
        """The ids of every job the scheduler has had, printed or not."""
        listed = subprocess.run(["lpstat", "-h", self.socket, "-W", "all", "-o"],
                                capture_output=True, text=True, timeout=20).stdout
        return [line.split()[0] for line in listed.splitlines() if line.strip()]

    def test_each_report_is_a_job_titled_by_its_antenna_in_utf8_in_every_locale(self):
        if os.path.exists("/dev/lp0"):
            print("SKIPPED: LPT1's fallback (this machine has /dev/lp0, LPT1's device)")
        self.admin("-d", "Informes")
        printed = 0
        for locale, charset in RUN_LOCALES:
            env = self.env(locale)
            reference = os.path.join(self.dir, "reference-%s.prn" % locale)
            status, _, err = self.dipolo(reference, dict(env, DIPOLO_PRINTER_CHARSET="UTF-8"),
                                         charset=charset)
            self.assertEqual((status, err), (0, ""))
            with open(reference, "rb") as f:
                report = f.read()
            printers = ["printer:Informes", "printer:"]
            if not os.path.exists("/dev/lp0"):
                printers.append(None)
            for printer in printers:
                with self.subTest(locale=locale, printer=printer):
                    # The printers' character set is for files and commands: a job is UTF-8.
                    status, out, err = self.dipolo(
                        printer, dict(env, DIPOLO_PRINTER_CHARSET="CP437"), charset=charset)
                    self.assertEqual((status, out, err), (0, b"", ""))
                    printed += 1
                    job = self.wait_for_jobs(printed)[-1]
                    with open(os.path.join(self.out, job), "rb") as f:
                        data = f.read()
                    with open(os.path.join(self.out, job.replace("job-", "title-")), "rb") as f:
                        title = f.read().decode("utf-8")
                    print("CUPS %s, %s, DIPOLO_LPT1=%s: %d bytes, title %r, %r" % (
                        job, locale or "no locale", printer, len(data), title,
                        data.split(b"\r\n")[1].decode("utf-8")))
                    self.assertEqual(title, "dipolo: " + NAME)
                    self.assertEqual(data, report)
                    self.assertIn(("TIPO:" + NAME).encode("utf-8"), data)

    def wait_for_jobs(self, count):
        deadline = time.monotonic() + 20
        jobs = []
        while time.monotonic() < deadline:
            jobs = sorted((n for n in os.listdir(self.out) if n.startswith("job-")),
                          key=lambda n: int(n[4:]))
            pending = subprocess.run(["lpstat", "-h", self.socket, "-o"],
                                     capture_output=True, text=True).stdout
            if len(jobs) == count and not pending.strip():
                break
            time.sleep(0.05)
        self.assertEqual(len(jobs), count, self.cupsd_log())
        return jobs

    def test_each_failing_destination_says_why_and_leaves_no_job(self):
        sock = self.socket
        absent = os.path.join(self.dir, "absent.sock")
        planted = os.path.join(self.dir, "planted")
        lp0 = "" if os.path.exists("/dev/lp0") else None
        hint = "; DIPOLO_LPT1 may name a file, a FIFO, a printer device, printer:NAME or |command"
        no_default = "CUPS names no default printer (asked lpoptions and CUPS at %s: " % sock

        def stop_queue():
            self.cups_command("cupsdisable", "-r", "papel atascado", "Informes")

        def refuse_jobs():
            self.cups_command("cupsreject", "Informes")

        cases = [
            # (what, printer, environment, before, status, the cause line's start)
            ("no default", "printer:", {}, None, 68, no_default),
            ("no default, LPT1 unset", lp0, {}, None, 68,
             "/dev/lp0: No such file or directory, and " + no_default),
            ("an unknown name, shell characters as data",
             "printer:Oficina \"1\" $(touch %s); \\x" % planted, {}, None, 68,
             "CUPS printer \"Oficina \"1\" $(touch %s); \\x\": " % planted),
            ("a stopped queue", "printer:Informes", {}, stop_queue, 24,
             "CUPS printer \"Informes\" is stopped: papel atascado (cupsenable Informes "
             "starts it)"),
            ("a queue that refuses jobs", "printer:Informes", {}, refuse_jobs, 68,
             "CUPS printer \"Informes\" does not accept jobs"),
            ("no scheduler", "printer:Informes", {"CUPS_SERVER": absent}, None, 68,
             "CUPS at %s cannot be reached: No such file or directory (is the CUPS scheduler "
             "running?)" % absent),
        ]
        for what, printer, extra, before, status, line in cases:
            if printer == "":
                print("SKIPPED: %s (this machine has /dev/lp0, LPT1's device)" % what)
                continue
            with self.subTest(what=what):
                if before:
                    before()
                got, out, err = self.dipolo(printer, self.env("C", **extra))
                print("%s: status %d, %s" % (what, got, err.strip()))
                self.assertEqual(got, status, err)
                self.assertTrue(err.startswith("dipolo: LPT1: " + line), err)
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertEqual(self.jobs_made(), [])
                if what == "no default, LPT1 unset":
                    self.assertTrue(err.endswith(hint + "\n"), err)
                if before:
                    self.cups_command("cupsenable", "Informes")
                    self.cups_command("cupsaccept", "Informes")
        self.assertFalse(os.path.exists(planted), "the name went through a shell")

    def test_the_cause_lines_speak_the_users_language_and_character_set(self):
        # Spanish in ISO 8859-1: the program's words and the destination's name in that set.
        got, _, err = self.dipolo("printer:Impresoría", self.env("es_ES.ISO-8859-1"),
                                  charset="latin-1")
        print("es_ES.ISO-8859-1, an unknown name: status %d, %s" % (got, err.strip()))
        self.assertEqual(got, 68)
        self.assertTrue(err.startswith("dipolo: LPT1: impresora de CUPS «Impresoría»: "), err)
        got, _, err = self.dipolo("printer:", self.env("es_ES.UTF-8"))
        print("es_ES.UTF-8, no default: status %d, %s" % (got, err.strip()))
        self.assertEqual(got, 68)
        self.assertTrue(err.startswith("dipolo: LPT1: CUPS no nombra ninguna impresora por "
                                       "omisión (preguntados lpoptions y CUPS en %s: " %
                                       self.socket), err)

    def test_a_scheduler_that_does_not_answer_is_a_timeout(self):
        # At the lookup: the destination cannot be had (68).
        self.cupsd.send_signal(signal.SIGSTOP)
        try:
            start = time.monotonic()
            got, _, err = self.dipolo("printer:Informes",
                                      self.env("C", DIPOLO_PRINTER_TIMEOUT="1"))
            took = time.monotonic() - start
        finally:
            self.cupsd.send_signal(signal.SIGCONT)
        print("a scheduler that does not answer at open: status %d in %.1f s, %s" % (
            got, took, err.strip()))
        self.assertEqual(got, 68)
        self.assertEqual(err, "dipolo: LPT1: CUPS at %s did not answer in 1 second "
                              "(DIPOLO_PRINTER_TIMEOUT)\n" % self.socket)
        self.assertLess(took, 15)
        # After the report, as its job is made: not ready (24), and no job is left behind.
        env = dict(self.env("C", DIPOLO_PRINTER_TIMEOUT="1"), DIPOLO_LPT1="printer:Informes")
        proc = subprocess.Popen([BIN], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=env, start_new_session=True)
        try:
            proc.stdin.write(ANSWERS.rsplit("2\n", 1)[0].encode())  # up to the report
            proc.stdin.flush()
            time.sleep(1.5)  # the destination has been looked up, the report written
            self.cupsd.send_signal(signal.SIGSTOP)
            out, err = proc.communicate(b"2\n", timeout=60)
        finally:
            self.cupsd.send_signal(signal.SIGCONT)
        err = err.decode()
        print("a scheduler that stops answering before the job: status %d, %s" % (
            proc.returncode, err.strip()))
        self.assertEqual(proc.returncode, 24, err)
        self.assertTrue(err.startswith("dipolo: LPT1: CUPS printer \"Informes\": CUPS at %s did "
                                       "not answer in 1 second (DIPOLO_PRINTER_TIMEOUT); no job "
                                       "was made, nothing of the report (" % self.socket), err)
        self.assertEqual(self.jobs_made(), [])

    def test_a_job_refused_half_way_is_cancelled_and_says_how_far_it_got(self):
        # A scheduler that takes requests of 400 bytes at most: the job is made, its document
        # refused.
        self.stop_cupsd()
        self.start_cupsd("LimitRequestBody 400\n")
        got, _, err = self.dipolo("printer:Informes", self.env("C"))
        print("a document refused half-way: status %d, %s" % (got, err.strip()))
        self.assertEqual(got, 25, err)
        self.assertRegex(err, r"^dipolo: LPT1: CUPS printer \"Informes\": .+; job Informes-1 was "
                              r"cancelled after \d+ of the report's 1021 bytes were sent: "
                              r"nothing of it prints\n$")
        listed = subprocess.run(["lpstat", "-h", self.socket, "-W", "all", "-l", "-o"],
                                capture_output=True, text=True, timeout=20).stdout
        self.assertEqual(self.jobs_made(), ["Informes-1"])
        self.assertEqual(os.listdir(self.out), [], "the job printed: " + listed)
        # lpstat does not say a job's state in words of its own; the scheduler's log does.
        self.assertIn("[Job 1] Canceled by \"", self.cupsd_log())


if __name__ == "__main__":
    unittest.main(verbosity=2)
