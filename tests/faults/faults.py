#!/usr/bin/env python3
"""Fault injection: every system call dipolo makes fails, with the errors the kernel really
returns, and every run must still end as documented.

For each scenario (the answers piped in and the report written to a file, to a FIFO with a
reader, to a print command "|cat > FILE"; the answers typed on a pseudo-terminal with the report
written to a file) one clean run under strace lists the system calls the program makes and how
often. Then each call that can fail is failed, with each of its realistic errors, by strace's
fault injection: at each of its first occurrences alone (when=K) and from each of a few
occurrences on (when=K+); the long form (--every) takes every occurrence. Then the limits: an
ignored SIGCHLD, a file-size limit, an address-space limit, a limit on open files, closed and
full standard handles, EAGAIN on standard error.

Each run is judged by
  * its status: one of the documented ones (0; 1, the run cannot start; the printer failures 24,
    25, 27, 57, 68 and 70; 62, the answers are gone), or 127 when a library cannot be loaded
    (by the dynamic loader at the start, or MPFR when the program first works with a number);
    never a signal, never a hang (each run has a time limit);
  * its messages: standard output empty after the orderly end and the fatal report of exactly
    that status otherwise (piped runs); standard error empty after the orderly end and exactly
    one line "dipolo: ..." after any failure, "dipolo: LPT1: ..." after a printer failure;
  * the printer's bytes against the clean run: all of them after the orderly end, otherwise the
    start of them (no byte lost inside, none twice);
  * on the pseudo-terminal, its modes as they were before the run, the cursor shown and the
    attributes reset at the end;
  * no process of the run left behind.
A failure that the system cannot report (EINTR on anything but close) must leave the run exactly
as the clean one.

What strace does that Linux never does is not the program's fault, and such runs are counted
apart ("artifacts"), never as failures: an injected close() leaves the descriptor open (a pipe
then never reaches its end); a wait4 answering ECHILD for a child that is alive (never
injected); FIONREAD failing on a pipe; brk failing with an error (the kernel's brk answers the
old break instead, which is what is injected, with address randomisation off).

Usage:
  PYTHONPATH=tests/lib python3 tests/faults/faults.py [--bin PATH] [--jobs N] [--every]
      [--only SCENARIO] [--syscall NAME] [--verbose]

The exit status is 0 when every run ended as documented, 1 otherwise; the last line is
"N passed, N failed" (runs), with the artifacts and the runs skipped counted apart.
"""
import argparse
import collections
import concurrent.futures
import dataclasses
import errno
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time

from dipolo_test import worked
from dipolo_test.program import BIN
from dipolo_test.pseudo_terminal import PtyRun

# The worked example's values under a title of capitals, to the printer.
ANSWERS = [worked.PRINTER, "DIPOLO 40M", *worked.VALUES, worked.DONE]
RUN_TIMEOUT = 12.0           # seconds a run may take
PRINTER_TIMEOUT = "2"        # DIPOLO_PRINTER_TIMEOUT for every run
MARK = "DIPOLO_FAULTS_RUN"   # in the environment of each run, to find what it left behind

PRINTER_FAILURES = {24: "Device timeout", 25: "Device fault", 27: "Out of paper",
                    57: "Device I/O error", 68: "Device unavailable", 70: "Permission denied"}
FATAL_MESSAGES = {**PRINTER_FAILURES, 62: "Input past end of file"}
DOCUMENTED = {0, 1, 62} | set(PRINTER_FAILURES)
LOADER_STATUS = 127


def loader_ending(outcome):
    """The dynamic loader's own ending, before the program runs: a library that cannot be
    loaded, or the loader's memory gone ("out of memory", its own words)."""
    text = outcome.stderr.decode(errors="replace")
    return outcome.status == LOADER_STATUS and (
        "error while loading shared libraries" in text or text == "out of memory\n")


def arithmetic_library_ending(outcome):
    """MPFR that cannot be loaded when the program first works with a number (before anything
    is printed): the loader's status, with the program's one line that names the library."""
    lines = stderr_lines(outcome)
    return outcome.status == LOADER_STATUS and len(lines) == 1 and \
        lines[0].startswith("dipolo: libmpfr.so.6 ")


