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
    def __init__(self, width=80, height=25, shell="sh", term=None):
        term = term or os.environ.get("DIPOLO_E2E_TERM", "screen-256color")
        self.socket = "dipolo-e2e-" + uuid.uuid4().hex[:10]
        self._tmux("-f", "/dev/null", "new-session", "-d", "-x", str(width), "-y", str(height),
                   "env", "PS1=$ ", "TERM=" + term, shell)
        self._tmux("set-option", "-g", "status", "off")
        self._tmux("resize-window", "-x", str(width), "-y", str(height), check=False)
        self.wait_for(lambda text: "$" in text, timeout=5)

    def _tmux(self, *args, check=True):
        return subprocess.run(["tmux", "-L", self.socket, *args], check=check,
                              capture_output=True, text=True)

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
        pid = self._tmux("display-message", "-p", "#{pane_pid}").stdout.strip()
        deadline = time.time() + timeout
        while time.time() < deadline:
            kids = subprocess.run(["pgrep", "-P", pid], capture_output=True, text=True).stdout
            if not kids.strip():
                return
            time.sleep(0.05)
        raise AssertionError("the program did not end")


SGR = re.compile(r"\x1b\[([0-9;:]*)m")


def _xterm_palette():
    levels = [0, 95, 135, 175, 215, 255]
    table = {}
    for i in range(216):
        table[16 + i] = (levels[i // 36], levels[(i // 6) % 6], levels[i % 6])
    for i in range(24):
        g = 8 + 10 * i
        table[232 + i] = (g, g, g)
    return table


XTERM = _xterm_palette()
PC_RGB = [(0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170), (170, 0, 0), (170, 0, 170),
          (170, 85, 0), (170, 170, 170), (85, 85, 85), (85, 85, 255), (85, 255, 85),
          (85, 255, 255), (255, 85, 85), (255, 85, 255), (255, 255, 85), (255, 255, 255)]


def pc_colour(sgr):
    """The PC colour (0..15) nearest to a captured colour such as '5;226'; None for default."""
    if sgr is None:
        return None
    if sgr.startswith("5;"):
        rgb = XTERM[int(sgr[2:])]
        return min(range(16), key=lambda n: sum((a - b) ** 2 for a, b in zip(rgb, PC_RGB[n])))
    code = int(sgr)
    ansi_to_pc = [0, 4, 2, 6, 1, 5, 3, 7]
    if 30 <= code <= 37:
        return ansi_to_pc[code - 30]
    if 40 <= code <= 47:
        return ansi_to_pc[code - 40]
    if 90 <= code <= 97:
        return 8 + ansi_to_pc[code - 90]
    if 100 <= code <= 107:
        return 8 + ansi_to_pc[code - 100]
    return None


def screen_cells(styled_text):
    """The captured pane as rows of (char, pc_fg, pc_bg, blink); the style carries over from one
    line to the next, as tmux captures it."""
    rows = []
    fg = bg = None
    blink = False
    for line in styled_text.split("\n")[:25]:
        cells, fg, bg, blink = _parse_line(line, fg, bg, blink)
        rows.append(cells)
    return rows


def _parse_line(line, fg, bg, blink):
    cells = []
    i = 0
    while i < len(line):
        m = SGR.match(line, i)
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
                elif p in ("38", "48") and j + 2 < len(params) and params[j + 1] == "5":
                    if p == "38":
                        fg = "5;" + params[j + 2]
                    else:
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
        cells.append((line[i], pc_colour(fg), pc_colour(bg), blink))
        i += 1
    return cells, fg, bg, blink
