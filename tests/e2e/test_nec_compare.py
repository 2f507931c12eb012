"""tools/nec-compare, dipolo against a NEC-2 simulation of the same dipole: its reading of nec2c's
output (a recorded file, so that a change in the format is noticed), its one line per case that
cannot be compared, and the accuracy section of both manual pages and of the README, whose every
number must be what the tool gives, rounded as the section rounds it."""
import csv
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from importlib.machinery import SourceFileLoader

from dipolo_test import manual_source
from dipolo_test.program import BIN, BUILD, SOURCE

TOOL = SOURCE / "tools" / "nec-compare"
DATA = pathlib.Path(__file__).resolve().parent / "data"
nec_compare = SourceFileLoader("nec_compare", str(TOOL)).load_module()
NEC2C = shutil.which("nec2c")
NO_NEC2C = "nec2c is not installed (sh tools/deps extra installs it)"


def run_tool(*args, env=None):
    return subprocess.run([sys.executable, str(TOOL), "--dipolo", BIN] + list(args),
                          capture_output=True, text=True, timeout=300,
                          env=dict(os.environ, **(env or {})))


# The recorded output: dipolo's 7.05 MHz half wave of #14 wire (20.21276 m, radius 0.81407 mm),
# 51 segments, free space, at 7.05, 7.22 (near its resonance) and 7.4 MHz; nec2c's output from its
# first frequency on (the echo of the deck and the wire's geometry before it is not read).
RECORDED = [(7.05, 67.099, -38.773), (7.22, 72.133, 1.1849e-3), (7.4, 77.866, 41.047)]
RECORDED_FREQS = [f for f, _, _ in RECORDED]


class NecOutput(unittest.TestCase):
    def setUp(self):
        self.text = (DATA / "nec2c_dipole.out").read_text()

    def test_the_recorded_output_is_read(self):
        self.assertEqual(nec_compare.parse_nec_output(self.text, RECORDED_FREQS), RECORDED)

    def test_the_recorded_deck_is_the_one_the_tool_writes(self):
        deck = nec_compare.nec_deck(20.21276, 0.00081407, RECORDED_FREQS, 51)
        self.assertEqual((DATA / "nec2c_dipole.nec").read_text(), deck)

    def test_output_not_as_recorded_is_an_error_not_a_figure(self):
        first_row = next(line for line in self.text.splitlines()
                         if re.match(r"^ +1 +26 ", line))
        changed = {
            "no input parameters heading":
                self.text.replace("ANTENNA INPUT PARAMETERS", "ANTENNA INPUTS", 1),
            "a frequency left out": self.text.replace("FREQUENCY : 7.4000E+00", "", 1),
            "an impedance that is not a number":
                self.text.replace(first_row, first_row.replace("6.7099E+01", "******"), 1),
            "a column fewer": self.text.replace(first_row, first_row.rsplit(" ", 1)[0], 1),
            "another frequency": self.text.replace("7.2200E+00 MHz", "7.3000E+00 MHz", 1),
        }
        for what, text in changed.items():
            with self.subTest(what):
                with self.assertRaises(nec_compare.NecOutputError):
                    nec_compare.parse_nec_output(text, RECORDED_FREQS)

    def test_nec2c_still_writes_what_was_recorded(self):
        if not NEC2C:
            print("SKIPPED: nec2c's output against the recorded one: " + NO_NEC2C)
            self.skipTest(NO_NEC2C)
        with tempfile.TemporaryDirectory() as work:
            out = os.path.join(work, "dipole.out")
            subprocess.run([NEC2C, "-i", str(DATA / "nec2c_dipole.nec"), "-o", out],
                           check=True, capture_output=True, timeout=60)
            fresh = nec_compare.parse_nec_output(pathlib.Path(out).read_text(), RECORDED_FREQS)
        for (f, r, x), (_, r_was, x_was) in zip(fresh, RECORDED):
            with self.subTest(freq=f):
                self.assertAlmostEqual(r, r_was, delta=2e-3)
                self.assertAlmostEqual(x, x_was, delta=2e-3)


