// Drawing the display memory into a Windows console, as a pure function over values: with a
// memory of what the console's window shows, a frame is the rectangles of cells that changed
// (each one WriteConsoleOutputW), and where and how the cursor is shown. No Windows header.
//
// The cells: the character's Unicode form (code page 437 is the screen's character set, the
// console's code page plays no part), and the attribute byte as the console's own, whose bits
// are the PC's: foreground in bits 0-3, background in bits 4-6. Bit 7 is blink on the PC and a
// bright background on the console: a blinking cell is shown steady on its normal background.
//
// A window smaller than the 80 x 25 screen shows the part of it that follows the cursor, by the
// same rule as on a terminal (window_start in console_frame.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/interfaces.h"

namespace dipolo {

struct ConsoleCell {
  char16_t ch = u' ';
  std::uint16_t attr = 0x07;
  bool operator==(const ConsoleCell&) const = default;
};

// The console cell that shows a cell of the memory.
ConsoleCell console_cell(Cell cell);

// What the console's window shows, as far as the frames know it.
struct ConsoleView {
  explicit ConsoleView(int window_rows = kScreenRows, int window_columns = kScreenColumns) {
    invalidate(window_rows, window_columns);
  }
  // Forgets what is shown (at the start, and after the window changed size or place): the next
  // frame draws every cell.
  void invalidate(int window_rows, int window_columns);

  int rows = kScreenRows;  // the window's size
  int columns = kScreenColumns;
  // The screen's row and column (0-based) at the window's top-left.
  int top = 0;
  int left = 0;
  std::array<ConsoleCell, kScreenRows * kScreenColumns> cells{};  // by the screen's cells
  std::array<bool, kScreenRows * kScreenColumns> known{};
};

// A rectangle of the window (0-based, last row and column included) and its cells, row by row.
struct ConsoleRectangle {
  int top = 0;
  int left = 0;
  int bottom = 0;
  int right = 0;
  std::vector<ConsoleCell> cells;
};

struct ConsoleFrame {
  std::vector<ConsoleRectangle> rectangles;
  int cursor_row = 0;  // in the window, 0-based
  int cursor_column = 0;
  CursorShape cursor_shape = CursorShape::hidden;
};

// The frame that brings the window from `view` to `memory`; `view` then shows the memory. The
// changed cells of neighbouring rows whose changes meet go in one rectangle.
ConsoleFrame console_frame(ConsoleView& view, const DisplayMemory& memory);

// For the end of a run, as on a terminal (terminal_render.h): whether the whole memory is blanks
// on black (as the orderly end leaves it: the console is then cleared in its own colours), and
// the window's row (0-based) where the prompt that follows the program goes: after the last one
// that shows a character (a blank shows none, whatever its colours), and not above the cursor's
// line (its own row where the cursor stands at the row's start, the next one otherwise); the
// window's rows (at most 25) when its last row shows something.
bool console_cleared(const DisplayMemory& memory);
int console_row_below_written(const ConsoleView& view, const DisplayMemory& memory);

}  // namespace dipolo
