#!/usr/bin/env python3
"""Robustness soak of the dipolo binary.

Thousands of runs of the real program with seeded random answers. Every run must end with one of
the program's defined endings, and nothing else:

  * status 0: the orderly end after the farewell (standard output empty);
  * status 130: the user break (standard output "*Break*");
  * a numbered fatal error: standard output exactly CR LF, the message, " in module DORNAVEK at
    address XXXX:XXXX", CR LF, and the exit status is the message's error number (5, 6, 11, 24,
    25, 27, 57, 62, 68);
  * standard output may begin with the NO87 echo (when the variable is set) and with bells (the
    line editor's refused keys), the bells only where the input can cause them;
  * where the answers decide it, the very status: the worked example and valid values end with 0,
    values outside the model's domain with the model's fault, a printer fault with its error,
    input that ends early with 62, a Ctrl+C with the break;
  * nothing on standard error but, after a printer failure, the one line that names its cause;
    no death by a signal; no hang (10 s per run);
  * a printer that is a regular file holds whole reports only (after what it held before), as many
    as the passes sent to the printer, with the antenna type laid out as typed, and the same
    report whenever the same values were typed, however they were spelled; a printer FIFO or
    pseudo-terminal whose reader goes away early has received the start of a report.

Piped runs have no controlling terminal (a session of their own), so nothing is drawn. Their
answers are valid (the worked example and random values from the model's tables, spelled in many
equivalent ways: exponents, blanks and tabs inside, suffixes, &H/&O constants), malformed (redone),
outside the model's domain, over-long lines, random bytes (NUL, ESC, Ctrl+C, DEL, bytes 0x80-0xFF,
invalid UTF-8, CR/LF mixes), random bytes inside a valid run, truncated input, the end of the input
or a Ctrl+C at the continue question, several passes chained with the continue answer 1, hundreds
of passes under a limit of 16 open files, and garbage after the end. Standard input is a pipe, a
file, or a pipe fed in small pieces (also left non-blocking); standard output is a pipe, /dev/null,
/dev/full or a pipe without reader. The printer (DIPOLO_LPT1, always set) is a new file, a file with
old contents, /dev/null, /dev/zero, /dev/full, /dev/tty (none: no controlling terminal), a missing
path, a path below a file, a directory, a FIFO with no reader, a FIFO whose reader closes after a
few bytes, or a pseudo-terminal whose master closes after a few bytes.

Terminal runs start the program in an 80x25 tmux pane on a private socket, under a random TERM,
type valid answers up to a random entry, send random keys there (named keys, control keys,
function keys, ASCII and UTF-8 text, resizes of the pane) and end with one of: finishing the form,
a fatal error and a key, Ctrl+C and a key, SIGTERM/SIGHUP/SIGINT/SIGQUIT (status 128 + n), also at
the key prompt, or the terminal going away (the program must end). Some runs take their answers
from a file or send standard output to a file. A terminal that cannot place the cursor must be
refused with one line on standard error and status 1. After every run `stty -a` and the pane's
modes (cursor shown, keypad, insert, wrap, mouse, alternate screen) must be as before, and neither
the pane nor standard error may show sanitizer output.

Every run draws from its own generator, seeded with the seed printed at the start and the run's
index, so a failing run is replayed alone with --only; failing runs are printed with their exact
input (a Python expression for the bytes, or the key plan for terminal runs).

Usage:
  python3 tests/soak/soak.py [--bin PATH] [--seed N] [--piped N] [--tmux N] [--jobs N]
                             [--timeout S] [--only piped:I|tmux:I] [--verbose] [--closed-stdout]

  --bin            the dipolo binary (default: $DIPOLO_BIN, else build/dipolo)
  --seed           the seed (default: a random one, printed)
  --piped          number of piped runs (default 5000)
  --tmux           number of terminal runs (default 50; none when tmux is missing)
  --jobs           runs at the same time (default: the number of processors, at most 16)
  --timeout        seconds a run may take (default 10)
  --only           run the one case piped:I or tmux:I of the seed, and show it in full
  --verbose        show every run's kind, status and time
  --no-closed-stdout  never start piped runs with standard output closed (on by default)

Long form (from the top of the tree, on a release build for speed):
  cmake -S . -B build-soak-rel -DCMAKE_BUILD_TYPE=Release && cmake --build build-soak-rel -j
  python3 tests/soak/soak.py --bin build-soak-rel/dipolo --piped 5000 --tmux 50

The exit status is 0 when no run failed, 1 otherwise.
"""
import argparse
import collections
import dataclasses
import os
import pty
import random
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor
from decimal import Decimal

from dipolo_test import tmux_pane

RUN_TIMEOUT = 10.0

