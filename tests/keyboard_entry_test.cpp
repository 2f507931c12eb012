// Keyboard entry: the entry procedure with its redo layouts, the type-ahead group and redirected
// input.

#include "services/keyboard_entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "services/console_output.h"
#include "services/errors.h"
#include "services/termination.h"
#include "services/text_screen.h"
#include "tests/support/fakes.h"
#include "tests/support/screen_text.h"

namespace dipolo {
namespace {

using test::blanks;
using test::FakeConsole;
using test::FakeDisplay;
using test::FakeKeyboard;
using test::row_text;

// Runs the keyboard entry procedure from prompt to returned value, with a scripted keyboard and a
// fake display whose cells, cursor and beeps can be read back. Keys are queued before the call,
// because the entry reads until a line end, a break or the end of the input stops it. The answer
// is then edited on the screen and converted, and a refused answer prints a message and asks again
// below it. The tests therefore check both the result and the rows that the dialogue leaves
// behind. Keys left unread by one entry stay queued for the next one on the same rig.
constexpr std::uint16_t kBs = 8;  // Backspace

// Declaration order matters here: each member that takes references takes them to members declared
// above it, so those are constructed first and destroyed last.
struct EntryRig {
  FakeDisplay display;
  TextScreen screen{display};
  FakeKeyboard keyboard;
  FakeConsole console;
  ConsoleOutput output{console, screen};
  KeyboardEntry entry{screen, keyboard, output};

