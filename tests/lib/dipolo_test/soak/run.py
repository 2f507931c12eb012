"""How the soak runs a plan: the printers set up and read back, the piped runs with their
standard handles, and the terminal runs in a tmux pane, each judged as it ends."""
import os
import pty
import random
import select
import shutil
import signal
import subprocess
import tempfile
import threading
import time

from dipolo_test import tmux_pane
from dipolo_test.program import clean_environment, process_gone
from dipolo_test.soak.judge import (SANITIZER, Outcome, exact_repr, judge_paper,
                                    judge_redirected_stdout, judge_stdout, judge_tmux_paper,
                                    unexpected_stderr)
from dipolo_test.soak.plan import (FILE_PRINTERS, OLD_PAPER, PANE_FLAGS, PROMPTS,
                                   TERMINAL_REFUSED, TTY_SIZE, UNUSABLE_TERMS, make_piped_case,
                                   make_tmux_plan, statuses_for_printer, stdio_kinds)

RUN_TIMEOUT = 10.0


PROGRAM_ENV = {"ASAN_OPTIONS": "detect_leaks=1:halt_on_error=1",
               "UBSAN_OPTIONS": "print_stacktrace=1:halt_on_error=1"}


# ---- printers -----------------------------------------------------------------------------------


class PrinterSetup:
    """The DIPOLO_LPT1 of one run, and what it received."""

    def __init__(self, kind, reader_bytes):
        self.kind = kind
        self.reader_bytes = reader_bytes
        self.dir = tempfile.mkdtemp(prefix="dipolo-soak-")
        self.received = bytearray()
        self.stop = threading.Event()
        self.thread = None
        self.master = self.slave = None
        self.fd = None
        # /dev/tty of a process without a controlling terminal cannot be opened.
        paths = {"devnull": "/dev/null", "devzero": "/dev/zero", "devfull": "/dev/full",
                 "devtty": "/dev/tty",
                 "missing": "/nonexistent/dipolo-soak/lpt1", "dir": self.dir}
        self.path = paths.get(kind, os.path.join(self.dir, "lpt1"))
        if kind == "file-old":
            with open(self.path, "wb") as f:
                f.write(OLD_PAPER)
        elif kind == "notdir":
            with open(self.path, "wb"):
                pass
            self.path = os.path.join(self.path, "lpt1")
        elif kind in ("fifo-noreader", "fifo-early", "fifo-full"):
            os.mkfifo(self.path)
            if kind == "fifo-early":
                self.fd = os.open(self.path, os.O_RDONLY | os.O_NONBLOCK)
                self.thread = threading.Thread(target=self._read_fifo, daemon=True)
            elif kind == "fifo-full":
                # A reader that has stopped reading: the pipe is full, so the program's first
                # byte waits; the reader then goes away, and that write fails for certain.
                self.fd = os.open(self.path, os.O_RDWR | os.O_NONBLOCK)
                try:
                    while True:
                        os.write(self.fd, b"\0" * 65536)
                except BlockingIOError:
                    pass
        elif kind == "pty-early":
            self.master, self.slave = pty.openpty()
            self.path = os.ttyname(self.slave)
            self.thread = threading.Thread(target=self._read_pty, daemon=True)
        if self.thread:
            self.thread.start()

    def watch(self, find_pid):
        """For the full FIFO: closes the reader once the program (find_pid() gives it, or None
        while it is not known yet) has the printer open."""
        if self.kind == "fifo-full":
            self.thread = threading.Thread(target=self._close_when_opened, args=(find_pid,),
                                           daemon=True)
            self.thread.start()

    def _close_when_opened(self, find_pid):
        try:
            pid = None
            while not self.stop.is_set():
                pid = pid or find_pid()
                if pid and self._has_open(pid):
                    break
                time.sleep(0.005)
        finally:
            os.close(self.fd)

    def _has_open(self, pid):
        fd_dir = "/proc/%d/fd" % pid
        try:
            for fd in os.listdir(fd_dir):
                try:
                    if os.readlink(os.path.join(fd_dir, fd)) == self.path:
                        return True
                except OSError:
                    continue
        except OSError:
            pass
        return False

    def _read_fifo(self):
        try:
            while not self.stop.is_set() and len(self.received) < self.reader_bytes:
                ready, _, _ = select.select([self.fd], [], [], 0.02)
                if not ready:
                    continue
                try:
                    chunk = os.read(self.fd, self.reader_bytes - len(self.received))
                except BlockingIOError:
                    continue
                if not chunk:
                    if self.received:
                        break  # the writer closed
                    time.sleep(0.005)
                    continue
                self.received += chunk
        finally:
            os.close(self.fd)

    def _read_pty(self):
        try:
            while not self.stop.is_set() and len(self.received) < self.reader_bytes:
                ready, _, _ = select.select([self.master], [], [], 0.02)
                if not ready:
                    continue
                try:
                    chunk = os.read(self.master, self.reader_bytes - len(self.received))
                except OSError:
                    break
                if not chunk:
                    break
                self.received += chunk
        finally:
            os.close(self.master)
            os.close(self.slave)

    def finish(self):
        self.stop.set()
        if self.thread:
            self.thread.join(5)

    def paper(self):
        """The file printer's contents, None when the file does not exist."""
        if self.kind not in FILE_PRINTERS or not os.path.exists(self.path):
            return None
        with open(self.path, "rb") as f:
            return f.read()

    def cleanup(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def base_env():
    """The clean environment with the sanitizers' settings; each run sets its printer."""
    return clean_environment(**PROGRAM_ENV)


def trickle_input(fd, data, seed, index):
    r = random.Random("%s/trickle/%d" % (seed, index))
    try:
        at = 0
        while at < len(data):
            n = r.choice([1, 1, 2, 3, 7, 16, 50, 300])
            os.write(fd, data[at:at + n])
            at += n
            if r.random() < 0.05:
                time.sleep(r.choice([0.001, 0.005, 0.02]))
    except OSError:
        pass  # the program has ended
    finally:
        os.close(fd)


def run_piped(binary, seed, index, timeout, reports_seen):
    case = make_piped_case(seed, index)
    stdin_kind, stdout_kind = stdio_kinds(seed, index)
    prn = PrinterSetup(case.printer, case.reader_bytes)
    problems = []
    env = base_env()
    env["DIPOLO_LPT1"] = prn.path
    if case.no87 is not None:
        env["NO87"] = case.no87
    start = time.monotonic()
    status = out = err = None
    seconds = 0.0
    opened = []
    try:
        shell = []
        stdin, data = subprocess.PIPE, case.stdin
        trickle = None
        if stdin_kind.startswith("slow"):
            # The answers arrive in small pieces, now and then after a pause; the program may
            # find its standard input non-blocking.
            stdin, trickle = os.pipe()
            if stdin_kind == "slow-nonblocking":
                os.set_blocking(stdin, False)
            data = None
        elif stdin_kind == "file":
            path = os.path.join(prn.dir, "answers")
            with open(path, "wb") as f:
                f.write(case.stdin)
            stdin, data = open(path, "rb"), None
            opened.append(stdin)
        stdout = subprocess.PIPE
        if stdout_kind in ("devnull", "devfull"):
            stdout = open("/dev/" + stdout_kind[3:], "wb")
            opened.append(stdout)
        elif stdout_kind == "broken":
            read_end, stdout = os.pipe()
            os.close(read_end)
        elif stdout_kind == "closed":
            shell.append('exec >&-')
            stdout = subprocess.DEVNULL
        if case.fd_limit:
            shell.insert(0, "ulimit -n %d" % case.fd_limit)
        command = ["sh", "-c", '%s; exec "$0"' % "; ".join(shell), binary] if shell else [binary]
        proc = subprocess.Popen(command, stdin=stdin, stdout=stdout, stderr=subprocess.PIPE,
                                env=env, start_new_session=True)
        prn.watch(lambda: proc.pid)
        if stdout_kind == "broken":
            os.close(stdout)
        if trickle is not None:
            os.close(stdin)
            threading.Thread(target=trickle_input, args=(trickle, case.stdin, seed, index),
                             daemon=True).start()
        try:
            out, err = proc.communicate(data, timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            out, err = proc.communicate()
            problems.append("hang: still running after %g s" % timeout)
        status = proc.returncode
        seconds = time.monotonic() - start
        prn.finish()
        if status < 0:
            problems.append("died of signal %d (%s)" % (-status, signal.Signals(-status).name))
        if unexpected_stderr(err, status):
            text = err.decode(errors="replace")
            what = "a sanitizer report" if SANITIZER.search(text) else "output"
            problems.append("%s on standard error:\n%s" % (what, text[:3000]))
        if not problems:
            allowed = statuses_for_printer(case.printer)
            if status not in allowed:
                problems.append("status %d is not an ending this printer allows" % status)
            if case.statuses is not None and status not in case.statuses:
                problems.append("status %d, expected %s" % (status, sorted(case.statuses)))
            if stdout_kind == "pipe":
                judge_stdout(case, status, out, problems)
            judge_paper(case, prn, status, problems, reports_seen)
    finally:
        for f in opened:
            f.close()
        prn.finish()
        prn.cleanup()
    details = ("input (%d bytes): %s\nprinter: %s%s; NO87: %s; standard input: %s; standard "
               "output: %s\nstatus %s; standard output: %s"
               % (len(case.stdin), exact_repr(case.stdin), case.printer,
                  " (reader takes %d bytes)" % case.reader_bytes if case.reader_bytes else "",
                  "unset" if case.no87 is None else repr(case.no87), stdin_kind, stdout_kind,
                  status, exact_repr((out or b"")[:2000])))
    if case.statuses is not None:
        details += "; expected status %s" % sorted(case.statuses)
    return Outcome("piped", index, case.category, status, seconds, problems, details)


def pane_flags(pane):
    return pane._tmux("display-message", "-p", PANE_FLAGS).stdout.strip()


def program_pid(pane):
    # The pane's shell leads the session; the program runs somewhere in it.
    shell = pane.shell_pid()
    out = subprocess.run(["pgrep", "-s", shell, "-x", "dipolo"], capture_output=True,
                         text=True).stdout.split()
    return int(out[0]) if out else None


def send_signal(pane, plan, problems):
    pid = program_pid(pane)
    if pid is None:
        problems.append("the program is not running when the signal is to be sent")
    else:
        os.kill(pid, plan["signal"])
    return 128 + plan["signal"]


def resize(pane, width, height):
    pane._tmux("resize-window", "-x", str(width), "-y", str(height), check=False)


def drive_terminal(pane, plan, timeout, problems):
    """Types the answers up to the chosen entry, the random keys there, and the ending; returns
    the status the run must end with."""
    answers, stage, mode = plan["answers"] + ["2"], plan["stage"], plan["mode"]
    for n in range(stage + 1):
        pane.wait_for(lambda t, n=n: PROMPTS[n] in t, timeout=timeout)
        if n < stage:
            if answers[n]:
                pane.send_text(answers[n])
            pane.send("Enter")
    resized = False
    for (kind, what), pause in zip(plan["keys"], plan["pauses"]):
        if kind == "key":
            name, _, times = what.partition("*")
            pane.send(*([name] * int(times or 1)))
        elif kind == "resize":
            resize(pane, *what)
            resized = True
        else:
            pane.send_text(what)
        if pause:
            time.sleep(pause)
    if resized:
        resize(pane, 80, 25)
    ending = plan["ending"]
    time.sleep(0.15)  # a last lone Escape is settled before the next key
    if ending == "signal":
        time.sleep(plan["signal_delay"])
        return send_signal(pane, plan, problems)
    if ending == "hangup":
        return None
    expected = 0
    if ending in ("finish", "fatal"):
        rest = answers[stage:]
        if ending == "fatal":
            # A power of 0 ends the run with "Division by zero" at the model's last step.
            rest = rest[:6 - stage] + ["0"]
            expected = 11
        # Ctrl+U erases what the keys left; twice, in case a late lone Escape took the first.
        pane.send("C-u")
        time.sleep(0.1)
        pane.send("C-u")
        for answer in rest:
            if answer:
                pane.send_text(answer)
            pane.send("Enter")
    else:
        pane.send("C-c")
        expected = 130
    if ending in ("break", "fatal") and mode == "tty":
        pane.wait_for(lambda t: "Hit any key to return to system" in t, timeout=timeout)
        time.sleep(0.3)  # past the pause, whose keys do not count
        if plan["prompt_signal"]:
            return send_signal(pane, plan, problems)
        pane.send(plan["any_key"])
    return expected


def run_tmux(binary, seed, index, timeout, reports_seen):
    plan = make_tmux_plan(seed, index)
    problems = []
    status = None
    start = time.monotonic()
    work = tempfile.mkdtemp(prefix="dipolo-soak-tmux-")
    files = {n: os.path.join(work, n) for n in ("a", "b", "st", "err", "done", "lpt", "in",
                                                "out")}
    pane = prn = case = None
    text = ""
    try:
        redirect = ""
        lpt = files["lpt"]
        if plan["mode"] == "stdin-file":
            # In a pane the program has a controlling terminal, so /dev/tty opens there as a
            # printer: a case meant for a run without one is taken from further on.
            case_index = index
            case = make_piped_case("%s/tmux-input" % seed, case_index)
            while case.printer == "devtty":
                case_index += 100000
                case = make_piped_case("%s/tmux-input" % seed, case_index)
            with open(files["in"], "wb") as f:
                f.write(case.stdin)
            prn = PrinterSetup(case.printer, case.reader_bytes)
            lpt = prn.path
            redirect = "< " + files["in"]
        elif plan["mode"] == "stdout-file":
            redirect = "> " + files["out"]
        pane = tmux_pane.Pane()
        flags_before = pane_flags(pane)
        env = " ".join("%s=%s" % kv for kv in PROGRAM_ENV.items())
        if case is not None and case.no87 is not None:
            env += " NO87='%s'" % case.no87
        term = "-u TERM" if plan["term"] is None else "TERM=" + plan["term"]
        if plan["ending"] == "hangup":
            # A shell that ignores the hangup outlives the terminal and writes down the status.
            pane.run("clear; env %s DIPOLO_LPT1=%s %s sh -c 'trap \"\" HUP; \"$0\" 2> \"$1\"; "
                     "echo $? > \"$2\"; echo ok > \"$3\"' %s %s %s %s"
                     % (term, lpt, env, binary, files["err"], files["st"], files["done"]))
        else:
            pane.run("clear; stty -a > %s; env %s DIPOLO_LPT1=%s %s %s %s 2> %s; echo $? > %s; "
                     "stty -a > %s; echo ok > %s"
                     % (files["a"], term, lpt, env, binary, redirect, files["err"], files["st"],
                        files["b"], files["done"]))
        if prn is not None:
            prn.watch(lambda: program_pid(pane))
        if plan["ending"] == "refused":
            expected = 1
        elif case is None:
            expected = drive_terminal(pane, plan, timeout, problems)
        if plan["ending"] == "hangup":
            return hangup(pane, plan, files, start, timeout, index)
        elif plan["input_resize"]:
            resize(pane, 50, 12)
            resize(pane, 80, 25)
        deadline = time.monotonic() + timeout
        while not os.path.exists(files["done"]) and time.monotonic() < deadline:
            time.sleep(0.05)
        text = "\n".join(pane.text())
        if not os.path.exists(files["done"]):
            problems.append("hang: the program did not end within %g s" % timeout)
        else:
            time.sleep(0.05)
            with open(files["st"]) as f:
                status = int(f.read().strip())
            if case is not None:
                if prn:
                    prn.finish()
                if status not in statuses_for_printer(case.printer) or \
                        case.statuses is not None and status not in case.statuses:
                    problems.append("status %d, expected %s" % (
                        status, sorted(case.statuses or statuses_for_printer(case.printer))))
                judge_paper(case, prn, status, problems, reports_seen)
            elif status != expected:
                problems.append("status %d, expected %d" % (status, expected))
            with open(files["a"]) as a, open(files["b"]) as b:
                # The size is not a mode: tmux hands a resize on to the terminal a little later.
                before, after = (TTY_SIZE.sub("", f.read()) for f in (a, b))
            if before != after:
                problems.append("terminal modes changed:\nbefore: %s\nafter:  %s"
                                % (before, after))
            flags_after = pane_flags(pane)
            if flags_after != flags_before:
                problems.append("pane modes %r before, %r after (cursor insert keypad-cursor "
                                "keypad wrap origin mouse alternate)" % (flags_before,
                                                                         flags_after))
            with open(files["err"], "rb") as f:
                err = f.read()
            if plan["term"] in UNUSABLE_TERMS:
                # One line that says why the terminal does not do; a warning when the answers
                # come from a file and the run goes on without a screen.
                warned = TERMINAL_REFUSED.fullmatch(err) and \
                    (b"warning" in err) == (plan["mode"] == "stdin-file")
                if not warned:
                    problems.append("standard error for the terminal %r: %r" % (plan["term"],
                                                                                err[:3000]))
            elif unexpected_stderr(err, status):
                what = "a sanitizer report" if SANITIZER.search(err.decode(errors="replace")) \
                    else "output"
                problems.append("%s on standard error:\n%s" % (what, err.decode(
                    errors="replace")[:3000]))
            if SANITIZER.search(text):
                problems.append("the pane shows sanitizer output")
            if plan["mode"] == "stdout-file" and plan["ending"] not in ("signal", "refused"):
                judge_redirected_stdout(plan, files["out"], status, problems)
            if case is None:
                judge_tmux_paper(plan, files["lpt"], problems)
    except AssertionError as e:
        problems.append(str(e))
    except subprocess.CalledProcessError as e:
        problems.append("tmux failed: %s %s" % (e.cmd, e.stderr))
    finally:
        if pane is not None:
            pane.close()
        if prn is not None:
            prn.finish()
            prn.cleanup()
        shutil.rmtree(work, ignore_errors=True)
    details = "plan: %r\n" % plan
    if case is not None:
        details += "input file (%d bytes): %s\nprinter: %s\n" % (len(case.stdin),
                                                                exact_repr(case.stdin),
                                                                case.printer)
    details += "pane at the end:\n%s" % text
    return Outcome("tmux", index, plan["mode"] + "/" + plan["ending"], status,
                   time.monotonic() - start, problems, details)


def hangup(pane, plan, files, start, timeout, index):
    """Closes the terminal under the program: it must end (by the hangup signal, or at the end of
    its input) and say nothing on standard error."""
    problems = []
    pid = program_pid(pane)
    pane.close()
    status = None
    if pid is None:
        problems.append("the program was not running at the hangup")
    else:
        deadline = time.monotonic() + timeout
        while not process_gone(pid) and time.monotonic() < deadline:
            time.sleep(0.05)
        if not process_gone(pid):
            problems.append("hang: the program still runs %g s after its terminal went away"
                            % timeout)
            os.kill(pid, signal.SIGKILL)
    deadline = time.monotonic() + 2
    while not os.path.exists(files["done"]) and time.monotonic() < deadline:
        time.sleep(0.05)
    if os.path.exists(files["st"]):
        with open(files["st"]) as f:
            text = f.read().strip()
        status = int(text) if text else None
        if status is not None and status not in (128 + signal.SIGHUP, 62):
            problems.append("status %d after the hangup, expected %d or 62"
                            % (status, 128 + signal.SIGHUP))
    with open(files["err"], "rb") as f:
        err = f.read()
    if err:
        problems.append("standard error after the hangup: %r" % err[:3000])
    return Outcome("tmux", index, "tty/hangup", status, time.monotonic() - start, problems,
                   "plan: %r" % plan)
