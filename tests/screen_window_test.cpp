// The window of the screen that a smaller display shows, as a table of cases.
#include "platform/screen_window.h"

#include <gtest/gtest.h>

namespace dipolo {
namespace {

struct WindowCase {
  int start, size, whole, cursor;
  int expected;
};

TEST(ScreenWindow, FollowsTheCursorByTheFewestLines) {
  const WindowCase kCases[] = {
      {0, 24, 25, 0, 0},     // the cursor in the window: it stays
      {0, 24, 25, 23, 0},    // on its last line: it stays
      {0, 24, 25, 24, 1},    // one past it: down by one
      {1, 24, 25, 0, 0},     // above it: up to the cursor
      {5, 10, 25, 24, 15},   // far below: the cursor on the last line
      {20, 10, 25, 3, 3},    // far above: the cursor on the first line
      {30, 10, 25, 24, 15},  // a start past the screen is brought back
      {0, 25, 25, 24, 0},    // a window as large as the screen never moves
      {3, 40, 25, 24, 0},    // nor one larger
      {0, 40, 80, 79, 40},   // columns alike
  };
  for (const WindowCase& c : kCases) {
    EXPECT_EQ(window_start(c.start, c.size, c.whole, c.cursor), c.expected)
        << "start " << c.start << ", size " << c.size << ", whole " << c.whole << ", cursor "
        << c.cursor;
  }
}

}  // namespace
}  // namespace dipolo