# The errors each system call really returns, by what the program asks of it. A call not named
# here has no error that a working system gives the program (rt_sigaction, mprotect of the
# loader, exit_group, ...), or is the loader's own (access, pread64), and is not failed.
REALISTIC = {
    "read": ["EIO", "EINTR", "EAGAIN"],
    "write": ["EIO", "ENOSPC", "EDQUOT", "EFBIG", "EPIPE", "EINTR", "EAGAIN"],
    "openat": ["ENOENT", "EACCES", "EMFILE", "ENFILE", "ENOMEM", "EIO", "EINTR"],
    "close": ["EIO", "EINTR"],
    "poll": ["EINTR", "ENOMEM"],
    "ppoll": ["EINTR", "ENOMEM"],
    "ioctl": ["EIO", "EINTR", "ENOTTY"],
    "newfstatat": ["EIO", "ENOMEM"],
    "fstat": ["EIO", "ENOMEM"],
    "mmap": ["ENOMEM"],
    "brk": ["old break"],
    "pipe2": ["EMFILE", "ENFILE"],
    "clone": ["EAGAIN", "ENOMEM"],
    "clone3": ["EAGAIN", "ENOMEM"],
    "wait4": ["EINTR"],           # never ECHILD: strace answers it for a live child
    "pidfd_open": ["EMFILE", "ENFILE", "ENOSYS"],
    "nanosleep": ["EINTR"],
    "clock_nanosleep": ["EINTR"],
    "kill": ["ESRCH"],
}
SINGLE_POINTS = (1, 2, 3)


def fail(msg):
    print("faults: " + msg, file=sys.stderr)
    sys.exit(2)


@dataclasses.dataclass
class Case:
    scenario: str
    label: str                      # e.g. "write#3 EIO" or "limit: ulimit -n 4"
    syscall: str = ""
    error: str = ""
    when: str = ""
    wrapper: tuple = ()             # a command the run starts under (prlimit, a shell, env)
    strace_extra: tuple = ()        # more strace options (-P PATH)
    stdin: str = "answers"          # answers | closed
    stdout: str = "file"            # file | closed | full
    stderr: str = "file"            # file | closed | full
    command: str = "cat > {out}"    # the print command of the command scenario
    expect: object = None           # a function (Outcome) -> [problems], or None for the rules
    loader: bool = False            # the first injected occurrence is the dynamic loader's
    closes_printer: bool = False    # an injected close() is the printer file's or FIFO's


@dataclasses.dataclass
class Outcome:
    status: object                  # int, or "hang"
    stdout: bytes
    stderr: bytes
    paper: bytes
    leftovers: list
    modes_before: object = None
    modes_after: object = None
    screen: bytes = b""
    injected: list = dataclasses.field(default_factory=list)  # lines strace marked INJECTED
    signal_name: str = ""


# ---- running one case ----

def base_env(tmp, scenario, mark):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C", "HOME": tmp,
           "DIPOLO_PRINTER_TIMEOUT": PRINTER_TIMEOUT, MARK: mark}
    if scenario == "pty":
        env["TERM"] = "xterm-256color"
    return env


def marked_processes(mark):
    """The processes still alive whose environment carries the run's mark."""
    found = []
    needle = ("%s=%s" % (MARK, mark)).encode()
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/environ" % name, "rb") as f:
                if needle in f.read().split(b"\0"):
                    with open("/proc/%s/stat" % name, "rb") as s:
                        state = s.read().rsplit(b")", 1)[1].split()[0]
                    if state != b"Z":
                        found.append(int(name))
        except OSError:
            continue
    return found


def start_fifo_reader(path, out):
    """A reader already waiting on the FIFO, so that the program's open finds it; it copies
    everything into `out`."""
    return subprocess.Popen(["sh", "-c", 'exec cat "$1" > "$2"', "sh", path, out],
                            stdin=subprocess.DEVNULL, start_new_session=True)


def strace_prefix(case, trace):
    if not case.syscall:
        return []
    if case.syscall == "brk":
        inject = "brk:retval=%s:when=%s" % (case.error, case.when)
    else:
        inject = "%s:error=%s:when=%s" % (case.syscall, case.error, case.when)
    return ["setarch", "-R", "strace", "-qq", "-o", trace, *case.strace_extra,
            "-e", "trace=" + case.syscall, "-e", "inject=" + inject]


