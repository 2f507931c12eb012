"""What the program writes that the soak reads: the fatal report of each numbered error, the
printer's cause line on standard error, and the printed report's form."""
import re

MESSAGES = {
    "Illegal function call": 5, "Overflow": 6, "Division by zero": 11, "Device timeout": 24,
    "Device fault": 25, "Out of paper": 27, "Device I/O error": 57,
    "Input past end of file": 62, "Device unavailable": 68, "Permission denied": 70,
}
FATAL_REPORT = re.compile(
    rb"\r\n([A-Za-z /-]+) in module DORNAVEK at address [0-9A-F]{4}:[0-9A-F]{4}\r\n")
MODEL_FAULTS = {5, 6, 11}
PRINTER_CAUSE = re.compile(rb"dipolo: LPT1: [^\n]+\n")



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
