"""What the Python tests of dipolo share, in one place. The tests find it on PYTHONPATH, which
CTest, the Makefile and tools/test-windows set to tests/lib; by hand:

    PYTHONPATH=tests/lib python3 tests/e2e/test_piped.py

  program            the program under test, its clean environment, a piped run, the target
                     system (Linux, or Windows through wine) and what only Linux can test
  worked             the worked example's answers and the prompts and lines it brings
  pseudo_terminal    the program on a pseudo-terminal of a given size, waiting for text on the
                     screen its bytes draw
  tmux_pane          a private tmux server with one pane, for runs a person would see
  screen_comparison  the Windows console under wine against the Linux terminal, screen by screen
  libvterm           a terminal emulator fed with the program's bytes (libvterm, through ctypes)
  terminal_colours   the terminal's palette and renditions, read back as PC colours
  locales            the test locales, made privately with localedef
  cups               a private CUPS scheduler with one queue
  soak               the robustness soak: its plan, its runs and its judge
"""
