#!/usr/bin/env python3
"""End-to-end test of the terminal renderer.

Runs tests/screen_demo in a real terminal (tmux, on a socket of its own) and compares the pane,
characters and colours, with the cell model the demo writes after each screen. Also checks that
the last screen stays after the program ends, that the terminal's modes (stty -a) are as before
on every ending, resizes, and the runs without a usable terminal.

Environment: DIPOLO_BUILD, the build directory (dipolo_test.program). Skips (status 0) when tmux
is not installed.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from dipolo_test import terminal_colours, tmux_pane
from dipolo_test.program import BUILD

DEMO = os.path.join(BUILD, "tests", "screen_demo")

# ----------------------------------------------------------------------------------------------
# What the PC shows

# Code page 437: the glyphs of the control codes, then Python's own table for 128..255.
CONTROL_GLYPHS = (" \u263a\u263b\u2665\u2666\u2663\u2660\u2022\u25d8\u25cb\u25d9\u2642\u2640"
                  "\u266a\u266b\u263c\u25ba\u25c4\u2195\u203c\u00b6\u00a7\u25ac\u21a8\u2191"
                  "\u2193\u2192\u2190\u221f\u2194\u25b2\u25bc")


def glyph(code):
    if code < 32:
        return CONTROL_GLYPHS[code]
    if code == 127:
        return "\u2302"
    return bytes([code]).decode("cp437")


# ----------------------------------------------------------------------------------------------
# The demo's model and tmux's capture


def read_model(path):
    with open(path, encoding="ascii") as f:
        lines = f.read().split("\n")
    model = {"stage": int(lines[0].split()[1]), "pid": int(lines[1].split()[1])}
    row, column, shape = (int(v) for v in lines[2].split()[1:])
    model["cursor"] = (row, column, shape)
    model["cells"] = [[(int(cell[:2], 16), int(cell[2:], 16)) for cell in line.split()]
                      for line in lines[3:28]]
    return model


OMITTED = terminal_colours.OMITTED


def parse_capture(text, rows, columns):
    """The pane as rows of (character, fg, bg, bold, blink), OMITTED where tmux leaves out the
    end of a line; any rendition the renderer should not send is an error."""
    return terminal_colours.parse_styled(text, rows, columns, strict=True)


def pc_colour(colour, bold_is_bright, bold):
    """The PC colour that a terminal colour stands for, or None (a fixed colour only where it is
    the one that stands for a PC colour)."""
    return terminal_colours.pc_of(colour, bold_is_bright, bold, exact=True)


def differences(grid, model, rows, columns, kind):
    """Where the pane differs from the model: the screen at the top-left, blank elsewhere."""
    found = []
    for r in range(rows):
        for c in range(columns):
            where = "row %d column %d" % (r + 1, c + 1)
            cell = grid[r][c]
            if r >= 25 or c >= 80:
                if cell is not OMITTED and (cell[0] != " " or cell[2] is not None):
                    found.append("%s outside the screen: %r" % (where, cell))
                continue
            code, attr = model["cells"][r][c]
            if code == -1:
                if cell is not OMITTED and (cell[0] != " " or cell[2] is not None):
                    found.append("%s: %r on a line scrolled in" % (where, cell))
                continue
            want_ch = glyph(code)
            want_fg, want_bg, want_blink = attr & 15, (attr >> 4) & 7, bool(attr & 0x80)
            if cell is OMITTED:
                # tmux does not show the colour of erased cells at a line's end: only a
                # terminal that erases in colour may have them, and only where blanks belong.
                if not kind.erases_in_colour or want_ch != " ":
                    found.append("%s: left out instead of %r on PC %d" % (where, want_ch, want_bg))
                continue
            ch, fg, bg, bold, blink = cell
            if ch != want_ch:
                found.append("%s: %r instead of %r" % (where, ch, want_ch))
                continue
            if pc_colour(bg, False, False) != want_bg:
                found.append("%s: background %r instead of PC %d" % (where, bg, want_bg))
            if want_ch == " ":
                continue  # a blank shows no foreground
            got_fg = pc_colour(fg, kind.bold_is_bright, bold)
            if got_fg != want_fg or blink != want_blink:
                found.append("%s: foreground %r%s%s instead of PC %d%s" % (
                    where, fg, " bold" if bold else "", " blink" if blink else "", want_fg,
                    " blink" if want_blink else ""))
    return found


def shows_character(code):
    """Whether a cell shows a character: a blank (or code 0) shows none, whatever its colours."""
    return code not in (0, 32)


def row_after_the_end(model):
    """The 0-based row where the shell goes on once the program has given the terminal back: the
    row after the last one that shows a character, and not above the cursor's line (the cursor's
    own row where it stands at a row's start, the next one otherwise); 25 past the last row."""
    row, column, _ = model["cursor"]
    below = row - 1 if column == 1 else row
    last = max((r for r, cells in enumerate(model["cells"])
                if any(shows_character(code) for code, _ in cells)), default=-1)
    return max(below, last + 1)