class BadInput(unittest.TestCase):
    def test_without_nec2c_each_case_gets_one_line_and_there_is_no_table(self):
        proc = run_tool("--nec2c", "/nonexistent/nec2c", "--case", "7.05,0.5,14",
                        "--case", "14.2,0.5,10,10m")
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(proc.stdout, "")
        self.assertEqual(proc.stderr.splitlines(), [
            "7.05 1/2 #14 free: not compared: " + NO_NEC2C,
            "14.2 1/2 #10 h=10m: not compared: " + NO_NEC2C])

    def test_a_case_that_dipolo_ends_gets_one_line_and_the_others_their_rows(self):
        if not NEC2C:
            print("SKIPPED: the cases that dipolo ends: " + NO_NEC2C)
            self.skipTest(NO_NEC2C)
        proc = run_tool("--no-convergence", "--format", "csv", "--case", "7.05,0.5,18",
                        "--case", "7.05,0.5,14", "--case", "14.2,1.25,14")
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(proc.stderr.splitlines(), [
            "7.05 1/2 #18 free: not compared: dipolo ended with status 11 (Division by zero)",
            "14.2 1.25 #14 free: not compared: dipolo ended with status 5 "
            "(Illegal function call)"])
        rows = list(csv.DictReader(l for l in proc.stdout.splitlines() if l[:1] != "#"))
        self.assertEqual([r["case"] for r in rows], ["7.05 1/2 #14 free"])


# The cases behind the accuracy section (free space unless a ground is given): the tool's whole
# set, as `tools/nec-compare` with no --case runs it.
HF_BANDS = ["1.9", "3.6", "7.05", "14.2", "21.2", "28.5"]
HF_WIRE = ["%s 1/2 #14 free" % f for f in HF_BANDS] + \
    ["%s 1/2 %s free" % (f, c) for f in ("7.05", "14.2") for c in ("#10", "#12", "#16")]
VHF = ["50.2 1/2 #14 free", "145 1/2 #14 free"]
TUBES = ['%s 1/2 %s free' % (f, t) for f in ("7.05", "14.2")
         for t in ('1/4"', '3/8"', '1/2"', '5/8"', '3/4"', '1"')]
VHF_TUBES = ['50.2 1/2 1/2" free', '145 1/2 1/4" free']
HALF_WAVES = HF_WIRE + VHF + TUBES + VHF_TUBES
FRACTIONS = ["14.2 %s #14 free" % fr for fr in ("1/8", "1/4", "3/8", "5/8", "3/4", "7/8", "1")]
FORTY = "7.05 1/2 #14 free"
# The height study: 80, 40 and 20 m over average ground, each height up to half a wavelength.
HEIGHTS = ["5m", "7.5m", "10m", "15m", "20m", "30m", "l/2"]
HEIGHT_BANDS = [("80 m", "3.6"), ("40 m", "7.05"), ("20 m", "14.2")]


def heights_of(freq):
    return [h for h in HEIGHTS if h == "l/2" or float(h[:-1]) < 150 / float(freq)]


OVER_GROUND = ["%s 1/2 #14 h=%s" % (f, h) for _, f in HEIGHT_BANDS for h in heights_of(f)]


def inverted_vs(rows, freq=None):
    return [c for c in rows if " V" in c and (freq is None or c.startswith(freq + " "))]


def lowest(key, cases, scale=1.0):
    return lambda rows: min(abs(rows[c][key]) for c in
                            (cases(rows) if callable(cases) else cases)) * scale


def highest(key, cases, scale=1.0):
    return lambda rows: max(abs(rows[c][key]) for c in
                            (cases(rows) if callable(cases) else cases)) * scale


def of(key, case):
    return lambda rows: abs(rows[case][key])


def ratio(key, over, case):
    return lambda rows: rows[case][key] / rows[case][over]


def q_identity(rows):
    """What Q x X / R comes to: the same in every case."""
    values = [r["dipolo_q"] * r["dipolo_x_ohm"] / r["dipolo_rrad_ohm"] for r in rows.values()]
    return values[0] if max(values) - min(values) < 0.05 else float("nan")


def both(key, cases):
    return [lowest(key, cases), highest(key, cases)]