MESSAGES = {
    "Illegal function call": 5, "Overflow": 6, "Division by zero": 11, "Device timeout": 24,
    "Device fault": 25, "Out of paper": 27, "Device I/O error": 57,
    "Input past end of file": 62, "Device unavailable": 68, "Permission denied": 70,
}
FATAL_REPORT = re.compile(
    rb"\r\n([A-Za-z /-]+) in module DORNAVEK at address [0-9A-F]{4}:[0-9A-F]{4}\r\n")
SANITIZER = re.compile(r"AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|"
                       r"runtime error|ERROR: \w+Sanitizer")
MODEL_FAULTS = {5, 6, 11}
PRINTER_CAUSE = re.compile(rb"dipolo: LPT1: [^\n]+\n")


def unexpected_stderr(err, status):
    """Standard error beyond the cause line that a printer failure leaves. A printer that fails
    as its channel closes while the run is already ending on another error leaves its line too,
    under that error's status; a run that ends as a success leaves none."""
    if status != 0 and PRINTER_CAUSE.fullmatch(err):
        return b""
    return err

PROGRAM_ENV = {"ASAN_OPTIONS": "detect_leaks=1:halt_on_error=1",
               "UBSAN_OPTIONS": "print_stacktrace=1:halt_on_error=1"}

# ---- the printed report -------------------------------------------------------------------------

TITLE = b" RESULTADOS DEL CALCULO DE LA ANTENA Y PARAMETROS PARA EL TIPO:"
STARS = b"   " + b"*" * 75
RESULT_LINES = [
    (b" LONGITUD DE LA ANTENA=", b"Metros"), (b" FRECUENCIA DE OPERACION=", b"Mhz"),
    (b" LA INDUCTANCIA DE LA ANTENA ES:", b"Microhenrios"),
    (b" LA REACTANCIA INDUCTIVA Y CAPACITIVA ES DE:", b"Ohmios"),
    (b" LA CAPACIDAD DISTRIBUIDA EN LA ANTENA ES:", b"Mmfds"),
    (b" LA FIGURA DE MERITO (Q) DE LA ANTENA ES:", b""),
    (b" EL ANCHO DE BANDA DE LA ANTENA ES:", b"KHZ"),
    (b" LA RESISTENCIA DE RADIACION DE LA ANTENA ES:", b"Ohmios"),
    (b" LA RESISTENCIA CARACTERISTICA DE LA ANTENA ES:", b"Ohmios"),
    (b" LA POTENCIA REFLEJADA EN LA ANTENA ES DE:", b"Watts"),
    (b" LA POTENCIA EFECTIVA EN ANTENA ES DE:", b"Watts"),
    (b" LA R-O-E EN LA ANTENA ES DE:", b":1"), (b" LA CORRIENTE EN LA ANTENA ES:", b"Amps"),
    (b" EL VOLTAJE EN LA ANTENA ES DE:", b"Voltios"),
]
NUMBER = rb"[ -](?:0|[1-9][0-9]{0,6}|[0-9]*\.[0-9]{1,7}|[1-9](?:\.[0-9]{1,6})?E[+-][0-9]{2})"
REPORT = re.compile(
    rb"\r\n" + re.escape(TITLE) + rb"(?P<type>.*?)\r\n" + re.escape(STARS) + rb"\r\n"
    + b"".join(rb" {9}" + re.escape(label) + NUMBER + rb" " + re.escape(unit) + rb"\r\n"
               for label, unit in RESULT_LINES), re.DOTALL)
REPORT_START = b"\r\n" + TITLE


def title_statement(antenna_type):
    """What the printer receives for the title and the antenna type, from after the title up to
    the star line: the type on the title's line when it fits in the 17 columns left, else on the
    lines below, 80 columns a line (a line that is exactly full is followed by an empty one)."""
    if len(TITLE) + len(antenna_type) <= 80:
        line = antenna_type
        return line + (b"\r\n\r\n" if len(TITLE) + len(antenna_type) == 80 else b"\r\n")
    out = b"\r\n"
    for start in range(0, len(antenna_type), 80):
        chunk = antenna_type[start:start + 80]
        out += chunk + (b"\r\n" if len(chunk) == 80 else b"")
    return out + b"\r\n"


def split_reports(paper):
    """The reports on the paper, as (type statement, body) pairs; ValueError if anything else is
    there (a cut-off report, stray bytes)."""
    reports = []
    at = 0
    while at < len(paper):
        m = REPORT.match(paper, at)
        if not m:
            raise ValueError("not a whole report at byte %d: %r" % (at, paper[at:at + 120]))
        type_part = m.group("type") + b"\r\n"
        reports.append((type_part, paper[m.end("type") + 2:m.end()]))
        at = m.end()
    return reports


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


# ---- printers -----------------------------------------------------------------------------------


