"""What each run of the soak does, drawn from its own seeded generator: the answers (valid ones
spelled many ways, malformed, outside the model's domain, over-long, random bytes), the printer,
the standard handles, and the terminal runs' key plans; with what each plan must end in."""
import dataclasses
import random
import re
import signal
from decimal import Decimal

from dipolo_test.soak.report import MODEL_FAULTS, TITLE, title_statement

# ---- spelling numbers ---------------------------------------------------------------------------


def canonical(value):
    return str(Decimal(value).normalize()) if value not in ("", "-", "+", ".") else "0"


def spell(r, value):
    """Another way of typing the decimal number `value` that gives exactly the same value."""
    d = Decimal(value)
    negative = d.is_signed()
    a = abs(d)
    forms = [format(a, "f")]
    if r.random() < 0.7:
        k = r.randint(-3, 3)
        mantissa = format(a.scaleb(-k), "f")
        letter = r.choice("EeDd")
        exp = ("+" if k >= 0 and r.random() < 0.3 else "") + str(k)
        if r.random() < 0.2:
            exp = exp.replace(str(abs(k)), "0" + str(abs(k)))
        forms.append(mantissa + letter + exp)
    text = r.choice(forms)
    integral = a == a.to_integral_value() and "E" not in text.upper() and "D" not in text.upper()
    if text.startswith("0.") and r.random() < 0.5:
        text = text[1:]
    if r.random() < 0.2:
        text = "0" * r.randint(1, 3) + text
    if "." in text and not re.search("[EeDd]", text) and r.random() < 0.3:
        text += "0" * r.randint(1, 3)
    suffix = ""
    special = None
    if integral and not negative and a <= 32767 and r.random() < 0.35:
        n = int(a)
        special = r.choice(["%d%%" % n, "%d&" % n, "&H%X" % n, "&h%x" % n, "&O%o" % n,
                            "&o%o" % n, "&%o" % n, "&H%X&" % n])
    elif r.random() < 0.3:
        suffix = r.choice(["!", "#", " !", " #"])
    if special is None and r.random() < 0.3:
        # Blanks (or a tab, which places blanks) inside a decimal number are ignored.
        first_digit = re.search("[0-9]", text).start()
        pos = r.randint(first_digit + 1, len(text))
        text = text[:pos] + r.choice([" ", "  ", "\t"]) + text[pos:]
    if special is not None:
        body = special  # a sign would come after the prefix: "&H" and digits stand alone here
    else:
        body = ("-" if negative else ("+" if r.random() < 0.15 else "")) + text + suffix
    return " " * r.choice([0, 0, 0, 1, 3]) + body + " " * r.choice([0, 0, 0, 1, 2])


# ---- the answers --------------------------------------------------------------------------------

WAVE_FRACTIONS = ["0.125", "0.25", "0.375", "0.5", "0.625", "0.75", "0.875", "1"]
CONDUCTORS = ["10", "12", "14", "16", "0.25", "0.375", "0.5", "0.625", "0.75", "1"]
BAND_FREQS = ["1.8", "3.5", "3.75", "7", "10.1", "14", "18.068", "21", "24.89", "28", "50", "144",
              "0.136", "0.475", "5.3665"]
BAD_WAVES = ["0.3", "50", "0.1", "0", "-0.5", "2", "0.126", "1E-20", "1E25", "0.2", "0.0625",
             "1.125", "12.5", "100"]
BAD_CONDUCTORS = ["0.875", "8", "18", "0", "-14", "0.125", "11", "2", "0.1", "1E-20", "1E25",
                  "20", "0.0641"]
MALFORMED_NUMBERS = ["abc", "1.2.3", "12,34", "12abc", "1E39", "1E400", "-1E39", "1.5%",
                     "100000%", "1E5%", '"7"', "&HFFFFFFFFF", "&H1G", "--5", "5-", "1!!", ",",
                     "1,", "x", "7 MHz", "0.5.", "1E5&", "3000000000&", "&O8", "++1", "..", '"',
                     '"7', '7"', "1 . 2 . 3", "&H12345678912"]
MALFORMED_TEXTS = ["Dipolo, 40 m", '"abc" x', ",", "a,b", '"x"y', ' "q" , ']
CP437_TEXT = "ñÑáéíóúüÄÖÜçÇ°±µ½¼«»¿¡"
SCREEN_DEVICE = ["", "-0", "-", "+", ".", " ", "0.0E5"]
PRINTER_DEVICE = ["1", "2", "-3", "0.5", "-1", "1E10", "7"]
END_ANSWERS = ["0", "3", "1.5", "-1", "2.5", "100", "-2", "1E10"]
WORKED = ["7", "0.5", "14", "50", "100"]