def after_the_end(model):
    """What the terminal shows once the program has given it back: the cursor goes to the start
    of the line below the text (row_after_the_end), so a screen with text on its last row has
    moved up one line."""
    if row_after_the_end(model) < 25:
        return model
    moved = dict(model)
    moved["cells"] = model["cells"][1:] + [[(-1, 0)] * 80]  # -1: a line the terminal scrolled in
    return moved


def cursor_after_the_end(model):
    """Where the terminal's cursor stands once the program has given it back (1-based)."""
    return min(row_after_the_end(model) + 1, 25), 1


class Kind:
    """A terminal description to run under: its name, where it is compiled (None: the system's
    database), whether bright foregrounds are bold and whether it erases in colour."""

    def __init__(self, term, terminfo=None, bold_is_bright=False, erases_in_colour=False):
        self.term = term
        self.terminfo = terminfo
        self.bold_is_bright = bold_is_bright
        self.erases_in_colour = erases_in_colour

    def __repr__(self):
        return self.term


# ----------------------------------------------------------------------------------------------
# tmux


def terminfo_has(term, terminfo=None):
    env = dict(os.environ, TERMINFO=terminfo) if terminfo else None
    return shutil.which("infocmp") is not None and subprocess.run(
        ["infocmp", term], env=env, stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL).returncode == 0


