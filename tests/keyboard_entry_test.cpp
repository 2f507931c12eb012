// Keyboard entry: the field syntaxes, the line editor's keys and display, the entry procedure
// with its redo layouts, the type-ahead group and redirected input.

#include "services/keyboard_entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "services/errors.h"
#include "services/termination.h"
#include "services/text_screen.h"
#include "tests/fakes.h"

namespace dipolo {
namespace {

using testing::FakeConsole;
using testing::FakeDisplay;
using testing::FakeKeyboard;
using Status = FieldResult::Status;

std::string row_text(const DisplayMemory& memory, int row, int from = 1, int count = 80) {
  std::string text;
  for (int column = from; column < from + count && column <= kScreenColumns; ++column) {
    text.push_back(static_cast<char>(memory.at(row, column).ch));
  }
  return text;
}

std::string blanks(std::size_t n) { return std::string(n, ' '); }

std::size_t bells(const FakeConsole& console) {
  return static_cast<std::size_t>(std::count(console.out.begin(), console.out.end(), '\a'));
}

std::uint32_t bits(Single value) {
  std::uint32_t b;
  std::memcpy(&b, &value, sizeof b);
  return b;
}

// ---------------------------------------------------------------------------------------------
// Number field syntax

struct NumberCase {
  const char* typed;
  Status status;
  Single value;  // compared bit for bit when the status is ok (so the sign of a zero counts)
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << '"' << c.typed << '"'; }

class NumberField : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberField, ReadsTheLine) {
  const NumberCase& c = GetParam();
  const FieldResult result = read_number_field(c.typed);
  ASSERT_EQ(result.status, c.status) << '"' << c.typed << '"';
  if (c.status == Status::ok) {
    EXPECT_EQ(bits(result.number), bits(c.value))
        << '"' << c.typed << "\" gave " << result.number << ", wanted " << c.value;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Decimal, NumberField,
    ::testing::Values(
        NumberCase{"", Status::ok, 0.0f}, NumberCase{"    ", Status::ok, 0.0f},
        NumberCase{"7", Status::ok, 7.0f}, NumberCase{"  0.5  ", Status::ok, 0.5f},
        NumberCase{"12 34", Status::ok, 1234.0f}, NumberCase{"1 E 5", Status::ok, 100000.0f},
        NumberCase{"- 5", Status::ok, -5.0f}, NumberCase{"1E+ 2", Status::ok, 100.0f},
        NumberCase{".5", Status::ok, 0.5f}, NumberCase{"-.5E1", Status::ok, -5.0f},
        NumberCase{"1D2", Status::ok, 100.0f}, NumberCase{"1d-2", Status::ok, 0.01f},
        NumberCase{"2.5e+1", Status::ok, 25.0f},
        // An exponent letter without digits leaves the value as it is.
        NumberCase{"1E", Status::ok, 1.0f}, NumberCase{"1E-", Status::ok, 1.0f},
        // No mantissa digit at all: 0 with the sign dropped.
        NumberCase{"+", Status::ok, 0.0f}, NumberCase{"-", Status::ok, 0.0f},
        NumberCase{".", Status::ok, 0.0f}, NumberCase{"-.", Status::ok, 0.0f},
        // A written zero keeps its sign, as any rounded value does.
        NumberCase{"-0", Status::ok, -0.0f},
        NumberCase{"12,34", Status::malformed, 0}, NumberCase{"12abc", Status::malformed, 0},
        NumberCase{"1.2.3", Status::malformed, 0}, NumberCase{"5-3", Status::malformed, 0},
        NumberCase{"1E5E5", Status::malformed, 0}, NumberCase{"abc", Status::malformed, 0},
        // An exponent after an empty mantissa: still no mantissa digit, so 0.
        NumberCase{"E5", Status::ok, 0.0f}, NumberCase{"-d2", Status::ok, 0.0f},
        NumberCase{"E5x", Status::malformed, 0}));

INSTANTIATE_TEST_SUITE_P(
    Range, NumberField,
    ::testing::Values(
        NumberCase{"1E39", Status::overflow, 0}, NumberCase{"-1E39", Status::overflow, 0},
        NumberCase{"1E400", Status::overflow, 0}, NumberCase{"3.5E38", Status::overflow, 0},
        NumberCase{"1e99999999999999999999", Status::overflow, 0},
        NumberCase{"3.4E38", Status::ok, 3.4e38f},
        NumberCase{"1E-40", Status::ok, 1e-40f},  // a subnormal Single, no message
        NumberCase{"1E-50", Status::ok, 0.0f}, NumberCase{"-1E-50", Status::ok, -0.0f},
        NumberCase{"1E-400", Status::ok, 0.0f},
        NumberCase{"1e-99999999999999999", Status::ok, 0.0f},
        // A fault of the conversion is reported even when the rest of the line is bad.
        NumberCase{"1E39abc", Status::overflow, 0}));

INSTANTIATE_TEST_SUITE_P(
    SignificantDigits, NumberField,
    ::testing::Values(
        // 1 + 2^-24 lies halfway between two Singles. The 18 digits kept here round to the
        // double 1 + 2^-24 exactly, and that tie goes to the even Single 1; the full text lies
        // above the halfway point and would give the next Single up.
        NumberCase{"1.0000000596046448864129275", Status::ok, 1.0f},
        // Exactly 18 digits, above the halfway point: the double in between decides.
        NumberCase{"1.00000005960464488", Status::ok, 1.0f},
        NumberCase{"1.0000000596046448865", Status::ok, 1.0f},
        NumberCase{"1.000000059604645", Status::ok, 1.00000011920928955f},
        // Dropped digits still count for the magnitude; leading zeros are not significant.
        NumberCase{"123456789012345678999", Status::ok, 1.23456789012345678e20f},
        NumberCase{"0000000000000000000000000000000012", Status::ok, 12.0f},
        NumberCase{"0.0000000000000000000000000000001234", Status::ok, 1.234e-31f}));

INSTANTIATE_TEST_SUITE_P(
    Suffix, NumberField,
    ::testing::Values(
        NumberCase{"5%", Status::ok, 5.0f}, NumberCase{" 5 %  ", Status::ok, 5.0f},
        NumberCase{"-32768%", Status::ok, -32768.0f}, NumberCase{"32767%", Status::ok, 32767.0f},
        NumberCase{"5!", Status::ok, 5.0f}, NumberCase{"2.5#", Status::ok, 2.5f},
        NumberCase{"2147483647&", Status::ok, 2147483647.0f},
        NumberCase{"-2147483648&", Status::ok, -2147483648.0f},
        NumberCase{"1.5%", Status::type_mismatch, 0},
        NumberCase{"100000%", Status::type_mismatch, 0},
        NumberCase{"32768%", Status::type_mismatch, 0},
        NumberCase{"5E0%", Status::type_mismatch, 0},
        NumberCase{"1E39%", Status::type_mismatch, 0}, NumberCase{".%", Status::type_mismatch, 0},
        NumberCase{"2147483648&", Status::type_mismatch, 0},
        NumberCase{"5%%", Status::malformed, 0}, NumberCase{"5% 3", Status::malformed, 0}));

INSTANTIATE_TEST_SUITE_P(
    HexAndOctal, NumberField,
    ::testing::Values(
        NumberCase{"&H1F", Status::ok, 31.0f}, NumberCase{"&h1f", Status::ok, 31.0f},
        NumberCase{"&17", Status::ok, 15.0f}, NumberCase{"&O17", Status::ok, 15.0f},
        NumberCase{"&o17", Status::ok, 15.0f}, NumberCase{"  &H1F  ", Status::ok, 31.0f},
        NumberCase{"&HFFFF", Status::ok, -1.0f}, NumberCase{"&H8000", Status::ok, -32768.0f},
        NumberCase{"&H7FFF", Status::ok, 32767.0f}, NumberCase{"&HFFFF&", Status::ok, 65535.0f},
        NumberCase{"&H10000", Status::ok, 65536.0f}, NumberCase{"&HFFFFFFFF", Status::ok, -1.0f},
        NumberCase{"&H80000000", Status::ok, -2147483648.0f},
        NumberCase{"&H", Status::ok, 0.0f}, NumberCase{"&", Status::ok, 0.0f},
        NumberCase{"&H-1F", Status::ok, -31.0f}, NumberCase{"&HFFFF%", Status::ok, -1.0f},
        NumberCase{"&H1F!", Status::ok, 31.0f},
        NumberCase{"&H10000%", Status::type_mismatch, 0},
        // More than 32 bits of digits: an overflow, not a truncated value.
        NumberCase{"&H100000000", Status::overflow, 0},
        NumberCase{"&O77777777777", Status::overflow, 0},
        NumberCase{"&18", Status::malformed, 0}, NumberCase{"&HG", Status::malformed, 0},
        NumberCase{"&H1 F", Status::malformed, 0}, NumberCase{"&H1F !", Status::malformed, 0},
        NumberCase{"-&H1", Status::malformed, 0}));

// ---------------------------------------------------------------------------------------------
// Text field syntax

struct TextCase {
  const char* typed;
  Status status;
  const char* text;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << '"' << c.typed << '"'; }

class TextField : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextField, ReadsTheLine) {
  const TextCase& c = GetParam();
  const FieldResult result = read_text_field(c.typed);
  ASSERT_EQ(result.status, c.status) << '"' << c.typed << '"';
  if (c.status == Status::ok) {
    EXPECT_EQ(result.text, c.text);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextField,
    ::testing::Values(TextCase{"", Status::ok, ""}, TextCase{"    ", Status::ok, ""},
                      TextCase{"  Dipolo V   ", Status::ok, "Dipolo V"},
                      TextCase{"Dipolo, 40 m", Status::malformed, ""},
                      TextCase{"\"Dipolo, 40 m\"", Status::ok, "Dipolo, 40 m"},
                      TextCase{"  \" a, b \"   ", Status::ok, " a, b "},
                      TextCase{"\"open to the end, ", Status::ok, "open to the end, "},
                      TextCase{"\"a\" b", Status::malformed, ""},
                      TextCase{"\"\"", Status::ok, ""}, TextCase{",", Status::malformed, ""},
                      TextCase{"ab\"c", Status::ok, "ab\"c"}));

// ---------------------------------------------------------------------------------------------
// The line editor

struct EditorRig {
  FakeDisplay display;
  TextScreen screen{display};
  FakeConsole console;

