// The Windows console's frames: the rectangles of changed cells, the console's own attribute
// (blink shown steady), and the window that follows the cursor. Pure code: these run on every
// system.
#include "platform/windows/console_frame.h"

#include <gtest/gtest.h>

namespace dipolo {
namespace {

int cells_in(const ConsoleFrame& frame) {
  int count = 0;
  for (const ConsoleRectangle& rect : frame.rectangles) {
    EXPECT_EQ(rect.cells.size(), static_cast<std::size_t>((rect.bottom - rect.top + 1) *
                                                          (rect.right - rect.left + 1)));
    count += static_cast<int>(rect.cells.size());
  }
  return count;
}

// The first frame draws the whole window; the next ones only what changed, in as few
// rectangles as the changes that meet make; an unchanged memory draws nothing.
TEST(ConsoleFrame, OnlyTheChangedRectangles) {
  DisplayMemory memory;
  ConsoleView view;
  EXPECT_EQ(cells_in(console_frame(view, memory)), kScreenRows * kScreenColumns);
  EXPECT_TRUE(console_frame(view, memory).rectangles.empty());

  memory.at(3, 10) = Cell{0x82, attribute::make(14, 1)};  // é, yellow on blue
  memory.at(4, 11) = Cell{'x', attribute::make(14, 1)};
  memory.at(20, 1) = Cell{0x01, attribute::make(15, 4, true)};  // ☺ blinking, white on red
  const ConsoleFrame frame = console_frame(view, memory);
  ASSERT_EQ(frame.rectangles.size(), 2u);
  const ConsoleRectangle& first = frame.rectangles[0];
  EXPECT_EQ((std::array{first.top, first.left, first.bottom, first.right}),
            (std::array{2, 9, 3, 10}));
  EXPECT_EQ(first.cells[0], (ConsoleCell{u'\u00E9', 0x1E}));
  EXPECT_EQ(first.cells[1], (ConsoleCell{u' ', 0x07}));  // the cell between, as it is
  EXPECT_EQ(first.cells[3], (ConsoleCell{u'x', 0x1E}));
  const ConsoleRectangle& second = frame.rectangles[1];
  EXPECT_EQ((std::array{second.top, second.left, second.bottom, second.right}),
            (std::array{19, 0, 19, 0}));
  // Blink is no bright background: the cell is shown steady on its own red.
  EXPECT_EQ(second.cells[0], (ConsoleCell{u'\u263A', 0x4F}));
}

// A window of 24 rows shows rows 1-24 until the cursor reaches row 25, then rows 2-25, all of
// them drawn again; a narrower one follows the cursor's column as well.
TEST(ConsoleFrame, ASmallWindowFollowsTheCursor) {
  DisplayMemory memory;
  memory.at(25, 80) = Cell{'z', 0x07};
  memory.cursor_shape = CursorShape::underline;
  ConsoleView view(24, 80);
  memory.cursor_row = 24;
  ConsoleFrame frame = console_frame(view, memory);
  EXPECT_EQ(view.top, 0);
  EXPECT_EQ(frame.cursor_row, 23);
  EXPECT_EQ(cells_in(frame), 24 * 80);

  memory.cursor_row = 25;
  memory.cursor_column = 80;
  frame = console_frame(view, memory);
  EXPECT_EQ(view.top, 1);
  EXPECT_EQ(frame.cursor_row, 23);
  EXPECT_EQ(frame.cursor_column, 79);
  EXPECT_EQ(frame.cursor_shape, CursorShape::underline);
  EXPECT_EQ(cells_in(frame), 24 * 80);
  EXPECT_EQ(frame.rectangles.back().cells.back(), (ConsoleCell{u'z', 0x07}));

  ConsoleView narrow(25, 40);
  frame = console_frame(narrow, memory);
  EXPECT_EQ(narrow.left, 40);
  EXPECT_EQ(frame.cursor_column, 39);
  EXPECT_EQ(cells_in(frame), 25 * 40);
}

// At the end, the prompt goes on the line below the last one that shows a character, and not
// above the cursor's line; a screen of blanks on black is cleared in the console's colours.
TEST(ConsoleFrame, WhereThePromptGoesAtTheEnd) {
  DisplayMemory memory;
  ConsoleView view;
  EXPECT_TRUE(console_cleared(memory));
  EXPECT_EQ(console_row_below_written(view, memory), 0);
  memory.at(3, 80) = Cell{' ', attribute::make(7, 1)};  // a blank shows only its colour
  EXPECT_FALSE(console_cleared(memory));
  EXPECT_EQ(console_row_below_written(view, memory), 0);
  memory.cursor_row = 2;  // a break while typing: below the cursor's line
  memory.cursor_column = 9;
  EXPECT_EQ(console_row_below_written(view, memory), 2);
  memory.cursor_column = 1;  // a key prompt ended by a line end: the cursor's own line
  EXPECT_EQ(console_row_below_written(view, memory), 1);
  memory.at(3, 80) = Cell{'x', attribute::make(7, 1)};
  EXPECT_EQ(console_row_below_written(view, memory), 3);
  memory.at(25, 1) = Cell{'x', attribute::light_grey_on_black};
  EXPECT_EQ(console_row_below_written(view, memory), 25);
  ConsoleView small(24, 80);
  small.top = 1;
  EXPECT_EQ(console_row_below_written(small, memory), 24);
}

}  // namespace
}  // namespace dipolo
