#include "platform/windows/console_frame.h"

#include <algorithm>

#include "platform/cp437.h"
#include "platform/screen_window.h"

namespace dipolo {

namespace {

// A row's changed columns, first and last; first > last when nothing changed.
struct Span {
  int first = 1;
  int last = 0;
  bool empty() const { return first > last; }
};

// A blank (or code 0, which shows as one) on a black background: its foreground cannot be seen.
bool blank_on_black(Cell cell) {
  return (cell.ch == ' ' || cell.ch == 0) && attribute::background(cell.attr) == 0;
}

}  // namespace

ConsoleCell console_cell(Cell cell) {
  return ConsoleCell{static_cast<char16_t>(cp437_to_unicode(cell.ch)),
                     static_cast<std::uint16_t>(cell.attr & ~attribute::blink_bit)};
}

void ConsoleView::invalidate(int window_rows, int window_columns) {
  rows = window_rows;
  columns = window_columns;
  known.fill(false);
}

ConsoleFrame console_frame(ConsoleView& view, const DisplayMemory& memory) {
  ConsoleFrame frame;
  const int rows = std::clamp(view.rows, 0, kScreenRows);
  const int columns = std::clamp(view.columns, 0, kScreenColumns);
  const int cursor_row = std::clamp(memory.cursor_row - 1, 0, kScreenRows - 1);
  const int cursor_column = std::clamp(memory.cursor_column - 1, 0, kScreenColumns - 1);
  frame.cursor_shape = memory.cursor_shape;
  if (rows == 0 || columns == 0) return frame;
  const int top = window_start(view.top, rows, kScreenRows, cursor_row);
  const int left = window_start(view.left, columns, kScreenColumns, cursor_column);
  if (top != view.top || left != view.left) {
    // The window has moved over the screen: every cell of it shows another one.
    view.known.fill(false);
    view.top = top;
    view.left = left;
  }
  frame.cursor_row = cursor_row - top;
  frame.cursor_column = cursor_column - left;

  // Window row by window row, the changed columns; the cells shown are compared by the
  // screen's cells, which the window shows at (row - top, column - left).
  std::array<Span, kScreenRows> spans{};
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const int index = (row + top) * kScreenColumns + (column + left);
      const ConsoleCell wanted = console_cell(memory.cells[index]);
      if (view.known[index] && view.cells[index] == wanted) continue;
      view.cells[index] = wanted;
      view.known[index] = true;
      Span& span = spans[row];
      if (span.empty()) span.first = column;
      span.last = column;
    }
  }

  for (int row = 0; row < rows;) {
    if (spans[row].empty()) {
      ++row;
      continue;
    }
    ConsoleRectangle rect;
    rect.top = row;
    rect.left = spans[row].first;
    rect.right = spans[row].last;
    int bottom = row;
    // The next row joins when its changes meet the rectangle's columns.
    while (bottom + 1 < rows && !spans[bottom + 1].empty() &&
           spans[bottom + 1].first <= rect.right + 1 && spans[bottom + 1].last + 1 >= rect.left) {
      ++bottom;
      rect.left = std::min(rect.left, spans[bottom].first);
      rect.right = std::max(rect.right, spans[bottom].last);
    }
    rect.bottom = bottom;
    for (int r = rect.top; r <= rect.bottom; ++r) {
      for (int c = rect.left; c <= rect.right; ++c) {
        rect.cells.push_back(view.cells[(r + top) * kScreenColumns + (c + left)]);
      }
    }
    frame.rectangles.push_back(std::move(rect));
    row = bottom + 1;
  }
  return frame;
}

bool console_cleared(const DisplayMemory& memory) {
  return std::all_of(memory.cells.begin(), memory.cells.end(), blank_on_black);
}

int console_row_below_written(const ConsoleView& view, const DisplayMemory& memory) {
  const int rows = std::clamp(view.rows, 0, kScreenRows - view.top);
  const int columns = std::clamp(view.columns, 0, kScreenColumns - view.left);
  // Not above the cursor's line: its own row where it stands at the row's start, the next one
  // otherwise (a fatal report's key prompt ends with a line end; a break while typing goes below
  // the form's text).
  const int cursor_row = std::clamp(memory.cursor_row - 1, 0, kScreenRows - 1) - view.top;
  const int cursor_column = std::clamp(memory.cursor_column - 1, 0, kScreenColumns - 1) - view.left;
  const int below = std::max(cursor_column == 0 ? cursor_row : cursor_row + 1, 0);
  for (int row = rows - 1; row >= below; --row) {
    for (int column = 0; column < columns; ++column) {
      const Cell cell = memory.at(row + view.top + 1, column + view.left + 1);
      if (cell.ch != ' ' && cell.ch != 0) return row + 1;  // a blank shows no character
    }
  }
  return std::min(below, rows);
}

}  // namespace dipolo
