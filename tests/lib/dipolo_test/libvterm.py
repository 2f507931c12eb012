"""libvterm, Debian's terminal emulator library (libvterm0), reached through ctypes: a terminal
of rows x columns fed with the bytes a program wrote, read back as text and as cells with their
colours and blink, erased cells included (libvterm erases in the background colour in effect,
as xterm and the Linux console do).

A colour is a number as terminal_colours.py counts them: 0 to 255 the palette, None the
terminal's default.
"""
import ctypes
import ctypes.util

MISSING = "libvterm is not installed (tools/deps test installs libvterm-dev)"


def _load():
    for name in ("libvterm.so.0", ctypes.util.find_library("vterm")):
        if name:
            try:
                return ctypes.CDLL(name)
            except OSError:
                pass
    return None


_lib = _load()
AVAILABLE = _lib is not None


class _Pos(ctypes.Structure):
    _fields_ = [("row", ctypes.c_int), ("col", ctypes.c_int)]


class _Attrs(ctypes.Structure):
    _fields_ = [("bold", ctypes.c_uint, 1), ("underline", ctypes.c_uint, 2),
                ("italic", ctypes.c_uint, 1), ("blink", ctypes.c_uint, 1),
                ("reverse", ctypes.c_uint, 1), ("strike", ctypes.c_uint, 1),
                ("font", ctypes.c_uint, 4), ("dwl", ctypes.c_uint, 1), ("dhl", ctypes.c_uint, 2)]


class _Colour(ctypes.Structure):
    # The union's tag, then an indexed colour's index or an RGB colour's red, green, blue.
    _fields_ = [("type", ctypes.c_uint8), ("value", ctypes.c_uint8 * 3)]


class _Cell(ctypes.Structure):
    _fields_ = [("chars", ctypes.c_uint32 * 6), ("width", ctypes.c_char), ("attrs", _Attrs),
                ("fg", _Colour), ("bg", _Colour)]


_INDEXED, _DEFAULT_FG, _DEFAULT_BG = 0x01, 0x02, 0x04

if AVAILABLE:
    _lib.vterm_new.restype = ctypes.c_void_p
    _lib.vterm_new.argtypes = [ctypes.c_int, ctypes.c_int]
    _lib.vterm_free.argtypes = [ctypes.c_void_p]
    _lib.vterm_set_utf8.argtypes = [ctypes.c_void_p, ctypes.c_int]
    _lib.vterm_input_write.restype = ctypes.c_size_t
    _lib.vterm_input_write.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t]
    _lib.vterm_obtain_screen.restype = ctypes.c_void_p
    _lib.vterm_obtain_screen.argtypes = [ctypes.c_void_p]
    _lib.vterm_obtain_state.restype = ctypes.c_void_p
    _lib.vterm_obtain_state.argtypes = [ctypes.c_void_p]
    _lib.vterm_screen_reset.argtypes = [ctypes.c_void_p, ctypes.c_int]
    _lib.vterm_screen_get_cell.restype = ctypes.c_int
    _lib.vterm_screen_get_cell.argtypes = [ctypes.c_void_p, _Pos, ctypes.POINTER(_Cell)]
    _lib.vterm_state_get_cursorpos.argtypes = [ctypes.c_void_p, ctypes.POINTER(_Pos)]


class Cell:
    __slots__ = ("ch", "fg", "bg", "bold", "blink")

    def __init__(self, ch, fg, bg, bold, blink):
        self.ch, self.fg, self.bg, self.bold, self.blink = ch, fg, bg, bold, blink


def _colour(c):
    if c.type & (_DEFAULT_FG | _DEFAULT_BG):
        return None
    if c.type & _INDEXED:
        return c.value[0]
    return ("rgb",) + tuple(c.value)  # never sent by dipolo: equal to no palette colour


class Terminal:
    def __init__(self, rows=25, columns=80):
        if not AVAILABLE:
            raise RuntimeError(MISSING)
        self.rows, self.columns = rows, columns
        self._vt = _lib.vterm_new(rows, columns)
        _lib.vterm_set_utf8(self._vt, 1)
        self._screen = _lib.vterm_obtain_screen(self._vt)
        _lib.vterm_screen_reset(self._screen, 1)

    def __del__(self):
        if getattr(self, "_vt", None):
            _lib.vterm_free(self._vt)
            self._vt = None

    def feed(self, data):
        _lib.vterm_input_write(self._vt, bytes(data), len(data))

    def cell(self, row, column):
        c = _Cell()
        _lib.vterm_screen_get_cell(self._screen, _Pos(row, column), ctypes.byref(c))
        return Cell(chr(c.chars[0]) if c.chars[0] else " ", _colour(c.fg), _colour(c.bg),
                    bool(c.attrs.bold), bool(c.attrs.blink))

    @property
    def cells(self):
        return [[self.cell(r, c) for c in range(self.columns)] for r in range(self.rows)]

    def text(self):
        return ["".join(cell.ch for cell in row) for row in self.cells]

    def cursor(self):
        """The cursor's row and column, 1-based."""
        pos = _Pos()
        _lib.vterm_state_get_cursorpos(_lib.vterm_obtain_state(self._vt), ctypes.byref(pos))
        return pos.row + 1, pos.col + 1