  EditorRig(int row = 5, int column = 10) { screen.move_cursor(row, column); }
};

void feed(LineEditor& editor, const std::vector<Key>& keys) {
  for (Key k : keys) editor.feed(k);
}

std::vector<Key> typed(std::string_view text) {
  std::vector<Key> keys;
  for (unsigned char c : text) keys.push_back(Key{c});
  return keys;
}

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
  ASSERT_TRUE(start);
  const int base = (start->row - 1) * kScreenColumns + (start->column - 1);
  for (std::size_t i = 0; i < std::max(covered, text.size()); ++i) {
    const int cell = base + static_cast<int>(i);
    const std::uint8_t want = i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ';
    EXPECT_EQ(memory.cells[static_cast<std::size_t>(cell)].ch, want) << "index " << i;
  }
  const int cursor_cell = base + static_cast<int>(editor.cursor_index());
  EXPECT_EQ(memory.cursor_row, cursor_cell / kScreenColumns + 1);
  EXPECT_EQ(memory.cursor_column, cursor_cell % kScreenColumns + 1);
}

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
  LineEditor editor(rig.screen, rig.console);
  std::size_t longest = 0;
  for (Key k : c.keys) {
    EXPECT_EQ(editor.feed(k), LineEditor::Outcome::editing);
    longest = std::max(longest, editor.text().size());
  }
  EXPECT_EQ(editor.text(), c.text);
  EXPECT_EQ(editor.cursor_index(), c.cursor);
  EXPECT_EQ(bells(rig.console), c.bells);
  EXPECT_EQ(editor.insert_mode(), c.insert);
  expect_in_step(rig, editor, longest);
}