def decimal_text(x, places):
    text = format(Decimal(repr(x)).quantize(Decimal(1).scaleb(-places)), "f")
    return text if Decimal(text) != 0 else "1"


def random_freq(r):
    if r.random() < 0.5:
        return r.choice(BAND_FREQS)
    return decimal_text(r.uniform(0.1, 300), r.randint(0, 4))


def random_impedance(r):
    if r.random() < 0.5:
        return r.choice(["50", "75", "300", "450", "600", "52", "73", "1", "1000"])
    return decimal_text(r.uniform(1, 1000), r.randint(0, 3))


def random_power(r):
    if r.random() < 0.5:
        return r.choice(["100", "5", "1500", "0.5", "1000", "25"])
    return decimal_text(r.uniform(0.01, 1e5), r.randint(0, 3))


def random_type(r):
    """(typed text as bytes, the text stored as CP437 bytes)."""
    kind = r.random()
    if kind < 0.1:
        return b" " * r.randint(0, 3), b""
    if kind < 0.2:
        return b"Dipolo 40 m", b"Dipolo 40 m"
    if kind < 0.35:
        stored = "".join(r.choice(CP437_TEXT + "abc XYZ") for _ in range(r.randint(1, 30))).strip()
        if not stored:
            stored = "ñ"
        typed = " " * r.randint(0, 2) + stored + " " * r.randint(0, 2)
        cp = stored.encode("cp437")
        if r.random() < 0.5 and not re.search(rb"[\x80-\xff]{2}", cp):
            # Bytes that are not UTF-8 are taken as code page 437 characters.
            return typed.encode("cp437"), cp
        return typed.encode("utf-8"), cp
    if kind < 0.5:
        stored = "".join(r.choice(" ,.abcXYZ012-'") for _ in range(r.randint(0, 40)))
        closing = '"' if r.random() < 0.7 or stored.endswith(" ") else ""
        if not closing:
            stored = stored.rstrip(" ")
        typed = " " * r.randint(0, 2) + '"' + stored + closing + (" " * r.randint(0, 2)
                                                                 if closing else "")
        return typed.encode(), stored.encode()
    alphabet = "".join(chr(c) for c in range(33, 127) if chr(c) not in ',"')
    length = r.choice([r.randint(1, 16), 16, 17, 18, r.randint(1, 200), 80 - len(TITLE) + 80])
    stored = "".join(r.choice(alphabet + "   ") for _ in range(length)).strip(" ")
    if not stored or stored[0] == '"':
        stored = "x" + stored
    typed = " " * r.randint(0, 3) + stored + " " * r.randint(0, 3)
    return typed.encode(), stored.encode()


def long_line(r, for_number):
    n = r.choice([256, 257, r.randint(258, 400), 1000, 10000])
    if for_number:
        return r.choice(["9" * n, "x" * n, "1" + "2" * (n - 1)]).encode()
    return ("A" * n).encode() if r.random() < 0.5 else \
        "".join(r.choice("abcdefXYZ 0123") for _ in range(n)).replace(" ", "a", 1).encode()


RANDOM_BYTE_CLASSES = [
    (30, b"0123456789.eEdD+-&hHoO%!# "), (12, b"abcxyzQRS "), (14, b"\r\n"),
    (10, bytes([0, 7, 8, 9, 12, 27, 30, 31, 127, 13, 10, 1, 4, 11, 14, 20, 21, 18])),
    (10, bytes(range(0x80, 0x100))), (4, b",\""), (1, b"\x03"),
]
UTF8_SAMPLES = ["ñ", "á", "€", "漢", "😀", "Ω", "√", "²", "\u00a0", "\ufeff"]


def random_bytes(r, n):
    out = bytearray()
    weights = [w for w, _ in RANDOM_BYTE_CLASSES]
    while len(out) < n:
        if r.random() < 0.06:
            out += r.choice(UTF8_SAMPLES).encode()
            continue
        cls = r.choices(RANDOM_BYTE_CLASSES, weights)[0][1]
        out.append(r.choice(cls))
    return bytes(out)


# ---- piped cases --------------------------------------------------------------------------------