# Each row of the table: its first word in English and in Spanish, then every number in it in
# order, either as written (a band, a wire, a height, a line, the advice) or as a figure of the
# tool (its magnitude) with the step the table rounds it to. "NEC-2" and "2:1" are names, not
# numbers; 1/2" and 1/4" are the numbers 1, 2 and 1, 4.
TABLE = [
    ("Length", "Longitud", [
        (lowest("length_short_pct", HF_WIRE), 0.5), (highest("length_short_pct", HF_WIRE), 0.5),
        160, 10, 7.05, 14, (of("dipolo_length_m", FORTY), 0.01), (of("nec_lres_m", FORTY), 0.01),
        (of("length_short_pct", "145 1/2 #14 free"), 0.5), 2,
        (highest("length_short_pct", TUBES), 0.5),
        (of("length_short_pct", VHF_TUBES[0]), 0.1), (of("length_short_pct", VHF_TUBES[1]), 0.1),
        1, 2, 6, 1, 4, 2,
        (lowest("length_short_pct", OVER_GROUND), 1), (highest("length_short_pct", OVER_GROUND), 1),
        80, 40, 20, 5,
        5]),
    ("Radiation", "Resistencia", [
        (both("nec_rres_ohm", HALF_WAVES), 1),
        (lowest("nec_rres_ohm", OVER_GROUND), 1), (highest("nec_rres_ohm", OVER_GROUND), 1),
        80, 40, 20, 5,
        (lowest("dipolo_rrad_ohm", HALF_WAVES), 1), (highest("dipolo_rrad_ohm", HALF_WAVES), 1)]),
    ("SWR", "ROE", [
        (lowest("nec_swr50", HALF_WAVES), 0.1), (highest("nec_swr50", HALF_WAVES), 0.1), 50,
        (lowest("dipolo_swr50", HALF_WAVES), 0.1), (highest("dipolo_swr50", HALF_WAVES), 0.1),
        (both("nec_swr50_res", HALF_WAVES), 0.01), 50, (both("nec_swr75_res", HALF_WAVES), 0.01),
        75]),
    ("Bandwidth", "Ancho", [
        50, (lowest("nec_bw_wider_pct", HF_WIRE), 1), (highest("nec_bw_wider_pct", HF_WIRE), 1),
        160, 10, (highest("bw_vs_nec_pct", TUBES + VHF), 1), 6, 2,
        (of("bw_vs_nec_pct", VHF_TUBES[0]), 1), 1, 2, 6, (of("bw_vs_nec_pct", VHF_TUBES[1]), 1),
        1, 4, 2]),
    ("L, C, X, Q", "L, C, X, Q", [
        (lowest("l_vs_nec_ratio", HALF_WAVES), 0.1), (highest("l_vs_nec_ratio", HALF_WAVES), 0.1),
        (q_identity, 0.1)]),
    ("Characteristic", "Resistencia", [
        60, (of("dipolo_zc_ohm", FORTY), 1), 40, 14,
        (lowest("zc_vs_nec_pct", HALF_WAVES), 1), (highest("zc_vs_nec_pct", HALF_WAVES), 1),
        (of("nec_zc_ohm", FORTY), 1), 120, 1, (of("schelkunoff_zc_ohm", FORTY), 1)]),
    ("Reflected", "Potencia", [
        (lowest("dipolo_reflected_w", HALF_WAVES), 1),
        (highest("dipolo_reflected_w", HALF_WAVES), 1), 100,
        (lowest("nec_reflected_w", HALF_WAVES), 1), (highest("nec_reflected_w", HALF_WAVES), 1),
        50,
        (lowest("dipolo_effective_w", HALF_WAVES), 1),
        (highest("dipolo_effective_w", HALF_WAVES), 1),
        (lowest("nec_effective_w", HALF_WAVES), 1), (highest("nec_effective_w", HALF_WAVES), 1)]),
    ("Current", "Corriente", [
        (of("current_vs_nec_pct", FORTY), 1), 40, (of("current_vs_nec_pct", "1.9 1/2 #14 free"), 1),
        160, (of("current_vs_nec_pct", VHF_TUBES[1]), 1), 1, 4, 2,
        (highest("current_vs_nec_pct", HALF_WAVES), 1)]),
    ("Voltage", "Voltaje", [
        (of("voltage_vs_nec_pct", FORTY), 1), 40, (of("dipolo_voltage_v", FORTY), 1),
        (of("nec_voltage_v", FORTY), 1), 100, (of("nec_end_v", FORTY), 100),
        (ratio("nec_end_v", "dipolo_voltage_v", FORTY), 1)]),
    ("Other", "Otras", [
        (lowest("nec_r_ohm", FRACTIONS), 1), (highest("nec_r_ohm", FRACTIONS, 1e-3), 1),
        (highest("nec_x_ohm", FRACTIONS, 1e-3), 1), (lowest("nec_swr50", FRACTIONS), 1), 50,
        (lowest("dipolo_rrad_ohm", FRACTIONS), 1), (highest("dipolo_rrad_ohm", FRACTIONS), 1),
        (lowest("dipolo_swr50", FRACTIONS), 0.1), (highest("dipolo_swr50", FRACTIONS), 0.1)]),
]