const std::uint16_t kBs = 8, kEsc = 27, kTab = 9;

INSTANTIATE_TEST_SUITE_P(
    Table, EditorKeys,
    ::testing::Values(
        EditCase{"Typing", typed("abc"), "abc", 3},
        EditCase{"OverwriteAfterHome", typed("abc") + keys({key::home}) + typed("X"), "Xbc", 1},
        EditCase{"InsertAfterHome", typed("abc") + keys({key::home, key::ins}) + typed("XY"),
                 "XYabc", 2, 0, true},
        EditCase{"CtrlRTogglesInsert", typed("abc") + keys({11, 18}) + typed("X"), "Xabc", 1, 0,
                 true},
        EditCase{"InsertThenLeftOverwrites", typed("abc") + keys({key::ins, key::left}) +
                                                 typed("X"),
                 "abX", 3},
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
        EditCase{"WordLeft", typed("one, two  three") + keys({key::ctrl_left}),
                 "one, two  three", 10},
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
        EditCase{"TabInserts", typed("ab") + keys({key::home, key::ins, kTab}),
                 blanks(8) + "ab", 8, 0, true},
        EditCase{"ControlGlyphs", keys({1, 4, 15, 16, 17, 19, 22, 23, 24, 25, 26, 127, 255}),
                 "\x01\x04\x0F\x10\x11\x13\x16\x17\x18\x19\x1A\x7F\xFF", 13},
        // The typed symbols of those codes are the same characters.
        EditCase{"ControlGlyphSymbols",
                 keys({key::typed_control + 1, key::typed_control + 26, key::typed_control + 4}),
                 "\x01\x1A\x04", 3},
        EditCase{"ReservedCodesIgnored", typed("a") + keys({253, 224, 240}) + typed("b"), "ab",
                 2},
        EditCase{"BellKeys",
                 typed("a") + keys({key::up, key::down, key::ctrl_home, key::pg_up, key::pg_dn,
                                    key::ctrl_pg_up, key::ctrl_pg_dn, key::shift_tab,
                                    key::ctrl_prtsc, key::ctrl_2, key::modified_function,
                                    key::alt_character, key::unmappable, 7, 12, 30, 31,
                                    // the symbols of Ctrl+C, Enter, Backspace, Esc, Ctrl+T
                                    key::typed_control + 3, key::typed_control + 13,
                                    key::typed_control + 8, key::typed_control + 27,
                                    key::typed_control + 20}),
                 "a", 1, 22},
        EditCase{"SilentKeys",
                 typed("a") + keys({key::function_1, key::function_1 + 11, key::other, 0,
                                    0x109, 0x1FF}),
                 "a", 1},
        EditCase{"BellKeysKeepInsert", typed("a") + keys({key::ins, key::up}), "a", 1, 1, true},
        EditCase{"CtrlJSwitchesInsertOff", typed("ab") + keys({key::left, key::ins, 10}) +
                                               typed("X"),
                 "aX", 2}),
    [](const ::testing::TestParamInfo<EditCase>& case_info) {
      return std::string(case_info.param.name);
    });

