"""Another system's screen against the Linux build's terminal, screen by screen: the Windows
build's console under wine (and the page's terminal in a browser, which reads its own screen).

dipolo.exe runs under wine in one tmux pane (wine draws the console's cells into the terminal)
and the native Linux build in another of the same size; the same keys go to both, and the
Windows pane must come to show the same rows of text with the cursor on the same cell, shown or
hidden alike, and every cell in the same PC colours (the background of a blank, the foreground
and background of any other character: wine draws with the 16 ANSI colours, the Linux build
with the 256-colour palette, both read back as the PC colour nearest; the console cannot blink,
so a blinking cell must show steady on its normal background: blink itself is left out).

    linux, windows = start(NATIVE), start(BIN)
    same_screen(test, linux, windows, "the device question")
"""
import difflib
import os
import time

from dipolo_test import tmux_pane

SETTLE = 0.3  # a screen counts once it has not changed for this long


def start(binary, height=25):
    """A pane of 80 x `height` running the program (no printer), then the shell's "st=STATUS"."""
    pane = tmux_pane.Pane(height=height)
    try:
        pane.run("clear; DIPOLO_LPT1=/nonexistent/lp %s; echo st=$?" % os.path.abspath(binary))
    except BaseException:
        pane.close()
        raise
    return pane


def status(pane, timeout=30):
    """The status the shell echoed after the program's end."""
    text = pane.wait_for(lambda t: "st=" in t, timeout=timeout)
    return text.split("st=", 1)[1].split()[0]


def colours(pane):
    """Each row's cells as PC colours: (foreground, background) of a character, the background
    alone of a blank; blink left out."""
    return [[(fg if ch != " " else None, bg) for ch, fg, bg, _blink in row]
            for row in tmux_pane.screen_cells(pane.styled())]


def screen(pane):
    """What a person sees: the rows, the cursor's cell and whether it shows, the colours."""
    return pane.text(), pane.cursor(), pane.cursor_visible(), colours(pane)


def settled(pane, timeout=20.0, read=None):
    """The pane's screen (`read(pane)`, by default screen(pane)) once it stays the same for
    SETTLE seconds."""
    read = read or screen
    deadline = time.time() + timeout
    last = None
    since = time.time()
    while True:
        now = read(pane)
        if now != last:
            last, since = now, time.time()
        elif time.time() - since >= SETTLE:
            return now
        if time.time() > deadline:
            return now
        time.sleep(0.05)


def same_screen(test, linux, windows, when, timeout=20.0, colours=True):
    """Waits until the Windows pane shows what the Linux pane shows, or fails `test` with the
    difference: the rows as a diff, the cursors, the first cells whose colours differ. With
    colours=False (after the end of the run) the colours are left out: the shell's prompt is
    written after dipolo.exe has ended, in whatever rendition wine last sent the terminal, which
    races with the program's own restore of the console's colours."""
    want = settled(linux)
    deadline = time.time() + timeout
    while True:
        have = screen(windows)
        if have == want or (not colours and have[:3] == want[:3]):
            return
        if time.time() > deadline:
            break
        time.sleep(0.05)
    diff = "\n".join(difflib.unified_diff(want[0], have[0], "linux", "windows", lineterm=""))
    cells = ["row %d column %d: %s against %s" % (r + 1, c + 1, h, w)
             for r, (hrow, wrow) in enumerate(zip(have[3], want[3]))
             for c, (h, w) in enumerate(zip(hrow, wrow)) if h != w][:10]
    shown = lambda visible: "shown" if visible else "hidden"
    test.fail("%s: the Windows screen differs from Linux's (cursor %s %s against %s %s)\n"
              "%s\ncolours (foreground, background), Windows against Linux:\n%s" %
              (when, have[1], shown(have[2]), want[1], shown(want[2]), diff, "\n".join(cells)))