PRINTERS = {  # kind: what a printer pass meets (ok, a fatal status, or a set of possible ends)
    "file-new": "ok", "file-old": "ok", "devnull": "ok", "devzero": "ok", "devfull": 27,
    "missing": 68, "notdir": 68, "dir": 68, "fifo-noreader": 68, "fifo-early": {25, 68},
    "pty-early": {57, 68}, "devtty": 68, "fifo-full": 25,
}
PRINTER_WEIGHTS = {"file-new": 30, "file-old": 10, "devnull": 6, "devzero": 4, "devfull": 8,
                   "missing": 6, "notdir": 3, "dir": 3, "fifo-noreader": 6, "fifo-early": 8,
                   "pty-early": 6, "devtty": 2, "fifo-full": 5}
FILE_PRINTERS = {"file-new", "file-old"}
OLD_PAPER = b"what the paper held before\r\n"


@dataclasses.dataclass
class Pass:
    entries: list            # seven entries, each a list of lines (redo lines, then the answer)
    printer: bool
    fault: object = None     # the model's fatal status for these values, None when it computes
    body_key: object = None  # the values typed, for reports that must be identical
    title: object = None     # the printed type statement, when it is known exactly


@dataclasses.dataclass
class PipedCase:
    index: int
    category: str
    printer: str
    stdin: bytes
    no87: object = None
    statuses: object = None   # the statuses it may end with; None: any the printer allows
    reports: object = None    # the number of whole reports on a file printer, None: unknown
    titles: list = dataclasses.field(default_factory=list)
    body_keys: list = dataclasses.field(default_factory=list)
    bells: bool = False       # whether the input may make the editor ring the bell
    reader_bytes: int = 0
    fd_limit: int = 0


def number_entry(r, value, redo_rate, long_rate=0.0):
    lines = []
    while r.random() < redo_rate:
        lines.append(r.choice(MALFORMED_NUMBERS).encode())
    if r.random() < long_rate:
        lines.insert(r.randint(0, len(lines)), long_line(r, True))
    lines.append(spell(r, value).encode())
    return lines


def make_pass(r, values, printer, redo_rate=0.0, long_rate=0.0, fault=None, type_pair=None):
    typed, stored = type_pair or random_type(r)
    entries = []
    device = r.choice(PRINTER_DEVICE) if printer else None
    if printer:
        entries.append(number_entry(r, device, redo_rate, long_rate))
    else:
        choice = r.choice(SCREEN_DEVICE + ["0"] * 5)
        entry = number_entry(r, "0", redo_rate, long_rate)
        if choice != "0":
            entry[-1] = choice.encode()
        entries.append(entry)
    type_lines = []
    while r.random() < redo_rate:
        type_lines.append(r.choice(MALFORMED_TEXTS).encode())
    title = title_statement(stored)
    if r.random() < long_rate:
        typed, title = long_line(r, False), None
    entries.append(type_lines + [typed])
    for v in values:
        entries.append(number_entry(r, v, redo_rate, long_rate))
    key = tuple(canonical(v) for v in values) if fault is None else None
    return Pass(entries, printer, fault, key, title if fault is None else None)


def valid_values(r):
    return [random_freq(r), r.choice(WAVE_FRACTIONS), r.choice(CONDUCTORS), random_impedance(r),
            random_power(r)]


def faulty_values(r):
    """Values outside the model's domain, with the fatal status the model ends with."""
    values = valid_values(r)
    row = r.randrange(13)
    if row == 0:
        values[0], status = r.choice([("0", 11), ("-0", 11), ("1E-20", 6), ("1E25", 11)])
    elif row == 1:
        values[0], status = "-" + values[0], 5
    elif row in (2, 3):
        values[1], status = r.choice(BAD_WAVES), 5
    elif row in (4, 5):
        values[2], status = r.choice(BAD_CONDUCTORS), 11
    elif row == 6:
        values[1], values[2], status = r.choice(BAD_WAVES), r.choice(BAD_CONDUCTORS), 6
    elif row == 7:
        values[3], status = r.choice([("0", 11), ("-0", 11), ("1E25", 11)])
    elif row == 8:
        values[3], status = "-" + values[3], 5
    elif row in (9, 10):
        values[4], status = r.choice([("0", 11), ("-100", 5), ("-" + values[4], 5)])
    else:
        values, status = ["7", "0.3", "0.875", "50", "100"], 6
    return values, status


