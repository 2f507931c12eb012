"""The program under test and how a test runs it with its answers piped in.

Which program: DIPOLO_BIN (CTest sets it to the build's; make test-windows to
build-windows/dipolo-wine, which runs dipolo.exe through wine), else build/dipolo of this tree;
DIPOLO_BUILD its build directory, by default the program's own. DIPOLO_TARGET=windows says the
program is the Windows one: what only Linux has (FIFOs, pseudo-terminals, /proc) is skipped, with
the reason, visibly. DIPOLO_TARGET=web says it is the web build's dipolo.wasm under node
(build-web/dipolo, make test-web): what a run under node cannot have is skipped the same way. DIPOLO_NATIVE_BIN is the Linux build a Windows run is compared with (by
default build/dipolo).

    run = piped("0\\n\\n7\\n0.5\\n14\\n50\\n100\\n2\\n")        # answers as code page 437 text
    run.status, run.out, run.err                              # the status and both outputs

A piped run has a session of its own (no controlling terminal: nothing is drawn), in the clean
environment unless the test gives another one: the test runner's, less what the program reads
of its own (NO87, the printers, their time limit and character set), so that a developer's
settings never change what a test sees."""
import contextlib
import os
import pathlib
import re
import shutil
import subprocess
import tempfile
import time
import unittest

from dipolo_test import worked

SOURCE = pathlib.Path(__file__).resolve().parents[3]
BIN = os.path.abspath(os.environ.get("DIPOLO_BIN") or SOURCE / "build" / "dipolo")
BUILD = os.path.abspath(os.environ.get("DIPOLO_BUILD") or os.path.dirname(BIN))
NATIVE = os.path.abspath(os.environ.get("DIPOLO_NATIVE_BIN") or SOURCE / "build" / "dipolo")
WINDOWS = os.environ.get("DIPOLO_TARGET") == "windows"
WEB = os.environ.get("DIPOLO_TARGET") == "web"
# How a Windows program is run here: under wine, in the prefix of the run of the tests.
WINE_RUN = str(SOURCE / "tools" / "wine-run")
# The one version, as CMakeLists.txt gives it.
VERSION = re.search(r"project\(dipolo VERSION ([0-9.]+)",
                    (SOURCE / "CMakeLists.txt").read_text()).group(1)

# A run takes well under a second; under wine on a loaded machine its start alone may take many.
RUN_TIMEOUT = 120 if WINDOWS else 30

# What the program reads from the environment besides the locale and the terminal.
PROGRAM_VARIABLES = ("NO87", "DIPOLO_LPT1", "DIPOLO_LPT2", "DIPOLO_LPT3",
                     "DIPOLO_PRINTER_TIMEOUT", "DIPOLO_PRINTER_CHARSET")
LOCALE_VARIABLES = ("LC_ALL", "LC_CTYPE", "LC_MESSAGES", "LANG", "LANGUAGE")


def windows_path(path):
    """A path of this machine as the Windows program names it under wine (its drive Z: is /)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def linux_only(reason):
    """Skips a test or a class of tests when the program is Windows'."""
    return unittest.skipIf(WINDOWS, "Linux only: " + reason)


def not_under_node(reason):
    """Skips a test or a class of tests when the program is the web build's, under node."""
    return unittest.skipIf(WEB, "not under node: " + reason)


def windows_only(test_class):
    """Skips a class of the Windows build's own tests unless that build is the one under test."""
    return unittest.skipUnless(WINDOWS, "needs the Windows build through wine: DIPOLO_TARGET="
                               "windows DIPOLO_BIN=build-windows/dipolo-wine (make test-windows)"
                               )(test_class)


def clean_environment(base=None, **variables):
    """`base` (os.environ by default) without the program's own variables, then the variables
    given; a variable given as None is left out."""
    env = {k: v for k, v in (os.environ if base is None else base).items()
           if k not in PROGRAM_VARIABLES}
    for name, value in variables.items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return env


class Ran:
    """A finished run: its status, standard output and standard error (bytes), and how long it
    took in seconds."""

    def __init__(self, status, out, err, seconds):
        self.status, self.out, self.err, self.seconds = status, out, err, seconds

    def __repr__(self):
        return "Ran(status=%r, out=%r, err=%r)" % (self.status, self.out[-200:], self.err[-200:])


