"""A manual page's source in one of its two forms: the register W chooses the Windows form (the
zip's, groff -rW=1) or the Linux one, by the page's `.ie \\n[W]`, `.el` and `.if [!]\\n[W]`
requests. Tests that read the page's requests (its .TP lists) read the form they check, and
the ones that read its text read it as groff renders it (`rendered`)."""
import os
import re
import subprocess

_CONDITION = re.compile(r"^\.(ie|if) (!?)\\n\[W\] ?(.*)$")
_ELSE = re.compile(r"^\.el ?(.*)$")


def page_form(text, windows):
    """The lines of the page source `text` that groff reads with W = 1 (windows) or 0."""
    kept = []
    stack = []  # for each open block, whether its lines are read
    last = None  # the condition of the last .ie, for its .el
    for line in text.splitlines():
        reading = all(stack)
        condition = _CONDITION.match(line)
        other = _ELSE.match(line)
        if condition or other:
            if condition:
                holds = windows != (condition.group(2) == "!")
                rest = condition.group(3)
                if condition.group(1) == "ie":
                    last = holds
            else:
                holds = not last
                rest = other.group(1)
            if rest == "\\{\\":
                stack.append(holds)
            elif holds and reading:
                kept.append(rest)
            continue
        if line == ".\\}":
            stack.pop()
            continue
        if reading:
            kept.append(line)
    return "\n".join(kept) + "\n"


def rendered(page, windows=False):
    """The page (a file) as plain text for a terminal of 80 columns, in its Windows form with
    `windows` (groff -rW=1, as the zip has it), and groff's warnings."""
    proc = subprocess.run(["groff", "-ww", "-man", "-Tutf8", "-P-cbou", "-rLL=78n",
                           *(["-rW=1"] if windows else []), str(page)],
                          capture_output=True, check=True, env=dict(os.environ, LC_ALL="C.UTF-8"))
    return proc.stdout.decode("utf-8"), proc.stderr.decode(errors="replace")
