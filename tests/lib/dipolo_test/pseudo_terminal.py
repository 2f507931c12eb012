"""The program on a pseudo-terminal of a given size, as its controlling terminal, as when a
person types the command in a terminal window.

    run = PtyRun(env=locales.environment(LANG="C.UTF-8", TERM="xterm"))   # 25 x 80
    run.wait_for_text("ENTRE 0 PARA DATOS")     # on the screen the bytes draw (libvterm)
    run.type(b"0\\r")
    run.read_until(b"TIPO DE ANTENA")            # in the bytes themselves
    status, err = run.end()                      # waits for the end, reading what is drawn

The program's standard input and output are the terminal unless a test gives other handles
(a pipe, a file), standard error a pipe the run keeps. `drawn` holds every byte the program
wrote on the terminal; `screen`, where libvterm is installed, the screen they draw."""
import fcntl
import os
import select
import signal
import struct
import subprocess
import termios
import time

from dipolo_test import libvterm
from dipolo_test.program import BIN, clean_environment

TERMINAL = "terminal"  # a standard handle on the pseudo-terminal


class PtyRun:
    def __init__(self, args=(), env=None, rows=25, columns=80, command=None,
                 stdin=TERMINAL, stdout=TERMINAL, stderr=subprocess.PIPE, keep_slave=False):
        """Starts `command` (the program with `args` by default) in a session of its own whose
        controlling terminal is a new pseudo-terminal of rows x columns. keep_slave keeps the
        test's handle on the terminal's slave side open (`slave`) to read its modes."""
        self.rows, self.columns = rows, columns
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        self.modes_before = termios.tcgetattr(self.slave)
        slave = self.slave

        def take_terminal():
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)

        handle = lambda h: slave if h == TERMINAL else h
        self.proc = subprocess.Popen(command or [BIN, *args],
                                     env=clean_environment() if env is None else env,
                                     stdin=handle(stdin), stdout=handle(stdout),
                                     stderr=handle(stderr), start_new_session=True,
                                     preexec_fn=take_terminal)
        if not keep_slave:
            os.close(self.slave)
            self.slave = None
        self.pid = self.proc.pid
        self.drawn = b""
        self.screen = libvterm.Terminal(rows, columns) if libvterm.AVAILABLE else None
        self._closed = False

    # ---- what the program draws ----

    def read(self, timeout=0.05):
        """Reads what has come within `timeout` seconds: how many bytes (0: none came), or None
        once the terminal is gone."""
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return 0
        try:
            piece = os.read(self.master, 65536)
        except OSError:
            return None
        if not piece:
            return None
        self.drawn += piece
        if self.screen is not None:
            self.screen.feed(piece)
        return len(piece)

    def read_until(self, wanted, timeout=10):
        """Reads until the bytes `wanted` have been drawn (None: until the program has ended
        and nothing more comes), at most `timeout` seconds; whether they were."""
        deadline = time.time() + timeout
        while time.time() < deadline and (wanted is None or wanted not in self.drawn):
            got = self.read()
            if got is None or (not got and wanted is None and self.proc.poll() is not None):
                break
        return wanted is None or wanted in self.drawn

    def drain(self, seconds):
        """Reads whatever comes for `seconds`."""
        deadline = time.time() + seconds
        while time.time() < deadline:
            if self.read(min(0.05, max(0, deadline - time.time()))) is None:
                break

    def text(self):
        """The screen's rows of text (libvterm's; a test that needs it skips without it)."""
        if self.screen is None:
            raise AssertionError(libvterm.MISSING)
        return self.screen.text()

    def shows(self, text):
        return any(text in row for row in self.text())

    def wait_for_text(self, text, timeout=10):
        """Reads until `text` is on the screen, in any row; whether it is."""
        deadline = time.time() + timeout
        while not self.shows(text) and time.time() < deadline:
            if self.read() is None:
                break
        return self.shows(text)

    # ---- what the user does ----

    def type(self, *keys, pause=0.0):
        """Writes the keys' bytes on the terminal, `pause` seconds after each."""
        for key in keys:
            os.write(self.master, key)
            if pause:
                time.sleep(pause)

    def signal(self, number):
        self.proc.send_signal(number)

    # ---- the end ----

    def end(self, timeout=10):
        """Waits for the end (reading what is drawn meanwhile), or kills the program at the
        timeout; returns the status and standard error."""
        deadline = time.time() + timeout
        while self.proc.poll() is None and time.time() < deadline:
            if self.read() is None:
                time.sleep(0.01)
        if self.proc.poll() is None:
            self.proc.kill()
        self.out, err = self.proc.communicate(timeout=10)
        self.drain(0.02)
        self.close()
        return self.proc.returncode, err

    def kill(self):
        try:
            os.killpg(self.pid, signal.SIGKILL)
        except OSError:
            pass
        self.proc.wait()

    def close(self):
        if not self._closed:
            self._closed = True
            os.close(self.master)
            if self.slave is not None:
                os.close(self.slave)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.proc.poll() is None:
            self.kill()
        self.close()