TEST(LineEditor, CtrlTTogglesTheKeyLineAndKeepsInsert) {
  EditorRig rig;
  LineEditor editor(rig.screen, rig.console);
  feed(editor, typed("ab") + keys({key::ins, 20}));
  EXPECT_TRUE(rig.screen.key_line_on());
  EXPECT_TRUE(editor.insert_mode());
  EXPECT_EQ(row_text(rig.display.memory_, 25, 1, 9), "1       2");
  feed(editor, keys({20}));
  EXPECT_FALSE(rig.screen.key_line_on());
  EXPECT_EQ(editor.text(), "ab");
  EXPECT_EQ(rig.display.memory_.cursor_column, 12);
}

TEST(LineEditor, CursorShapeFollowsTheMode) {
  EditorRig rig;
  LineEditor editor(rig.screen, rig.console);
  EXPECT_EQ(rig.display.memory_.cursor_shape, CursorShape::underline);
  editor.feed(Key{key::ins});
  EXPECT_EQ(rig.display.memory_.cursor_shape, CursorShape::block);
  editor.feed(Key{key::home});
  EXPECT_EQ(rig.display.memory_.cursor_shape, CursorShape::underline);
}

TEST(LineEditor, LineLimitRefusesThe256thCharacterAndAWholeGroup) {
  EditorRig rig(1, 1);
  LineEditor editor(rig.screen, rig.console);
  for (int i = 0; i < 255; ++i) editor.feed(Key{'x'});
  editor.feed(Key{'y'});
  EXPECT_EQ(editor.text(), std::string(255, 'x'));
  EXPECT_EQ(bells(rig.console), 1u);
  editor.feed(Key{key::right});  // would append a blank
  EXPECT_EQ(bells(rig.console), 2u);
  editor.feed(Key{kBs});
  EXPECT_EQ(editor.text(), std::string(254, 'x'));
  expect_in_step(rig, editor, 255);

  // Overwriting inside the text does not grow it; a group that would pass the limit is refused
  // as a whole with one bell.
  editor.feed(Key{key::home});
  editor.place_group("abcdefghijklmnop");
  EXPECT_EQ(editor.text().substr(0, 16), "abcdefghijklmnop");
  editor.feed(Key{key::end});
  editor.place_group("12");
  EXPECT_EQ(bells(rig.console), 3u);
  EXPECT_EQ(editor.text().size(), 254u);
  editor.feed(Key{'1'});
  EXPECT_EQ(editor.text().size(), 255u);
  // Tab at the limit: each blank is refused like a typed character.
  editor.feed(Key{kTab});
  EXPECT_EQ(bells(rig.console), 4u);  // 255 mod 8 = 7: one blank to the stop, refused
  expect_in_step(rig, editor, 255);
}

