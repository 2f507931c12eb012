"""The manual pages' lists against the program's own tables: the wave fractions and conductor
sizes of the model (calculator/dipole_model.cpp) and the exit statuses a run can end with (the
printer failures of platform/interfaces.h, the model's faults, the run's other endings), in
both languages. A row added to a table and forgotten in a page fails here."""
import re
import unittest

from dipolo_test.manual_source import page_form
from dipolo_test.program import SOURCE

PAGES = {"en": SOURCE / "doc" / "dipolo.1", "es": SOURCE / "doc" / "dipolo.es.1"}
MODEL_HEADING = {"en": "THE MODEL", "es": "EL MODELO"}
STATUS_HEADING = {"en": "EXIT STATUS", "es": "ESTADO DE SALIDA"}
# The gauges' and diameters' sentence: "the wire gauges 10, 12, 14 and 16 (...) and the
# diameters 0.25, ... and 1 inch" / "los calibres de hilo 10, 12, 14 y 16 (...) y los
# diámetros de 0.25, ... y 1 pulgada".
GAUGES = {"en": r"wire gauges ([0-9, and]+?) \(", "es": r"calibres de hilo ([0-9, y]+?)\s*\("}
DIAMETERS = {"en": r"and the diameters ([0-9., and\n]+?) inch",
             "es": r"y los di\\\('ametros de\s+([0-9., y\n]+?) pulgada"}


def source(path):
    return (SOURCE / path).read_text(encoding="utf-8")


def numbers(text):
    return sorted(float(n) for n in re.findall(r"[0-9]*\.?[0-9]+", text))


def table_rows(name):
    """The first column of each row of a constexpr table of dipole_model.cpp."""
    body = re.search(r"%s = \{\{(.*?)\}\};" % name, source("calculator/dipole_model.cpp"), re.S)
    return [float(m.rstrip("f")) for m in re.findall(r"\{\s*([0-9.]+f?),", body.group(1))]


def section(page, heading, windows=False):
    text = page_form(page.read_text(encoding="utf-8"), windows)
    m = re.search(r"^\.SH %s\n(.*?)(?=^\.SH )" % re.escape(heading), text, re.S | re.M)
    return m.group(1)


def code_statuses():
    """Every status a run or the command line can end with, from the code's own tables."""
    printer = re.search(r"enum class PrinterFailure[^{]*\{(.*?)\};",
                        source("platform/interfaces.h"), re.S).group(1)
    statuses = {int(n) for n in re.findall(r"= ([0-9]+),", printer)} - {0}
    errors = dict((name, int(n)) for name, n in re.findall(
        r"inline constexpr int (\w+) = ([0-9]+);", source("services/errors.h")))
    # The faults the model's arithmetic raises, and the end of piped answers.
    arithmetic = set(re.findall(r"err::(\w+)", source("services/real.cpp")))
    statuses |= {errors[name] for name in arithmetic}
    statuses.add(errors["input_past_end"])
    # Success, a start-up failure, a wrong command line, the user break.
    statuses |= {0, 1, 2, 130}
    return statuses


def linux_statuses():
    """The statuses of the Linux program: the same, and the arithmetic library's that cannot be
    loaded."""
    missing = re.search(r"kLibraryMissingStatus = ([0-9]+);",
                        source("platform/linux/arithmetic_library.cpp"))
    return code_statuses() | {int(missing.group(1))}


def windows_statuses():
    """The statuses of the Windows program: the same, and the closed console's."""
    hang_up = re.search(r"kHangUpStatus = ([0-9]+);", source("platform/windows/end_of_run.cpp"))
    return code_statuses() | {int(hang_up.group(1))}


class ManualTables(unittest.TestCase):
    def test_wave_fractions(self):
        fractions = sorted(table_rows("kWaveFractions"))
        for lang, page in PAGES.items():
            with self.subTest(lang=lang):
                model = section(page, MODEL_HEADING[lang])
                listed = re.search(r"^\.nf\n([0-9. ]+)\n\.fi", model, re.M).group(1)
                self.assertEqual(numbers(listed), fractions)

    def test_conductor_sizes(self):
        sizes = table_rows("kConductors")
        gauges = sorted(s for s in sizes if s >= 1 and s == int(s) and s != 1)
        diameters = sorted(s for s in sizes if s not in gauges)
        for lang, page in PAGES.items():
            with self.subTest(lang=lang):
                model = section(page, MODEL_HEADING[lang])
                self.assertEqual(numbers(re.search(GAUGES[lang], model).group(1)), gauges)
                self.assertEqual(numbers(re.search(DIAMETERS[lang], model, re.S).group(1)),
                                 diameters)

    def test_exit_statuses(self):
        # Both forms of each page: Linux's (whose signals are 128+n) and the zip's Windows one.
        for windows, want in ((False, linux_statuses()), (True, windows_statuses())):
            for lang, page in PAGES.items():
                with self.subTest(lang=lang, windows=windows):
                    listed = {int(n) for n in re.findall(
                        r"^\.B ([0-9]+)$", section(page, STATUS_HEADING[lang], windows), re.M)}
                    self.assertEqual(listed, want)


if __name__ == "__main__":
    unittest.main()
