/*
 * Drives a text screen against a fake display and checks the cells, colours, cursor and scrolls
 * that end up in the display's memory. Most tests share a fixture that owns both objects and
 * starts from a cleared screen. They act through the screen, then compare its own cursor with the
 * display's. The rule behind many cases is the deferred wrap: a full row leaves the cursor in
 * column 81, and only the next character moves to a new row. The teletype tests at the end make a
 * new text screen for each write, and there the wrap happens at once and cells keep their colours.
 */
#include "services/text_screen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "services/errors.h"
#include "tests/support/attributes.h"
#include "tests/support/fakes.h"
#include "tests/support/screen_text.h"

namespace dipolo {
namespace {

using test::FakeDisplay;
using test::trimmed_row;

std::string repeat(std::size_t n, char c) { return std::string(n, c); }

// n characters "1234567890123...", so that a misplaced piece shows where it came from.
std::string pattern(std::size_t n) {
  std::string s;
  // The character in column c is the last digit of c when the pattern starts a row: column 80
  // shows '0', and the 81st character is '1' again.
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('0' + (i + 1) % 10));
  return s;
}

// The attribute of a row when all its cells share it, else -1.
int row_attribute(const DisplayMemory& m, int row) {
  // The result is an int so that -1 stays apart from every attribute value, 0xFF included.
  const int first = m.at(row, 1).attr;
  for (int c = 2; c <= kScreenColumns; ++c) {
    if (m.at(row, c).attr != first) return -1;
  }
  return first;
}

// A display whose every cell holds '#' in attribute 0x1F, to tell written cells from untouched.
void fill(DisplayMemory& m, std::uint8_t ch = '#', std::uint8_t attr = test::attr::white_on_blue) {
  // Writes straight into memory, row 25 included, so the screen object knows nothing of it and its
  // cursor stays put.
  m.cells.fill(Cell{ch, attr});
}

class TextScreenTest : public ::testing::Test {
 protected:
  // Clearing gives every test blank rows and the cursor at 1,1 to start from.
  TextScreenTest() : screen(display) { screen.clear_screen(); }

  DisplayMemory& memory() { return display.memory_; }

  // Rows 1..n as given, every other row blank; the cursor where given, and the display's cursor
  // in step with it (a full row shows on column 80).
  void expect_screen(const std::vector<std::string>& rows, int row, int column) {
    // Goes through all the rows, not only those given, so that a character written on a wrong row
    // is caught. Trailing blanks do not count, so the rows are given without them.
    for (int r = 1; r <= kScreenRows; ++r) {
      const std::string want = r <= static_cast<int>(rows.size()) ? rows[r - 1] : "";
      EXPECT_EQ(trimmed_row(memory(), r), want) << "row " << r;
    }
    expect_cursor(row, column);
  }

  void expect_cursor(int row, int column) {
    EXPECT_EQ(screen.cursor_row(), row);
    EXPECT_EQ(screen.cursor_column(), column);
    EXPECT_EQ(memory().cursor_row, row);
    // The screen's column may be 81, for a full row waiting to wrap, but the display has only 80
    // columns: 81 on the screen is expected as 80 in memory.
    EXPECT_EQ(memory().cursor_column, std::min(column, kScreenColumns));
  }