TEST(LineEditor, AnswerOverTwoRowsMovesBackAcrossTheBoundary) {
  EditorRig rig(5, 73);
  LineEditor editor(rig.screen, rig.console);
  feed(editor, typed("abcdefghijkl"));
  const DisplayMemory& m = rig.display.memory_;
  EXPECT_EQ(row_text(m, 5, 73, 8), "abcdefgh");
  EXPECT_EQ(row_text(m, 6, 1, 5), "ijkl ");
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
  EXPECT_EQ(editor.place_of(7), (ScreenPlace{5, 80}));
  EXPECT_EQ(editor.place_of(8), (ScreenPlace{6, 1}));
  expect_in_step(rig, editor, 12);
}

TEST(LineEditor, ExactlyFullBottomRowScrollsToShowTheCursor) {
  EditorRig rig(24, 73);
  rig.screen.write_text("Z");  // a mark on the bottom row, left of the entry
  LineEditor editor(rig.screen, rig.console);
  feed(editor, typed("1234567"));  // ends in column 80
  const DisplayMemory& m = rig.display.memory_;
  EXPECT_EQ(rig.screen.scroll_count(), 1u);
  EXPECT_EQ(row_text(m, 23, 73, 8), "Z1234567");
  EXPECT_EQ(m.cursor_row, 24);
  EXPECT_EQ(m.cursor_column, 1);
  editor.feed(Key{'8'});
  EXPECT_EQ(row_text(m, 24, 1, 2), "8 ");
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
  LineEditor editor(rig.screen, rig.console);
  editor.place_group("abcdefghijklmnop");  // passes the bottom: one scroll during the redraw
  const DisplayMemory& m = rig.display.memory_;
  EXPECT_EQ(rig.screen.scroll_count(), 1u);
  EXPECT_EQ(row_text(m, 23, 70, 11), "abcdefghijk");
  EXPECT_EQ(row_text(m, 24, 1, 6), "lmnop ");
  EXPECT_EQ(editor.place_of(0), (ScreenPlace{23, 70}));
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
  LineEditor editor(rig.screen, rig.console);
  EXPECT_EQ(editor.place_of(0), (ScreenPlace{4, 1}));
  editor.feed(Key{'a'});
  EXPECT_EQ(row_text(rig.display.memory_, 4, 1, 1), "a");
}

// ---------------------------------------------------------------------------------------------
// The entry procedure

struct EntryRig {
  FakeDisplay display;
  TextScreen screen{display};
  FakeKeyboard keyboard;
  FakeConsole console;
  KeyboardEntry entry{screen, keyboard, console};

  std::string row(int r, int from = 1, int count = 80) const {
    return row_text(display.memory_, r, from, count);
  }
};

