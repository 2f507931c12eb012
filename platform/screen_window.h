// The window of the 25 x 80 screen that a smaller display shows: it follows the cursor, moved by
// the fewest lines that bring the cursor into it. The one rule of every display that can be
// smaller than the screen (the terminal's renderer, the Windows console, a browser's page).
#pragma once

#include <algorithm>

namespace dipolo {

// For the rows or the columns alike: the first screen line (0-based) of a window `size` lines
// long onto a screen `whole` lines long, moved from `start` by the fewest lines that bring line
// `cursor` into it. At 80 x 24 the window shows rows 1-24 until the cursor reaches row 25, then
// rows 2-25: window_start(0, 24, 25, 24) == 1. A window as large as the screen starts at 0.
constexpr int window_start(int start, int size, int whole, int cursor) {
  if (cursor < start) start = cursor;
  if (cursor >= start + size) start = cursor - size + 1;
  return std::clamp(start, 0, std::max(whole - size, 0));
}

}  // namespace dipolo
