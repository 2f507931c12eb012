// The line editor: its keys, the 255-character line, its display over the rows and the screen's
// scrolls, the glyph rule.

#include "services/line_editor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "services/errors.h"
#include "services/text_screen.h"
#include "tests/support/fakes.h"
#include "tests/support/screen_text.h"

namespace dipolo {
namespace {

using test::blanks;
using test::FakeConsole;
using test::FakeDisplay;
using test::row_text;

// Feeds keys straight to the line editor, without the entry procedure, and compares its text,
// cursor index, insert mode and bells with the cells and cursor of a fake display. The rig places
// the screen cursor before an editor is constructed, because the editor takes the start of its
// line from there. Key sequences are put together from plain characters and key codes, and a table
// runs most single-key cases through one test body. The remaining tests follow longer sequences in
// which the line meets its length limit, a row boundary or the bottom of the screen. After a
// scroll the start of the line is asked from the editor again, since it moves with the text.
struct EditorRig {
  FakeDisplay display;
  TextScreen screen{display};

  EditorRig(int row = 5, int column = 10) { screen.move_cursor(row, column); }
};

void feed(LineEditor& editor, const std::vector<Key>& keys) {
  // The outcome of each key is dropped, so a sequence that must not end the line needs its own
  // check, as the table test has.
  for (Key k : keys) editor.feed(k);
}

std::vector<Key> typed(std::string_view text) {
  std::vector<Key> keys;
  // The loop variable is unsigned so that characters from 128 up become codes 128 to 255 and not
  // sign-extended values.
  for (unsigned char c : text) keys.push_back(Key{c});
  return keys;
}

// The left operand is taken by value and extended, so chained sums build one sequence from left to
// right and leave their operands as they were.
std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<Key> keys(std::initializer_list<std::uint16_t> codes) {
  std::vector<Key> out;
  for (auto c : codes) out.push_back(Key{c});
  return out;
}

// The screen shows the text where the editor says it stands, the cells after it are blank up to
// `covered` characters, and the display cursor is on the character at the cursor index.
void expect_in_step(const EditorRig& rig, const LineEditor& editor, std::size_t covered) {
  const std::string& text = editor.text();
  const DisplayMemory& memory = rig.display.memory_;
  const auto start = editor.place_of(0);
  // A failed assertion leaves only this helper; the calling test goes on with its next statement.
  ASSERT_TRUE(start);
  // Counting cells from 0 over the whole screen lets the text run from one row into the next
  // without a special case. A start at row 5, column 10 gives 4 * 80 + 9 = 329.
  const int base = (start->row - 1) * kScreenColumns + (start->column - 1);
  // Going on to `covered` catches characters that a deletion took out of the text but left on the
  // screen. Callers pass the greatest length the line has had.
  for (std::size_t i = 0; i < std::max(covered, text.size()); ++i) {
    const int cell = base + static_cast<int>(i);
    const std::uint8_t want = i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ';
    EXPECT_EQ(memory.cells[static_cast<std::size_t>(cell)].ch, want) << "index " << i;
  }
  const int cursor_cell = base + static_cast<int>(editor.cursor_index());
  // With base 329 and cursor index 3 the cell is 332, which is row 332 / 80 + 1 = 5 and column 332
  // % 80 + 1 = 13. A cursor just past column 80 comes out as column 1 of the next row.
  EXPECT_EQ(memory.cursor_row, cursor_cell / kScreenColumns + 1);
  EXPECT_EQ(memory.cursor_column, cursor_cell % kScreenColumns + 1);
}

// The cases fill these fields by position, so a new field belongs at the end with a default. The
// cursor is an index into the text, counted from 0, and may equal its length.
struct EditCase {
  const char* name;
  std::vector<Key> keys;
  std::string text;
  std::size_t cursor;
  std::size_t bells = 0;
  bool insert = false;
};

class EditorKeys : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditorKeys, EditTheLine) {
  const EditCase& c = GetParam();
  EditorRig rig;
  LineEditor editor(rig.screen);
  // The greatest length is tracked after each key because the final text may be shorter; the cells
  // up to that length must have been blanked again.
  std::size_t longest = 0;
  for (Key k : c.keys) {
    // Each key has to leave the line open, so a key that ends the entry cannot stand in this
    // table.
    EXPECT_EQ(editor.feed(k), LineEditor::Outcome::editing);
    longest = std::max(longest, editor.text().size());
  }
  EXPECT_EQ(editor.text(), c.text);
  EXPECT_EQ(editor.cursor_index(), c.cursor);
  EXPECT_EQ(rig.display.beeps, c.bells);
  EXPECT_EQ(editor.insert_mode(), c.insert);
  expect_in_step(rig, editor, longest);
}

// These three reach the editor as plain character codes, unlike Home or Del, which have constants
// in `key`.
const std::uint16_t kBs = 8, kEsc = 27, kTab = 9;

// Each case starts with an empty line and insert mode off. Bare numbers are control codes that act
// like a named key: 11 as Home, 14 as End, 28 as Right, 29 as Left. Indexes count from the start
// of the answer, not from the screen column: in "one, two  three" the words start at 0, 5 and 10,
// and a tab after "abc" fills up to index 8 although the line begins in column 10. Backspace at
// index 0 deletes the character under the cursor. BellKeys expects one bell for each of its 22
// keys.
INSTANTIATE_TEST_SUITE_P(
    Table, EditorKeys,
    ::testing::Values(
        EditCase{"Typing", typed("abc"), "abc", 3},
        EditCase{"OverwriteAfterHome", typed("abc") + keys({key::home}) + typed("X"), "Xbc", 1},
        EditCase{"InsertAfterHome", typed("abc") + keys({key::home, key::ins}) + typed("XY"),
                 "XYabc", 2, 0, true},
        EditCase{"CtrlRTogglesInsert", typed("abc") + keys({11, 18}) + typed("X"), "Xabc", 1, 0,
                 true},
        EditCase{"InsertThenLeftOverwrites",
                 typed("abc") + keys({key::ins, key::left}) + typed("X"), "abX", 3},
        EditCase{"Backspace", typed("abc") + keys({kBs}), "ab", 2},
        EditCase{"BackspaceAtIndexZero", typed("abc") + keys({key::home, kBs}), "bc", 0},
        EditCase{"BackspaceOnEmpty", keys({kBs}), "", 0},
        EditCase{"BackspaceKeepsInsert", typed("abc") + keys({key::ins, kBs}), "ab", 2, 0, true},
        EditCase{"Del", typed("abc") + keys({key::left, key::left, key::del}), "ac", 1},
        EditCase{"DelAtEnd", typed("abc") + keys({key::del}), "abc", 3},
        EditCase{"LeftStopsAtZero", typed("ab") + keys({key::left, 29, key::left}), "ab", 0},
        EditCase{"RightAppendsBlank", typed("abc") + keys({key::right}), "abc ", 4},
        EditCase{"CtrlBackslashIsRight", typed("abc") + keys({key::home, 28}), "abc", 1},
        EditCase{"EndAndCtrlN", typed("abc") + keys({key::home, key::end, 11, 14}), "abc", 3},
        EditCase{"EndSwitchesInsertOff", typed("abc") + keys({key::home, key::ins, key::end}),
                 "abc", 3},
        EditCase{"WordLeft", typed("one, two  three") + keys({key::ctrl_left}), "one, two  three",
                 10},
        EditCase{"WordLeftTwiceAndCtrlB", typed("one, two  three") + keys({key::ctrl_left, 2}),
                 "one, two  three", 5},
        EditCase{"WordLeftStopsAtZero", typed("  ab") + keys({2, 2}), "  ab", 0},
        EditCase{"WordRight", typed("one, two") + keys({key::home, key::ctrl_right}), "one, two",
                 5},
        EditCase{"WordRightToEndAndCtrlF", typed("one, two") + keys({key::home, 6, 6, 6}),
                 "one, two", 8},
        EditCase{"CtrlEndErasesToEnd", typed("abcdef") + keys({key::home, 28, 28, key::ctrl_end}),
                 "ab", 2},
        EditCase{"CtrlE", typed("abcdef") + keys({29, 29, 5}), "abcd", 4},
        EditCase{"EscErasesAll", typed("abc") + keys({key::left, kEsc}), "", 0},
        EditCase{"CtrlUErasesAll", typed("abc") + keys({key::ins, 21}), "", 0},
        EditCase{"TabToNextStop", typed("abc") + keys({kTab}), "abc" + blanks(5), 8},
        EditCase{"TabAtStop", typed("abcdefgh") + keys({kTab}), "abcdefgh" + blanks(8), 16},
        EditCase{"TabOverwritesInsideText", typed("abcdefghij") + keys({key::home, kTab}),
                 blanks(8) + "ij", 8},
        EditCase{"TabInserts", typed("ab") + keys({key::home, key::ins, kTab}), blanks(8) + "ab", 8,
                 0, true},
        EditCase{"ControlGlyphs", keys({1, 4, 15, 16, 17, 19, 22, 23, 24, 25, 26, 127, 255}),
                 "\x01\x04\x0F\x10\x11\x13\x16\x17\x18\x19\x1A\x7F\xFF", 13},
        // The typed symbols of those codes are the same characters.
        EditCase{"ControlGlyphSymbols",
                 keys({key::typed_control + 1, key::typed_control + 26, key::typed_control + 4}),
                 "\x01\x1A\x04", 3},
        EditCase{"ReservedCodesIgnored", typed("a") + keys({253, 224, 240}) + typed("b"), "ab", 2},
        EditCase{
            "BellKeys",
            typed("a") +
                keys({key::up, key::down, key::ctrl_home, key::pg_up, key::pg_dn, key::ctrl_pg_up,
                      key::ctrl_pg_dn, key::shift_tab, key::ctrl_prtsc, key::ctrl_2,
                      key::modified_function, key::alt_character, key::unmappable, 7, 12, 30, 31,
                      // the symbols of Ctrl+C, Enter, Backspace, Esc, Ctrl+T
                      key::typed_control + 3, key::typed_control + 13, key::typed_control + 8,
                      key::typed_control + 27, key::typed_control + 20}),
            "a", 1, 22},
        EditCase{
            "SilentKeys",
            typed("a") + keys({key::function_1, key::function_1 + 11, key::other, 0, 0x109, 0x1FF}),
            "a", 1},
        EditCase{"BellKeysKeepInsert", typed("a") + keys({key::ins, key::up}), "a", 1, 1, true},
        EditCase{"CtrlJSwitchesInsertOff",
                 typed("ab") + keys({key::left, key::ins, 10}) + typed("X"), "aX", 2}),
    [](const ::testing::TestParamInfo<EditCase>& case_info) {
      // GoogleTest builds the test's name from this, so case names have to be unique and consist
      // of letters and digits.
      return std::string(case_info.param.name);
    });

TEST(LineEditor, CtrlTTogglesTheKeyLineAndKeepsInsert) {
  EditorRig rig;
  LineEditor editor(rig.screen);
  feed(editor, typed("ab") + keys({key::ins, 20}));
  EXPECT_TRUE(rig.screen.key_line_on());
  EXPECT_TRUE(editor.insert_mode());
  // The labels are eight columns apart, so nine cells reach from the first digit to the second.
  EXPECT_EQ(row_text(rig.display.memory_, 25, 1, 9), "1       2");
  feed(editor, keys({20}));
  EXPECT_FALSE(rig.screen.key_line_on());
  EXPECT_EQ(editor.text(), "ab");
  // The line starts in column 10 and holds two characters, so column 12 shows that drawing and
  // clearing row 25 did not carry the cursor away.
  EXPECT_EQ(rig.display.memory_.cursor_column, 12);
}

TEST(LineEditor, CursorShapeFollowsTheMode) {
  EditorRig rig;
  LineEditor editor(rig.screen);
  EXPECT_EQ(rig.display.memory_.cursor_shape, CursorShape::underline);
  editor.feed(Key{key::ins});
  EXPECT_EQ(rig.display.memory_.cursor_shape, CursorShape::block);
  // Home ends insert mode as well as moving the cursor, and the shape has to change back with it.
  editor.feed(Key{key::home});
  EXPECT_EQ(rig.display.memory_.cursor_shape, CursorShape::underline);
}

TEST(LineEditor, LineLimitRefusesThe256thCharacterAndAWholeGroup) {
  // Starting at the top left, 255 characters take three rows and 15 cells of the fourth, so no
  // scroll interferes with the limit.
  EditorRig rig(1, 1);
  LineEditor editor(rig.screen);
  for (int i = 0; i < 255; ++i) editor.feed(Key{'x'});
  editor.feed(Key{'y'});
  EXPECT_EQ(editor.text(), std::string(255, 'x'));
  EXPECT_EQ(rig.display.beeps, 1u);
  editor.feed(Key{key::right});  // would append a blank
  EXPECT_EQ(rig.display.beeps, 2u);
  editor.feed(Key{kBs});
  EXPECT_EQ(editor.text(), std::string(254, 'x'));
  // The text is one shorter than it has been, so the 255th cell must be blank again.
  expect_in_step(rig, editor, 255);

  // Overwriting inside the text does not grow it; a group that would pass the limit is refused
  // as a whole with one bell.
  editor.feed(Key{key::home});
  editor.place_group("abcdefghijklmnop");
  EXPECT_EQ(editor.text().substr(0, 16), "abcdefghijklmnop");
  editor.feed(Key{key::end});
  // The line holds 254 characters at this point: two more would make 256, so neither is placed,
  // while the single character fed next still fits.
  editor.place_group("12");
  EXPECT_EQ(rig.display.beeps, 3u);
  EXPECT_EQ(editor.text().size(), 254u);
  editor.feed(Key{'1'});
  EXPECT_EQ(editor.text().size(), 255u);
  // Tab at the limit: each blank is refused like a typed character.
  editor.feed(Key{kTab});
  EXPECT_EQ(rig.display.beeps, 4u);  // 255 mod 8 = 7: one blank to the stop, refused
  expect_in_step(rig, editor, 255);
}

TEST(LineEditor, AnswerOverTwoRowsMovesBackAcrossTheBoundary) {
  EditorRig rig(5, 73);
  LineEditor editor(rig.screen);
  feed(editor, typed("abcdefghijkl"));
  const DisplayMemory& m = rig.display.memory_;
  EXPECT_EQ(row_text(m, 5, 73, 8), "abcdefgh");
  EXPECT_EQ(row_text(m, 6, 1, 5), "ijkl ");
  // Four steps take the cursor from index 12 to index 8, the "i" that opens row 6, so the next
  // Left has to cross to column 80 of the row above.
  feed(editor, keys({key::left, key::left, key::left, key::left}));
  EXPECT_EQ(m.cursor_row, 6);
  EXPECT_EQ(m.cursor_column, 1);
  editor.feed(Key{key::left});
  EXPECT_EQ(m.cursor_row, 5);
  EXPECT_EQ(m.cursor_column, 80);
  editor.feed(Key{kBs});  // deletes g; the rest moves back over the boundary
  EXPECT_EQ(row_text(m, 5, 73, 8), "abcdefhi");
  EXPECT_EQ(row_text(m, 6, 1, 5), "jkl  ");
  EXPECT_EQ(m.cursor_row, 5);
  EXPECT_EQ(m.cursor_column, 79);
  // Only the first row is shortened by the starting column: it holds indexes 0 to 7 in columns 73
  // to 80, and index 8 begins row 6.
  EXPECT_EQ(editor.place_of(7), (ScreenPlace{5, 80}));
  EXPECT_EQ(editor.place_of(8), (ScreenPlace{6, 1}));
  expect_in_step(rig, editor, 12);
}

TEST(LineEditor, ExactlyFullBottomRowScrollsToShowTheCursor) {
  EditorRig rig(24, 73);
  // The mark moves the cursor to column 74, where the line then starts. It also shows that a
  // scroll carries up what stood on the row before the entry.
  rig.screen.write_text("Z");  // a mark on the bottom row, left of the entry
  LineEditor editor(rig.screen);
  feed(editor, typed("1234567"));  // ends in column 80
  const DisplayMemory& m = rig.display.memory_;
  // The text itself fits, but the cursor after it needs a cell beyond column 80. The scroll
  // therefore comes with the seventh character and not with the eighth.
  EXPECT_EQ(rig.screen.scroll_count(), 1u);
  EXPECT_EQ(row_text(m, 23, 73, 8), "Z1234567");
  EXPECT_EQ(m.cursor_row, 24);
  EXPECT_EQ(m.cursor_column, 1);
  editor.feed(Key{'8'});
  EXPECT_EQ(row_text(m, 24, 1, 2), "8 ");
  // The first Backspace removes the "8" and the second the "7" on the row above, whose cell must
  // be blanked too. That brings the cursor back to row 23, but the screen does not scroll back
  // down.
  feed(editor, keys({kBs, kBs}));
  EXPECT_EQ(row_text(m, 23, 73, 8), "Z123456 ");
  EXPECT_EQ(row_text(m, 24, 1, 2), "  ");
  EXPECT_EQ(m.cursor_row, 23);
  EXPECT_EQ(m.cursor_column, 80);
  EXPECT_EQ(rig.screen.scroll_count(), 1u);
  expect_in_step(rig, editor, 8);
}

TEST(LineEditor, ScrollInTheMiddleOfARedrawMovesWhatWasDrawn) {
  EditorRig rig(24, 70);
  LineEditor editor(rig.screen);
  // Columns 70 to 80 take the first 11 characters, and the other five need a new row while the
  // redraw is still running. The part already drawn has moved up by then, so the rest must be
  // placed relative to the new start.
  editor.place_group("abcdefghijklmnop");  // passes the bottom: one scroll during the redraw
  const DisplayMemory& m = rig.display.memory_;
  EXPECT_EQ(rig.screen.scroll_count(), 1u);
  EXPECT_EQ(row_text(m, 23, 70, 11), "abcdefghijk");
  EXPECT_EQ(row_text(m, 24, 1, 6), "lmnop ");
  EXPECT_EQ(editor.place_of(0), (ScreenPlace{23, 70}));
  // The deletion pulls "l" from row 24 back to column 80 of row 23. This works only if the editor
  // redraws from the scrolled start, row 23, and not from row 24 where the line began.
  feed(editor, keys({key::home, key::del}));
  EXPECT_EQ(row_text(m, 23, 70, 11), "bcdefghijkl");
  EXPECT_EQ(row_text(m, 24, 1, 6), "mnop  ");
  EXPECT_EQ(m.cursor_row, 23);
  EXPECT_EQ(m.cursor_column, 70);
  expect_in_step(rig, editor, 16);
}

TEST(LineEditor, EditingStartsOnTheNextRowAfterAnExactlyFullRow) {
  EditorRig rig(3, 79);
  rig.screen.write_text("? ");  // the row is full: the cursor stands at column 81
  LineEditor editor(rig.screen);
  // The pending position past column 80 is resolved when editing starts, so index 0 already has a
  // real cell before the first key arrives.
  EXPECT_EQ(editor.place_of(0), (ScreenPlace{4, 1}));
  editor.feed(Key{'a'});
  EXPECT_EQ(row_text(rig.display.memory_, 4, 1, 1), "a");
}

// The key-line row does not scroll: text edited there stays on it.
TEST(LineEditor, EditsOnTheKeyLineRow) {
  EditorRig rig(kKeyLineRow, 10);
  LineEditor editor(rig.screen);
  // Left puts the cursor on "d", Backspace deletes the "c" before it, and the fourth cell has to
  // become blank again.
  feed(editor, typed("abcd") + keys({key::left, kBs}));
  EXPECT_EQ(editor.place_of(0), (ScreenPlace{kKeyLineRow, 10}));
  EXPECT_EQ(row_text(rig.display.memory_, kKeyLineRow, 10, 4), "abd ");
  expect_in_step(rig, editor, 4);
}

// ---------------------------------------------------------------------------------------------
// The entry procedure

}  // namespace
}  // namespace dipolo