  // Must stay declared before the screen, which is constructed from it; members are initialised in
  // the order of their declaration.
  FakeDisplay display;
  TextScreen screen;
};

// ---------------------------------------------------------------------------------------------
// Where items, texts, tabs and line ends land on the screen.

TEST_F(TextScreenTest, Placement) {
  const std::string p127 = pattern(127);
  struct Case {
    const char* name;
    std::function<void(TextScreen&)> run;
    std::vector<std::string> rows;
    int row, column;
    // clang-format off
  } cases[] = {
      {"127-character item at column 16",
       [&](TextScreen& s) {
         // 65 cells are left on row 1, too few for 127 characters, so the item starts on row 2. It
         // fills that row with 80 and puts the other 47 on row 3, which leaves the cursor in
         // column 48.
         s.write_text(repeat(15, 'x'));
         s.write_item(p127);
       },
       {repeat(15, 'x'), p127.substr(0, 80), p127.substr(80)}, 3, 48},
      {"80 characters then end_line advance one row",
       [](TextScreen& s) {
         // The full row has not wrapped yet, so ending the line moves down once, to row 2. A wrap
         // made early would end on row 3.
         s.write_item(pattern(80));
         s.end_line();
       },
       {pattern(80)}, 2, 1},
      {"80 characters leave the row full",
       [](TextScreen& s) { s.write_text(pattern(80)); }, {pattern(80)}, 1, 81},
      {"the 81st character wraps first",
       [](TextScreen& s) { s.write_text(pattern(81)); }, {pattern(80), "1"}, 2, 2},
      {"full row then an empty item stays",
       [](TextScreen& s) {
         // An item without characters neither triggers the pending wrap nor counts as failing to
         // fit.
         s.write_text(pattern(80));
         s.write_item("");
       },
       {pattern(80)}, 1, 81},
      {"item of 13 at column 68 ends in column 80",
       [](TextScreen& s) {
         // 67 + 13 = 80: an item that fits exactly stays on its row.
         s.write_text(repeat(67, '-'));
         s.write_item(pattern(13));
       },
       {repeat(67, '-') + pattern(13)}, 1, 81},
      {"item of 14 at column 68 moves down",
       [](TextScreen& s) {
         // 67 + 14 = 81, one more than the row holds, so the whole item goes to row 2 and ends
         // before column 15.
         s.write_text(repeat(67, '-'));
         s.write_item(pattern(14));
       },
       {repeat(67, '-'), pattern(14)}, 2, 15},
      {"write_text has no fit rule",
       [](TextScreen& s) {
         // The same lengths as the item before it, but text is split where the row ends: 13
         // characters stay on row 1 and the last, '4', wraps.
         s.write_text(repeat(67, '-'));
         s.write_text(pattern(14));
       },
       {repeat(67, '-') + pattern(13), "4"}, 2, 2},
      {"item of 300 at column 1 wraps over four rows",
       [](TextScreen& s) { s.write_item(repeat(300, 'z')); },
       {repeat(80, 'z'), repeat(80, 'z'), repeat(80, 'z'), repeat(60, 'z')}, 4, 61},
      {"items one after another",
       [](TextScreen& s) {
         s.write_item("Frecuencia ");
         s.write_item("7.05 ");
         s.end_line();
         s.write_item("MHz");
       },
       {"Frecuencia 7.05", "MHz"}, 2, 4},
      {"tab_to 0 at column 1", [](TextScreen& s) { s.tab_to(0); }, {}, 1, 1},
      {"tab_to 1 at column 1", [](TextScreen& s) { s.tab_to(1); }, {}, 1, 1},
      {"tab_to 0 off column 1",
       [](TextScreen& s) {
         // Column 0 is taken as column 1. The cursor is already in column 3, and a target to its
         // left is reached on the next row.
         s.write_text("ab");
         s.tab_to(0);
       },
       {"ab"}, 2, 1},
      {"tab_to 1 off column 1",
       [](TextScreen& s) {
         s.write_text("ab");
         s.tab_to(1);
       },
       {"ab"}, 2, 1},
      {"tab_to 81 targets column 1", [](TextScreen& s) { s.tab_to(81); }, {}, 1, 1},
      {"tab_to 90 targets column 10",
       [](TextScreen& s) {
         // Targets beyond 80 start again from 1: 90 - 80 = 10, so nine blanks come before the X.
         s.tab_to(90);
         s.write_text("X");
       },
       {repeat(9, ' ') + "X"}, 1, 11},
      {"tab_to 20 from column 5",
       [](TextScreen& s) {
         s.write_text("abcd");
         s.tab_to(20);
         s.write_text("X");
       },
       {"abcd" + repeat(15, ' ') + "X"}, 1, 21},
      {"tab_to 20 from column 25",
       [](TextScreen& s) {
         // The cursor is in column 25, past the target, so the tab takes a new line and then
         // writes 19 blanks there.
         s.write_text(repeat(24, '-'));
         s.tab_to(20);
         s.write_text("X");
       },
       {repeat(24, '-'), repeat(19, ' ') + "X"}, 2, 21},
      {"tab_to from a full row takes a new line",
       [](TextScreen& s) {
         // Column 81 lies past the target 80. The tab moves to row 2 and writes 79 blanks, which
         // the comparison of trimmed rows does not show; the cursor tells.
         s.write_text(pattern(80));
         s.tab_to(80);
       },
       {pattern(80)}, 2, 80},
      {"tab_to the current column writes nothing",
       [](TextScreen& s) {
         // The cursor already stands in column 20, which counts as reached: no blanks and no new
         // line.
         s.write_text(repeat(19, '-'));
         s.tab_to(20);
       },
       {repeat(19, '-')}, 1, 20},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one screen, so each must start from blank rows and the cursor at 1,1.
    screen.clear_screen();
    c.run(screen);
    expect_screen(c.rows, c.row, c.column);
  }
}

TEST_F(TextScreenTest, TabBlanksAreWrittenInTheCurrentColour) {
  screen.write_text("abcd");
  // Foreground 26 is 16 + 10: the 16 sets the top bit, the 10 is the low digit, and background 1
  // goes between them, which gives 0x9A.
  screen.set_colour(26, 1);
  screen.tab_to(20);
  // The tab writes columns 5 to 19 and stops before its target. Column 20 and the text already
  // there keep the old colour.
  for (int c = 5; c <= 19; ++c) EXPECT_EQ(memory().at(1, c), (Cell{' ', 0x9A})) << c;
  EXPECT_EQ(memory().at(1, 20), (Cell{' ', test::attr::light_grey_on_black}));
  EXPECT_EQ(memory().at(1, 4), (Cell{'d', test::attr::light_grey_on_black}));
}

// ---------------------------------------------------------------------------------------------
// Scrolling and the new-line rule.

class ScrollTest : public TextScreenTest {
 protected:
  // Labels each row with its own number, so that a scroll shows as labels one row higher. Row 25
  // can be written because the key line is off, and none of these short texts scrolls.
  ScrollTest() {
    for (int r = 1; r <= 24; ++r) {
      screen.move_cursor(r, 1);
      screen.write_text("row " + std::to_string(r));
    }
    screen.move_cursor(25, 1);
    screen.write_text("key row");
  }
  // Expects rows 1 to 24 moved up by one, a blank row 24 in the given attribute, and row 25
  // untouched. The count is taken from the start of the test, so the caller must not have scrolled
  // before.
  void expect_scrolled_once(std::uint8_t new_row_attribute) {
    for (int r = 1; r <= 23; ++r) {
      EXPECT_EQ(trimmed_row(memory(), r), "row " + std::to_string(r + 1));
    }
    EXPECT_EQ(trimmed_row(memory(), 24), "");
    EXPECT_EQ(row_attribute(memory(), 24), new_row_attribute);
    EXPECT_EQ(trimmed_row(memory(), 25), "key row");
    EXPECT_EQ(screen.scroll_count(), 1u);
    EXPECT_EQ(memory().recent_scrolls[0], (RowScroll{1, 24}));  // for the renderer to repeat
  }
};

TEST_F(ScrollTest, EndLineOnRow24ScrollsTheTextAreaOnly) {
  screen.move_cursor(24, 10);
  screen.end_line();
  expect_scrolled_once(test::attr::light_grey_on_black);
  expect_cursor(24, 1);
}

TEST_F(ScrollTest, ScrollBringsInARowInTheCurrentColour) {
  screen.set_colour(26, 1);
  screen.move_cursor(24, 1);
  // A line feed inside a text takes the same new-line path as end_line, and the row it brings in
  // has the colour now set, not that of the rows above.
  screen.write_text("\n");
  expect_scrolled_once(0x9A);
  screen.write_text("\t");
  EXPECT_EQ(memory().at(24, 1), (Cell{' ', 0x9A}));
}

TEST_F(ScrollTest, CharacterPastColumn80OfRow25ContinuesOnRow24) {
  screen.move_cursor(25, 79);
  // A and B fill columns 79 and 80. C needs a new row, and as there is none below 25, rows 1 to 24
  // scroll and C goes to the start of row 24.
  screen.write_text("ABC");
  EXPECT_EQ(memory().at(25, 79).ch, 'A');
  EXPECT_EQ(memory().at(25, 80).ch, 'B');
  for (int r = 1; r <= 23; ++r) EXPECT_EQ(trimmed_row(memory(), r), "row " + std::to_string(r + 1));
  EXPECT_EQ(trimmed_row(memory(), 24), "C");
  EXPECT_EQ(screen.scroll_count(), 1u);
  expect_cursor(24, 2);
}

TEST_F(ScrollTest, NewLineBelowRow24DoesNotScroll) {
  screen.move_cursor(23, 5);
  // From row 23 there is still a row to move to, so nothing scrolls; only a new line from row 24
  // or below needs one.
  screen.new_line();
  expect_cursor(24, 1);
  EXPECT_EQ(screen.scroll_count(), 0u);
}

TEST_F(ScrollTest, EveryScrollIsCounted) {
  screen.move_cursor(24, 1);
  // 240 characters are three full rows. The first overwrites row 24 and the next two scroll once
  // each. The third stays full with its wrap pending, so the count is 2 and not 3.
  screen.write_item(repeat(240, 'w'));  // row 24, then two more by the deferred wrap
  EXPECT_EQ(screen.scroll_count(), 2u);
  EXPECT_EQ(memory().recent_scrolls[1], (RowScroll{1, 24}));
  EXPECT_EQ(trimmed_row(memory(), 21), "row 23");
  for (int r = 22; r <= 24; ++r) EXPECT_EQ(trimmed_row(memory(), r), repeat(80, 'w')) << r;
  expect_cursor(24, 81);
}

// ---------------------------------------------------------------------------------------------
// Control characters.

TEST_F(TextScreenTest, LineAndScreenControls) {
  struct Case {
    const char* name;
    // Some literals are split after a hex escape because the escape takes in every hex digit that
    // follows: "\x07c" would be the single character 0x7C.
    std::string text;
    std::vector<std::string> rows;
    // The last case, traced: after abc the cursor is in column 4, two steps left give 2, X goes
    // there, down and Y land on 2,3, up and Z on 1,4, and two steps right put W in column 7,
    // leaving the cursor in 8.
    int row, column;
    int beeps;
    // clang-format off
  } cases[] = {
      {"bell writes nothing", "ab\x07" "c", {"abc"}, 1, 4, 1},
      {"bells on a full row do not wrap", repeat(80, '-') + "\x07\x07", {repeat(80, '-')}, 1, 81,
       2},
      {"tab to column 9", "a\tb", {"a       b"}, 1, 10, 0},
      {"tab from column 9 writes a whole stop", "12345678\tX",
       {"12345678" + repeat(8, ' ') + "X"}, 1, 18, 0},
      {"tab from column 80 fills the row", repeat(79, '-') + "\t", {repeat(79, '-')}, 1, 81, 0},
      {"tab from a full row wraps first", repeat(80, '-') + "\tX",
       {repeat(80, '-'), repeat(8, ' ') + "X"}, 2, 10, 0},
      {"line feed", "ab\ncd", {"ab", "cd"}, 2, 3, 0},
      {"carriage return", "ab\rcd", {"ab", "cd"}, 2, 3, 0},
      {"full row then carriage return", repeat(80, '-') + "\rX", {repeat(80, '-'), "X"}, 2, 2, 0},
      {"home", "abc\ndef\x0bZ", {"Zbc", "def"}, 1, 2, 0},
      {"form feed clears", "abc\ndef\x0cZ", {"Z"}, 1, 2, 0},
      {"cursor moves", "abc\x1d\x1d" "X\x1fY\x1eZ\x1c\x1cW", {"aXcZ  W", "  Y"}, 1, 8, 0},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    screen.clear_screen();
    // The fake display counts beeps over the whole test, so each case compares only the
    // difference.
    const int beeps_before = display.beeps;
    screen.write_text(c.text);
    expect_screen(c.rows, c.row, c.column);
    EXPECT_EQ(display.beeps - beeps_before, c.beeps);
  }
}

TEST_F(TextScreenTest, FormFeedActsAsClearScreen) {
  screen.set_key_line(true);
  screen.set_colour(0, 3);
  // The form feed must keep the key line on, redraw it and blank the other rows in the colour set
  // just before.
  screen.write_text("abc\x0c");
  for (int r = 1; r <= 24; ++r) EXPECT_EQ(row_attribute(memory(), r), 0x30) << r;
  EXPECT_EQ(trimmed_row(memory(), 25).substr(0, 9), "1       2");
  expect_cursor(1, 1);
}

TEST_F(TextScreenTest, CursorControlsAndTheirEdges) {
  struct Case {
    // Right and left pass from one row to the next within rows 1 to 24 but stop at the ends of
    // that area, and on row 25 they stay within the row. Column 81 counts as past the edge: left
    // from it goes to 80, right goes on to the next row, and up keeps it.
    std::uint8_t code;
    int row, column;        // before
    int to_row, to_column;  // after
    // clang-format off
  } cases[] = {
      {28, 3, 5, 3, 6},    {28, 3, 80, 4, 1},   {28, 3, 81, 4, 1},   {28, 24, 80, 24, 80},
      {28, 24, 81, 24, 81}, {28, 25, 80, 25, 80}, {28, 24, 10, 24, 11}, {28, 25, 10, 25, 11},
      {29, 3, 5, 3, 4},    {29, 3, 1, 2, 80},   {29, 3, 81, 3, 80},  {29, 1, 1, 1, 1},
      {29, 25, 1, 25, 1},  {29, 25, 5, 25, 4},  {29, 24, 1, 23, 80},
      {30, 3, 5, 2, 5},    {30, 1, 5, 1, 5},    {30, 25, 5, 25, 5},  {30, 24, 81, 23, 81},
      {31, 3, 5, 4, 5},    {31, 23, 5, 24, 5},  {31, 24, 5, 24, 5},  {31, 25, 5, 25, 5},
  };
  // clang-format on
  for (const auto& c : cases) {
    // The code is converted to int because a std::uint8_t would be printed as a character.
    SCOPED_TRACE(::testing::Message()
                 << "code " << int{c.code} << " from " << c.row << "," << c.column);
    screen.clear_screen();
    // place_cursor accepts column 81, which move_cursor refuses, and some of the cases start
    // there.
    screen.place_cursor(c.row, c.column);
    screen.write_text(std::string(1, static_cast<char>(c.code)));
    expect_cursor(c.to_row, c.to_column);
    EXPECT_EQ(screen.scroll_count(), 0u);
  }
  // Nothing was written by any of them.
  for (int r = 1; r <= kScreenRows; ++r) EXPECT_EQ(trimmed_row(memory(), r), "") << r;
}

TEST_F(TextScreenTest, OtherControlCodesShowAsGlyphs) {
  std::string codes;
  // Leaves out the codes that write_text acts on: 7, 9 to 13 and 28 to 31. Code 0 is among those
  // shown, so a NUL must not end the text.
  for (int code : {0,  1,  2,  3,  4,  5,  6,  8,  14, 15,  16,  17,  18,
                   19, 20, 21, 22, 23, 24, 25, 26, 27, 127, 128, 200, 255}) {
    codes.push_back(static_cast<char>(code));
  }
  screen.set_colour(14, 11);
  screen.write_text(repeat(70, '-'));
  screen.write_text(codes);  // passes column 80: the glyphs wrap like any character
  for (std::size_t i = 0; i < codes.size(); ++i) {
    // The first ten codes fill columns 71 to 80. The one at index 10 would be column 81 and is
    // expected at row 2, column 1. The 26 codes thus leave the cursor in column 17 of row 2.
    const int column = 71 + static_cast<int>(i);
    const int row = column > 80 ? 2 : 1;
    EXPECT_EQ(memory().at(row, row == 1 ? column : column - 80),
              (Cell{static_cast<std::uint8_t>(codes[i]), 0x3E}))
        << "code " << int{static_cast<std::uint8_t>(codes[i])};
  }
  expect_cursor(2, 17);
}

// ---------------------------------------------------------------------------------------------
// Colours.

TEST_F(TextScreenTest, ColourToAttribute) {
  // The low four bits hold the foreground's low four, the next three the background modulo 8, and
  // the top bit is set for foregrounds from 16. So 14 on 11 is 0x3E, because 11 becomes 3, and 31
  // on 15 is 0xFF.
  struct Case {
    std::optional<int> foreground, background;
    std::uint8_t attribute;
    // clang-format off
  } cases[] = {
      {14, 11, 0x3E}, {15, 3, 0x3F},  {15, 4, 0x4F},         {0, 10, 0x20},
      {0, 3, 0x30},   {26, 1, 0x9A},  {7, 0, 0x07},          {31, 15, 0xFF},
      {16, 8, 0x80},  {0, 0, 0x00},
  };
  // clang-format on
  for (const auto& c : cases) {
    screen.set_colour(c.foreground, c.background);
    // Both values can be read without a check because every case gives both.
    EXPECT_EQ(screen.attribute(), c.attribute) << *c.foreground << " on " << *c.background;
  }
}

TEST_F(TextScreenTest, ColourWithOneArgumentKeepsTheOther) {
  screen.set_colour(std::nullopt, 1);  // the starting foreground, 7
  EXPECT_EQ(screen.attribute(), test::attr::light_grey_on_blue);
  screen.set_colour(26, 1);
  // The whole foreground is kept, its 16 included: 26 on 4 gives 0xCA. The foreground 3 set next
  // has no 16, so the top bit goes and 0x43 remains.
  screen.set_colour(std::nullopt, 4);
  EXPECT_EQ(screen.attribute(), 0xCA);
  screen.set_colour(3, std::nullopt);
  EXPECT_EQ(screen.attribute(), 0x43);
}

TEST_F(TextScreenTest, ColourChangesNothingOnTheScreenUntilWritten) {
  screen.write_text("ab");
  const std::string before = screen.dump();
  screen.set_colour(15, 4);
  // The dump holds the attribute of each cell, so equal dumps also mean that no colour on the
  // screen has changed.
  EXPECT_EQ(screen.dump(), before);
  screen.write_text("c");
  EXPECT_EQ(memory().at(1, 3), (Cell{'c', test::attr::white_on_red}));
  EXPECT_EQ(memory().at(1, 2), (Cell{'b', test::attr::light_grey_on_black}));
}

TEST_F(TextScreenTest, ClearScreenWithKeyLineOffBlanksAllRowsInTheCurrentColour) {
  // Fills the memory with visible characters in another colour, so that any cell the clearing
  // misses shows up.
  fill(memory());
  screen.set_colour(15, 4);
  screen.place_cursor(12, 40);
  screen.clear_screen();
  for (int r = 1; r <= kScreenRows; ++r) {
    EXPECT_EQ(trimmed_row(memory(), r), "") << r;
    EXPECT_EQ(row_attribute(memory(), r), test::attr::white_on_red) << r;
  }
  expect_cursor(1, 1);
}

// ---------------------------------------------------------------------------------------------
// The function-key line.

std::string key_line_text() {
  std::string s;
  for (int key = 1; key <= 10; ++key) {
    // Each field is the key's number padded to 8 columns, and ten of them make exactly 80. Key 10
    // has two digits and so gets six blanks.
    std::string field = std::to_string(key);
    s += field + repeat(8 - field.size(), ' ');
  }
  return s;
}

// Keeps trailing blanks, unlike trimmed_row, so that the full width of the key line can be
// compared.
std::string row_cells(const DisplayMemory& m, int row) {
  std::string s;
  for (int c = 1; c <= kScreenColumns; ++c) s.push_back(static_cast<char>(m.at(row, c).ch));
  return s;
}

TEST_F(TextScreenTest, KeyLineShowsTenEmptyFieldsAndKeepsTheCursor) {
  screen.set_colour(0, 3);
  screen.move_cursor(5, 7);
  screen.set_key_line(true);
  EXPECT_TRUE(screen.key_line_on());
  EXPECT_EQ(row_cells(memory(), 25), key_line_text());
  // The tenth field starts at offset 72, which is column 73.
  EXPECT_EQ(row_cells(memory(), 25).substr(72), "10      ");
  EXPECT_EQ(row_attribute(memory(), 25), 0x30);
  expect_cursor(5, 7);

  // Changing the colour before switching off shows that row 25 is blanked in the current colour
  // and not in the one the key line was drawn with.
  screen.set_colour(7, 0);
  screen.set_key_line(false);
  EXPECT_FALSE(screen.key_line_on());
  EXPECT_EQ(trimmed_row(memory(), 25), "");
  EXPECT_EQ(row_attribute(memory(), 25), test::attr::light_grey_on_black);
  expect_cursor(5, 7);
}

TEST_F(TextScreenTest, SetKeyLineToItsCurrentStateChangesNothing) {
  // Put into memory behind the screen's back: if the call blanked or redrew row 25, the Q would be
  // lost and the dumps would differ.
  memory().at(25, 3) = Cell{'Q', test::attr::white_on_blue};
  const std::string before = screen.dump();
  screen.set_key_line(false);
  EXPECT_EQ(screen.dump(), before);

  screen.set_key_line(true);
  // The same marker with the key line on, where a needless redraw would overwrite it.
  memory().at(25, 3) = Cell{'Q', test::attr::white_on_blue};
  const std::string on = screen.dump();
  screen.set_key_line(true);
  EXPECT_EQ(screen.dump(), on);
}

TEST_F(TextScreenTest, ToggleKeyLine) {
  screen.move_cursor(3, 3);
  screen.toggle_key_line();
  EXPECT_TRUE(screen.key_line_on());
  EXPECT_EQ(row_cells(memory(), 25), key_line_text());
  screen.toggle_key_line();
  EXPECT_FALSE(screen.key_line_on());
  EXPECT_EQ(trimmed_row(memory(), 25), "");
  expect_cursor(3, 3);
}

TEST_F(TextScreenTest, ClearScreenWithKeyLineOnRedrawsIt) {
  screen.set_key_line(true);
  // Overwrites the key line's cells too, so its text can only come back if clear_screen draws it
  // again, in the new colour.
  fill(memory());
  screen.set_colour(15, 4);
  screen.clear_screen();
  for (int r = 1; r <= 24; ++r) EXPECT_EQ(trimmed_row(memory(), r), "") << r;
  EXPECT_EQ(row_cells(memory(), 25), key_line_text());
  EXPECT_EQ(row_attribute(memory(), 25), test::attr::white_on_red);
  expect_cursor(1, 1);
}

// ---------------------------------------------------------------------------------------------
// move_cursor and the argument errors.

TEST_F(TextScreenTest, MoveCursorKeepsAnOmittedArgument) {
  screen.move_cursor(10, 20);
  expect_cursor(10, 20);
  screen.move_cursor(std::nullopt, 5);
  expect_cursor(10, 5);
  screen.move_cursor(3, std::nullopt);
  expect_cursor(3, 5);
  screen.move_cursor(std::nullopt, std::nullopt);
  expect_cursor(3, 5);
  screen.move_cursor(25, 80);  // row 25 while the key line is off
  expect_cursor(25, 80);
}

TEST_F(TextScreenTest, ArgumentErrorsRaiseIllegalFunctionCall) {
  struct Case {
    const char* name;
    bool key_line;
    std::function<void(TextScreen&)> run;
    // clang-format off
  } cases[] = {
      {"colour without arguments", false, [](TextScreen& s) { s.set_colour({}, {}); }},
      {"foreground 32", false, [](TextScreen& s) { s.set_colour(32, 0); }},
      {"background 16", false, [](TextScreen& s) { s.set_colour(7, 16); }},
      {"negative foreground", false, [](TextScreen& s) { s.set_colour(-1, 0); }},
      {"negative background alone", false, [](TextScreen& s) { s.set_colour({}, -1); }},
      {"foreground 256", false, [](TextScreen& s) { s.set_colour(256, {}); }},
      {"row 0", false, [](TextScreen& s) { s.move_cursor(0, 1); }},
      {"row 26", false, [](TextScreen& s) { s.move_cursor(26, 1); }},
      {"row 255", false, [](TextScreen& s) { s.move_cursor(255, {}); }},
      {"row 256", false, [](TextScreen& s) { s.move_cursor(256, 1); }},
      {"row -1", false, [](TextScreen& s) { s.move_cursor(-1, {}); }},
      {"row 25 with the key line on", true, [](TextScreen& s) { s.move_cursor(25, 1); }},
      {"column 0", false, [](TextScreen& s) { s.move_cursor(1, 0); }},
      {"column 81", false, [](TextScreen& s) { s.move_cursor({}, 81); }},
      {"column -3", false, [](TextScreen& s) { s.move_cursor(2, -3); }},
      {"good row, bad column", false, [](TextScreen& s) { s.move_cursor(9, 300); }},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    screen.clear_screen();
    // Clearing leaves the key line as it was, so each case sets it; otherwise the case that turns
    // it on would affect those after it. It must also come before move_cursor below, whose
    // position is part of the state compared.
    screen.set_key_line(c.key_line);
    screen.set_colour(14, 11);
    screen.move_cursor(4, 6);
    // The dump includes the cursor. In the case of a good row with a bad column, it shows that row
    // 9 was not applied before the column was refused.
    const std::string before = screen.dump();
    try {
      c.run(screen);
      // Reached only when the call returns without raising.
      ADD_FAILURE() << "no error raised";
    } catch (const RaisedError& e) {
      EXPECT_EQ(e.message_id, 0x1005);
    }
    // A refused call changes nothing.
    EXPECT_EQ(screen.dump(), before);
    // Checked apart from the dump, which does not show the current colour until something is
    // written with it.
    EXPECT_EQ(screen.attribute(), 0x3E);
  }
}

// ---------------------------------------------------------------------------------------------
// Start, the lower-level operations and the dump.

TEST(TextScreenStart, TakesTheDisplayCursorAndLeavesTheContent) {
  FakeDisplay display;
  fill(display.memory_, '#', 0x1F);
  // The cursor must be set before the screen is made, since its constructor takes the position
  // from the display.
  display.memory_.cursor_row = 7;
  display.memory_.cursor_column = 12;
  TextScreen screen(display);
  EXPECT_EQ(screen.cursor_row(), 7);
  EXPECT_EQ(screen.cursor_column(), 12);
  EXPECT_EQ(screen.attribute(), 0x07);
  EXPECT_FALSE(screen.key_line_on());
  EXPECT_EQ(screen.scroll_count(), 0u);
  for (const Cell& cell : display.memory_.cells) EXPECT_EQ(cell, (Cell{'#', 0x1F}));
  // The first character goes to the position taken over, in the screen's starting colour and not
  // in the 0x1F of the cell it replaces.
  screen.write_text("a");
  EXPECT_EQ(display.memory_.at(7, 12), (Cell{'a', 0x07}));
}

TEST(TextScreenStart, CursorOnRow25ScrollsOnceAndStandsOnRow24) {
  FakeDisplay display;
  for (int r = 1; r <= kScreenRows; ++r) {
    // Rows 1 to 25 get the letters A to Y. After one scroll of rows 1 to 24, row 1 holds B, row 23
    // holds X and row 24 is blank, while Y stays on row 25.
    display.memory_.at(r, 1).ch = static_cast<std::uint8_t>('A' + r - 1);
  }
  display.memory_.cursor_row = 25;
  display.memory_.cursor_column = 3;
  TextScreen screen(display);
  EXPECT_EQ(screen.cursor_row(), 24);
  EXPECT_EQ(screen.cursor_column(), 3);
  EXPECT_EQ(display.memory_.cursor_row, 24);
  EXPECT_EQ(screen.scroll_count(), 1u);
  EXPECT_EQ(display.memory_.recent_scrolls[0], (RowScroll{1, 24}));
  EXPECT_EQ(display.memory_.at(1, 1).ch, 'B');
  EXPECT_EQ(display.memory_.at(23, 1).ch, 'X');
  EXPECT_EQ(display.memory_.at(24, 1).ch, ' ');
  EXPECT_EQ(display.memory_.at(25, 1).ch, 'Y');
}

TEST_F(TextScreenTest, PutGlyphWritesAnyCodeWithTheDeferredWrap) {
  screen.move_cursor(24, 79);
  // Codes 13 and 7 would be a carriage return and a bell in write_text; here they fill columns 79
  // and 80 and leave the wrap pending.
  screen.put_glyph(13);
  screen.put_glyph(7);
  expect_cursor(24, 81);
  EXPECT_EQ(display.beeps, 0);
  // This glyph makes the pending wrap happen. Row 24 scrolls, so the first two glyphs are then
  // found on row 23.
  screen.put_glyph(10);
  EXPECT_EQ(memory().at(23, 79).ch, 13);
  EXPECT_EQ(memory().at(23, 80).ch, 7);
  EXPECT_EQ(memory().at(24, 1).ch, 10);
  EXPECT_EQ(screen.scroll_count(), 1u);
  expect_cursor(24, 2);
}

TEST_F(TextScreenTest, PlaceCursorAndCursorShape) {
  screen.place_cursor(25, 81);
  expect_cursor(25, 81);
  screen.write_text("");  // the last cell of the display: nothing written, nothing moved
  screen.write_item("");
  expect_cursor(25, 81);
  screen.place_cursor(12, 1);
  expect_cursor(12, 1);
  screen.set_cursor_shape(CursorShape::block);
  EXPECT_EQ(memory().cursor_shape, CursorShape::block);
  screen.set_cursor_shape(CursorShape::hidden);
  EXPECT_EQ(memory().cursor_shape, CursorShape::hidden);
}

TEST_F(TextScreenTest, DumpShowsEveryCellAndTheCursor) {
  screen.put_glyph(1);
  screen.set_colour(14, 1);
  screen.write_text("A");
  screen.put_glyph(127);
  auto light_grey = [](int cells) {
    std::string s;
    for (int i = 0; i < cells; ++i) s += "07";
    return s;
  };
  // The dump gives the characters of all rows first, then two hex digits for each cell's
  // attribute, then the cursor. Codes 1 and 127 are shown as dots. The first cell was written
  // before the colour changed, so its row starts 07 and then 1E twice.
  std::string want = ".A." + repeat(77, ' ') + "\n";
  for (int r = 2; r <= kScreenRows; ++r) want += repeat(80, ' ') + "\n";
  want += "071E1E" + light_grey(77) + "\n";
  for (int r = 2; r <= kScreenRows; ++r) want += light_grey(80) + "\n";
  want += "cursor 1,4\n";
  EXPECT_EQ(screen.dump(), want);
}

// ---------------------------------------------------------------------------------------------
// Teletype output: the console's output shown on the display.

// Teletype output from where the display's cursor stands, through a text screen made for it.
void write_teletype(Display& d, std::string_view bytes) {
  DisplayMemory& m = d.memory();
  // Saved because the next line overwrites the row in the display's memory, from which the
  // screen's constructor takes its cursor.
  const int row = m.cursor_row, column = m.cursor_column;
  m.cursor_row = 1;  // a text screen made on row 25 would scroll its text area first
  TextScreen screen(d);
  // Puts the cursor back where it stood, on row 25 or in column 81 if need be, before any byte is
  // written.
  screen.place_cursor(row, column);
  screen.write_teletype(bytes);
}

// A display that logs presents and bells in order, with what the cell (1,1) held at each.
struct LoggingDisplay : FakeDisplay {
  void present() override {
    // The fake's own method runs first, so its counting goes on as in the other tests.
    FakeDisplay::present();
    log += "present ";
  }
  void beep() override {
    FakeDisplay::beep();
    log += "beep ";
  }
  std::string log;
};

// Every cell gets its own attribute, so a test sees any cell whose colour was changed.
void paint(DisplayMemory& m) {
  for (int r = 1; r <= kScreenRows; ++r) {
    for (int c = 1; c <= kScreenColumns; ++c) {
      // The value grows by 1 along a row and by 7 down a column, modulo 128, so an attribute moved
      // by one cell no longer matches. Row 3, column 5 has 21 + 5 = 26.
      m.at(r, c).attr = static_cast<std::uint8_t>((r * 7 + c) & 0x7F);
    }
  }
}

// Must use the same formula as paint, since the tests compare the memory with it.
std::uint8_t painted(int r, int c) { return static_cast<std::uint8_t>((r * 7 + c) & 0x7F); }

TEST(Teletype, CharactersTakeTheCellsColours) {
  FakeDisplay d;
  paint(d.memory_);
  d.memory_.cursor_row = 3;
  d.memory_.cursor_column = 5;
  write_teletype(d, "Hola");
  EXPECT_EQ(trimmed_row(d.memory_, 3), "    Hola");
  for (int r = 1; r <= kScreenRows; ++r) {
    // Looks at the whole screen, written cells included: teletype output changes characters and
    // leaves attributes alone.
    for (int c = 1; c <= kScreenColumns; ++c) ASSERT_EQ(d.memory_.at(r, c).attr, painted(r, c));
  }
  EXPECT_EQ(d.memory_.cursor_row, 3);
  EXPECT_EQ(d.memory_.cursor_column, 9);
  // The four characters are shown by a single present, not one each.
  EXPECT_EQ(d.presents, 1);
}

TEST(Teletype, ControlCodesMoveTheCursor) {
  // These rules differ from write_text: a line feed keeps the column, a carriage return stays on
  // its row, and a tab is an ordinary character. The wrap is not deferred either: from column 79,
  // x and y fill the row, the cursor goes to row 2 at once, and z leaves it in column 2.
  struct Case {
    const char* name;
    int row, column;
    std::string bytes;
    std::vector<std::string> rows;  // rows 1.. as expected
    int end_row, end_column;
  };
  // clang-format off
  const Case cases[] = {
      {"CR goes to column 1", 1, 1, "abc\rX", {"Xbc"}, 1, 2},
      {"LF keeps the column", 1, 1, "ab\ncd", {"ab", "  cd"}, 2, 5},
      {"CR LF starts the next line", 1, 4, "\r\nok", {"", "ok"}, 2, 3},
      {"BS steps left and erases nothing", 1, 1, "abc\b\bX", {"aXc"}, 1, 3},
      {"BS stops at column 1", 2, 2, "\b\b\bY", {"", "Y"}, 2, 2},
      {"the right edge wraps at once", 1, 79, "xyz", {std::string(78, ' ') + "xy", "z"}, 2, 2},
      {"a full row leaves the cursor on the next", 4, 80, "!",
       {"", "", "", std::string(79, ' ') + "!"}, 5, 1},
      {"other control codes are characters", 1, 1, "\t\x1b\x01", {"\t\x1b\x01"}, 1, 4},
  };
  // clang-format on
  for (const auto& c : cases) {
    FakeDisplay d;
    paint(d.memory_);
    d.memory_.cursor_row = c.row;
    d.memory_.cursor_column = c.column;
    write_teletype(d, c.bytes);
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      // Only the rows listed in the case are compared.
      EXPECT_EQ(trimmed_row(d.memory_, static_cast<int>(i) + 1), c.rows[i]) << c.name;
    }
    EXPECT_EQ(d.memory_.cursor_row, c.end_row) << c.name;
    EXPECT_EQ(d.memory_.cursor_column, c.end_column) << c.name;
    EXPECT_EQ(d.memory_.at(1, 1).attr, painted(1, 1)) << c.name;
    EXPECT_EQ(d.beeps, 0) << c.name;
  }
}

