"""The real binary printing: print commands, FIFOs that stall or read slowly, and the line on
standard error that names a printer failure's cause (the CUPS scheduler: test_cups.py)."""
import grp
import os
import shutil
import signal
import stat
import subprocess
import tempfile
import threading
import time
import unittest

from dipolo_test import tmux_pane, worked
from dipolo_test.program import BIN, clean_environment, piped, print_run, process_gone
from dipolo_test.program import fatal_report as fatal

WORKED = worked.answers(end=None)
ONE_PASS = worked.ON_PAPER
TWO_PASSES = worked.TWO_PASSES
HINT = " (DIPOLO_LPT1 may name a file, a FIFO, a printer device, printer:NAME or |command)"


def environment(printer, **extra):
    return clean_environment(DIPOLO_LPT1=printer, **extra)


def run(printer, answers=ONE_PASS, **extra):
    """Runs dipolo with piped answers in a session of its own (nothing is drawn)."""
    ran = print_run(printer, answers, **extra)
    return ran.status, ran.out, ran.err.decode()


class Printing(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="dipolo-printing-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def file_printer_report(self):
        status, _, err = run(self.path("reference.prn"))
        self.assertEqual((status, err), (0, ""))
        return self.read("reference.prn")

    def test_command_gets_the_file_printers_bytes_one_job_a_pass(self):
        report = self.file_printer_report()
        status, out, err = run("|cat > '%s'" % self.path("job.prn"))
        self.assertEqual((status, out, err), (0, b"", ""))
        self.assertEqual(self.read("job.prn"), report)

        status, _, err = run("|cat >> '%s'; echo job >> '%s'" % (self.path("jobs.prn"),
                                                                 self.path("count")),
                             TWO_PASSES)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(self.read("jobs.prn"), report + report)
        self.assertEqual(self.read("count"), b"job\njob\n", "the command ran once a pass")

    def test_failing_commands_end_with_device_fault_and_say_so(self):
        cases = [
            ("exit 3", "dipolo: LPT1: print command \"exit 3\" ended with status 3 before "
                       "reading the whole report\n"),
            ("false", "dipolo: LPT1: print command \"false\" ended with status 1 before "
                      "reading the whole report\n"),
            ("cat >/dev/null; echo 'lp: The printer or class does not exist.' >&2; exit 1",
             "lp: The printer or class does not exist.\n"
             "dipolo: LPT1: print command \"cat >/dev/null; echo 'lp: The printer or class does "
             "not exist.' >&2; exit 1\" ended with status 1\n"),
            ("no-such-command-dipolo", "sh: 1: no-such-command-dipolo: not found\n"
                                       "dipolo: LPT1: print command \"no-such-command-dipolo\" "
                                       "ended with status 127 before reading the whole report\n"),
        ]
        for command, said in cases:
            with self.subTest(command=command):
                status, out, err = run("|" + command)
                self.assertEqual(status, 25, err)
                self.assertTrue(fatal("Device fault")(out), out)
                self.assertEqual(err, said)

    def test_failure_at_the_second_pass_ends_the_run_before_it(self):
        # The first job fails as its channel closes, at the start of the second pass.
        status, out, err = run("|cat > /dev/null; exit 2", TWO_PASSES)
        self.assertEqual(status, 25)
        self.assertTrue(fatal("Device fault")(out), out)
        self.assertEqual(err.count("ended with status 2"), 1, err)

    def test_empty_command_is_unavailable(self):
        status, out, err = run("|  ")
        self.assertEqual(status, 68)
        self.assertTrue(fatal("Device unavailable")(out), out)
        self.assertEqual(err, "dipolo: LPT1: the print command is empty (DIPOLO_LPT1='|lp' "
                              "prints on the default printer)\n")

    def test_open_and_write_failures_name_their_cause(self):
        os.mkdir(self.path("directory"))
        cases = [
            (self.path("directory"), 68, self.path("directory") + ": Is a directory" + HINT),
            (self.path("missing/x.prn"), 68,
             self.path("missing/x.prn") + ": No such file or directory (there is no directory "
             + self.path("missing") + ")"),
        ]
        if os.path.exists("/dev/full"):
            cases.append(("/dev/full", 27, "/dev/full: No space left on device"))
        if not os.path.exists("/dev/lp0"):
            # No device, and no CUPS to ask for a default printer (test_cups.py has one).
            cases.append((None, 68, "/dev/lp0: No such file or directory, and CUPS at %s "
                          "cannot be reached: No such file or directory (is the CUPS scheduler "
                          "running?); DIPOLO_LPT1 may name a file, a FIFO, a printer device, "
                          "printer:NAME or |command" % self.path("no-cups.sock")))
        else:
            print("SKIPPED: the missing default printer (this machine has /dev/lp0)")
        for printer, expected, line in cases:
            with self.subTest(printer=printer):
                status, _, err = run(printer, CUPS_SERVER=self.path("no-cups.sock"))
                self.assertEqual(status, expected)
                self.assertEqual(err, "dipolo: LPT1: " + line + "\n")

    def test_printer_device_of_another_group_asks_for_the_group(self):
        if os.geteuid() != 0:
            print("SKIPPED: the device-permission case needs root (to make a device node)")
            self.skipTest("not root")
        os.chmod(self.dir, 0o755)
        device = self.path("usblp")
        os.mknod(device, 0o660 | stat.S_IFCHR, os.makedev(180, 0))  # a USB printer's numbers
        try:
            os.chown(device, 0, grp.getgrnam("lp").gr_gid)
        except KeyError:
            pass  # no group lp: the device stays root's
        group = grp.getgrgid(os.stat(device).st_gid).gr_name
        paths, p = [], BIN
        while p != os.path.dirname(p):
            paths.append(p)
            p = os.path.dirname(p)
        reachable = all(os.stat(p).st_mode & stat.S_IXOTH for p in paths)
        if not reachable:
            print("SKIPPED: the device-permission case: another user cannot run " + BIN)
            self.skipTest("binary not reachable by another user")

        def as_nobody():
            os.setgroups([])
            os.setgid(65534)
            os.setuid(65534)
        ran = piped(ONE_PASS, env=environment(device), preexec_fn=as_nobody)
        self.assertEqual(ran.status, 68, ran.err)
        self.assertEqual(ran.err.decode(), "dipolo: LPT1: %s: Permission denied (is the user "
                                               "in group %s?)\n" % (device, group))

    def test_bad_printer_timeout_is_a_start_up_error(self):
        for value in ("30s", "0", "1e9", "2147483"):
            with self.subTest(value=value):
                status, out, err = run(self.path("x.prn"), DIPOLO_PRINTER_TIMEOUT=value)
                self.assertEqual((status, out), (1, b""))
                self.assertEqual(err, "dipolo: DIPOLO_PRINTER_TIMEOUT: \"%s\" is not a number "
                                      "of seconds (give a decimal number greater than 0 and "
                                      "below 2147483, such as 30 or 2.5)\n" % value)

    def fifo_reader(self, fifo, take):
        """Opens the FIFO for reading before the program starts; `take(received)` answers how
        many bytes to read next (0: stop reading, keeping the FIFO open)."""
        fd = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, fd)
        received = bytearray()
        stop = threading.Event()

        def read():
            while not stop.is_set():
                n = take(received)
                if n == 0:
                    stop.wait(0.05)
                    continue
                try:
                    received.extend(os.read(fd, n))
                except BlockingIOError:
                    pass
                time.sleep(0.003)
        thread = threading.Thread(target=read, daemon=True)
        thread.start()
        self.addCleanup(thread.join)
        self.addCleanup(stop.set)
        return received

    def test_fifo_reader_that_stops_is_a_device_timeout(self):
        report = self.file_printer_report()
        fifo = self.path("lp.fifo")
        os.mkfifo(fifo)
        n = 100
        received = self.fifo_reader(fifo, lambda got: n - len(got))
        start = time.monotonic()
        status, out, err = run(fifo, DIPOLO_PRINTER_TIMEOUT="1")
        self.assertEqual(status, 24)
        self.assertLess(time.monotonic() - start, 5)
        self.assertTrue(fatal("Device timeout")(out), out)
        self.assertEqual(bytes(received), report[:n])
        self.assertEqual(err, "dipolo: LPT1: %s: took no byte in 1 second "
                              "(DIPOLO_PRINTER_TIMEOUT)\n" % fifo)

    def test_slow_fifo_reader_gets_the_whole_report(self):
        report = self.file_printer_report()
        fifo = self.path("lp.fifo")
        os.mkfifo(fifo)
        # Two bytes every 3 ms or so: the report takes longer than the timeout to be read.
        received = self.fifo_reader(fifo, lambda got: 2)
        start = time.monotonic()
        status, _, err = run(fifo, DIPOLO_PRINTER_TIMEOUT="1")
        self.assertEqual((status, err), (0, ""))
        self.assertGreater(time.monotonic() - start, 1, "the reader was slow enough")
        self.assertEqual(bytes(received), report)

    def test_stalled_command_is_killed_by_a_signal_that_ends_the_run(self):
        pid_file = self.path("pid")
        proc = subprocess.Popen([BIN], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, start_new_session=True,
                                env=environment("|echo $$ > '%s'; exec sleep 30" % pid_file,
                                                DIPOLO_PRINTER_TIMEOUT="30"))
        proc.stdin.write(ONE_PASS.encode())
        proc.stdin.close()
        deadline = time.monotonic() + 10
        while not (os.path.exists(pid_file) and os.path.getsize(pid_file)) and \
                time.monotonic() < deadline:
            time.sleep(0.02)
        with open(pid_file) as f:
            command_pid = int(f.read())
        time.sleep(0.2)  # the program now waits for the command to read the report
        self.assertIsNone(proc.poll())
        proc.send_signal(signal.SIGTERM)
        proc.wait(10)
        self.assertEqual(proc.returncode, 128 + signal.SIGTERM)
        deadline = time.monotonic() + 5
        while not process_gone(command_pid) and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertTrue(process_gone(command_pid), "the command is not left behind")
        proc.stdout.close()
        proc.stderr.close()

    def test_command_that_reads_nothing_is_a_device_timeout(self):
        pid_file = self.path("pid")
        status, out, err = run("|echo $$ > '%s'; exec sleep 30" % pid_file,
                               DIPOLO_PRINTER_TIMEOUT="0.5")
        self.assertEqual(status, 24)
        self.assertTrue(fatal("Device timeout")(out), out)
        self.assertTrue(err.endswith("took no byte in 0.5 seconds (DIPOLO_PRINTER_TIMEOUT)\n"),
                        err)
        with open(pid_file) as f:
            self.assertTrue(process_gone(int(f.read())))

    @unittest.skipUnless(tmux_pane.tmux_available(), "tmux is not installed")
    def test_command_output_waits_for_the_end_of_the_run(self):
        stty = self.path("stty")
        with tmux_pane.Pane() as pane:
            pane.run("clear; stty -a > %s.1; DIPOLO_LPT1='|echo CHATTER-OUT; echo CHATTER-ERR "
                     ">&2; stty raw -echo 2>/dev/null; cat > /dev/null' %s; echo st=$?; "
                     "stty -a > %s.2" % (stty, BIN, stty))
            pane.wait_for(lambda t: "ENTRE 0 PARA DATOS" in t)
            for answer in WORKED.splitlines():
                pane.send_text(answer)
                pane.send("Enter")
                time.sleep(0.05)
            pane.wait_for(lambda t: "CONTINUO CON OTRO CALCULO" in t)
            time.sleep(0.3)  # the command has long written its chatter
            self.assertNotIn("CHATTER", "\n".join(pane.text()))
            pane.send_text("2")
            pane.send("Enter")
            text = pane.wait_for(lambda t: "st=" in t and os.path.exists(stty + ".2"))
        self.assertIn("st=0", text)
        self.assertIn("CHATTER-OUT", text)
        self.assertIn("CHATTER-ERR", text)
        with open(stty + ".1") as a, open(stty + ".2") as b:
            self.assertEqual(a.read(), b.read(), "the terminal's modes as they were")


if __name__ == "__main__":
    unittest.main(verbosity=2)