def assemble(r, passes, final=None, continue_redo=0.0):
    """Joins the passes with continue answers; returns (lines, events), where an event is the
    index of the line whose end makes something happen: ("pass", i) or ("end",)."""
    lines, events = [], []
    for i, p in enumerate(passes):
        for entry in p.entries:
            lines.extend(entry)
        events.append((len(lines) - 1, ("pass", i)))
        if p.fault is not None:
            return lines, events
        while r.random() < continue_redo:
            lines.append(r.choice(MALFORMED_NUMBERS).encode())
        if i < len(passes) - 1:
            lines.append(spell(r, "1").encode())
        else:
            end = final if final is not None else \
                r.choice([spell(r, "2"), spell(r, "2"), "", spell(r, r.choice(END_ANSWERS))])
            lines.append(end.encode())
    events.append((len(lines) - 1, ("end",)))
    return lines, events


def join_lines(r, lines, style=None):
    """The input bytes and, for each line, the position of the byte that ends it."""
    out = bytearray()
    ends = []
    previous = b"\n"
    style = style or r.choice(["lf", "crlf", "cr", "mixed"])
    for line in lines:
        end = {"lf": b"\n", "crlf": b"\r\n", "cr": b"\r"}.get(style) or \
            r.choice([b"\n", b"\r\n", b"\r"])
        if previous == b"\r" and not line and end.startswith(b"\n"):
            end = b"\r"  # a line feed straight after a carriage return belongs to that line end
        out += line
        ends.append(len(out))
        out += end
        previous = end
    return bytes(out), ends


def expectation(passes, events, ends, printer, cut=None):
    """The statuses the run may end with, and the number of reports on a file printer."""
    possible, reports = set(), 0
    for line, event in events:
        if cut is not None and ends[line] >= cut:
            return possible | {62}, reports
        if event[0] == "end":
            return possible | {0}, reports
        p = passes[event[1]]
        if p.fault is not None:
            return possible | {p.fault}, reports
        if p.printer:
            meets = PRINTERS[printer]
            if meets == "ok":
                reports = None if reports is None else reports + 1
            elif isinstance(meets, int):
                return possible | {meets}, reports
            else:
                possible |= meets
                reports = None
    raise AssertionError("no ending")


def statuses_for_printer(printer):
    meets = PRINTERS[printer]
    extra = set() if meets == "ok" else ({meets} if isinstance(meets, int) else set(meets))
    return {0, 62, 130} | MODEL_FAULTS | extra


CATEGORIES = {"worked": 8, "valid": 14, "malformed": 12, "domain": 12, "long": 6, "bytes": 12,
              "inject": 8, "trailing": 5, "truncated": 10, "chained": 7, "ctrl-c": 3,
              "at-continue": 5, "marathon": 1}