TEST(Teletype, BelowTheLastRowTheWholeScreenScrolls) {
  struct Case {
    const char* name;
    int column;
    std::string bytes;
    int blank_attr_column;  // the cell of row 25 whose attribute the new row takes
    int end_column;
  };
  // The new row takes its attribute from the cell under the cursor when the scroll happens. A line
  // feed keeps column 10, so it is painted(25, 10), or 57. After the W the cursor has wrapped to
  // column 1, so it is painted(25, 1), or 48.
  const Case cases[] = {
      {"line feed", 10, "\n", 10, 10},
      {"wrap", 80, "W", 1, 1},
  };
  for (const auto& c : cases) {
    FakeDisplay d;
    paint(d.memory_);
    for (int r = 1; r <= kScreenRows; ++r) {
      // Row r starts with the letter 'A' + r, so after one scroll it must show 'A' + r + 1, up to
      // the Z of row 25 on row 24.
      d.memory_.at(r, 1).ch = static_cast<std::uint8_t>('A' + r);
    }
    d.memory_.at(25, 30).ch = 'k';  // the key line's row moves up like every other
    d.memory_.cursor_row = 25;
    d.memory_.cursor_column = c.column;
    write_teletype(d, c.bytes);
    const DisplayMemory& m = d.memory_;
    for (int r = 1; r <= 24; ++r) {
      EXPECT_EQ(m.at(r, 1).ch, 'A' + r + 1) << c.name << " row " << r;
      // Attributes move up together with their characters.
      EXPECT_EQ(m.at(r, 2).attr, painted(r + 1, 2)) << c.name << " row " << r;
    }
    EXPECT_EQ(m.at(24, 30).ch, 'k') << c.name;
    for (int col = 1; col <= kScreenColumns; ++col) {
      EXPECT_EQ(m.at(25, col), (Cell{' ', painted(25, c.blank_attr_column)})) << c.name << col;
    }
    // The W is written on row 25 before the wrap scrolls the screen, so it ends up on row 24.
    if (c.bytes == "W") {
      EXPECT_EQ(m.at(24, 80).ch, 'W');
    }
    EXPECT_EQ(m.cursor_row, 25) << c.name;
    EXPECT_EQ(m.cursor_column, c.end_column) << c.name;
    // The whole screen scrolled, not only the text area.
    EXPECT_EQ(m.scroll_count, 1u) << c.name;
    // The recorded range reaches row 25, where a scroll of the text area records 1 to 24.
    EXPECT_EQ(m.recent_scrolls[0], (RowScroll{1, 25})) << c.name;
  }
}

TEST(Teletype, BellIsSoundedAfterWhatCameBeforeIsShown) {
  LoggingDisplay d;
  write_teletype(d, "a\x07z");
  // The a must be on the display before the bell sounds, and the z needs a present of its own
  // after it.
  EXPECT_EQ(d.log, "present beep present ");
  EXPECT_EQ(trimmed_row(d.memory_, 1), "az");
  EXPECT_EQ(d.memory_.cursor_column, 3);
}

TEST(Teletype, ACursorOutsideTheScreenIsBroughtBackFirst) {
  FakeDisplay d;
  d.memory_.cursor_row = 3;
  // Column 81 is taken back to 80, so the Q lands in the last cell of row 3 and the immediate wrap
  // moves the cursor to the start of row 4.
  d.memory_.cursor_column = 81;  // a full row as the text screen may leave it
  write_teletype(d, "Q");
  EXPECT_EQ(d.memory_.at(3, 80).ch, 'Q');
  EXPECT_EQ(d.memory_.cursor_row, 4);
  EXPECT_EQ(d.memory_.cursor_column, 1);
}

}  // namespace
}  // namespace dipolo
