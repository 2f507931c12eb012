"""The robustness soak of the dipolo binary (tests/soak/soak.py is its command and says what it
checks): plan.py draws each run, run.py runs it, judge.py judges it; soak() runs many at once
and counts them."""
import collections
import dataclasses
import os
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

from dipolo_test import tmux_pane
from dipolo_test.program import SOURCE
from dipolo_test.soak.judge import Reports
from dipolo_test.soak.plan import OPTIONS
from dipolo_test.soak.run import RUN_TIMEOUT, run_piped, run_tmux

# The soak's command and this library, for the replay of a failing run.
COMMAND = str(SOURCE / "tests" / "soak" / "soak.py")
LIBRARY = str(SOURCE / "tests" / "lib")



@dataclasses.dataclass
class Result:
    seed: object
    outcomes: list
    seconds: float
    counts: dict = dataclasses.field(default_factory=dict)

    @property
    def failures(self):
        return [o for o in self.outcomes if o.problems]

    def summary(self):
        lines = []
        for kind in ("piped", "tmux"):
            runs = [o for o in self.outcomes if o.kind == kind]
            if not runs:
                continue
            failed = sum(1 for o in runs if o.problems)
            cats = collections.Counter(o.category for o in runs)
            statuses = collections.Counter(o.status for o in runs)
            lines.append("%s runs: %d, failed: %d" % (kind, len(runs), failed))
            lines.append("  by kind:   " + ", ".join("%s %d" % kv for kv in sorted(cats.items())))
            lines.append("  by status: " + ", ".join(
                "%s: %d" % kv for kv in sorted(statuses.items(), key=lambda kv: str(kv[0]))))
        if self.counts:
            lines.append("printer checks: " + ", ".join(
                "%s %d" % kv for kv in sorted(self.counts.items())))
        lines.append("seed %s, %.1f s" % (self.seed, self.seconds))
        return "\n".join(lines)


def describe(outcome, seed, binary):
    return ("FAIL %s run %d (seed %s, %s)\n  %s\n%s\n  replay: PYTHONPATH=%s %s %s --bin %s "
            "--seed %s --only %s:%d%s\n" % (outcome.kind, outcome.index, seed, outcome.category,
                                  "\n  ".join(outcome.problems), indent(outcome.details),
                                  LIBRARY, sys.executable, COMMAND, binary, seed,
                                  outcome.kind, outcome.index,
                                  " --closed-stdout" if OPTIONS["closed_stdout"] else ""))


def indent(text):
    return "\n".join("  " + line for line in text.splitlines())


def soak(binary, seed, piped=0, tmux=0, jobs=None, timeout=RUN_TIMEOUT, only=None,
         verbose=False, out=sys.stdout, closed_stdout=False):
    OPTIONS["closed_stdout"] = closed_stdout
    binary = os.path.abspath(binary)
    jobs = jobs or min(16, os.cpu_count() or 2)
    reports_seen = Reports()
    start = time.monotonic()
    work = []
    if only:
        kind, index = only.split(":")
        work.append((kind, int(index)))
    else:
        work += [("piped", i) for i in range(piped)]
        if tmux and tmux_pane.tmux_available():
            work += [("tmux", i) for i in range(tmux)]
        elif tmux:
            print("tmux is not installed: no terminal runs", file=out)
    lock = threading.Lock()

    def one(item):
        kind, index = item
        runner = run_piped if kind == "piped" else run_tmux
        outcome = runner(binary, seed, index, timeout, reports_seen)
        with lock:
            if outcome.problems:
                print(describe(outcome, seed, binary), file=out, flush=True)
            elif verbose or only:
                print("ok %s run %d (%s) status %s in %.2f s" % (kind, index, outcome.category,
                                                                 outcome.status,
                                                                 outcome.seconds),
                      file=out, flush=True)
                if only:
                    print(outcome.details, file=out)
        return outcome

    piped_work = [w for w in work if w[0] == "piped"]
    tmux_work = [w for w in work if w[0] == "tmux"]
    outcomes = []
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        outcomes += list(pool.map(one, piped_work))
    # Terminal runs wait on the program's pauses and timeouts: fewer at once keeps them on time.
    with ThreadPoolExecutor(max_workers=max(1, min(4, jobs))) as pool:
        outcomes += list(pool.map(one, tmux_work))
    return Result(seed, outcomes, time.monotonic() - start, dict(reports_seen.counts))