def make_test_terminals(base, directory):
    """Variants of tmux's own description compiled into `directory`: one with 16 colours, one
    that erases in the background colour (as tmux does). Returns the names that exist."""
    source = subprocess.run(["infocmp", "-x", base], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    if source.returncode != 0 or shutil.which("tic") is None:
        return []
    lines = [l for l in source.stdout.decode().split("\n") if not l.startswith("#")]
    body = "\n".join(lines[1:])
    variants = {
        "dipolo-16color": re.sub(r"colors#(0x100|256)", "colors#16", body),
        "dipolo-bce": "\tbce,\n" + body,
    }
    made = []
    for name, entry in variants.items():
        path = os.path.join(directory, name + ".src")
        with open(path, "w") as f:
            f.write("%s|dipolo test terminal,\n%s\n" % (name, entry))
        if subprocess.run(["tic", "-x", "-o", directory, path], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0:
            made.append(name)
    return made


def wait_for(path, timeout=20):
    deadline = time.time() + timeout
    while not os.path.exists(path):
        if time.time() > deadline:
            raise AssertionError("timed out waiting for " + path)
        time.sleep(0.05)


class Run:
    """One run of the demo in a pane of its own, under a shell that records stty -a before and
    after it and its status, and then stays so that the pane keeps the last screen."""

    def __init__(self, kind, demo_args="", redirect="", default_terminal="screen"):
        self.dir = tempfile.mkdtemp(prefix="dipolo-render-")
        script = self.path("run.sh")
        with open(script, "w") as f:
            f.write("cd %s\n" % self.dir)
            f.write("export TERM=%s\n" % kind.term)
            if kind.terminfo:
                f.write("export TERMINFO=%s\n" % kind.terminfo)
            f.write("stty -a > stty.before\n")
            f.write("%s %s %s %s\n" % (DEMO, self.path("model"), demo_args, redirect))
            f.write("echo $? > status\n")
            f.write("stty -a > stty.after\n")
            f.write("touch done\n")
            f.write("exec sleep 600\n")
        self.pane = tmux_pane.Pane(command="sh " + script, default_terminal=default_terminal,
                                   utf8=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def model(self, stage=None):
        name = "model" if stage is None else "model.%d" % stage
        wait_for(self.path(name))
        return read_model(self.path(name))

    def key(self, key="x"):
        self.pane.send(key)

    def ended(self):
        """The exit status and the stty -a before and after."""
        wait_for(self.path("done"))
        with open(self.path("status")) as f:
            status = int(f.read())
        with open(self.path("stty.before")) as f:
            before = f.read()
        with open(self.path("stty.after")) as f:
            after = f.read()
        return status, before, after

    def close(self):
        self.pane.close()
        shutil.rmtree(self.dir, ignore_errors=True)


MAIN_TERM = "tmux-256color" if terminfo_has("tmux-256color") else "screen-256color"


class RendererTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.terminfo = tempfile.mkdtemp(prefix="dipolo-terminfo-")
        made = make_test_terminals(MAIN_TERM, cls.terminfo)
        cls.kinds = [Kind(MAIN_TERM)]
        if "dipolo-16color" in made:
            cls.kinds.append(Kind("dipolo-16color", cls.terminfo))
        if "dipolo-bce" in made:
            cls.kinds.append(Kind("dipolo-bce", cls.terminfo, erases_in_colour=True))
        if terminfo_has("screen"):
            cls.kinds.append(Kind("screen", bold_is_bright=True))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.terminfo, ignore_errors=True)

    def run_demo(self, kind=None, demo_args="", redirect=""):
        run = Run(kind or self.kinds[0], demo_args, redirect, default_terminal=MAIN_TERM)
        self.addCleanup(run.close)
        return run

    def assert_pane_shows(self, run, model, kind=None, timeout=5):
        """The pane equals the model (retrying while tmux catches up with the output)."""
        kind = kind or self.kinds[0]
        deadline = time.time() + timeout
        while True:
            rows, columns = run.pane.size()
            found = differences(parse_capture(run.pane.styled(), rows, columns), model, rows,
                                columns, kind)
            if not found or time.time() > deadline:
                break
            time.sleep(0.1)
        self.assertEqual(found[:8], [], "%d cells differ (stage %d, %dx%d)" % (
            len(found), model["stage"], columns, rows))

    def assert_cursor(self, run, model):
        row, column, shape = model["cursor"]
        rows, columns = run.pane.size()
        got = run.pane.cursor() + (run.pane.cursor_visible(),)
        if shape == 0:
            self.assertFalse(got[2], "the cursor is hidden")
        else:
            self.assertEqual(got, (min(row, rows), min(column, columns), True))

    def assert_ended(self, run, status):
        got, before, after = run.ended()
        self.assertEqual(got, status)
        self.assertEqual(after, before, "the terminal's modes are as before")

    def test_every_screen_on_each_kind_of_terminal(self):
        # 256 colours, 16 colours, erasing in colour, 8 colours with bold for the bright ones.
        for kind in self.kinds:
            with self.subTest(term=kind.term):
                run = self.run_demo(kind, "--step")
                for stage in range(1, 5):
                    model = run.model(stage)
                    self.assert_pane_shows(run, model, kind)
                    self.assert_cursor(run, model)
                    # In keyboard mode Ctrl+C is a key like any other, not a signal.
                    run.key("C-c" if stage == 1 else "x")
                self.assert_ended(run, 0)
                # After the end the last screen is still there, and the cursor visible.
                self.assert_pane_shows(run, after_the_end(run.model()), kind)
                self.assertTrue(run.pane.cursor_visible(), "the cursor is visible again")

    def test_output_redirected_still_draws_on_the_terminal(self):
        run = self.run_demo(redirect="> stdout.txt")
        self.assert_ended(run, 0)
        self.assert_pane_shows(run, after_the_end(run.model()))
        self.assertEqual(os.path.getsize(run.path("stdout.txt")), 0)

    def test_signals_restore_the_terminal(self):
        for signum in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGQUIT):
            with self.subTest(signal=signum.name):
                run = self.run_demo(demo_args="--step")
                model = run.model(1)
                self.assert_pane_shows(run, model)
                os.kill(model["pid"], signum)
                self.assert_ended(run, 128 + signum)
                self.assert_pane_shows(run, after_the_end(model))
                self.assertEqual(run.pane.cursor(), cursor_after_the_end(model))
                self.assertTrue(run.pane.cursor_visible(), "the cursor is visible again")

    def test_resize_repaints_at_the_top_left(self):
        run = self.run_demo(demo_args="--step")
        model = run.model(1)
        for width, height in ((100, 30), (60, 20), (80, 24), (80, 25)):
            run.pane.resize(width, height)
            self.assertEqual(run.pane.size(), (height, width))
            self.assert_pane_shows(run, model)
            self.assert_cursor(run, model)
        run.key()
        self.assert_pane_shows(run, run.model(2))

    def test_terminal_that_cannot_place_the_cursor(self):
        # Interactive: a message and status 1. Input redirected: a warning, and the run goes on
        # without drawing.
        for stdin, status in (("", 1), ("< /dev/null", 0)):
            with self.subTest(stdin=stdin):
                run = self.run_demo(Kind("dumb"), redirect="%s 2> stderr.txt" % stdin)
                self.assert_ended(run, status)
                with open(run.path("stderr.txt")) as f:
                    self.assertIn("cannot place the cursor", f.read())
                self.assertEqual(os.path.exists(run.path("model")), status == 0)


class HeadlessTest(unittest.TestCase):
    def test_no_controlling_terminal(self):
        with tempfile.TemporaryDirectory() as d:
            result = subprocess.run([DEMO, os.path.join(d, "model")], stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    start_new_session=True, timeout=30)
            self.assertEqual(result.returncode, 0)
            self.assertEqual(result.stdout + result.stderr, b"")
            self.assertTrue(os.path.exists(os.path.join(d, "model")))


if __name__ == "__main__":
    if shutil.which("tmux") is None:
        print("tmux is not installed: skipping the renderer's end-to-end test")
        sys.exit(0)
    if not os.path.exists(DEMO):
        print("no %s: build the test programs first" % DEMO)
        sys.exit(1)
    unittest.main(verbosity=2)
