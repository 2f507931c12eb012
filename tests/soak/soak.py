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
  PYTHONPATH=tests/lib python3 tests/soak/soak.py [--bin PATH] [--seed N] [--piped N] [--tmux N]
      [--jobs N] [--timeout S] [--only piped:I|tmux:I] [--verbose] [--closed-stdout]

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
  PYTHONPATH=tests/lib python3 tests/soak/soak.py --bin build-soak-rel/dipolo --piped 5000 --tmux 50

The exit status is 0 when no run failed, 1 otherwise.
"""
import argparse
import os
import random
import sys

from dipolo_test.program import BIN
from dipolo_test.soak import soak
from dipolo_test.soak.run import RUN_TIMEOUT


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--bin", default=BIN)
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