constexpr const char* kFrequencyPrompt = " FRECUENCIA EN MHZ:";

TEST(KeyboardEntry, MalformedAnswerAsksAgainBelowRedoFromStart) {
  EntryRig rig;
  rig.screen.move_cursor(7, 6);
  rig.keyboard.type("abc\r7\r");
  EXPECT_EQ(rig.entry.input_single(kFrequencyPrompt), 7.0f);
  EXPECT_EQ(rig.row(7, 6, 24), " FRECUENCIA EN MHZ:? abc");
  EXPECT_EQ(rig.row(8), blanks(80));
  EXPECT_EQ(rig.row(9, 1, 16), "Redo from start ");
  EXPECT_EQ(rig.row(10, 1, 23), " FRECUENCIA EN MHZ:? 7 ");
  EXPECT_EQ(rig.screen.cursor_row(), 11);
  EXPECT_EQ(rig.screen.cursor_column(), 1);
  EXPECT_EQ(rig.display.memory_.cursor_shape, CursorShape::hidden);
}

struct FaultLayout {
  const char* answer;
  const char* message;
};

void PrintTo(const FaultLayout& c, std::ostream* os) { *os << '"' << c.answer << '"'; }

class ConversionFault : public ::testing::TestWithParam<FaultLayout> {};

TEST_P(ConversionFault, ShowsItsMessageThenRedo) {
  EntryRig rig;
  rig.screen.move_cursor(7, 6);
  rig.keyboard.type(std::string(GetParam().answer) + "\r2.5\r");
  EXPECT_EQ(rig.entry.input_single(kFrequencyPrompt), 2.5f);
  const std::string message = GetParam().message;
  EXPECT_EQ(rig.row(8), blanks(80));
  EXPECT_EQ(rig.row(9, 1, static_cast<int>(message.size()) + 1), message + " ");
  EXPECT_EQ(rig.row(10, 1, 16), "Redo from start ");
  EXPECT_EQ(rig.row(11, 1, 24), " FRECUENCIA EN MHZ:? 2.5");
  EXPECT_EQ(rig.screen.cursor_row(), 12);
}

INSTANTIATE_TEST_SUITE_P(Messages, ConversionFault,
                         ::testing::Values(FaultLayout{"1E39", "Overflow"},
                                           FaultLayout{"1E400", "Overflow"},
                                           FaultLayout{"100000%", "Type mismatch"},
                                           FaultLayout{"1.5%", "Type mismatch"}));

TEST(KeyboardEntry, RedoAtTheBottomScrollsTheScreen) {
  EntryRig rig;
  rig.screen.move_cursor(24, 1);
  rig.keyboard.type("x\r5\r");
  EXPECT_EQ(rig.entry.input_single("P"), 5.0f);
  EXPECT_EQ(rig.screen.scroll_count(), 4u);
  EXPECT_EQ(rig.row(20, 1, 5), "P? x ");
  EXPECT_EQ(rig.row(21), blanks(80));
  EXPECT_EQ(rig.row(22, 1, 15), "Redo from start");
  EXPECT_EQ(rig.row(23, 1, 5), "P? 5 ");
  EXPECT_EQ(rig.row(24), blanks(80));
  EXPECT_EQ(rig.screen.cursor_row(), 24);
}

TEST(KeyboardEntry, EmptyAnswersAndTheEmptyPrompt) {
  EntryRig rig;
  rig.keyboard.type("\r\r  Dipolo V   \r\"Dipolo, 40 m\"\r");
  EXPECT_EQ(rig.entry.input_single(""), 0.0f);
  EXPECT_EQ(rig.row(1, 1, 3), "?  ");
  EXPECT_EQ(rig.entry.input_text("T"), "");
  EXPECT_EQ(rig.entry.input_text("T"), "Dipolo V");
  EXPECT_EQ(rig.entry.input_text("T"), "Dipolo, 40 m");
}

TEST(KeyboardEntry, TextWithACommaIsAskedAgain) {
  EntryRig rig;
  rig.keyboard.type("Dipolo, 40 m\rDipolo\r");
  EXPECT_EQ(rig.entry.input_text("TIPO"), "Dipolo");
  EXPECT_EQ(rig.row(3, 1, 15), "Redo from start");
}

