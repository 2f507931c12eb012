"""A private tmux server with one 80x25 pane, for end-to-end tests of terminal programs.

Each Pane starts its own server on its own socket and kills it on close, so tests never touch
the user's tmux sessions.
"""
import os
import re
import shutil
import subprocess
import time
import uuid


def tmux_available():
    return shutil.which("tmux") is not None


class Pane:
    def __init__(self, width=80, height=25, shell="sh"):
        self.socket = "dipolo-e2e-" + uuid.uuid4().hex[:10]
        self._tmux("-f", "/dev/null", "new-session", "-d", "-x", str(width), "-y", str(height),
                   "env", "PS1=$ ", "TERM=screen-256color", shell)
        self._tmux("set-option", "-g", "status", "off")
        self._tmux("resize-window", "-x", str(width), "-y", str(height), check=False)
        self.wait_for(lambda text: "$" in text, timeout=5)

    def _tmux(self, *args, check=True):
        return subprocess.run(["tmux", "-L", self.socket, *args], check=check,
                              capture_output=True, text=True)

    def close(self):
        self._tmux("kill-server", check=False)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def send(self, *keys):
        """Sends tmux key names (Enter, C-c, Left ...) or literal text with send_text."""
        self._tmux("send-keys", *keys)

    def send_text(self, text):
        self._tmux("send-keys", "-l", text)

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

    def wait_for(self, predicate, timeout=10.0):
        deadline = time.time() + timeout
        while True:
            text = "\n".join(self.text())
            if predicate(text):
                return text
            if time.time() > deadline:
                raise AssertionError("timed out; the pane shows:\n" + text)
            time.sleep(0.05)

    def pane_pid_children_done(self, timeout=10.0):
        """Waits until the pane's shell has no child process (the program has ended)."""
        pid = self._tmux("display-message", "-p", "#{pane_pid}").stdout.strip()
        deadline = time.time() + timeout
        while time.time() < deadline:
            kids = subprocess.run(["pgrep", "-P", pid], capture_output=True, text=True).stdout
            if not kids.strip():
                return
            time.sleep(0.05)
        raise AssertionError("the program did not end")


SGR = re.compile(r"\x1b\[([0-9;:]*)m")


def cell_styles(styled_line):
    """Splits one captured line into (char, fg, bg, blink) per cell; fg/bg are tmux colour
    strings such as '38;5;226' as last set, or None for the default."""
    cells = []
    fg = bg = None
    blink = False
    i = 0
    while i < len(styled_line):
        m = SGR.match(styled_line, i)
        if m:
            params = m.group(1).split(";") if m.group(1) else ["0"]
            j = 0
            while j < len(params):
                p = params[j]
                if p in ("0", ""):
                    fg = bg = None
                    blink = False
                elif p == "5":
                    blink = True
                elif p == "25":
                    blink = False
                elif p == "38" and j + 2 < len(params) and params[j + 1] == "5":
                    fg = "5;" + params[j + 2]
                    j += 2
                elif p == "48" and j + 2 < len(params) and params[j + 1] == "5":
                    bg = "5;" + params[j + 2]
                    j += 2
                elif p.isdigit() and (30 <= int(p) <= 37 or 90 <= int(p) <= 97):
                    fg = p
                elif p.isdigit() and (40 <= int(p) <= 47 or 100 <= int(p) <= 107):
                    bg = p
                elif p == "39":
                    fg = None
                elif p == "49":
                    bg = None
                j += 1
            i = m.end()
            continue
        cells.append((styled_line[i], fg, bg, blink))
        i += 1
    return cells
