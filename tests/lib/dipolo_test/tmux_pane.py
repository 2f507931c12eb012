"""A private tmux server with one 80x25 pane, for end-to-end tests of terminal programs.

Each Pane starts its own server on its own socket and kills it on close, so tests never touch
the user's tmux sessions.
"""
import os
import shutil
import subprocess
import time
import uuid

from dipolo_test import terminal_colours


def tmux_available():
    return shutil.which("tmux") is not None


class Pane:
    """A shell in the pane (TERM=term, prompt "$ "), or, given a command, that command alone under
    a server whose default-terminal is default_terminal. utf8 runs the server in a UTF-8 locale
    and tells it the client understands UTF-8, for captures of glyphs beyond ASCII."""

    def __init__(self, width=80, height=25, shell="sh", term=None, command=None,
                 default_terminal="screen", utf8=False):
        self.socket = "dipolo-e2e-" + uuid.uuid4().hex[:10]
        self._env = dict(os.environ)
        self._env.pop("TMUX", None)
        self._flags = []
        if utf8:
            self._env["LC_ALL"] = "C.UTF-8"
            self._flags = ["-u"]
        size = ["-x", str(width), "-y", str(height)]
        if command is not None:
            try:
                self._tmux("-f", "/dev/null", "start-server", ";", "set-option", "-g",
                           "default-terminal", default_terminal, ";", "new-session", "-d", *size,
                           command)
            except BaseException:
                self.close()
                raise
            return
        term = term or os.environ.get("DIPOLO_E2E_TERM", "screen-256color")
        self._tmux("-f", "/dev/null", "new-session", "-d", *size,
                   "env", "PS1=$ ", "TERM=" + term, shell)
        self._tmux("set-option", "-g", "status", "off")
        self._tmux("resize-window", *size, check=False)
        self.wait_for(lambda text: "$" in text, timeout=5)

    def _tmux(self, *args, check=True):
        return subprocess.run(["tmux", *self._flags, "-L", self.socket, *args], check=check,
                              capture_output=True, encoding="utf-8", errors="replace",
                              env=self._env, timeout=30)

    def close(self):
        self._tmux("kill-server", check=False)
        # The server leaves its socket file behind.
        directory = os.path.join(os.environ.get("TMUX_TMPDIR", "/tmp"), "tmux-%d" % os.getuid())
        try:
            os.unlink(os.path.join(directory, self.socket))
        except OSError:
            pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def send(self, *keys):
        """Sends tmux key names (Enter, C-c, Left ...) or literal text with send_text."""
        self._tmux("send-keys", *keys)

    def send_text(self, text):
        """Types text as it is: no option parsing, and a last ";" is not tmux's command
        separator."""
        if text.endswith(";"):
            text = text[:-1] + "\\;"
        self._tmux("send-keys", "-l", "--", text)

    def shell_pid(self):
        """The pid of the pane's shell, which the program is started from."""
        return self._tmux("display-message", "-p", "#{pane_pid}").stdout.strip()

    def run(self, command):
        self.send_text(command)
        self.send("Enter")

    def text(self):
        """The pane's 25 lines of text, trailing blanks kept to 80 columns."""
        out = self._tmux("capture-pane", "-p", "-N").stdout
        lines = out.split("\n")[:25]
        return [line.ljust(80) for line in lines]

    def styled(self):
        """The pane with its SGR escape sequences."""
        return self._tmux("capture-pane", "-p", "-e", "-N").stdout

    def cursor(self):
        out = self._tmux("display-message", "-p", "#{cursor_y} #{cursor_x}").stdout.split()
        return int(out[0]) + 1, int(out[1]) + 1

    def cursor_visible(self):
        return self._tmux("display-message", "-p", "#{cursor_flag}").stdout.strip() == "1"

    def size(self):
        """(rows, columns) of the pane."""
        out = self._tmux("display-message", "-p", "#{pane_height} #{pane_width}").stdout.split()
        return int(out[0]), int(out[1])

    def resize(self, width, height):
        self._tmux("resize-window", "-x", str(width), "-y", str(height))

    def wait_for(self, predicate, timeout=10.0):
        deadline = time.time() + timeout
        while True:
            text = "\n".join(self.text())
            if predicate(text):
                return text
            if time.time() > deadline:
                raise AssertionError("timed out; the pane shows:\n" + text)
            time.sleep(0.05)

    def wait_for_cursor(self, predicate, timeout=10.0):
        """Waits until predicate(row, column) holds for the cursor (1-based); returns it."""
        deadline = time.time() + timeout
        while True:
            row, column = self.cursor()
            if predicate(row, column):
                return row, column
            if time.time() > deadline:
                raise AssertionError("timed out; the cursor is at row %d column %d, the pane "
                                     "shows:\n%s" % (row, column, "\n".join(self.text())))
            time.sleep(0.02)

    def pane_pid_children_done(self, timeout=10.0):
        """Waits until the pane's shell has no child process (the program has ended)."""
        pid = self.shell_pid()
        deadline = time.time() + timeout
        while time.time() < deadline:
            kids = subprocess.run(["pgrep", "-P", pid], capture_output=True, text=True).stdout
            if not kids.strip():
                return
            time.sleep(0.05)
        raise AssertionError("the program did not end")


def screen_cells(styled_text):
    """The captured pane as rows of (char, pc_fg, pc_bg, blink); the style carries over from one
    line to the next, as tmux captures it."""
    pc = terminal_colours.pc_of
    return [[(ch, pc(fg), pc(bg), blink) for ch, fg, bg, _bold, blink in row]
            for row in terminal_colours.parse_styled(styled_text, 25)]