# The height table: for each band, a row of the resistance at resonance and a row of the
# resonant length's excess over dipolo's, at each height up to half a wavelength.
HEIGHT_TABLE = [("%s, %s" % (band, en), "%s, %s" % (band, es),
                 [(of(key, "%s 1/2 #14 h=%s" % (f, h)), step) for h in heights_of(f)])
                for band, f in HEIGHT_BANDS
                for en, es, key, step in (("R", "R", "nec_rres_ohm", 1),
                                          ("length", "longitud", "length_short_pct", 0.1))]

# The paragraphs after the tables, by their first words in English and in Spanish.
PARAGRAPHS = [
    ("Height above the ground", "La altura sobre el suelo", [14]),
    ("(80 m at", "(80 m a", [
        80, 3.6, 40, 7.05, 20, 14.2, 2,
        (of("height_m", "3.6 1/2 #14 h=l/2"), 0.1), (of("height_m", "7.05 1/2 #14 h=l/2"), 0.1),
        (of("height_m", "14.2 1/2 #14 h=l/2"), 0.1), 75, (of("nec_swr75_res", FORTY), 0.01),
        (lowest("nec_swr75_res", OVER_GROUND), 0.01), (highest("nec_swr75_res", OVER_GROUND), 0.01),
        50, (lowest("nec_swr50_res", OVER_GROUND), 0.01),
        (highest("nec_swr50_res", OVER_GROUND), 0.01)]),
    ("The heading says", "La cabecera dice", [
        6, 80, 40, 20, 14, 10, 15, 90, 120, 2,
        (lowest("v_vs_flat_pct", inverted_vs), 0.1), (highest("v_vs_flat_pct", inverted_vs), 0.1),
        (lowest("v_vs_flat_pct", lambda rows: inverted_vs(rows, "7.05")), 0.1),
        (highest("v_vs_flat_pct", lambda rows: inverted_vs(rows, "7.05")), 0.1), 40,
        6, 5, (lowest("heading_long_pct", inverted_vs), 0.1),
        (highest("heading_long_pct", inverted_vs), 0.1)]),
    ("In practice", "En la pr", [5, 6]),
]


def page_table(text, heading, labels):
    """[(label, text)] of the table in a rendered page's section: the rows start at their labels
    in the first column, and each row's text is its second column, then its third (the columns
    stand where the heading row's words start)."""
    body = text.split("\n" + heading + "\n", 1)[1]
    lines = re.split(r"\n(?=\S)", body, 1)[0].splitlines()
    first = next(i for i, l in enumerate(lines) if l.strip().startswith(("Figure", "Cifra")))
    last = next(i for i in range(first, len(lines)) if not lines[i].strip())
    columns = [m.start() for m in re.finditer(r"\S+(?: \S+)*", lines[first])]
    rows = []
    for line in lines[first + 1:last]:
        label = line[:columns[1]].strip()
        if any(label.startswith(l) for l in labels) and len(rows) < len(labels) and \
                label.startswith(labels[len(rows)]):
            rows.append((label, [[], []]))
        rows[-1][1][0].append(line[columns[1]:columns[2]])
        rows[-1][1][1].append(line[columns[2]:])
    return [(label, " ".join(middle + right)) for label, (middle, right) in rows]


def readme_section(text):
    return text.split("\n## Accuracy of the figures\n", 1)[1].split("\n## ", 1)[0]


def page_section(text, heading):
    return re.split(r"\n(?=\S)", text.split("\n" + heading + "\n", 1)[1], 1)[0]


def readme_table(body, labels):
    """[(label, text)] of the README section's table: its rows' cells after the first."""
    rows = []
    for line in body.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if line.startswith("|") and any(cells[0].startswith(l) for l in labels):
            rows.append((cells[0], " ".join(cells[1:])))
    return rows


