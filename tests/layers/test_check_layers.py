"""tools/check-layers on the tree as it is, and on copies of it with one include or one test of
the system planted that breaks the layers: each is named, with its file and line, and fails the
check."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHECK = os.path.join(ROOT, "tools", "check-layers")

# (file, planted line): every one breaks a rule.
PLANTED = [
    ("services/text_screen.cpp", '#include "calculator/report.h"'),
    ("services/channel.cpp", '#include "platform/linux/printer.h"'),
    ("services/real.cpp", '#include "platform/cp437.h"'),
    ("services/messages.cpp", "#include <unistd.h>"),
    ("calculator/report.cpp", '#include "platform/linux/terminal.h"'),
    ("calculator/calculation_loop.cpp", '#include "platform/machine.h"'),
    ("platform/cp437.cpp", '#include "services/errors.h"'),
    ("platform/key_decoder.cpp", '#include "platform/linux/keyboards.h"'),
    ("platform/terminal_capabilities.cpp", "#include <term.h>"),
    ("platform/linux/printer.cpp", '#include "calculator/dipole.h"'),
    ("platform/linux/console.cpp", '#include "platform/windows/console.h"'),
    ("platform/web/printer.cpp", '#include "platform/linux/printer.h"'),
    ("platform/web/compat/charconv", '#include "services/field_syntax.h"'),
    # A test of the system above the platform, in any of its forms.
    ("calculator/command_line.cpp", "#if defined(_WIN32)"),
    ("calculator/main.cpp", "#ifdef __linux__"),
    ("services/channel.cpp", "#  elif defined(__EMSCRIPTEN__) && X"),
    ("services/line_editor.h", "#ifndef __APPLE__"),
]


def run_check(root):
    return subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)


class CheckLayers(unittest.TestCase):
    def test_the_tree_keeps_the_layers(self):
        done = run_check(ROOT)
        self.assertEqual(done.returncode, 0, done.stdout)

    def test_each_planted_include_is_named(self):
        with tempfile.TemporaryDirectory() as scratch:
            for layer in ("calculator", "services", "platform"):
                shutil.copytree(os.path.join(ROOT, layer), os.path.join(scratch, layer))
            for source, line in PLANTED:
                with self.subTest(source=source, include=line):
                    path = os.path.join(scratch, source)
                    with open(path, encoding="utf-8") as f:
                        original = f.read()
                    lines = original.split("\n")
                    lines.insert(1, line)
                    with open(path, "w", encoding="utf-8") as f:
                        f.write("\n".join(lines))
                    try:
                        done = run_check(scratch)
                    finally:
                        with open(path, "w", encoding="utf-8") as f:
                            f.write(original)
                    self.assertEqual(done.returncode, 1, done.stdout)
                    self.assertIn("%s:2: %s (" % (source, line), done.stdout)
                    self.assertEqual(done.stdout.count("\n"), 2, done.stdout)  # that one only


if __name__ == "__main__":
    unittest.main()