class PrinterSetup:
    """The DIPOLO_LPT1 of one run, and what it received."""

    def __init__(self, kind, reader_bytes):
        self.kind = kind
        self.reader_bytes = reader_bytes
        self.dir = tempfile.mkdtemp(prefix="dipolo-soak-")
        self.received = bytearray()
        self.stop = threading.Event()
        self.thread = None
        self.master = self.slave = None
        self.fd = None
        # /dev/tty of a process without a controlling terminal cannot be opened.
        paths = {"devnull": "/dev/null", "devzero": "/dev/zero", "devfull": "/dev/full",
                 "devtty": "/dev/tty",
                 "missing": "/nonexistent/dipolo-soak/lpt1", "dir": self.dir}
        self.path = paths.get(kind, os.path.join(self.dir, "lpt1"))
        if kind == "file-old":
            with open(self.path, "wb") as f:
                f.write(OLD_PAPER)
        elif kind == "notdir":
            with open(self.path, "wb"):
                pass
            self.path = os.path.join(self.path, "lpt1")
        elif kind in ("fifo-noreader", "fifo-early", "fifo-full"):
            os.mkfifo(self.path)
            if kind == "fifo-early":
                self.fd = os.open(self.path, os.O_RDONLY | os.O_NONBLOCK)
                self.thread = threading.Thread(target=self._read_fifo, daemon=True)
            elif kind == "fifo-full":
                # A reader that has stopped reading: the pipe is full, so the program's first
                # byte waits; the reader then goes away, and that write fails for certain.
                self.fd = os.open(self.path, os.O_RDWR | os.O_NONBLOCK)
                try:
                    while True:
                        os.write(self.fd, b"\0" * 65536)
                except BlockingIOError:
                    pass
        elif kind == "pty-early":
            self.master, self.slave = pty.openpty()
            self.path = os.ttyname(self.slave)
            self.thread = threading.Thread(target=self._read_pty, daemon=True)
        if self.thread:
            self.thread.start()

    def watch(self, find_pid):
        """For the full FIFO: closes the reader once the program (find_pid() gives it, or None
        while it is not known yet) has the printer open."""
        if self.kind == "fifo-full":
            self.thread = threading.Thread(target=self._close_when_opened, args=(find_pid,),
                                           daemon=True)
            self.thread.start()

    def _close_when_opened(self, find_pid):
        try:
            pid = None
            while not self.stop.is_set():
                pid = pid or find_pid()
                if pid and self._has_open(pid):
                    break
                time.sleep(0.005)
        finally:
            os.close(self.fd)

    def _has_open(self, pid):
        fd_dir = "/proc/%d/fd" % pid
        try:
            for fd in os.listdir(fd_dir):
                try:
                    if os.readlink(os.path.join(fd_dir, fd)) == self.path:
                        return True
                except OSError:
                    continue
        except OSError:
            pass
        return False

    def _read_fifo(self):
        try:
            while not self.stop.is_set() and len(self.received) < self.reader_bytes:
                ready, _, _ = select.select([self.fd], [], [], 0.02)
                if not ready:
                    continue
                try:
                    chunk = os.read(self.fd, self.reader_bytes - len(self.received))
                except BlockingIOError:
                    continue
                if not chunk:
                    if self.received:
                        break  # the writer closed
                    time.sleep(0.005)
                    continue
                self.received += chunk
        finally:
            os.close(self.fd)

    def _read_pty(self):
        try:
            while not self.stop.is_set() and len(self.received) < self.reader_bytes:
                ready, _, _ = select.select([self.master], [], [], 0.02)
                if not ready:
                    continue
                try:
                    chunk = os.read(self.master, self.reader_bytes - len(self.received))
                except OSError:
                    break
                if not chunk:
                    break
                self.received += chunk
        finally:
            os.close(self.master)
            os.close(self.slave)

    def finish(self):
        self.stop.set()
        if self.thread:
            self.thread.join(5)

    def paper(self):
        """The file printer's contents, None when the file does not exist."""
        if self.kind not in FILE_PRINTERS or not os.path.exists(self.path):
            return None
        with open(self.path, "rb") as f:
            return f.read()

    def cleanup(self):
        shutil.rmtree(self.dir, ignore_errors=True)


# ---- running and judging ------------------------------------------------------------------------


@dataclasses.dataclass
class Outcome:
    kind: str
    index: int
    category: str
    status: object
    seconds: float
    problems: list
    details: str


def base_env():
    env = {k: v for k, v in os.environ.items()
           if k not in ("NO87", "DIPOLO_LPT2", "DIPOLO_LPT3")}
    env.update(PROGRAM_ENV)
    return env


def judge_stdout(case, status, out, problems):
    """Checks the shape of standard output against the status; returns the ending's name."""
    if case.no87 is not None and case.no87.lstrip(" "):
        echo = case.no87.lstrip(" ").encode() + b"\r\n"
        if not out.startswith(echo):
            problems.append("standard output does not begin with the NO87 echo %r" % echo)
            return None
        out = out[len(echo):]
    rest = out.lstrip(b"\x07")
    if len(rest) != len(out) and not case.bells:
        problems.append("%d bell(s) from an input that refuses no key" % (len(out) - len(rest)))
    if rest == b"":
        if status != 0:
            problems.append("status %s with no fatal report" % status)
        return "end"
    if rest == b"*Break*":
        if status != 130:
            problems.append("status %s after *Break*" % status)
        return "break"
    m = FATAL_REPORT.fullmatch(rest)
    if not m:
        problems.append("standard output is not one of the endings: %r" % rest[:300])
        return None
    message = m.group(1).decode()
    if message not in MESSAGES:
        problems.append("unexpected message %r" % message)
    elif MESSAGES[message] != status:
        problems.append("message %r (error %d) but status %s" % (message, MESSAGES[message],
                                                                  status))
    return message


