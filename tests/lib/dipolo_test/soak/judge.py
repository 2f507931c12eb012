"""How the soak judges a run: the endings the program may have (the statuses, the fatal report,
standard error), the printed report and what a printer may hold after a run."""
import collections
import dataclasses
import os
import re
import threading

from dipolo_test.soak.plan import FILE_PRINTERS, OLD_PAPER, PipedCase
from dipolo_test.soak.report import (FATAL_REPORT, MESSAGES, PRINTER_CAUSE, REPORT_START,
                                     split_reports)

SANITIZER = re.compile(r"AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|"
                       r"runtime error|ERROR: \w+Sanitizer")


def unexpected_stderr(err, status):
    """Standard error beyond the cause line that a printer failure leaves. A printer that fails
    as its channel closes while the run is already ending on another error leaves its line too,
    under that error's status; a run that ends as a success leaves none."""
    if status != 0 and PRINTER_CAUSE.fullmatch(err):
        return b""
    return err


# ---- running and judging ------------------------------------------------------------------------


@dataclasses.dataclass
class Outcome:
    kind: str
    index: int
    category: str
    status: object
    seconds: float
    problems: list
    details: str


def judge_stdout(case, status, out, problems):
    """Checks the shape of standard output against the status; returns the ending's name."""
    if case.no87 is not None and case.no87.lstrip(" "):
        echo = case.no87.lstrip(" ").encode() + b"\r\n"
        if not out.startswith(echo):
            problems.append("standard output does not begin with the NO87 echo %r" % echo)
            return None
        out = out[len(echo):]
    rest = out.lstrip(b"\x07")
    if len(rest) != len(out) and not case.bells:
        problems.append("%d bell(s) from an input that refuses no key" % (len(out) - len(rest)))
    if rest == b"":
        if status != 0:
            problems.append("status %s with no fatal report" % status)
        return "end"
    if rest == b"*Break*":
        if status != 130:
            problems.append("status %s after *Break*" % status)
        return "break"
    m = FATAL_REPORT.fullmatch(rest)
    if not m:
        problems.append("standard output is not one of the endings: %r" % rest[:300])
        return None
    message = m.group(1).decode()
    if message not in MESSAGES:
        problems.append("unexpected message %r" % message)
    elif MESSAGES[message] != status:
        problems.append("message %r (error %d) but status %s" % (message, MESSAGES[message],
                                                                  status))
    return message


class Reports:
    """Report bodies seen so far, by the values typed: the same values give the same report."""

    def __init__(self):
        self.lock = threading.Lock()
        self.bodies = {}
        self.counts = collections.Counter()

    def count(self, what, n=1):
        with self.lock:
            self.counts[what] += n

    def check(self, key, body, where):
        with self.lock:
            seen = self.bodies.setdefault(key, (body, where))
            self.counts["bodies compared"] += seen[1] != where
        if seen[0] != body:
            return "the values %s gave another report than in %s:\n%r\n%r" % (
                key, seen[1], seen[0], body)
        return None


def judge_paper(case, prn, status, problems, reports_seen):
    if prn.kind in FILE_PRINTERS:
        paper = prn.paper()
        if paper is None:
            if prn.kind == "file-old":
                problems.append("the printer file with old contents has gone")
            elif case.reports:
                problems.append("no printer file, %d reports expected" % case.reports)
            return
        if prn.kind == "file-old":
            if not paper.startswith(OLD_PAPER):
                problems.append("the old contents of the printer file were not kept")
                return
            paper = paper[len(OLD_PAPER):]
        elif paper == b"" and case.reports == 0:
            problems.append("an empty printer file was made by a run that printed nothing")
        try:
            found = split_reports(paper)
        except ValueError as e:
            problems.append("printer file: %s" % e)
            return
        reports_seen.count("whole reports read", len(found))
        if case.reports is not None and len(found) != case.reports:
            problems.append("%d reports on the printer, %d expected" % (len(found), case.reports))
            return
        if case.reports is None:
            return
        for n, ((title, body), want, key) in enumerate(zip(found, case.titles, case.body_keys)):
            if want is not None:
                reports_seen.count("titles compared")
            if want is not None and title != want:
                problems.append("report %d: type statement %r, expected %r" % (n + 1, title,
                                                                             want))
            if key is not None:
                problem = reports_seen.check(key, body, "piped run %d" % case.index)
                if problem:
                    problems.append(problem)
    elif prn.kind in ("fifo-early", "pty-early"):
        got = bytes(prn.received)
        reports_seen.count("reader bytes checked", len(got))
        if got and not REPORT_START.startswith(got[:len(REPORT_START)]):
            problems.append("the printer's reader received %r, not the start of a report" % got)


def judge_redirected_stdout(plan, path, status, problems):
    """Standard output in a file while the keys come from the terminal: bells and the ending."""
    with open(path, "rb") as f:
        out = f.read()
    fake = PipedCase(-1, "", "", b"", bells=True)
    ending = judge_stdout(fake, status, out, problems)
    want = {"finish": "end", "break": "break", "fatal": "Division by zero"}[plan["ending"]]
    if ending is not None and ending != want:
        problems.append("standard output shows the ending %r, expected %r" % (ending, want))
    if b"Hit any key" in out:
        problems.append("the key prompt was written although standard output is a file")


def judge_tmux_paper(plan, path, problems):
    if plan["answers"][0] != "1":
        if os.path.exists(path):
            problems.append("a printer file from a run with the report on the screen")
        return
    paper = b""
    if os.path.exists(path):
        with open(path, "rb") as f:
            paper = f.read()
    ending = plan["ending"]
    if ending == "signal":
        return  # the signal may come in the middle of a report
    reports = 1 if ending == "finish" or (ending == "break" and plan["stage"] == 7) else 0
    try:
        found = split_reports(paper)
    except ValueError as e:
        problems.append("printer file: %s" % e)
        return
    if len(found) != reports:
        problems.append("%d reports on the printer, %d expected" % (len(found), reports))


def exact_repr(data):
    """A Python expression that gives exactly these bytes, long runs of one byte shortened."""
    parts, at = [], 0
    for m in re.finditer(rb"(.)\1{15,}", data, re.DOTALL):
        if m.start() > at:
            parts.append(repr(data[at:m.start()]))
        parts.append("%r * %d" % (m.group(1), len(m.group(0))))
        at = m.end()
    if at < len(data) or not parts:
        parts.append(repr(data[at:]))
    return " + ".join(parts)
