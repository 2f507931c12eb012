"""Which system's program the end-to-end tests drive: Linux's by default, Windows' when
DIPOLO_TARGET=windows (make test-windows runs dipolo.exe through wine, DIPOLO_BIN being
build-windows/dipolo-wine). What only Linux has (FIFOs, pseudo-terminals, /proc) is skipped for
Windows with the reason, visibly."""
import os
import unittest

WINDOWS = os.environ.get("DIPOLO_TARGET") == "windows"


def linux_only(reason):
    """Skips a test or a class of tests when the program is Windows'."""
    return unittest.skipIf(WINDOWS, "Linux only: " + reason)