class Reports:
    """Report bodies seen so far, by the values typed: the same values give the same report."""

    def __init__(self):
        self.lock = threading.Lock()
        self.bodies = {}
        self.counts = collections.Counter()

    def count(self, what, n=1):
        with self.lock:
            self.counts[what] += n

    def check(self, key, body, where):
        with self.lock:
            seen = self.bodies.setdefault(key, (body, where))
            self.counts["bodies compared"] += seen[1] != where
        if seen[0] != body:
            return "the values %s gave another report than in %s:\n%r\n%r" % (
                key, seen[1], seen[0], body)
        return None


def judge_paper(case, prn, status, problems, reports_seen):
    if prn.kind in FILE_PRINTERS:
        paper = prn.paper()
        if paper is None:
            if prn.kind == "file-old":
                problems.append("the printer file with old contents has gone")
            elif case.reports:
                problems.append("no printer file, %d reports expected" % case.reports)
            return
        if prn.kind == "file-old":
            if not paper.startswith(OLD_PAPER):
                problems.append("the old contents of the printer file were not kept")
                return
            paper = paper[len(OLD_PAPER):]
        elif paper == b"" and case.reports == 0:
            problems.append("an empty printer file was made by a run that printed nothing")
        try:
            found = split_reports(paper)
        except ValueError as e:
            problems.append("printer file: %s" % e)
            return
        reports_seen.count("whole reports read", len(found))
        if case.reports is not None and len(found) != case.reports:
            problems.append("%d reports on the printer, %d expected" % (len(found), case.reports))
            return
        if case.reports is None:
            return
        for n, ((title, body), want, key) in enumerate(zip(found, case.titles, case.body_keys)):
            if want is not None:
                reports_seen.count("titles compared")
            if want is not None and title != want:
                problems.append("report %d: type statement %r, expected %r" % (n + 1, title,
                                                                             want))
            if key is not None:
                problem = reports_seen.check(key, body, "piped run %d" % case.index)
                if problem:
                    problems.append(problem)
    elif prn.kind in ("fifo-early", "pty-early"):
        got = bytes(prn.received)
        reports_seen.count("reader bytes checked", len(got))
        if got and not REPORT_START.startswith(got[:len(REPORT_START)]):
            problems.append("the printer's reader received %r, not the start of a report" % got)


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


def trickle_input(fd, data, seed, index):
    r = random.Random("%s/trickle/%d" % (seed, index))
    try:
        at = 0
        while at < len(data):
            n = r.choice([1, 1, 2, 3, 7, 16, 50, 300])
            os.write(fd, data[at:at + n])
            at += n
            if r.random() < 0.05:
                time.sleep(r.choice([0.001, 0.005, 0.02]))
    except OSError:
        pass  # the program has ended
    finally:
        os.close(fd)