def read_injected(trace):
    try:
        with open(trace, errors="replace") as f:
            return [line.strip() for line in f if "(INJECTED)" in line]
    except OSError:
        return []


def run_case(binary, case, index):
    tmp = tempfile.mkdtemp(prefix="dipolo-faults-")
    try:
        return _run_case(binary, case, index, tmp)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def _run_case(binary, case, index, tmp):
    mark = "%d-%d" % (os.getpid(), index)
    env = base_env(tmp, case.scenario, mark)
    out = os.path.join(tmp, "out.prn")
    reader = None
    if case.scenario == "fifo":
        fifo = os.path.join(tmp, "printer.fifo")
        os.mkfifo(fifo)
        env["DIPOLO_LPT1"] = fifo
        reader = start_fifo_reader(fifo, out)
    elif case.scenario == "command":
        env["DIPOLO_LPT1"] = "|" + case.command.format(out=out)
    else:
        env["DIPOLO_LPT1"] = out
    trace = os.path.join(tmp, "trace")
    argv = [a.format(tmp=tmp) for a in (*case.wrapper, *strace_prefix(case, trace), binary)]
    errfile = os.path.join(tmp, "stderr")
    outfile = os.path.join(tmp, "stdout")

    def handle(kind, name, mode):
        if kind == "closed":
            return None
        if kind == "full":
            return open("/dev/full", mode)
        return open(name, mode)

    err_handle = handle(case.stderr, errfile, "wb")
    outcome = Outcome(status=None, stdout=b"", stderr=b"", paper=b"", leftovers=[])
    if case.scenario == "pty":
        run_on_pty(argv, env, err_handle, case, outcome)
    else:
        run_piped(argv, env, err_handle, outfile, case, outcome)
    if err_handle is not None:
        err_handle.close()
    # What the run left behind: a print command still running (a moment to end is allowed).
    deadline = time.monotonic() + 0.5
    while True:
        left = marked_processes(mark)
        if not left or time.monotonic() > deadline:
            break
        time.sleep(0.02)
    outcome.leftovers = left
    for pid in left:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    if reader is not None:
        try:
            reader.wait(timeout=2)
        except subprocess.TimeoutExpired:
            reader.kill()
            reader.wait()
    for name, attr in ((errfile, "stderr"), (outfile, "stdout"), (out, "paper")):
        try:
            with open(name, "rb") as f:
                setattr(outcome, attr, f.read())
        except OSError:
            pass
    if case.stdout != "file" and case.scenario != "pty":
        outcome.stdout = b""
    outcome.injected = read_injected(trace)
    return outcome


def wait_status(proc, timeout):
    try:
        code = proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except OSError:
            pass
        proc.wait()
        return "hang"
    return code


def status_of(code, outcome):
    if code == "hang":
        return "hang"
    if code < 0:
        outcome.signal_name = signal.Signals(-code).name
        return 128 - code
    return code


def run_piped(argv, env, err_handle, outfile, case, outcome):
    r, w = os.pipe()
    os.write(w, ("\n".join(ANSWERS) + "\n").encode())
    os.close(w)
    stdin = r if case.stdin == "answers" else None
    out_handle = None if case.stdout == "closed" else (
        open("/dev/full", "wb") if case.stdout == "full" else open(outfile, "wb"))
    closed = [fd for fd, kind in ((0, case.stdin), (1, case.stdout), (2, case.stderr))
              if kind == "closed"]

    def close_handles():
        for fd in closed:
            os.close(fd)

    proc = subprocess.Popen(argv, env=env, stdin=stdin if stdin is not None else subprocess.DEVNULL,
                            stdout=out_handle if out_handle else subprocess.DEVNULL,
                            stderr=err_handle if err_handle else subprocess.DEVNULL,
                            start_new_session=True, preexec_fn=close_handles if closed else None)
    os.close(r)
    if out_handle:
        out_handle.close()
    # A signal ends the process: the status a shell shows (128 + n).
    outcome.status = status_of(wait_status(proc, RUN_TIMEOUT), outcome)


def modes(attrs):
    """What a run must give back of a terminal's attributes (tcgetattr's): its flags and its
    control characters, not its speeds."""
    return attrs[:4] + [attrs[6]]


def terminal_modes(fd):
    return modes(termios.tcgetattr(fd))


