"""Which system's program the end-to-end tests drive: Linux's by default, Windows' when
DIPOLO_TARGET=windows (make test-windows runs dipolo.exe through wine, DIPOLO_BIN being
build-windows/dipolo-wine), the web build's when DIPOLO_TARGET=web (make test-web runs its
dipolo.wasm under node, DIPOLO_BIN being build-web/dipolo). What only Linux has (FIFOs,
pseudo-terminals, /proc) is skipped for Windows with the reason, visibly; so is what a run under
node cannot have, for the web build."""
import contextlib
import os
import shutil
import subprocess
import tempfile
import unittest

WINDOWS = os.environ.get("DIPOLO_TARGET") == "windows"
WEB = os.environ.get("DIPOLO_TARGET") == "web"


def linux_only(reason):
    """Skips a test or a class of tests when the program is Windows'."""
    return unittest.skipIf(WINDOWS, "Linux only: " + reason)


def not_under_node(reason):
    """Skips a test or a class of tests when the program is the web build's, under node."""
    return unittest.skipIf(WEB, "not under node: " + reason)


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