def make_piped_case(seed, index):
    r = random.Random("%s/piped/%d" % (seed, index))
    category = r.choices(list(CATEGORIES), list(CATEGORIES.values()))[0]
    printer = r.choices(list(PRINTER_WEIGHTS), list(PRINTER_WEIGHTS.values()))[0]
    case = PipedCase(index, category, printer, b"")
    if r.random() < 0.1:
        case.no87 = r.choice(["hola", "  hola", "   ", "", "x y z", "1" * 100, "\t tab"])
    if printer in ("fifo-early", "pty-early"):
        case.reader_bytes = r.randint(1, 40)
    printer_rate = 0.75

    def one_pass(values=None, **kw):
        return make_pass(r, values or valid_values(r), r.random() < printer_rate, **kw)

    passes, cut = [], None
    if category == "worked":
        worked_type = (b"Dipolo 40 m", b"Dipolo 40 m") if r.random() < 0.5 else None
        passes = [one_pass(WORKED, type_pair=worked_type) for _ in range(r.randint(1, 3))]
    elif category == "valid":
        passes = [one_pass() for _ in range(r.randint(1, 3))]
    elif category == "malformed":
        passes = [one_pass(redo_rate=0.35) for _ in range(r.randint(1, 2))]
    elif category == "domain":
        passes = [one_pass() for _ in range(r.randint(0, 2))]
        values, status = faulty_values(r)
        passes.append(one_pass(values, fault=status))
    elif category == "long":
        case.bells = True
        passes = [one_pass(long_rate=0.25) for _ in range(r.randint(1, 2))]
    elif category == "marathon":
        # Hundreds of passes under a small limit of open files: nothing may pile up.
        case.fd_limit = 16
        same = valid_values(r)
        passes = [one_pass(same if r.random() < 0.3 else None)
                  for _ in range(r.randint(50, 400))]
    elif category == "chained":
        same = valid_values(r)
        passes = [one_pass(same if r.random() < 0.5 else None, redo_rate=0.1)
                  for _ in range(r.randint(3, 6))]
    elif category in ("truncated", "trailing", "inject", "ctrl-c", "at-continue"):
        passes = [one_pass() for _ in range(r.randint(1, 2))]
        if r.random() < 0.3 and category != "at-continue":
            values, status = faulty_values(r)
            passes.append(one_pass(values, fault=status))
    if category == "bytes":
        case.bells = True
        n = r.choice([0, 1, r.randint(2, 50), r.randint(50, 3000), 10000])
        case.stdin = random_bytes(r, n)
        if r.random() < 0.5:
            # A valid start, so that the random part reaches the later entries too.
            lines, _ = assemble(r, [one_pass()], final="1")
            start, _ = join_lines(r, lines[:r.randint(0, len(lines))])
            case.stdin = start + case.stdin
        return case

    lines, events = assemble(r, passes, continue_redo=0.1)
    data, ends = join_lines(r, lines)
    if category == "inject":
        case.bells = True
        at = r.randrange(len(lines))
        lines[at] = random_bytes(r, r.randint(1, 60))
        data, ends = join_lines(r, lines)
        case.stdin = data
        return case
    if category == "at-continue":
        # The last continue question, while the report's channel is still open, meets the end
        # of the input, a Ctrl+C, or refused keys before the answer.
        start = ends[-1] - len(lines[-1])
        how = r.choice(["end", "part", "break", "bells"])
        if how == "bells":
            case.bells = True
            lines[-1] = r.choice([b"\x07", b"\x00", b"\x1e", b"\x0c\x07"]) + lines[-1]
            data, ends = join_lines(r, lines)
        else:
            ending = {"end": b"", "part": b"2", "break": r.choice([b"\x03", b"1\x03"])}[how]
            data = data[:start] + ending
            cut = start  # the last line never ends
        case.stdin = data
        case.statuses, case.reports = expectation(passes, events, ends, printer, cut)
        if how == "break":
            case.statuses = (case.statuses - {62}) | {130}
    elif category == "ctrl-c":
        # A Ctrl+C typed inside a line: the run ends there with the user break, unless an
        # ending comes first.
        at = r.randrange(len(lines))
        line = lines[at]
        pos = r.randint(0, len(line))
        lines[at] = line[:pos] + b"\x03" + line[pos:]
        data, ends = join_lines(r, lines)
        cut = ends[at] - len(line) + pos  # just after the Ctrl+C: nothing later is read
        case.statuses, case.reports = expectation(passes, events, ends, printer, cut)
        if 62 in case.statuses:
            case.statuses = (case.statuses - {62}) | {130}
        case.stdin = data
    elif category == "truncated":
        cut = r.randint(0, len(data) - 1)
        case.stdin = data[:cut]
        case.statuses, case.reports = expectation(passes, events, ends, printer, cut)
    else:
        case.stdin = data
        if category == "trailing":
            case.bells = True
            case.stdin += random_bytes(r, r.randint(1, 500))
        case.statuses, case.reports = expectation(passes, events, ends, printer)
    reached = passes_reached(passes, events, ends, cut)
    case.titles = [p.title for p in reached if p.printer]
    case.body_keys = [p.body_key for p in reached if p.printer]
    if any(len(line) > 240 for line in lines):
        case.bells = True
    return case


def passes_reached(passes, events, ends, cut):
    reached = []
    for line, event in events:
        if cut is not None and ends[line] >= cut:
            break
        if event[0] == "pass":
            reached.append(passes[event[1]])
    return reached


STDIN_KINDS = {"pipe": 70, "file": 10, "slow": 10, "slow-nonblocking": 10}
STDOUT_KINDS = {"pipe": 88, "devnull": 3, "devfull": 3, "broken": 3, "closed": 3}
OPTIONS = {"closed_stdout": False}  # a closed standard output: off until the program guards it


def stdio_kinds(seed, index):
    r = random.Random("%s/stdio/%d" % (seed, index))
    stdin_kind = r.choices(list(STDIN_KINDS), list(STDIN_KINDS.values()))[0]
    stdout_kind = r.choices(list(STDOUT_KINDS), list(STDOUT_KINDS.values()))[0]
    if stdout_kind == "closed" and not OPTIONS["closed_stdout"]:
        stdout_kind = "pipe"
    return stdin_kind, stdout_kind


# ---- terminal runs ------------------------------------------------------------------------------

