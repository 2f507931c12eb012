"""The program's own messages in the user's language (GNU gettext, po/es.po): Spanish under
LANG=es_ES.UTF-8 and under LANGUAGE=es, English under C; the dialogue and the run-time texts
stay as they are in every language. Each message is one the real binary writes: a printer's
cause line, a start-up error, a warning."""
import os
import subprocess
import tempfile
import unittest

from dipolo_test import locales, worked
from dipolo_test.program import linux_only, piped
from dipolo_test.pseudo_terminal import PtyRun

WORKED = worked.ON_PAPER.encode()
LANGUAGES = [
    ({"LANG": "es_ES.UTF-8"}, "es"),
    ({"LANGUAGE": "es", "LANG": "C.UTF-8"}, "es"),
    ({"LANG": "C"}, "en"),
]


def run(locale, answers=WORKED, **variables):
    ran = piped(answers, env=locales.environment(**locale, **variables))
    return ran.status, ran.out, ran.err.decode()


@linux_only("the messages' catalogues are gettext's")
class Messages(unittest.TestCase):
    def test_each_kind_of_message_in_each_language(self):
        scratch = tempfile.mkdtemp(prefix="dipolo-messages-")
        missing = os.path.join(scratch, "missing", "x.prn")
        cases = [
            # a printer's cause line, after the fatal report (which stays English)
            ({"DIPOLO_LPT1": missing}, 68,
             {"en": " (there is no directory %s/missing)\n" % scratch,
              "es": " (no existe el directorio %s/missing)\n" % scratch}),
            ({"DIPOLO_LPT1": "|exit 3"}, 25,
             {"en": 'dipolo: LPT1: print command "exit 3" ended with status 3',
              "es": 'dipolo: LPT1: la orden de impresión "exit 3" terminó con el estado 3'}),
            # a start-up error
            ({"DIPOLO_PRINTER_TIMEOUT": "soon"}, 1,
             {"en": 'dipolo: DIPOLO_PRINTER_TIMEOUT: "soon" is not a number of seconds',
              "es": 'dipolo: DIPOLO_PRINTER_TIMEOUT: "soon" no es un número de segundos'}),
        ]
        for locale, language in LANGUAGES:
            for variables, status, said in cases:
                with self.subTest(locale=locale, variables=variables):
                    got, out, err = run(locale, **variables)
                    self.assertEqual(got, status, err)
                    self.assertIn(said[language], err)
                    if status != 1:
                        # The fatal report is the program's run-time text: never translated.
                        self.assertIn(b" in module DORNAVEK at address ", out)

    def test_a_warning_in_each_language(self):
        # No controlling terminal description, input redirected: the run goes on headless.
        for locale, language in LANGUAGES:
            with self.subTest(locale=locale):
                env = locales.environment(TERM="dipolo-no-such-terminal", **locale)
                with PtyRun(env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE) as run:
                    out, err = run.proc.communicate(
                        worked.answers(worked.SCREEN, title="").encode(), timeout=30)
                self.assertEqual(run.proc.returncode, 0, err)
                said = {"en": 'dipolo: warning: terminfo has no description of the terminal '
                              'type "dipolo-no-such-terminal"; the screen is not shown\n',
                        "es": 'dipolo: aviso: terminfo no tiene descripción del tipo de terminal '
                              '"dipolo-no-such-terminal"; la pantalla no se muestra\n'}[language]
                self.assertEqual(err.decode(), said)


if __name__ == "__main__":
    unittest.main(verbosity=2)