def run_piped(binary, seed, index, timeout, reports_seen):
    case = make_piped_case(seed, index)
    stdin_kind, stdout_kind = stdio_kinds(seed, index)
    prn = PrinterSetup(case.printer, case.reader_bytes)
    problems = []
    env = base_env()
    env["DIPOLO_LPT1"] = prn.path
    if case.no87 is not None:
        env["NO87"] = case.no87
    start = time.monotonic()
    status = out = err = None
    seconds = 0.0
    opened = []
    try:
        shell = []
        stdin, data = subprocess.PIPE, case.stdin
        trickle = None
        if stdin_kind.startswith("slow"):
            # The answers arrive in small pieces, now and then after a pause; the program may
            # find its standard input non-blocking.
            stdin, trickle = os.pipe()
            if stdin_kind == "slow-nonblocking":
                os.set_blocking(stdin, False)
            data = None
        elif stdin_kind == "file":
            path = os.path.join(prn.dir, "answers")
            with open(path, "wb") as f:
                f.write(case.stdin)
            stdin, data = open(path, "rb"), None
            opened.append(stdin)
        stdout = subprocess.PIPE
        if stdout_kind in ("devnull", "devfull"):
            stdout = open("/dev/" + stdout_kind[3:], "wb")
            opened.append(stdout)
        elif stdout_kind == "broken":
            read_end, stdout = os.pipe()
            os.close(read_end)
        elif stdout_kind == "closed":
            shell.append('exec >&-')
            stdout = subprocess.DEVNULL
        if case.fd_limit:
            shell.insert(0, "ulimit -n %d" % case.fd_limit)
        command = ["sh", "-c", '%s; exec "$0"' % "; ".join(shell), binary] if shell else [binary]
        proc = subprocess.Popen(command, stdin=stdin, stdout=stdout, stderr=subprocess.PIPE,
                                env=env, start_new_session=True)
        prn.watch(lambda: proc.pid)
        if stdout_kind == "broken":
            os.close(stdout)
        if trickle is not None:
            os.close(stdin)
            threading.Thread(target=trickle_input, args=(trickle, case.stdin, seed, index),
                             daemon=True).start()
        try:
            out, err = proc.communicate(data, timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            out, err = proc.communicate()
            problems.append("hang: still running after %g s" % timeout)
        status = proc.returncode
        seconds = time.monotonic() - start
        prn.finish()
        if status < 0:
            problems.append("died of signal %d (%s)" % (-status, signal.Signals(-status).name))
        if unexpected_stderr(err, status):
            text = err.decode(errors="replace")
            what = "a sanitizer report" if SANITIZER.search(text) else "output"
            problems.append("%s on standard error:\n%s" % (what, text[:3000]))
        if not problems:
            allowed = statuses_for_printer(case.printer)
            if status not in allowed:
                problems.append("status %d is not an ending this printer allows" % status)
            if case.statuses is not None and status not in case.statuses:
                problems.append("status %d, expected %s" % (status, sorted(case.statuses)))
            if stdout_kind == "pipe":
                judge_stdout(case, status, out, problems)
            judge_paper(case, prn, status, problems, reports_seen)
    finally:
        for f in opened:
            f.close()
        prn.finish()
        prn.cleanup()
    details = ("input (%d bytes): %s\nprinter: %s%s; NO87: %s; standard input: %s; standard "
               "output: %s\nstatus %s; standard output: %s"
               % (len(case.stdin), exact_repr(case.stdin), case.printer,
                  " (reader takes %d bytes)" % case.reader_bytes if case.reader_bytes else "",
                  "unset" if case.no87 is None else repr(case.no87), stdin_kind, stdout_kind,
                  status, exact_repr((out or b"")[:2000])))
    if case.statuses is not None:
        details += "; expected status %s" % sorted(case.statuses)
    return Outcome("piped", index, case.category, status, seconds, problems, details)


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


def send_literal(pane, text):
    """Types text as it is: no option parsing, and a last ";" is not tmux's command separator."""
    if text.endswith(";"):
        text = text[:-1] + "\\;"
    pane._tmux("send-keys", "-l", "--", text)


def pane_flags(pane):
    return pane._tmux("display-message", "-p", PANE_FLAGS).stdout.strip()


def program_pid(pane):
    # The pane's shell leads the session; the program runs somewhere in it.
    shell = pane._tmux("display-message", "-p", "#{pane_pid}").stdout.strip()
    out = subprocess.run(["pgrep", "-s", shell, "-x", "dipolo"], capture_output=True,
                         text=True).stdout.split()
    return int(out[0]) if out else None


def send_signal(pane, plan, problems):
    pid = program_pid(pane)
    if pid is None:
        problems.append("the program is not running when the signal is to be sent")
    else:
        os.kill(pid, plan["signal"])
    return 128 + plan["signal"]


def resize(pane, width, height):
    pane._tmux("resize-window", "-x", str(width), "-y", str(height), check=False)


def drive_terminal(pane, plan, timeout, problems):
    """Types the answers up to the chosen entry, the random keys there, and the ending; returns
    the status the run must end with."""
    answers, stage, mode = plan["answers"] + ["2"], plan["stage"], plan["mode"]
    for n in range(stage + 1):
        pane.wait_for(lambda t, n=n: PROMPTS[n] in t, timeout=timeout)
        if n < stage:
            if answers[n]:
                send_literal(pane, answers[n])
            pane.send("Enter")
    resized = False
    for (kind, what), pause in zip(plan["keys"], plan["pauses"]):
        if kind == "key":
            name, _, times = what.partition("*")
            pane.send(*([name] * int(times or 1)))
        elif kind == "resize":
            resize(pane, *what)
            resized = True
        else:
            send_literal(pane, what)
        if pause:
            time.sleep(pause)
    if resized:
        resize(pane, 80, 25)
    ending = plan["ending"]
    time.sleep(0.15)  # a last lone Escape is settled before the next key
    if ending == "signal":
        time.sleep(plan["signal_delay"])
        return send_signal(pane, plan, problems)
    if ending == "hangup":
        return None
    expected = 0
    if ending in ("finish", "fatal"):
        rest = answers[stage:]
        if ending == "fatal":
            # A power of 0 ends the run with "Division by zero" at the model's last step.
            rest = rest[:6 - stage] + ["0"]
            expected = 11
        # Ctrl+U erases what the keys left; twice, in case a late lone Escape took the first.
        pane.send("C-u")
        time.sleep(0.1)
        pane.send("C-u")
        for answer in rest:
            if answer:
                send_literal(pane, answer)
            pane.send("Enter")
    else:
        pane.send("C-c")
        expected = 130
    if ending in ("break", "fatal") and mode == "tty":
        pane.wait_for(lambda t: "Hit any key to return to system" in t, timeout=timeout)
        time.sleep(0.3)  # past the pause, whose keys do not count
        if plan["prompt_signal"]:
            return send_signal(pane, plan, problems)
        pane.send(plan["any_key"])
    return expected


def run_tmux(binary, seed, index, timeout, reports_seen):
    plan = make_tmux_plan(seed, index)
    problems = []
    status = None
    start = time.monotonic()
    work = tempfile.mkdtemp(prefix="dipolo-soak-tmux-")
    files = {n: os.path.join(work, n) for n in ("a", "b", "st", "err", "done", "lpt", "in",
                                                "out")}
    pane = prn = case = None
    text = ""
    try:
        redirect = ""
        lpt = files["lpt"]
        if plan["mode"] == "stdin-file":
            # In a pane the program has a controlling terminal, so /dev/tty opens there as a
            # printer: a case meant for a run without one is taken from further on.
            case_index = index
            case = make_piped_case("%s/tmux-input" % seed, case_index)
            while case.printer == "devtty":
                case_index += 100000
                case = make_piped_case("%s/tmux-input" % seed, case_index)
            with open(files["in"], "wb") as f:
                f.write(case.stdin)
            prn = PrinterSetup(case.printer, case.reader_bytes)
            lpt = prn.path
            redirect = "< " + files["in"]
        elif plan["mode"] == "stdout-file":
            redirect = "> " + files["out"]
        pane = tmux_pane.Pane()
        flags_before = pane_flags(pane)
        env = " ".join("%s=%s" % kv for kv in PROGRAM_ENV.items())
        if case is not None and case.no87 is not None:
            env += " NO87='%s'" % case.no87
        term = "-u TERM" if plan["term"] is None else "TERM=" + plan["term"]
        if plan["ending"] == "hangup":
            # A shell that ignores the hangup outlives the terminal and writes down the status.
            pane.run("clear; env %s DIPOLO_LPT1=%s %s sh -c 'trap \"\" HUP; \"$0\" 2> \"$1\"; "
                     "echo $? > \"$2\"; echo ok > \"$3\"' %s %s %s %s"
                     % (term, lpt, env, binary, files["err"], files["st"], files["done"]))
        else:
            pane.run("clear; stty -a > %s; env %s DIPOLO_LPT1=%s %s %s %s 2> %s; echo $? > %s; "
                     "stty -a > %s; echo ok > %s"
                     % (files["a"], term, lpt, env, binary, redirect, files["err"], files["st"],
                        files["b"], files["done"]))
        if prn is not None:
            prn.watch(lambda: program_pid(pane))
        if plan["ending"] == "refused":
            expected = 1
        elif case is None:
            expected = drive_terminal(pane, plan, timeout, problems)
        if plan["ending"] == "hangup":
            return hangup(pane, plan, files, start, timeout, index)
        elif plan["input_resize"]:
            resize(pane, 50, 12)
            resize(pane, 80, 25)
        deadline = time.monotonic() + timeout
        while not os.path.exists(files["done"]) and time.monotonic() < deadline:
            time.sleep(0.05)
        text = "\n".join(pane.text())
        if not os.path.exists(files["done"]):
            problems.append("hang: the program did not end within %g s" % timeout)
        else:
            time.sleep(0.05)
            with open(files["st"]) as f:
                status = int(f.read().strip())
            if case is not None:
                if prn:
                    prn.finish()
                if status not in statuses_for_printer(case.printer) or \
                        case.statuses is not None and status not in case.statuses:
                    problems.append("status %d, expected %s" % (
                        status, sorted(case.statuses or statuses_for_printer(case.printer))))
                judge_paper(case, prn, status, problems, reports_seen)
            elif status != expected:
                problems.append("status %d, expected %d" % (status, expected))
            with open(files["a"]) as a, open(files["b"]) as b:
                # The size is not a mode: tmux hands a resize on to the terminal a little later.
                before, after = (TTY_SIZE.sub("", f.read()) for f in (a, b))
            if before != after:
                problems.append("terminal modes changed:\nbefore: %s\nafter:  %s"
                                % (before, after))
            flags_after = pane_flags(pane)
            if flags_after != flags_before:
                problems.append("pane modes %r before, %r after (cursor insert keypad-cursor "
                                "keypad wrap origin mouse alternate)" % (flags_before,
                                                                         flags_after))
            with open(files["err"], "rb") as f:
                err = f.read()
            if plan["term"] in UNUSABLE_TERMS:
                # One line that says why the terminal does not do; a warning when the answers
                # come from a file and the run goes on without a screen.
                warned = TERMINAL_REFUSED.fullmatch(err) and \
                    (b"warning" in err) == (plan["mode"] == "stdin-file")
                if not warned:
                    problems.append("standard error for the terminal %r: %r" % (plan["term"],
                                                                                err[:3000]))
            elif unexpected_stderr(err, status):
                what = "a sanitizer report" if SANITIZER.search(err.decode(errors="replace")) \
                    else "output"
                problems.append("%s on standard error:\n%s" % (what, err.decode(
                    errors="replace")[:3000]))
            if SANITIZER.search(text):
                problems.append("the pane shows sanitizer output")
            if plan["mode"] == "stdout-file" and plan["ending"] not in ("signal", "refused"):
                judge_redirected_stdout(plan, files["out"], status, problems)
            if case is None:
                judge_tmux_paper(plan, files["lpt"], problems)
    except AssertionError as e:
        problems.append(str(e))
    except subprocess.CalledProcessError as e:
        problems.append("tmux failed: %s %s" % (e.cmd, e.stderr))
    finally:
        if pane is not None:
            pane.close()
        if prn is not None:
            prn.finish()
            prn.cleanup()
        shutil.rmtree(work, ignore_errors=True)
    details = "plan: %r\n" % plan
    if case is not None:
        details += "input file (%d bytes): %s\nprinter: %s\n" % (len(case.stdin),
                                                                exact_repr(case.stdin),
                                                                case.printer)
    details += "pane at the end:\n%s" % text
    return Outcome("tmux", index, plan["mode"] + "/" + plan["ending"], status,
                   time.monotonic() - start, problems, details)


def hangup(pane, plan, files, start, timeout, index):
    """Closes the terminal under the program: it must end (by the hangup signal, or at the end of
    its input) and say nothing on standard error."""
    problems = []
    pid = program_pid(pane)
    pane.close()
    status = None
    if pid is None:
        problems.append("the program was not running at the hangup")
    else:
        deadline = time.monotonic() + timeout
        while process_exists(pid) and time.monotonic() < deadline:
            time.sleep(0.05)
        if process_exists(pid):
            problems.append("hang: the program still runs %g s after its terminal went away"
                            % timeout)
            os.kill(pid, signal.SIGKILL)
    deadline = time.monotonic() + 2
    while not os.path.exists(files["done"]) and time.monotonic() < deadline:
        time.sleep(0.05)
    if os.path.exists(files["st"]):
        with open(files["st"]) as f:
            text = f.read().strip()
        status = int(text) if text else None
        if status is not None and status not in (128 + signal.SIGHUP, 62):
            problems.append("status %d after the hangup, expected %d or 62"
                            % (status, 128 + signal.SIGHUP))
    with open(files["err"], "rb") as f:
        err = f.read()
    if err:
        problems.append("standard error after the hangup: %r" % err[:3000])
    return Outcome("tmux", index, "tty/hangup", status, time.monotonic() - start, problems,
                   "plan: %r" % plan)


def process_exists(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    with open("/proc/%d/stat" % pid) as f:
        return f.read().split(") ")[-1][:1] != "Z"  # a zombie has ended


def judge_redirected_stdout(plan, path, status, problems):
    """Standard output in a file while the keys come from the terminal: bells and the ending."""
    with open(path, "rb") as f:
        out = f.read()
    fake = PipedCase(-1, "", "", b"", bells=True)
    ending = judge_stdout(fake, status, out, problems)
    want = {"finish": "end", "break": "break", "fatal": "Division by zero"}[plan["ending"]]
    if ending is not None and ending != want:
        problems.append("standard output shows the ending %r, expected %r" % (ending, want))
    if b"Hit any key" in out:
        problems.append("the key prompt was written although standard output is a file")


def judge_tmux_paper(plan, path, problems):
    if plan["answers"][0] != "1":
        if os.path.exists(path):
            problems.append("a printer file from a run with the report on the screen")
        return
    paper = b""
    if os.path.exists(path):
        with open(path, "rb") as f:
            paper = f.read()
    ending = plan["ending"]
    if ending == "signal":
        return  # the signal may come in the middle of a report
    reports = 1 if ending == "finish" or (ending == "break" and plan["stage"] == 7) else 0
    try:
        found = split_reports(paper)
    except ValueError as e:
        problems.append("printer file: %s" % e)
        return
    if len(found) != reports:
        problems.append("%d reports on the printer, %d expected" % (len(found), reports))


def exact_repr(data):
    """A Python expression that gives exactly these bytes, long runs of one byte shortened."""
    parts, at = [], 0
    for m in re.finditer(rb"(.)\1{15,}", data, re.DOTALL):
        if m.start() > at:
            parts.append(repr(data[at:m.start()]))
        parts.append("%r * %d" % (m.group(1), len(m.group(0))))
        at = m.end()
    if at < len(data) or not parts:
        parts.append(repr(data[at:]))
    return " + ".join(parts)


# ---- the soak -----------------------------------------------------------------------------------


@dataclasses.dataclass
class Result:
    seed: object
    outcomes: list
    seconds: float
    counts: dict = dataclasses.field(default_factory=dict)

    @property
    def failures(self):
        return [o for o in self.outcomes if o.problems]

    def summary(self):
        lines = []
        for kind in ("piped", "tmux"):
            runs = [o for o in self.outcomes if o.kind == kind]
            if not runs:
                continue
            failed = sum(1 for o in runs if o.problems)
            cats = collections.Counter(o.category for o in runs)
            statuses = collections.Counter(o.status for o in runs)
            lines.append("%s runs: %d, failed: %d" % (kind, len(runs), failed))
            lines.append("  by kind:   " + ", ".join("%s %d" % kv for kv in sorted(cats.items())))
            lines.append("  by status: " + ", ".join(
                "%s: %d" % kv for kv in sorted(statuses.items(), key=lambda kv: str(kv[0]))))
        if self.counts:
            lines.append("printer checks: " + ", ".join(
                "%s %d" % kv for kv in sorted(self.counts.items())))
        lines.append("seed %s, %.1f s" % (self.seed, self.seconds))
        return "\n".join(lines)


def describe(outcome, seed, binary):
    return ("FAIL %s run %d (seed %s, %s)\n  %s\n%s\n  replay: %s %s --bin %s --seed %s --only "
            "%s:%d%s\n" % (outcome.kind, outcome.index, seed, outcome.category,
                           "\n  ".join(outcome.problems), indent(outcome.details),
                           sys.executable, os.path.abspath(__file__), binary, seed,
                           outcome.kind, outcome.index,
                           " --closed-stdout" if OPTIONS["closed_stdout"] else ""))


def indent(text):
    return "\n".join("  " + line for line in text.splitlines())


def soak(binary, seed, piped=0, tmux=0, jobs=None, timeout=RUN_TIMEOUT, only=None,
         verbose=False, out=sys.stdout, closed_stdout=False):
    OPTIONS["closed_stdout"] = closed_stdout
    binary = os.path.abspath(binary)
    jobs = jobs or min(16, os.cpu_count() or 2)
    reports_seen = Reports()
    start = time.monotonic()
    work = []
    if only:
        kind, index = only.split(":")
        work.append((kind, int(index)))
    else:
        work += [("piped", i) for i in range(piped)]
        if tmux and tmux_pane.tmux_available():
            work += [("tmux", i) for i in range(tmux)]
        elif tmux:
            print("tmux is not installed: no terminal runs", file=out)
    lock = threading.Lock()

    def one(item):
        kind, index = item
        runner = run_piped if kind == "piped" else run_tmux
        outcome = runner(binary, seed, index, timeout, reports_seen)
        with lock:
            if outcome.problems:
                print(describe(outcome, seed, binary), file=out, flush=True)
            elif verbose or only:
                print("ok %s run %d (%s) status %s in %.2f s" % (kind, index, outcome.category,
                                                                 outcome.status,
                                                                 outcome.seconds),
                      file=out, flush=True)
                if only:
                    print(outcome.details, file=out)
        return outcome

    piped_work = [w for w in work if w[0] == "piped"]
    tmux_work = [w for w in work if w[0] == "tmux"]
    outcomes = []
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        outcomes += list(pool.map(one, piped_work))
    # Terminal runs wait on the program's pauses and timeouts: fewer at once keeps them on time.
    with ThreadPoolExecutor(max_workers=max(1, min(4, jobs))) as pool:
        outcomes += list(pool.map(one, tmux_work))
    return Result(seed, outcomes, time.monotonic() - start, dict(reports_seen.counts))


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--bin", default=os.environ.get("DIPOLO_BIN", "build/dipolo"))
    parser.add_argument("--seed", default=None)
    parser.add_argument("--piped", type=int, default=5000)
    parser.add_argument("--tmux", type=int, default=50)
    parser.add_argument("--jobs", type=int, default=None)
    parser.add_argument("--timeout", type=float, default=RUN_TIMEOUT)
    parser.add_argument("--only", default=None)
    parser.add_argument("--verbose", action="store_true")
    parser.add_argument("--closed-stdout", action=argparse.BooleanOptionalAction, default=True)
    args = parser.parse_args(argv)
    seed = args.seed if args.seed is not None else str(random.SystemRandom().randrange(10**9))
    if not os.access(args.bin, os.X_OK):
        print("no dipolo binary at %s" % args.bin, file=sys.stderr)
        return 2
    print("soak of %s, seed %s" % (os.path.abspath(args.bin), seed), flush=True)
    result = soak(args.bin, seed, args.piped, args.tmux, args.jobs, args.timeout, args.only,
                  args.verbose, closed_stdout=args.closed_stdout)
    print(result.summary())
    return 1 if result.failures else 0


if __name__ == "__main__":
    sys.exit(main())