NAMED_KEYS = (["Left", "Right", "Home", "End", "BSpace", "DC", "IC", "Tab", "Escape", "Up",
               "Down", "PPage", "NPage", "Space", "BTab", "C-Left", "C-Right", "C-End", "C-Home",
               "M-x", "M-1", "S-F5", "C-F3", "M-F2"]
              + ["C-" + c for c in "abdefghijklnopqrstuvwxyz"]
              + ["F%d" % n for n in range(1, 13)])
UTF8_TEXTS = ["ñáéíóú", "°±µ", "€", "漢字", "😀", "Ω≈√", "ÄÖÜß", "²", "ÿ"]
PROMPTS = ["ENTRE 0 PARA DATOS POR PANTALLA,1 PARA IMPRESORA? ", "TIPO DE ANTENA A CALCULAR:? ",
           "FRECUENCIA EN MHZ:? ", "DE L,ONDA ? ", "DEL CONDUCTOR USADO:? ",
           "ALIMENTACION:? ", "AL SISTEMA:? ", "Si= 1, No =2"]
PANE_FLAGS = ("#{cursor_flag} #{insert_flag} #{keypad_cursor_flag} #{keypad_flag} #{wrap_flag} "
              "#{origin_flag} #{mouse_any_flag} #{alternate_on}")
ENDING_SIGNALS = [signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGQUIT]
ANY_KEYS = ["x", "Enter", "Space", "F1", "Up", "Escape", "ñ"]
TERMS = {"screen-256color": 40, "tmux-256color": 8, "xterm-256color": 12, "xterm": 8, "screen": 6,
         "vt100": 5, "vt220": 4, "linux": 5, "rxvt": 4, "ansi": 3, "dumb": 3,
         "no-such-terminal": 1, None: 1}
TTY_SIZE = re.compile(r"rows \d+; columns \d+; ")
UNUSABLE_TERMS = {"dumb", "no-such-terminal", None}  # no cursor addressing, or no description
TERMINAL_REFUSED = re.compile(rb"dipolo: [^\n]*\n")


def make_tmux_plan(seed, index):
    r = random.Random("%s/tmux/%d" % (seed, index))
    device = r.choice(["0", "1"])
    typed, stored = random_type(r)
    while b"\t" in typed or not typed.strip() and r.random() < 0.5:
        typed, stored = random_type(r)
    answers = [device, typed.decode("utf-8", errors="replace") if typed.isascii()
               else stored.decode("cp437")] + valid_values(r)
    stage = r.randrange(8)
    keys = []
    for _ in range(r.randint(1, 40)):
        x = r.random()
        if x < 0.53:
            keys.append(("key", r.choice(NAMED_KEYS)))
        elif x < 0.73:
            keys.append(("text", "".join(r.choice("abc 019.,-+&E\"[O~;") for _ in
                                         range(r.randint(1, 12)))))
        elif x < 0.88:
            keys.append(("text", r.choice(UTF8_TEXTS)))
        elif x < 0.93:
            keys.append(("text", r.choice("x9 ") * r.choice([100, 260, 300])))
        elif x < 0.97:
            keys.append(("key", r.choice(NAMED_KEYS) + "*%d" % r.randint(2, 30)))
        else:
            keys.append(("resize", (r.randint(10, 120), r.randint(3, 40))))
    # The program in the terminal (keys typed), with its answers from a file, or with its
    # standard output going to a file.
    mode = r.choices(["tty", "stdin-file", "stdout-file"], [70, 15, 15])[0]
    endings = ["finish", "break", "signal", "fatal"] if stage < 7 else \
        ["finish", "break", "signal"]
    ending = r.choice(endings) if mode != "stdin-file" else "input"
    if mode == "tty" and r.random() < 0.06:
        ending = "hangup"  # the terminal goes away under the program
    term = r.choices(list(TERMS), list(TERMS.values()))[0]
    if term in UNUSABLE_TERMS and mode != "stdin-file":
        ending = "refused"  # an interactive run needs a terminal that can place the cursor
    if ending in ("input", "refused"):
        keys = []  # nothing reads the keys: they would go to the shell
    plan = {"mode": mode, "term": term, "answers": answers, "stage": stage, "keys": keys,
            "ending": ending,
            "signal": r.choice(ENDING_SIGNALS), "any_key": r.choice(ANY_KEYS),
            "pauses": [r.choice([0, 0, 0, 0.01, 0.05]) for _ in keys],
            "signal_delay": r.choice([0, 0.05, 0.2]),
            "prompt_signal": mode == "tty" and ending in ("break", "fatal") and r.random() < 0.25,
            "input_resize": r.random() < 0.3}
    return plan
