"""The locales the end-to-end tests run the program in, made with localedef into a private
directory (LOCPATH), so no root and no system locale is needed: Spanish in UTF-8, ISO 8859-1
(also under Debian's bare name es_ES) and ISO 8859-15 (es_ES@euro), code page 437, a few others
for the language rules, C.UTF-8, and one whose character set iconv does not know.

    env = locales.environment(LANG="es_ES.ISO-8859-1")   # raises unittest.SkipTest, saying why,
                                                          # where localedef or its sources lack

The directory is made once per build directory (program.BUILD) and kept."""
import fcntl
import gzip
import os
import shutil
import subprocess
import unittest

from dipolo_test.program import BUILD, LOCALE_VARIABLES, clean_environment

DIRECTORY = os.path.abspath(os.path.join(BUILD, "test-locales"))
SOURCES = "/usr/share/i18n"
UNCONVERTIBLE = "DIPOLO-NO-SUCH-SET"

# (name, source, character map). The names are those a user sets; glibc also finds each under
# its normalised name ("es_ES.utf8", "es_ES.iso88591"), made as a link.
LOCALES = [
    ("C.UTF-8", "POSIX", "UTF-8"),
    ("es_ES.UTF-8", "es_ES", "UTF-8"),
    ("es_ES.ISO-8859-1", "es_ES", "ISO-8859-1"),
    ("es_ES", "es_ES", "ISO-8859-1"),
    ("es_ES@euro", "es_ES@euro", "ISO-8859-15"),
    ("es_ES.ISO-8859-15@euro", "es_ES@euro", "ISO-8859-15"),
    ("es_MX.UTF-8", "es_MX", "UTF-8"),
    ("en_US.UTF-8", "en_US", "UTF-8"),
    ("en_US.IBM437", "en_US", "IBM437"),
    ("en_US.ISO-8859-1", "en_US", "ISO-8859-1"),
    ("en_US." + UNCONVERTIBLE, "POSIX", UNCONVERTIBLE),
]


def normalised(name):
    """glibc's normalised form of a locale name's character set: lower case, letters and digits
    only ("UTF-8" -> "utf8")."""
    if "." not in name:
        return name
    base, rest = name.split(".", 1)
    charset, at, modifier = rest.partition("@")
    norm = "".join(c.lower() for c in charset if c.isalnum())
    if norm and not norm.isdigit() and not any(c.isalpha() for c in norm):
        return name
    return base + "." + norm + at + modifier


def unconvertible_charmap(path):
    """ASCII's character map under a name that iconv does not know."""
    with gzip.open(os.path.join(SOURCES, "charmaps", "ANSI_X3.4-1968.gz"), "rt") as f:
        text = f.read()
    lines = []
    for line in text.splitlines():
        if line.startswith("<code_set_name>"):
            line = "<code_set_name> " + UNCONVERTIBLE
        elif line.startswith("% alias"):
            continue
        lines.append(line)
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def make():
    """Makes the directory where it is missing; returns None, or why it cannot be made."""
    if shutil.which("localedef") is None:
        return "localedef is not installed (tools/deps test installs the locales package)"
    if not os.path.isdir(os.path.join(SOURCES, "locales")):
        return "%s/locales is missing (tools/deps test installs the locales package)" % SOURCES
    os.makedirs(DIRECTORY, exist_ok=True)
    with open(os.path.join(DIRECTORY, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.exists(os.path.join(DIRECTORY, ".made")):
            return None
        charmap = os.path.join(DIRECTORY, UNCONVERTIBLE + ".charmap")
        unconvertible_charmap(charmap)
        for name, source, charset in LOCALES:
            target = os.path.join(DIRECTORY, name)
            shutil.rmtree(target, ignore_errors=True)
            chosen = charmap if charset == UNCONVERTIBLE else charset
            # -c: write the locale despite the warnings a code page's missing characters give.
            proc = subprocess.run(["localedef", "-c", "-i", source, "-f", chosen, target],
                                  capture_output=True, text=True)
            if not os.path.exists(os.path.join(target, "LC_CTYPE")):
                return "localedef could not make %s: %s" % (name, proc.stderr.strip()[-300:])
            alias = os.path.join(DIRECTORY, normalised(name))
            if alias != target and not os.path.lexists(alias):
                os.symlink(name, alias)
        open(os.path.join(DIRECTORY, ".made"), "w").close()
    return None


def environment(base=None, **variables):
    """The environment to run the program in: the clean one (program.clean_environment, of
    `base`) without any locale variable, then LOCPATH and the variables given (None: left out)."""
    problem = make()
    if problem:
        raise unittest.SkipTest(problem)
    return clean_environment(base, **dict({k: None for k in LOCALE_VARIABLES},
                                          LOCPATH=DIRECTORY, **variables))