  std::string row(int r, int from = 1, int count = 80) const {
    return row_text(display.memory_, r, from, count);
  }
};

constexpr const char* kFrequencyPrompt = " FRECUENCIA EN MHZ:";

TEST(KeyboardEntry, MalformedAnswerAsksAgainBelowRedoFromStart) {
  EntryRig rig;
  rig.screen.move_cursor(7, 6);
  rig.keyboard.type("abc\r7\r");
  // The first answer, "abc", is no number, so the call returns with the second. Both answers are
  // queued in advance because a single call consumes them.
  EXPECT_EQ(rig.entry.input_single(kFrequencyPrompt), 7.0f);
  // The prompt has 19 characters, "? " adds two and "abc" three, which gives the 24 cells from
  // column 6. The repeated prompt starts in column 1 instead, since a line end has come between.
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

// GoogleTest finds this function through the parameter's namespace and uses it to name the failing
// answer. Without it the structure would be printed as raw bytes.
void PrintTo(const FaultLayout& c, std::ostream* os) { *os << '"' << c.answer << '"'; }

class ConversionFault : public ::testing::TestWithParam<FaultLayout> {};

TEST_P(ConversionFault, ShowsItsMessageThenRedo) {
  EntryRig rig;
  rig.screen.move_cursor(7, 6);
  // The bad answer comes first and 2.5 second, so the call can return only after it has refused
  // the first one.
  rig.keyboard.type(std::string(GetParam().answer) + "\r2.5\r");
  EXPECT_EQ(rig.entry.input_single(kFrequencyPrompt), 2.5f);
  const std::string message = GetParam().message;
  EXPECT_EQ(rig.row(8), blanks(80));
  // One cell more than the message is read, so that text running on directly after it would fail
  // the comparison. The message takes row 9 and pushes the redo line and the prompt one row
  // further down than a plain malformed answer does.
  EXPECT_EQ(rig.row(9, 1, static_cast<int>(message.size()) + 1), message + " ");
  EXPECT_EQ(rig.row(10, 1, 16), "Redo from start ");
  EXPECT_EQ(rig.row(11, 1, 24), " FRECUENCIA EN MHZ:? 2.5");
  EXPECT_EQ(rig.screen.cursor_row(), 12);
}

// 1E39 is beyond the largest single, about 3.4E38, but fits a double, while 1E400 fits neither.
// Both have to end in the same message, wherever the conversion notices the excess.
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
  // Four line ends happen on row 24: after "x", after the blank row, after the redo message and
  // after "5". Each text moves up once for every scroll that follows it, so "P? x" ends on 24 - 4
  // = 20, the message on 24 - 2 = 22 and the second prompt on 23.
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
  // Four entries share this script. The first two get a bare Enter, which is 0 for a number and an
  // empty string for text. The third loses its outer blanks, and the quotes of the fourth keep its
  // comma from being refused.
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
  // The cursor goes from index 12 to index 7, the "h" in column 80. Backspace then deletes the "g"
  // before it, and the three characters left on row 6 close up.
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
  // The keys must arrive singly here. Taken in groups of 16, the sixteenth group would pass the
  // limit and be refused whole, leaving 240 characters instead of 255.
  rig.keyboard.all_waiting = false;
  rig.keyboard.type(std::string(256, '7'));
  rig.keyboard.press(kBs);
  rig.keyboard.type("\r");
  const std::string text = rig.entry.input_text("");
  // 255 characters are accepted, the 256th only sounds the bell, and Backspace removes one of
  // those accepted.
  EXPECT_EQ(text, std::string(254, '7'));
  EXPECT_EQ(rig.display.beeps, 1);
}

TEST(KeyboardEntry, TypedAheadCharactersArePlacedBeforeTheEditingKeyAfterThem) {
  EntryRig rig;
  rig.keyboard.type("abc");
  rig.keyboard.press(key::left);
  rig.keyboard.type("X");
  rig.keyboard.press(key::home);
  rig.keyboard.press(key::ins);
  rig.keyboard.type("12\r");
  // Left puts the cursor on "c", which "X" overwrites, giving "abX"; Home and Ins then let "12" go
  // in front. Characters held back past the editing key that follows them would land in other
  // places.
  EXPECT_EQ(rig.entry.input_text(""), "12abX");
}

TEST(KeyboardEntry, TypedAheadSymbolsOfControlCodesAreTheirCharacters) {
  EntryRig rig;
  rig.keyboard.type("a");
  rig.keyboard.press(key::typed_control + 1);
  rig.keyboard.press(key::typed_control + 3);  // sounds the bell, ends the group
  rig.keyboard.type("b\r");
  // The literal is split because a hexadecimal escape takes in as many hex digits as follow:
  // "\x01b" would be the single character 0x1B.
  EXPECT_EQ(rig.entry.input_text(""),
            "a\x01"
            "b");
  EXPECT_EQ(rig.display.beeps, 1);
}

TEST(KeyboardEntry, UserBreakPutsTheCursorAfterTheText) {
  for (std::uint16_t code : {std::uint16_t{3}, key::ctrl_break}) {
    EntryRig rig;
    rig.screen.move_cursor(2, 1);
    rig.keyboard.type("123");
    // Home moves the cursor away from the end of the text, so the column checked below shows that
    // the break itself moves it there.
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
  // A burst needs at least one character, because read_key takes the first one without testing
  // again after it loads the burst.
  void burst(std::string_view text) { bursts.emplace_back(text.begin(), text.end()); }
  Key read_key() override {
    // The next burst is loaded only on a read, never by key_waiting, so a reader that asks first
    // sees the gap between two bursts. Reading past the last burst throws, which ends a test that
    // would otherwise wait forever.
    if (current.empty()) {
      if (bursts.empty()) throw test::ScriptExhausted();
      current = bursts.front();
      bursts.pop_front();
    }
    // Going through unsigned char keeps characters from 128 up positive; a negative char would
    // widen to a wrong key code.
    const auto c = static_cast<unsigned char>(current.front());
    current.erase(0, 1);
    return Key{c};
  }
  bool key_waiting() override { return !current.empty(); }
  // Bursts still queued are kept: they have not arrived yet, so they are not pending.
  void discard_pending() override { current.clear(); }

  std::deque<std::string> bursts;
  std::string current;
};

TEST(KeyboardEntry, BurstOfSixteenIsOneRedrawAndOneFrame) {
  FakeDisplay display;
  TextScreen screen(display);
  BurstKeyboard keyboard;
  FakeConsole console;
  ConsoleOutput output(console, screen);
  KeyboardEntry entry(screen, keyboard, output);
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
  // Two more frames, not three: the last 4 characters are already waiting when the group of 16 has
  // been placed, so no frame is shown between the groups. Each group still costs a redraw, and
  // Enter adds the third.
  EXPECT_EQ(display.presents, 4);
  EXPECT_EQ(entry.redraws(), 2u + 3u);
}

TEST(KeyboardEntry, EveryWaitForAKeyShowsTheDisplayFirst) {
  EntryRig rig;
  rig.keyboard.all_waiting = false;
  rig.keyboard.type("ab\r");
  rig.entry.input_text("");
  // Since no key is reported as waiting, "a", "b" and Enter each cause a wait of their own, and
  // the first of these frames already shows the prompt.
  EXPECT_EQ(rig.display.presents, 3);
}

TEST(KeyboardEntry, GroupPassingTheLimitIsRefusedWithOneBell) {
  FakeDisplay display;
  TextScreen screen(display);
  BurstKeyboard keyboard;
  FakeConsole console;
  ConsoleOutput output(console, screen);
  KeyboardEntry entry(screen, keyboard, output);
  for (int i = 0; i < 15; ++i) keyboard.burst("0123456789abcdef");  // 240
  keyboard.burst("0123456789");                                     // 250
  keyboard.burst("ABCDEFGHIJKLMNOP");                               // would make 266
  keyboard.burst("\r");
  // Five of the last 16 characters would still fit below 255, but the group is not split, so the
  // length stays at 250.
  EXPECT_EQ(entry.input_text("").size(), 250u);
  EXPECT_EQ(display.beeps, 1);
  EXPECT_EQ(console.out, "") << "no bell in standard output";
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
  // The script divides into "1" CR, LF "2" LF, a bare LF, "3" CR and a bare CR. The two empty
  // answers give the zeros. The LF after the last CR is left for the next entry, which skips it.
  EXPECT_EQ(answers, (std::vector<Single>{1, 2, 0, 3, 0}));
  // The tab follows one character and fills up to index 8, hence seven blanks before the "5".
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
    // The location is captured on a line other than the call's, so a match below shows that the
    // error carries the argument passed in and not the place of the call.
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
  // The LF between the digits neither ends the answer nor adds a character. The LF after the CR
  // remains queued and is the first key that the next entry reads.
  EXPECT_EQ(rig.entry.input_single(""), 12.0f);
  rig.keyboard.type("3\r");
  // On the console the LF after the CR is not a line end of its own: Ctrl+J does nothing.
  EXPECT_EQ(rig.entry.input_single(""), 3.0f);
}

}  // namespace
}  // namespace dipolo
