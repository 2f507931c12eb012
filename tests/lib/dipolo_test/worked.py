"""The worked example of the manual: a half-wave dipole for 7 MHz of 14-gauge wire at 50 ohms
and 100 watts, titled "Dipolo 40 m", in the forms the tests give it.

    worked.answers()               # "1\\nDipolo 40 m\\n7\\n0.5\\n14\\n50\\n100\\n2\\n": printed
    worked.answers("0", passes=2)  # on the screen, twice
    worked.answers(end=None)       # up to the continue question, left unanswered
"""

TITLE = "Dipolo 40 m"
# Frequency in MHz, the fraction of the wave, the conductor (gauge), impedance, power.
VALUES = ["7", "0.5", "14", "50", "100"]
# The form's answers, title first.
FORM = [TITLE] + VALUES
SCREEN, PRINTER = "0", "1"  # the first question: where the results go
ANOTHER, DONE = "1", "2"    # the continue question

# Each answer typed with the prompt that follows it, the first question's answer first.
PROMPTS = [(SCREEN, "TIPO DE ANTENA"), (TITLE, "FRECUENCIA EN MHZ:?"),
           ("7", "LONGITUD DE ONDA"), ("0.5", "DIAMETRO"), ("14", "IMPEDANCIA"),
           ("50", "POTENCIA APLICADA"), ("100", "CONTINUO CON OTRO CALCULO")]
FIRST_QUESTION = "ENTRE 0 PARA DATOS POR PANTALLA"
CONTINUE_QUESTION = "CONTINUO CON OTRO CALCULO? Si= 1, No =2"

# The report's first result lines, as the screen and the printer show them.
LENGTH_LINE = " " * 9 + " LONGITUD DE LA ANTENA= 20.35714 Metros"
FREQUENCY_LINE = " " * 9 + " FRECUENCIA DE OPERACION= 7 Mhz"


def answers(device=PRINTER, passes=1, end=DONE, title=TITLE, newline="\n"):
    """The piped answers: the first question's `device` and the form, `passes` times (the
    continue answer 1 between: the first question comes again), then `end` (None: the input
    ends at the continue question)."""
    one = newline.join([device, title] + VALUES) + newline
    text = (ANOTHER + newline).join([one] * passes)
    return text + (end + newline if end is not None else "")


ON_PAPER = answers(PRINTER)
ON_SCREEN = answers(SCREEN)
TWO_PASSES = answers(PRINTER, passes=2)
