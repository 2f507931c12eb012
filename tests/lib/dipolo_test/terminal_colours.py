"""The PC's sixteen colours as a terminal shows them, and the SGR renditions in a terminal's
output: one palette and one rendition parser for the end-to-end tests (tmux_pane.py, the
renderer's test, and the colours libvterm.py reads).

A terminal colour is a number as the terminal knows it: 0 to 7 and 8 to 15 the ANSI colours
(SGR 30-37, 90-97 and their backgrounds), 16 to 255 the fixed colours of a 256-colour
terminal (SGR 38;5;n), None the terminal's default.
"""
import re

# The PC's colours 0 to 15 as RGB.
PC_RGB = [(0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170), (170, 0, 0), (170, 0, 170),
          (170, 85, 0), (170, 170, 170), (85, 85, 85), (85, 85, 255), (85, 255, 85),
          (85, 255, 255), (255, 85, 85), (255, 85, 255), (255, 255, 85), (255, 255, 255)]

# The ANSI colour order (black, red, green, yellow, blue, magenta, cyan, white) to the PC's.
ANSI_TO_PC = [0, 4, 2, 6, 1, 5, 3, 7]


def xterm_rgb(index):
    """The RGB of fixed colour 16 to 255: the 6x6x6 cube, then 24 greys."""
    if index >= 232:
        grey = 8 + 10 * (index - 232)
        return (grey, grey, grey)
    levels = (0, 95, 135, 175, 215, 255)
    cube = index - 16
    return (levels[cube // 36], levels[cube // 6 % 6], levels[cube % 6])


XTERM = {index: xterm_rgb(index) for index in range(16, 256)}


def _distance(a, b):
    return sum((x - y) ** 2 for x, y in zip(a, b))


def nearest_fixed_colour(rgb):
    return min(range(16, 256), key=lambda i: _distance(XTERM[i], rgb))


# The fixed colour that stands for each PC colour on a 256-colour terminal.
FIXED_TO_PC = {nearest_fixed_colour(rgb): pc for pc, rgb in enumerate(PC_RGB)}


def nearest_pc(rgb):
    """The PC colour nearest to an (r, g, b) colour."""
    return min(range(16), key=lambda n: _distance(rgb, PC_RGB[n]))


def pc_of(colour, bold_is_bright=False, bold=False, exact=False):
    """The PC colour a terminal colour stands for, or None for the default. A fixed colour is
    the PC colour nearest to it, or with exact only the one FIXED_TO_PC gives (None for any
    other); bold_is_bright makes a bold ANSI colour the bright one, as 8-colour terminals do."""
    if colour is None:
        return None
    if colour >= 16:
        if exact:
            return FIXED_TO_PC.get(colour)
        return nearest_pc(XTERM[colour])
    pc = ANSI_TO_PC[colour & 7] + (8 if colour >= 8 else 0)
    if bold_is_bright and bold:
        pc |= 8
    return pc


SGR = re.compile(r"\x1b\[([0-9;:]*)m")

DEFAULT = (None, None, False, False)  # fg, bg, bold, blink


def sgr_codes(parameters):
    """The numbers of an SGR's parameter text ("" and empty parameters are 0)."""
    return [int(p) if p else 0 for p in parameters.split(";")]


def rendition(codes, state=DEFAULT, strict=False):
    """The (fg, bg, bold, blink) after the SGR codes, from state. An unknown code is ignored, or
    with strict an AssertionError."""
    fg, bg, bold, blink = state
    k = 0
    while k < len(codes):
        n = max(codes[k], 0)
        if n == 0:
            fg, bg, bold, blink = DEFAULT
        elif n == 1:
            bold = True
        elif n == 22:
            bold = False
        elif n == 5:
            blink = True
        elif n == 25:
            blink = False
        elif 30 <= n <= 37:
            fg = n - 30
        elif 40 <= n <= 47:
            bg = n - 40
        elif 90 <= n <= 97:
            fg = n - 90 + 8
        elif 100 <= n <= 107:
            bg = n - 100 + 8
        elif n in (38, 48) and k + 2 < len(codes) and codes[k + 1] == 5:
            if n == 38:
                fg = codes[k + 2]
            else:
                bg = codes[k + 2]
            k += 2
        elif n == 39:
            fg = None
        elif n == 49:
            bg = None
        elif strict:
            raise AssertionError("unexpected rendition %d in the capture" % n)
        k += 1
    return fg, bg, bold, blink


OMITTED = None  # a cell at a line's end that tmux leaves out: never written, or erased


def parse_styled(text, rows, columns=None, strict=False):
    """A pane captured with its escape sequences (capture-pane -e) as rows of
    (character, fg, bg, bold, blink) in terminal colours; tmux carries the rendition on from
    line to line. With columns, each row is filled up to that width with OMITTED, and missing
    rows with OMITTED cells. A parameter that is no number (a colon's sub-parameters) is
    ignored, or with strict an error."""
    state = DEFAULT
    grid = []
    for line in text.split("\n")[:rows]:
        cells = []
        i = 0
        while i < len(line):
            m = SGR.match(line, i)
            if m:
                try:
                    codes = sgr_codes(m.group(1))
                except ValueError:
                    if strict:
                        raise AssertionError("unexpected rendition %r" % m.group(1))
                    codes = []
                state = rendition(codes, state, strict)
                i = m.end()
                continue
            cells.append((line[i],) + state)
            i += 1
        if columns is not None:
            cells = (cells + [OMITTED] * (columns - len(cells)))[:columns]
        grid.append(cells)
    if columns is not None:
        while len(grid) < rows:
            grid.append([OMITTED] * columns)
    return grid