def run_on_pty(argv, env, err_handle, case, outcome):
    with PtyRun(command=argv, env=env, keep_slave=True,
                stderr=err_handle if err_handle else subprocess.DEVNULL) as run:
        outcome.modes_before = modes(run.modes_before)
        typed = False
        last_key = 0.0
        start = time.monotonic()
        code = None
        while True:
            run.read(0.05)
            now = time.monotonic()
            if not typed and (run.drawn or now - start > 1.5):
                # The first frame is drawn after raw mode is set: the answers can be typed now
                # (or after a while, when the frame's write was the call that failed).
                run.type(("\r".join(ANSWERS) + "\r").encode())
                typed = True
                last_key = now
            elif typed and now - last_key > 0.4:
                # The key that the prompt after a fatal error waits for.
                try:
                    run.type(b" ")
                except OSError:
                    pass
                last_key = now
            code = run.proc.poll()
            if code is not None:
                break
            if now - start > RUN_TIMEOUT:
                run.kill()
                code = "hang"
                break
        while run.read(0.02):
            pass
        outcome.status = status_of(code, outcome)
        outcome.screen = run.drawn
        outcome.modes_after = terminal_modes(run.slave)


# ---- judging ----

FATAL_REPORT = re.compile(rb"^\r\n([^\r\n]+) in module [A-Z]+ at address [0-9A-F]{4}:[0-9A-F]{4}\r\n$")
SGR = re.compile(rb"\x1b\[([0-9;]*)m")


def stderr_lines(outcome):
    """Standard error's lines, without strace's own remarks."""
    return [line for line in outcome.stderr.decode(errors="replace").split("\n")
            if line and not line.startswith("strace: ")]


def written_fds_failed(outcome):
    """The descriptors that an injected write failed on."""
    return {int(m.group(1)) for line in outcome.injected
            for m in [re.match(r"write\((\d+),", line)] if m}


def judge(case, outcome, reference):
    """The problems of one run, against the documented endings."""
    if case.expect is not None:
        return case.expect(outcome, reference)
    problems = []
    status = outcome.status
    if status == "hang":
        return ["hang"]
    if loader_ending(outcome):
        return []
    if case.loader and (status == "hang" or status > 128) and not outcome.stdout and \
            not any(line.startswith("dipolo") for line in stderr_lines(outcome)):
        return []  # the loader itself has died of its failure, before the program ran
    failed_fds = written_fds_failed(outcome)
    no_arithmetic = arithmetic_library_ending(outcome)
    documented = DOCUMENTED | ({LOADER_STATUS} if no_arithmetic else set())
    if status not in documented:
        problems.append("status %s%s" % (status, " (%s)" % outcome.signal_name
                                         if outcome.signal_name else ""))
    lines = stderr_lines(outcome)
    if case.stderr == "file" and 2 not in failed_fds:
        if status == 0 and lines:
            problems.append("stderr after success: %r" % lines[:2])
        if status != 0:
            if len(lines) != 1:
                problems.append("%d lines on stderr: %r" % (len(lines), lines[:3]))
            elif not lines[0].startswith("dipolo: "):
                problems.append("stderr: %r" % lines[0][:120])
            elif status in PRINTER_FAILURES and not lines[0].startswith("dipolo: LPT1: "):
                problems.append("printer failure without its cause: %r" % lines[0][:120])
    if case.scenario != "pty" and case.stdout == "file" and status in documented and \
            1 not in failed_fds:
        if status in (0, 1, LOADER_STATUS):
            if outcome.stdout:
                problems.append("stdout: %r" % outcome.stdout[:80])
        elif outcome.stdout:  # empty: the report's own write was the one failed
            m = FATAL_REPORT.match(outcome.stdout)
            if not m or m.group(1).decode() != FATAL_MESSAGES.get(status):
                problems.append("stdout %r for status %s" % (outcome.stdout[:80], status))
    if status == 0 and outcome.paper != reference:
        problems.append("printer: %d bytes, not the %d of the clean run"
                        % (len(outcome.paper), len(reference)))
    elif not reference.startswith(outcome.paper):
        problems.append("printer bytes are not the start of the clean run's")
    if outcome.leftovers:
        problems.append("left behind: %d processes" % len(outcome.leftovers))
    if case.scenario == "pty":
        problems += judge_terminal(case, outcome)
    # (A run without MPFR ends before it opens the printer.)
    if case.closes_printer and status not in PRINTER_FAILURES and not no_arithmetic:
        problems.append("the printer's close failed, and the run ended with %s" % status)
    if case.error == "EINTR" and case.syscall != "close" and status != 0:
        problems.append("EINTR was not retried (status %s)" % status)
    return problems


