"""The web build reads numbers as the Linux build does: tests/programs/decimal_reading_check,
built for this machine (its library's std::from_chars) and for the web (the stand-in of
platform/web/compat, under node), reads the same lines to the same error, length and bits: the
boundaries of the double range (the largest double and its rounding edge, the smallest normal,
the subnormals and the halfway case below them, overflow, underflow to zero), the 16- and
17-digit forms, every exponent form, and random numbers in the number field's form and others.

  DIPOLO_DECIMAL_NATIVE=... DIPOLO_DECIMAL_WEB=... python3 tests/web/test_decimal_reading.py
"""
import os
import random
import subprocess
import unittest

NATIVE = os.environ.get("DIPOLO_DECIMAL_NATIVE", "")
WEB = os.environ.get("DIPOLO_DECIMAL_WEB", "")

BOUNDARIES = [
    "1.7976931348623157e308", "1.7976931348623158e308", "1.7976931348623159e308", "1e308",
    "1e309", "17976931348623157" + "0" * 292, "17976931348623159" + "0" * 292,
    "2.2250738585072014e-308", "2.2250738585072011e-308", "2.225073858507201e-308",
    "4.9406564584124654e-324", "4.9e-324", "5e-324", "2.4703282292062328e-324",
    "2.4703282292062327e-324", "1e-310", "1e-320", "1e-323", "1e-400", "0e-400", "0e400",
    "1234567890123456", "12345678901234567", "9007199254740993", "9007199254740992.5",
    "0.1234567890123456", "1234567890123456e-20", "123456789012345678e300",
    "3.4028234663852886e38", "3.4028235677973366e38", "1.401298464324817e-45",
    "1e0", "1E5", "1e+5", "1e-5", "1e", "1e+", "1e-", "1E+0x", "-0", "0", ".5", "5.", ".",
    "-", "", "+1", " 1", "-.5e3", "00012", "1.2.3", "inf", "-INFINITY", "nan", "0x1p3", "1d5",
]


def random_lines(count, seed=25):
    rng = random.Random(seed)

    def digits(n):
        return "".join(rng.choice("0123456789") for _ in range(n))

    lines = []
    for _ in range(count):
        sign = "-" if rng.random() < 0.5 else ""
        form = rng.randrange(3)
        if form == 0:  # as the number field hands it over: significant digits, "e", exponent
            lines.append(sign + digits(rng.randint(1, 18)) + "e" + str(rng.randint(-350, 350)))
        elif form == 1:
            text = digits(rng.randint(0, 20)) + "." + digits(rng.randint(0, 20))
            if rng.random() < 0.5:
                text += rng.choice("eE") + rng.choice("+-") + str(rng.randint(0, 400))
            lines.append(sign + text)
        else:
            lines.append(sign + digits(rng.randint(1, 40)))
    return lines


def read(command, lines):
    done = subprocess.run(command, input="\n".join(lines) + "\n", capture_output=True,
                          text=True, timeout=600)
    if done.returncode != 0:
        raise AssertionError("%s: status %d: %s" % (command, done.returncode, done.stderr[-2000:]))
    return done.stdout.splitlines()


@unittest.skipUnless(NATIVE and WEB, "DIPOLO_DECIMAL_NATIVE and DIPOLO_DECIMAL_WEB name the "
                     "two builds of tests/programs/decimal_reading_check (make test-web)")
class DecimalReading(unittest.TestCase):
    def compare(self, lines):
        native = read([NATIVE], lines)
        # (emscripten 3.1.6 fetches its .wasm where node has fetch: by path, which fails.)
        web = read(["node", "--no-experimental-fetch", WEB], lines)
        self.assertEqual(len(native), len(lines))
        self.assertEqual(len(web), len(lines))
        differing = [(line, n, w) for line, n, w in zip(lines, native, web) if n != w]
        self.assertEqual(differing[:10], [], "%d of %d lines differ" % (len(differing), len(lines)))

    def test_the_boundaries(self):
        self.compare(BOUNDARIES)

    def test_random_numbers(self):
        self.compare(random_lines(200000))


if __name__ == "__main__":
    unittest.main()