def labelled_rows(body, labels):
    """[(label, text)] of the lines, in a table of the README or a page, that start with one of
    the labels: the text is what follows the label."""
    rows = []
    for line in body.splitlines():
        line = line.strip().lstrip("|").strip()
        for label in labels:
            if line.startswith(label + " ") or line.startswith(label + "|"):
                rows.append((label, line[len(label):]))
    return rows


def paragraphs(body, starts):
    """[(start, text)] of the section's paragraphs that begin with these words, in order."""
    found = {}
    for block in re.split(r"\n\s*\n", body):
        text = " ".join(block.split())
        for start in starts:
            if text.startswith(start) and start not in found:
                found[start] = text
    return [(start, found[start]) for start in starts if start in found]


def numbers(text):
    text = re.sub(r"NEC\W?2", "NEC", text).replace("2:1", "")
    return [float(n) for n in re.findall(r"\d+(?:\.\d+)?", text)]


class AccuracySection(unittest.TestCase):
    """Every number of the accuracy section (its table, the height table and the paragraphs on
    height, the 75 ohm line and the inverted V), in both manual pages and the README, is the
    tool's."""

    @classmethod
    def setUpClass(cls):
        cls.rows = None
        if not NEC2C:
            return
        proc = run_tool("--no-convergence", "--format", "csv", "--study", "all")
        if proc.returncode != 0:
            raise AssertionError("tools/nec-compare failed:\n" + proc.stderr)
        rows = csv.DictReader(l for l in proc.stdout.splitlines() if l[:1] != "#")
        cls.rows = {r["case"]: {k: float(v) if re.fullmatch(r"[-0-9.e+]+|inf", v) else v
                                for k, v in r.items()} for r in rows}

    def setUp(self):
        if self.rows is None:
            print("SKIPPED: the accuracy section against the tool: " + NO_NEC2C)
            self.skipTest(NO_NEC2C)

    def documents(self):
        """(name, which language, figure table rows, height table rows, paragraphs) for the
        README and, where groff is, both pages."""
        readme = readme_section((SOURCE / "README.md").read_text(encoding="utf-8"))
        yield ("README.md", readme_table(readme, [row[0] for row in TABLE]),
               labelled_rows(readme, [row[0] for row in HEIGHT_TABLE]),
               paragraphs(readme, [row[0] for row in PARAGRAPHS]))
        if not shutil.which("groff"):
            print("SKIPPED: the manual pages' accuracy sections: groff is not installed")
            return
        for lang, path, heading, which in (
                ("en", ("doc", "man1"), "ACCURACY OF THE FIGURES", 0),
                ("es", ("doc", "es", "man1"), "EXACTITUD DE LAS CIFRAS", 1)):
            page = pathlib.Path(BUILD, *path, "dipolo.1")
            rendered = manual_source.rendered(page)[0]
            body = page_section(rendered, heading)
            yield ("%s (%s)" % (page, lang),
                   page_table(rendered, heading, [row[which] for row in TABLE]),
                   labelled_rows(body, [row[which] for row in HEIGHT_TABLE]),
                   paragraphs(body, [row[which] for row in PARAGRAPHS]))

    def assert_numbers(self, text, expected):
        got = numbers(text)
        self.assertEqual(len(got), len(expected), "%s: %s" % (got, text))
        for position, (number, want) in enumerate(zip(got, expected)):
            if not isinstance(want, tuple):
                self.assertEqual(number, want, "number %d of %r" % (position + 1, text))
                continue
            figures, step = want
            for figure in figures if isinstance(figures, list) else [figures]:
                value = figure(self.rows)
                # Rounded to its step, the figure is the number written.
                self.assertLessEqual(abs(value - number), step / 2 + 1e-9,
                                     "number %d of %r: %g written, the tool gives %.4g (to %g)"
                                     % (position + 1, text, number, value, step))

    def test_every_number_of_the_section_is_the_tools(self):
        for name, table, heights, texts in self.documents():
            for what, rows, expected in (("the table", table, TABLE),
                                         ("the height table", heights, HEIGHT_TABLE),
                                         ("the paragraphs", texts, PARAGRAPHS)):
                self.assertEqual(len(rows), len(expected), "%s, %s: %s" % (name, what, rows))
                for (en, _, want), (_, text) in zip(expected, rows):
                    with self.subTest(document=name, row=en):
                        self.assert_numbers(text, want)


if __name__ == "__main__":
    unittest.main(verbosity=2)
