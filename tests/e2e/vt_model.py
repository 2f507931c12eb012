"""A terminal of the VT100/xterm family as far as dipolo and a shell's prompt drive it: fed the
bytes a program wrote, it holds every cell's character, colours and blink, erased cells
included (an erase fills cells with the background in effect where the terminal says bce).

tmux's capture leaves out the cells that an erase at a line's end filled, with their colours;
this model is what the end-to-end tests read instead where the terminal erases in colour.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import terminal_colours  # noqa: E402


class Cell:
    __slots__ = ("ch", "fg", "bg", "bold", "blink")

    def __init__(self, ch=" ", fg=None, bg=None, bold=False, blink=False):
        self.ch, self.fg, self.bg, self.bold, self.blink = ch, fg, bg, bold, blink

    def copy(self):
        return Cell(self.ch, self.fg, self.bg, self.bold, self.blink)


class Terminal:
    def __init__(self, rows=25, columns=80, bce=True, deferred_wrap=True):
        self.rows, self.columns, self.bce, self.xenl = rows, columns, bce, deferred_wrap
        self.pen = Cell()
        self.cells = [[Cell() for _ in range(columns)] for _ in range(rows)]
        self.row = self.column = 0
        self.top, self.bottom = 0, rows - 1
        self.pending_wrap = False
        self.last = " "
        self.visible = True
        self.cursor_style = None  # the last DECSCUSR parameter, None before any
        self._rest = b""

    # --- what the terminal shows

    def text(self):
        return ["".join(c.ch for c in row) for row in self.cells]

    def blank(self):
        return Cell(" ", None, self.pen.bg if self.bce else None)

    # --- the bytes

    def feed(self, data):
        data = self._rest + data
        self._rest = b""
        i = 0
        while i < len(data):
            b = data[i]
            if b == 0x1B:
                end = self._escape(data, i + 1)
                if end is None:  # cut short: wait for the rest
                    self._rest = data[i:]
                    return
                i = end
            elif b < 0x20 or b == 0x7F:
                self._control(b)
                i += 1
            else:
                length = 1 if b < 0x80 else 2 if b < 0xE0 else 3 if b < 0xF0 else 4
                if i + length > len(data):
                    self._rest = data[i:]
                    return
                self._put(data[i:i + length].decode("utf-8", "replace"))
                i += length

    def _scroll_up(self, n):
        for _ in range(n):
            del self.cells[self.top]
            self.cells.insert(self.bottom, [self.blank() for _ in range(self.columns)])

    def _line_feed(self):
        if self.row == self.bottom:
            self._scroll_up(1)
        elif self.row < self.rows - 1:
            self.row += 1

    def _put(self, ch):
        if self.pending_wrap:
            self.pending_wrap = False
            self.column = 0
            self._line_feed()
        cell = self.pen.copy()
        cell.ch = ch
        self.last = ch
        self.cells[self.row][self.column] = cell
        if self.column < self.columns - 1:
            self.column += 1
        elif self.xenl:
            self.pending_wrap = True
        else:
            self.column = 0
            self._line_feed()

    def _control(self, b):
        if b == 0x0D:
            self.column, self.pending_wrap = 0, False
        elif b == 0x0A:
            self.pending_wrap = False
            self._line_feed()
        elif b == 0x08:
            self.column, self.pending_wrap = max(self.column - 1, 0), False

    def _move(self, row, column):
        self.row = min(max(row, 0), self.rows - 1)
        self.column = min(max(column, 0), self.columns - 1)
        self.pending_wrap = False

    def _erase(self, row, start, end):
        for c in range(start, min(end, self.columns)):
            self.cells[row][c] = self.blank()

    def _escape(self, data, i):
        if i >= len(data):
            return None
        kind = chr(data[i])
        if kind == "[":
            return self._control_sequence(data, i + 1)
        if kind in "()":
            return i + 2 if i + 1 < len(data) else None
        if kind == "M":
            if self.row > self.top:
                self.row -= 1
        elif kind == "E":
            self.column = 0
            self._line_feed()
        return i + 1

    def _control_sequence(self, data, i):
        start = i
        while i < len(data) and not 0x40 <= data[i] <= 0x7E:
            i += 1
        if i >= len(data):
            return None
        body, final = data[start:i].decode("latin-1"), chr(data[i])
        private = body[:1] in ("?", ">", "=")
        if private:
            body = body[1:]
        intermediate = body.rstrip("0123456789;")[-1:] if body.rstrip("0123456789;") else ""
        body = body[:len(body) - len(intermediate)] if intermediate else body
        p = [int(x) if x else -1 for x in body.split(";")] if body else [-1]

        def arg(k, default):
            return p[k] if k < len(p) and p[k] > 0 else default

        if private:
            if final in "hl" and 25 in p:
                self.visible = final == "h"
            return i + 1
        if intermediate == " " and final == "q":
            self.cursor_style = max(p[0], 0)
            return i + 1
        if final == "H":
            self._move(arg(0, 1) - 1, arg(1, 1) - 1)
        elif final == "A":
            self._move(self.row - arg(0, 1), self.column)
        elif final == "B":
            self._move(self.row + arg(0, 1), self.column)
        elif final == "C":
            self._move(self.row, self.column + arg(0, 1))
        elif final == "D":
            self._move(self.row, self.column - arg(0, 1))
        elif final == "G":
            self._move(self.row, arg(0, 1) - 1)
        elif final == "d":
            self._move(arg(0, 1) - 1, self.column)
        elif final == "r":
            self.top, self.bottom = arg(0, 1) - 1, arg(1, self.rows) - 1
            self._move(0, 0)
        elif final == "S":
            self._scroll_up(arg(0, 1))
        elif final == "J":
            if p[0] == 2:
                for r in range(self.rows):
                    self._erase(r, 0, self.columns)
            elif p[0] in (-1, 0):
                self._erase(self.row, self.column, self.columns)
                for r in range(self.row + 1, self.rows):
                    self._erase(r, 0, self.columns)
        elif final == "K":
            self._erase(self.row, self.column, self.columns)
        elif final == "X":
            self._erase(self.row, self.column, self.column + arg(0, 1))
        elif final == "m":
            self._rendition(p)
        elif final == "b":
            for _ in range(arg(0, 1)):
                self._put(self.last)
        return i + 1

    def _rendition(self, p):
        pen = self.pen
        fg, bg, bold, blink = terminal_colours.rendition(p, (pen.fg, pen.bg, pen.bold, pen.blink))
        self.pen = Cell(" ", fg, bg, bold, blink)