def piped(answers=b"", args=(), env=None, binary=None, timeout=None, **popen):
    """Runs the program with `answers` (text, written in code page 437 as a user's keyboard
    would type it, or bytes as they are) on standard input and both outputs captured. `env` is
    the whole environment (the clean one by default); other keywords go to subprocess.run (a
    test's own `stdin`, `stdout` or `stderr` in place of the answers and the captures)."""
    if "stdin" not in popen:
        popen["input"] = answers.encode("cp437") if isinstance(answers, str) else answers
    popen.setdefault("capture_output", "stdout" not in popen and "stderr" not in popen)
    started = time.monotonic()
    proc = subprocess.run([binary or BIN, *args], env=clean_environment() if env is None else env,
                          start_new_session=True, timeout=timeout or RUN_TIMEOUT, **popen)
    return Ran(proc.returncode, proc.stdout, proc.stderr, time.monotonic() - started)


def print_run(printer, answers=None, binary=None, **variables):
    """A piped run with the printer DIPOLO_LPT1 set to `printer` (None: not set, the system's
    default), the worked example printed once by default, the variables given added to the clean
    environment."""
    if answers is None:
        answers = worked.ON_PAPER
    return piped(answers, env=clean_environment(DIPOLO_LPT1=printer, **variables), binary=binary)


def fatal_report(message):
    """Whether a standard output is the fatal report of the message."""
    return lambda out: out.startswith(b"\r\n" + message.encode() + b" in module ")


def loaded_libraries(test, answers, env, scratch):
    """A piped run with the dynamic loader's log (LD_DEBUG=libs) kept in folder `scratch`: the
    run, and the names of the libraries the log says were loaded. Skips `test` where the loader
    writes no log."""
    log = os.path.join(scratch, "loader-%d" % len(os.listdir(scratch)))
    ran = piped(answers, env=dict(env, LD_DEBUG="libs", LD_DEBUG_OUTPUT=log))
    text = "".join(pathlib.Path(name).read_text(errors="replace")
                   for name in sorted(pathlib.Path(scratch).glob(os.path.basename(log) + ".*")))
    if "libtinfo" not in text:
        test.skipTest("the dynamic loader writes no log here (LD_DEBUG=libs)")
    return ran, {os.path.basename(name) for name in re.findall(r"\bfile=(\S+)", text)}


def unloadable_library(scratch, name):
    """Folders for LD_LIBRARY_PATH (the loader looks there first) where library `name` cannot
    be had: (folder, "empty") holds an empty file of that name, and (folder, "other") a copy of
    a small shared library of the system (glibc's libdl) with none of its functions, where
    ldconfig lists one."""
    folders = []
    empty = os.path.join(scratch, "empty")
    os.makedirs(empty, exist_ok=True)
    open(os.path.join(empty, name), "wb").close()
    folders.append((empty, "empty"))
    listed = subprocess.run(["ldconfig", "-p"], capture_output=True, text=True).stdout
    found = re.search(r"^\s*libdl\.so\.2 \(.*\) => (\S+)$", listed, re.M)
    if found:
        other = os.path.join(scratch, "other")
        os.makedirs(other, exist_ok=True)
        shutil.copyfile(found.group(1), os.path.join(other, name))
        folders.append((other, "other"))
    return folders


def process_gone(pid):
    """The process has ended (a zombie that has been handed to init counts as ended)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(")")[-1].split()[0] == "Z"
    except OSError:
        return True


@contextlib.contextmanager
def full_disk(test):
    """A path on a file system with no room left, for a printer file that fills the disk (the
    Windows build has no /dev/full): a tmpfs of one page, mounted for the test and filled.
    Skips the test, saying why, where mounting is not allowed."""
    directory = tempfile.mkdtemp(prefix="dipolo-full-")
    try:
        if os.geteuid() != 0 or not shutil.which("mount"):
            test.skipTest("a full disk needs root to mount a small tmpfs")
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4k", "tmpfs", directory],
                                 capture_output=True)
        if mounted.returncode != 0:
            test.skipTest("a full disk: mounting a tmpfs failed: " +
                          mounted.stderr.decode(errors="replace").strip())
        try:
            filler = os.open(os.path.join(directory, "filler"), os.O_WRONLY | os.O_CREAT, 0o600)
            try:
                while os.write(filler, b"x" * 512) > 0:
                    pass
            except OSError:
                pass
            finally:
                os.close(filler)
            yield os.path.join(directory, "paper.txt")
        finally:
            subprocess.run(["umount", directory], capture_output=True)
    finally:
        os.rmdir(directory)