def judge_terminal(case, outcome):
    """The pseudo-terminal after the run: its modes as before, the cursor shown, the attributes
    reset after the last colour. What the injected failure made impossible is not asked: the
    modes after a failed TCSETS (but for an interruption, which is retried), the sequences
    after a failed write."""
    problems = []
    modes_failed = case.error != "EINTR" and any(
        line.startswith("ioctl(") and re.search(r"\bTCSETS", line) for line in outcome.injected)
    if not modes_failed and outcome.modes_after != outcome.modes_before:
        problems.append("terminal modes not given back")
    if any(line.startswith("write(") for line in outcome.injected):
        return problems
    screen = outcome.screen
    hide = screen.rfind(b"\x1b[?25l")
    if hide >= 0 and screen.find(b"\x1b[?25h", hide) < 0:
        problems.append("cursor left hidden")
    last_colour = None
    for m in SGR.finditer(screen):
        if m.group(1) not in (b"", b"0"):
            last_colour = m.end()
    if last_colour is not None and not any(
            m.group(1) in (b"", b"0") for m in SGR.finditer(screen, last_colour)):
        problems.append("attributes not reset")
    return problems


def artifact(case, outcome, problems):
    """Why a failing run is strace's doing rather than the program's, or None."""
    if not problems:
        return None
    if case.syscall == "close" and all(p == "hang" or p.startswith("left behind") or
                                       p.startswith("status 24") for p in problems):
        # The descriptor stays open: a pipe's other end never sees its end, a FIFO's reader
        # never leaves, a command never reads the end of its input (and times out).
        return "an injected close() leaves the descriptor open"
    if case.syscall == "ioctl" and any("FIONREAD" in line for line in outcome.injected):
        return "FIONREAD failing on a pipe"
    return None


# ---- the plan ----

def parse_trace(path):
    """The calls of a clean run: name -> [(the text of each occurrence, whether the dynamic
    loader made it)]. The loader's part ends where it unmaps its cache of library paths."""
    calls = collections.defaultdict(list)
    loading = True
    with open(path, errors="replace") as f:
        for line in f:
            m = re.match(r"^([a-z0-9_]+)\((.*)$", line)
            if m:
                calls[m.group(1)].append((line.rstrip("\n"), loading))
                if m.group(1) == "munmap":
                    loading = False
    return calls


def brk_breaks(lines):
    """The break each brk call found: what the one before it answered."""
    answers = []
    for line, _ in lines:
        m = re.search(r"= (0x[0-9a-f]+)$", line)
        answers.append(m.group(1) if m else None)
    return answers


# Errors that go away by themselves are injected at one occurrence, or at a few in a row; a
# "from then on" that never ends would only ask the program to retry for ever.
TRANSIENT = {"EINTR", "EAGAIN"}
BURST = 4


