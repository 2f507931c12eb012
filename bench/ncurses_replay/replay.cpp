// The yardstick for dipolo's terminal bytes: the same frames drawn through ncurses. Reads the
// frames that `session_bench --frames FILE` writes, draws each with ncurses (every cell with its
// colours, the cursor where the frame has it) and prints the bytes ncurses sent for them:
//
//   replay TERM FILE     ->   "<bytes> <frames>"
//
// ncurses writes into a temporary file, not to a terminal. The alternate screen is left out by
// running with a private terminfo entry without it (TERMINFO, as bench/run makes it). Built and
// run by bench/run only; it links with ncursesw, which dipolo itself does not use, and
// with dipolo's code page table (platform/cp437.cpp).
#include <curses.h>
#include <locale.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/cp437.h"

namespace {

struct Frame {
  int row = 1, column = 1, shape = 0;
  std::vector<std::uint16_t> cells;  // character << 8 | attribute
};

std::vector<Frame> read_frames(const char* path) {
  std::ifstream in(path);
  std::vector<Frame> frames;
  std::string word;
  while (in >> word) {
    Frame frame;
    in >> frame.row >> frame.column >> frame.shape;
    for (int row = 0; row < 25; ++row) {
      std::string line;
      in >> line;
      for (std::size_t i = 0; i + 4 <= line.size(); i += 4) {
        auto cell = std::stoul(line.substr(i, 4), nullptr, 16);
        frame.cells.push_back(static_cast<std::uint16_t>(cell));
      }
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

// The code page 437 characters as dipolo shows them (its own table), the glyphs of the
// control codes included.
wchar_t wide(std::uint8_t ch) { return static_cast<wchar_t>(dipolo::cp437_to_unicode(ch)); }

// PC colour -> terminal colour, as dipolo maps them: the nearest fixed colours of the 256-colour
// palette, else ANSI numbers (with bold for the bright ones on 8 colours).
int terminal_colour(int pc) {
  static const int kFull[16] = {16,  19, 34, 37, 124, 127, 130, 248,
                                240, 63, 83, 87, 203, 207, 227, 231};
  static const int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  if (COLORS >= 256) return kFull[pc];
  if (COLORS >= 16) return kAnsi[pc & 7] + (pc >= 8 ? 8 : 0);
  return kAnsi[pc & 7];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: replay TERM FRAMES\n");
    return 2;
  }
  setlocale(LC_ALL, "C.UTF-8");
  std::vector<Frame> frames = read_frames(argv[2]);
  // ncurses writes to the file's descriptor: a temporary file, measured by its size.
  FILE* out = std::tmpfile();
  auto size_now = [out] {
    std::fflush(out);
    struct stat info {};
    fstat(fileno(out), &info);
    return static_cast<std::size_t>(info.st_size);
  };
  FILE* in = std::fopen("/dev/null", "r");
  SCREEN* screen = newterm(argv[1], out, in);
  if (screen == nullptr) return 1;
  typeahead(-1);
  start_color();
  std::map<int, short> pairs;
  auto pair_of = [&](int fg, int bg) {
    int key = fg * 256 + bg;
    auto it = pairs.find(key);
    if (it != pairs.end()) return it->second;
    short number = static_cast<short>(pairs.size() + 1);
    init_pair(number, static_cast<short>(fg), static_cast<short>(bg));
    pairs[key] = number;
    return number;
  };
  std::size_t before = size_now();
  for (const Frame& frame : frames) {
    for (int row = 0; row < 25; ++row) {
      for (int column = 0; column < 80; ++column) {
        std::uint16_t cell = frame.cells[static_cast<std::size_t>(row * 80 + column)];
        int attr = cell & 0xFF;
        int fg = attr & 15, bg = (attr >> 4) & 7;
        attr_t extra = (attr & 0x80) ? A_BLINK : A_NORMAL;
        if (COLORS < 16 && fg >= 8) extra |= A_BOLD;
        wchar_t text[2] = {wide(static_cast<std::uint8_t>(cell >> 8)), 0};
        cchar_t c;
        setcchar(&c, text, extra, pair_of(terminal_colour(fg), terminal_colour(bg)), nullptr);
        mvadd_wch(row, column, &c);
      }
    }
    curs_set(frame.shape == 0 ? 0 : frame.shape == 1 ? 1 : 2);
    move(frame.row - 1, frame.column - 1);
    refresh();
  }
  std::size_t drawn = size_now() - before;
  endwin();
  delscreen(screen);
  std::fclose(out);
  std::printf("%zu %zu\n", drawn, frames.size());
  return 0;
}