TEST(KeyboardEntry, AnswerEditedOnItsFirstRowLeavesTheNextOutputOnItsSecond) {
  EntryRig rig;
  rig.screen.move_cursor(5, 71);  // "? " in 71-72, the answer from column 73
  rig.keyboard.type("abcdefghijkl");
  for (int i = 0; i < 5; ++i) rig.keyboard.press(key::left);
  rig.keyboard.press(kBs);
  rig.keyboard.type("\r");
  EXPECT_EQ(rig.entry.input_text(""), "abcdefhijkl");
  EXPECT_EQ(rig.row(5, 71, 10), "? abcdefhi");
  EXPECT_EQ(rig.row(6, 1, 4), "jkl ");
  // Enter was pressed with the cursor on row 5: the entry's line end leads to row 6.
  EXPECT_EQ(rig.screen.cursor_row(), 6);
  EXPECT_EQ(rig.screen.cursor_column(), 1);
}

TEST(KeyboardEntry, LineLimitThroughSingleKeys) {
  EntryRig rig;
  rig.keyboard.all_waiting = false;
  rig.keyboard.type(std::string(256, '7'));
  rig.keyboard.press(kBs);
  rig.keyboard.type("\r");
  const std::string text = rig.entry.input_text("");
  EXPECT_EQ(text, std::string(254, '7'));
  EXPECT_EQ(bells(rig.console), 1u);
}

TEST(KeyboardEntry, TypedAheadCharactersArePlacedBeforeTheEditingKeyAfterThem) {
  EntryRig rig;
  rig.keyboard.type("abc");
  rig.keyboard.press(key::left);
  rig.keyboard.type("X");
  rig.keyboard.press(key::home);
  rig.keyboard.press(key::ins);
  rig.keyboard.type("12\r");
  EXPECT_EQ(rig.entry.input_text(""), "12abX");
}

TEST(KeyboardEntry, TypedAheadSymbolsOfControlCodesAreTheirCharacters) {
  EntryRig rig;
  rig.keyboard.type("a");
  rig.keyboard.press(key::typed_control + 1);
  rig.keyboard.press(key::typed_control + 3);  // sounds the bell, ends the group
  rig.keyboard.type("b\r");
  EXPECT_EQ(rig.entry.input_text(""), "a\x01" "b");
  EXPECT_EQ(bells(rig.console), 1u);
}

TEST(KeyboardEntry, UserBreakPutsTheCursorAfterTheText) {
  for (std::uint16_t code : {std::uint16_t{3}, key::ctrl_break}) {
    EntryRig rig;
    rig.screen.move_cursor(2, 1);
    rig.keyboard.type("123");
    rig.keyboard.press(key::home);
    rig.keyboard.press(code);
    EXPECT_THROW(rig.entry.input_single("N"), UserBreak);
    EXPECT_EQ(rig.screen.cursor_row(), 2);
    EXPECT_EQ(rig.screen.cursor_column(), 7);  // after "N? 123"
    EXPECT_EQ(rig.display.memory_.cursor_shape, CursorShape::hidden);
  }
}

// A keyboard whose keys arrive in bursts: the keys of one burst are waiting together, and the
// next burst arrives only when the program waits for a key.
class BurstKeyboard : public Keyboard {
 public:
  void burst(std::string_view text) { bursts.emplace_back(text.begin(), text.end()); }
  Key read_key() override {
    if (current.empty()) {
      if (bursts.empty()) throw testing::ScriptExhausted();
      current = bursts.front();
      bursts.pop_front();
    }
    const auto c = static_cast<unsigned char>(current.front());
    current.erase(0, 1);
    return Key{c};
  }
  bool key_waiting() override { return !current.empty(); }
  void discard_pending() override { current.clear(); }

  std::deque<std::string> bursts;
  std::string current;
};