def points(occurrences, every, transient):
    """The `when` expressions for a call: each of the program's first occurrences alone, and
    from each of a few occurrences on (every occurrence in the long form); of the loader's
    occurrences (before the program runs) only the first."""
    n = len(occurrences)
    first = next((i + 1 for i, (_, loading) in enumerate(occurrences) if not loading), None)
    singles, froms = set(), set()
    if occurrences and occurrences[0][1]:
        singles.add(1)
        froms.add(1)
    if first is not None:
        if every:
            singles |= set(range(first, n + 1))
            froms |= set(range(first, n + 1))
        else:
            m = n - first + 1  # the program's occurrences
            singles |= {first + k for k in (0, 1, 2) if k < m}
            froms |= {first - 1 + k for k in (1, 2, 3, m // 4, m // 2, (3 * m) // 4, m)
                      if 1 <= k <= m}
    whens = [str(k) for k in sorted(singles)]
    if transient:
        whens += ["%d..%d" % (k, k + BURST - 1) for k in sorted(froms) if k not in singles]
    else:
        whens += ["%d+" % k for k in sorted(froms)]
    return whens


def printer_close(calls):
    """Which occurrence of close() closes the printer file or FIFO in the clean run (1-based),
    or None: the close of the descriptor that the printer's open answered."""
    fd = None
    for line, _ in calls.get("openat", []):
        m = re.search(r'"[^"]*/(out\.prn|printer\.fifo)".*= (\d+)$', line)
        if m:
            fd = m.group(2)
    if fd is None:
        return None
    found = None
    for k, (line, _) in enumerate(calls.get("close", []), 1):
        if line.startswith("close(%s)" % fd):
            found = k  # the last close of that number: the printer's is the run's last use
    return found


def injected_at(when, k):
    """Whether the `when` expression takes occurrence k."""
    m = re.match(r"^(\d+)(?:\.\.(\d+))?(\+)?$", when)
    first = int(m.group(1))
    if m.group(3):
        return k >= first
    return first <= k <= int(m.group(2) or first)


def by_loader(occurrences, when):
    k = int(re.match(r"\d+", when).group(0))
    return occurrences[k - 1][1]


def plan_scenario(scenario, calls, every, only_syscall):
    cases = []
    # Only where the run is the same each time: a terminal's keys arrive as they come.
    closing = printer_close(calls) if scenario in ("file", "fifo") else None
    for name in sorted(calls):
        if name not in REALISTIC or (only_syscall and name != only_syscall):
            continue
        occurrences = calls[name]
        if name == "brk":
            breaks = brk_breaks(occurrences)
            for when in points(occurrences, every, False):
                k = int(when.rstrip("+"))
                if k < 2 or breaks[k - 2] is None:
                    continue  # the first brk asks where the break is: nothing to refuse
                cases.append(Case(scenario, "brk#%s old break" % when, "brk", breaks[k - 2], when,
                                  loader=by_loader(occurrences, when)))
            continue
        for error in REALISTIC[name]:
            for when in points(occurrences, every, error in TRANSIENT):
                cases.append(Case(scenario, "%s#%s %s" % (name, when, error), name, error, when,
                                  loader=by_loader(occurrences, when),
                                  closes_printer=name == "close" and closing is not None and
                                  error != "EINTR" and injected_at(when, closing)))
    return cases


def expect_status(status, cause=None, paper="start", no_stderr=False):
    """A limit case's expectation: the status, the one cause line containing `cause`."""
    def check(outcome, reference):
        problems = []
        if outcome.status != status:
            problems.append("status %s, expected %s%s" % (
                outcome.status, status,
                " (%s)" % outcome.signal_name if outcome.signal_name else ""))
        lines = stderr_lines(outcome)
        if cause is not None:
            if len(lines) != 1 or cause not in lines[0]:
                problems.append("stderr %r, expected one line with %r" % (lines[:3], cause))
        elif no_stderr and lines:
            problems.append("stderr %r, expected none" % lines[:3])
        if paper == "all" and outcome.paper != reference:
            problems.append("printer: %d bytes, not the %d of the clean run"
                            % (len(outcome.paper), len(reference)))
        if not reference.startswith(outcome.paper):
            problems.append("printer bytes are not the start of the clean run's")
        if outcome.leftovers:
            problems.append("left behind: %d processes" % len(outcome.leftovers))
        if outcome.modes_before is not None:
            problems += judge_terminal(Case("pty", ""), outcome)
        return problems
    return check


def expect_defined(outcome, reference):
    """An address-space limit: the loader's ending (at the start, or MPFR's when the program
    first works with a number), "out of memory" with status 1, or the run as the clean one;
    whatever it is, documented."""
    problems = []
    lines = stderr_lines(outcome)
    if loader_ending(outcome):
        return []
    if arithmetic_library_ending(outcome):
        if outcome.paper:
            problems.append("printer: %d bytes before the first number" % len(outcome.paper))
    elif outcome.status == 0:
        if outcome.paper != reference:
            problems.append("printer: %d bytes after success" % len(outcome.paper))
        if lines:
            problems.append("stderr after success: %r" % lines[:2])
    elif outcome.status == 1:
        if lines != ["dipolo: out of memory"] and not (len(lines) == 1 and
                                                       lines[0].startswith("dipolo: ")):
            problems.append("status 1 with %r" % lines[:3])
    elif outcome.status in PRINTER_FAILURES:
        if len(lines) != 1 or not lines[0].startswith("dipolo: LPT1: "):
            problems.append("status %s with %r" % (outcome.status, lines[:3]))
    else:
        problems.append("status %s%s: %r" % (outcome.status, " (%s)" % outcome.signal_name
                                             if outcome.signal_name else "", lines[:2]))
    if not reference.startswith(outcome.paper):
        problems.append("printer bytes are not the start of the clean run's")
    if outcome.modes_before is not None:
        problems += judge_terminal(Case("pty", ""), outcome)
    return problems


def limit_cases(memory_points):
    cases = []
    shell = ("sh", "-c")
    # An ignored SIGCHLD, inherited: the command's status is still the command's.
    for scenario in ("command",):
        cases.append(Case(scenario, "limit: SIGCHLD ignored, command ends 0",
                          wrapper=("env", "--ignore-signal=CHLD"), expect=expect_status(0, paper="all", no_stderr=True)))
        cases.append(Case(scenario, "limit: SIGCHLD ignored, command ends 3",
                          wrapper=("env", "--ignore-signal=CHLD"), command="cat > {out}; exit 3",
                          expect=expect_status(25, "ended with status 3", paper="all")))
        cases.append(Case(scenario, "limit: SIGCHLD ignored, command ends 3 unread",
                          wrapper=("env", "--ignore-signal=CHLD"), command="exit 3",
                          expect=expect_status(25, "ended with status 3")))
    # A file-size limit: the printer is out of paper, on a terminal too.
    for scenario in ("file", "pty"):
        cases.append(Case(scenario, "limit: prlimit --fsize=512",
                          wrapper=("prlimit", "--fsize=512"),
                          expect=expect_status(27, "File too large")))
    # An address-space limit, around the edge where the program can just start.
    for scenario in ("file", "pty"):
        for kib in memory_points:
            cases.append(Case(scenario, "limit: ulimit -v %d" % kib,
                              wrapper=(*shell, 'ulimit -v %d && exec "$@"' % kib, "sh"),
                              expect=expect_defined))
    # Few open files: the printer or the terminal cannot be opened.
    for scenario in ("file", "fifo", "command", "pty"):
        for n in range(3, 9):
            cases.append(Case(scenario, "limit: ulimit -n %d" % n,
                              wrapper=(*shell, 'ulimit -n %d && exec "$@"' % n, "sh")))
    # Closed and full standard handles.
    cases.append(Case("file", "handles: stdin closed", stdin="closed",
                      expect=expect_status(62, no_stderr=True)))
    cases.append(Case("file", "handles: stdout closed", stdout="closed",
                      expect=expect_status(0, paper="all", no_stderr=True)))
    cases.append(Case("file", "handles: stderr closed", stderr="closed",
                      expect=expect_status(0, paper="all")))
    cases.append(Case("file", "handles: stdout full", stdout="full",
                      expect=expect_status(0, paper="all", no_stderr=True)))
    cases.append(Case("file", "handles: stderr full", stderr="full",
                      expect=expect_status(0, paper="all")))
    cases.append(Case("pty", "handles: stderr closed", stderr="closed",
                      expect=expect_status(0, paper="all")))
    # A transient EAGAIN on standard error: the cause line of a failed printer still arrives.
    for when in ("1", "1..3"):
        cases.append(Case("command", "stderr: EAGAIN at write %s" % when, syscall="write",
                          error="EAGAIN", when=when, strace_extra=("-P", "{tmp}/stderr"),
                          command="exit 3", expect=expect_status(25, "ended with status 3")))
    return cases


def clean_run(binary, scenario):
    """The calls of the scenario's clean run, traced."""
    case = Case(scenario, "clean", expect=expect_status(0, paper="all", no_stderr=True))
    tmp = tempfile.mkdtemp(prefix="dipolo-faults-")
    try:
        trace = os.path.join(tmp, "clean-trace")
        wrapper = ("setarch", "-R", "strace", "-qq", "-o", trace)
        case.wrapper = wrapper
        outcome = _run_case(binary, case, 0, tmp)
        return outcome, parse_trace(trace)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--bin", default=BIN)
    # Runs spend most of their time waiting (for the typed keys, the printer's timeout), so twice
    # as many as there are processors.
    processors = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else 2
    ap.add_argument("--jobs", type=int, default=min(2 * processors, 16))
    ap.add_argument("--every", action="store_true", help="every occurrence (the long form)")
    ap.add_argument("--only", help="one scenario: file, fifo, command or pty")
    ap.add_argument("--syscall", help="fail only this system call")
    ap.add_argument("--no-limits", action="store_true")
    ap.add_argument("--verbose", action="store_true")
    args = ap.parse_args()

    binary = os.path.abspath(args.bin)
    if not os.access(binary, os.X_OK):
        fail("no program at %s" % binary)
    for tool in ("strace", "setarch", "prlimit"):
        if shutil.which(tool) is None:
            print("SKIPPED: %s is not installed (tools/deps test installs it)" % tool)
            print("0 passed, 0 failed, 1 skipped")
            return 0
    probe = subprocess.run(["strace", "-qq", "-o", "/dev/null", "-e", "inject=getpid:error=EIO",
                            "true"], capture_output=True)
    if probe.returncode != 0:
        print("SKIPPED: strace cannot trace here (%s)" % probe.stderr.decode().strip())
        print("0 passed, 0 failed, 1 skipped")
        return 0

    started = time.monotonic()
    scenarios = [args.only] if args.only else ["file", "fifo", "command", "pty"]
    reference = None
    cases = []
    for scenario in scenarios:
        outcome, calls = clean_run(binary, scenario)
        if outcome.status != 0:
            fail("the clean %s run ended with %s: %r" % (scenario, outcome.status, outcome.stderr))
        if reference is None:
            reference = outcome.paper
        elif outcome.paper != reference:
            fail("the clean %s run printed other bytes" % scenario)
        if not reference:
            fail("the clean run printed nothing")
        planned = plan_scenario(scenario, calls, args.every, args.syscall)
        print("%s: %d calls of %d kinds in the clean run; %d faulted runs" % (
            scenario, sum(len(v) for v in calls.values()), len(calls), len(planned)))
        cases += planned
    if not args.no_limits and not args.syscall:
        # The edge where the program can just start lies a little above the loader's own need.
        memory = range(6800, 9001, 40) if not args.every else range(5000, 16001, 10)
        cases += [c for c in limit_cases(memory) if c.scenario in scenarios]

    passed = failed = artifacts = 0
    classes = collections.Counter()
    artifact_classes = collections.Counter()
    failures = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = {pool.submit(run_case, binary, case, i + 1): case
                   for i, case in enumerate(cases)}
        done = 0
        for future in concurrent.futures.as_completed(futures):
            done += 1
            if done % 5000 == 0:
                print("... %d of %d runs, %d failed so far, %.0f s" % (
                    done, len(cases), failed, time.monotonic() - started), flush=True)
            case = futures[future]
            outcome = future.result()
            problems = judge(case, outcome, reference)
            why = artifact(case, outcome, problems)
            if args.verbose:
                print("%-8s %-34s status %-5s %s" % (case.scenario, case.label, outcome.status,
                                                      "; ".join(problems) or "ok"))
            if why:
                artifacts += 1
                artifact_classes[why] += 1
            elif problems:
                failed += 1
                kind = re.sub(r"[0-9]+|'.*|\".*|\(.*", "N", problems[0])
                classes[(case.scenario, case.syscall or case.label, case.error, kind)] += 1
                failures.append((case, outcome, problems))
            else:
                passed += 1

    for case, outcome, problems in sorted(failures, key=lambda f: (f[0].scenario, f[0].label))[:80]:
        print("FAIL %s %s: status %s: %s" % (case.scenario, case.label, outcome.status,
                                            "; ".join(problems)))
        for line in outcome.injected[:2]:
            print("      injected: %s" % line[:150])
    if len(failures) > 80:
        print("... and %d more failing runs" % (len(failures) - 80))
    if classes:
        print("failing classes (scenario, call or case, error, problem): runs")
        for key, n in sorted(classes.items()):
            print("  %s: %d" % (" / ".join(k for k in key if k), n))
    for why, n in sorted(artifact_classes.items()):
        print("strace artifact, not counted: %s: %d runs" % (why, n))
    print("%d runs in %.0f s on %d jobs; %d classes of failure"
          % (len(cases), time.monotonic() - started, args.jobs, len(classes)))
    print("%d runs were strace's artifacts (not counted)" % artifacts)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