TEST(KeyboardEntry, BurstOfSixteenIsOneRedrawAndOneFrame) {
  FakeDisplay display;
  TextScreen screen(display);
  BurstKeyboard keyboard;
  FakeConsole console;
  KeyboardEntry entry(screen, keyboard, console);
  keyboard.burst("0123456789abcdef");
  keyboard.burst("\r");
  EXPECT_EQ(entry.input_text(""), "0123456789abcdef");
  // One frame shows the prompt, one the sixteen characters; one redraw places them, one more
  // writes the text from the cursor on when Enter ends the line.
  EXPECT_EQ(display.presents, 2);
  EXPECT_EQ(entry.redraws(), 2u);

  keyboard.burst("0123456789abcdefghij");  // 20: one group of 16, then one of 4
  keyboard.burst("\r");
  EXPECT_EQ(entry.input_text(""), "0123456789abcdefghij");
  EXPECT_EQ(display.presents, 4);
  EXPECT_EQ(entry.redraws(), 2u + 3u);
}

TEST(KeyboardEntry, EveryWaitForAKeyShowsTheDisplayFirst) {
  EntryRig rig;
  rig.keyboard.all_waiting = false;
  rig.keyboard.type("ab\r");
  rig.entry.input_text("");
  EXPECT_EQ(rig.display.presents, 3);
}

TEST(KeyboardEntry, GroupPassingTheLimitIsRefusedWithOneBell) {
  FakeDisplay display;
  TextScreen screen(display);
  BurstKeyboard keyboard;
  FakeConsole console;
  KeyboardEntry entry(screen, keyboard, console);
  for (int i = 0; i < 15; ++i) keyboard.burst("0123456789abcdef");  // 240
  keyboard.burst("0123456789");                                     // 250
  keyboard.burst("ABCDEFGHIJKLMNOP");                               // would make 266
  keyboard.burst("\r");
  EXPECT_EQ(entry.input_text("").size(), 250u);
  EXPECT_EQ(bells(console), 1u);
}

// ---------------------------------------------------------------------------------------------
// Redirected standard input and the end of the input

TEST(KeyboardEntry, RedirectedLineEnds) {
  EntryRig rig;
  rig.console.stdin_console = false;
  rig.keyboard.end_of_input_when_empty = true;
  // CR, LF and CR LF each end one answer; an LF right after a CR is part of the same line end,
  // also when the next entry reads it. A tab places blanks.
  rig.keyboard.type("1\r\n2\n\n3\r\r\n4\t5\r");
  std::vector<Single> answers;
  for (int i = 0; i < 5; ++i) answers.push_back(rig.entry.input_single(""));
  EXPECT_EQ(answers, (std::vector<Single>{1, 2, 0, 3, 0}));
  EXPECT_EQ(rig.entry.input_text(""), "4       5");
  try {
    rig.entry.input_single("");
    FAIL() << "the input has ended";
  } catch (const RaisedError& error) {
    EXPECT_EQ(error.message_id, run_time_error_id(err::input_past_end));
  }
}

TEST(KeyboardEntry, InputEndingBeforeALineEnd) {
  for (bool console : {false, true}) {
    EntryRig rig;
    rig.console.stdin_console = console;
    rig.screen.move_cursor(3, 1);
    rig.keyboard.type("12");
    rig.keyboard.press(key::home);
    rig.keyboard.press(key::end_of_input);
    const auto where = std::source_location::current();
    try {
      rig.entry.input_single("N", where);
      FAIL() << "the input has ended";
    } catch (const RaisedError& error) {
      EXPECT_EQ(error.message_id, run_time_error_id(err::input_past_end));
      EXPECT_EQ(error.location, location_code(where));
    }
    EXPECT_EQ(rig.screen.cursor_row(), 3);
    EXPECT_EQ(rig.screen.cursor_column(), 6);  // after "N? 12"
  }
}

TEST(KeyboardEntry, LineFeedOnTheConsoleIsCtrlJ) {
  EntryRig rig;
  rig.keyboard.type("1\n2\r\n");
  EXPECT_EQ(rig.entry.input_single(""), 12.0f);
  rig.keyboard.type("3\r");
  // On the console the LF after the CR is not a line end of its own: Ctrl+J does nothing.
  EXPECT_EQ(rig.entry.input_single(""), 3.0f);
}

}  // namespace
}  // namespace dipolo
