// Fuzz target: key sequences into the line editor and into whole entries, over fake devices.
//
// The input: byte 0 picks the row and byte 1 the column where editing starts, byte 2 the way keys
// arrive (bit 0: standard input redirected, bit 1: each key on its own instead of typed ahead);
// then the keys. A byte below 0xEE is the key with that code (characters and control characters,
// 0 included); 0xEE n places the next n % 16 + 1 bytes as one type-ahead group; a byte from 0xEF
// on takes the next byte as a named key, key code 0x100 + n % 0x60 (every named key, the typed
// symbols of control codes and some unknown codes).
//
// After every key the editor must hold at most 255 characters, with the cursor inside the text,
// each character shown on the screen where the editor says it stands, in a line from the cell
// where editing started, the cells it covered before and no longer does blank, and the display
// cursor on the character at the cursor index. Then the same keys run through whole number and
// text entries until the input ends: nothing may escape but the user break and "Input past end
// of file".

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "services/console_output.h"
#include "services/errors.h"
#include "services/keyboard_entry.h"
#include "services/text_screen.h"
#include "tests/support/fakes.h"

namespace {

using namespace dipolo;

void check(bool condition) {
  if (!condition) std::abort();
}

struct Step {
  std::vector<Key> keys;  // one key, or a type-ahead group
  bool group = false;
};

struct Script {
  int row = 1;
  int column = 1;
  bool redirected = false;
  bool one_by_one = false;
  std::vector<Step> steps;
};

Script decode(const std::uint8_t* data, std::size_t size) {
  Script script;
  std::size_t i = 0;
  auto next = [&]() -> std::uint8_t { return i < size ? data[i++] : 0; };
  script.row = 1 + next() % 24;
  script.column = 1 + next() % kScreenColumns;
  const std::uint8_t mode = next();
  script.redirected = (mode & 1) != 0;
  script.one_by_one = (mode & 2) != 0;
  while (i < size) {
    const std::uint8_t b = next();
    Step step;
    if (b == 0xEE) {
      const int count = next() % 16 + 1;
      step.group = true;
      for (int k = 0; k < count && i < size; ++k) step.keys.push_back(Key{next()});
    } else if (b >= 0xEF) {
      step.keys.push_back(Key{static_cast<std::uint16_t>(0x100 + next() % 0x60)});
    } else {
      step.keys.push_back(Key{b});
    }
    script.steps.push_back(std::move(step));
  }
  return script;
}

int linear(const ScreenPlace& place) {
  return (place.row - 1) * kScreenColumns + (place.column - 1);
}

void check_in_step(const DisplayMemory& memory, const LineEditor& editor, std::size_t covered) {
  const std::string& text = editor.text();
  check(text.size() <= kEntryLineLimit);
  check(editor.cursor_index() <= text.size());
  const auto start = editor.place_of(0);
  check(start.has_value());
  const int base = linear(*start);
  for (std::size_t i = 0; i < std::max(covered, text.size()); ++i) {
    const int cell = base + static_cast<int>(i);
    check(cell < kScreenRows * kScreenColumns);
    const std::uint8_t want = i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ';
    check(memory.cells[static_cast<std::size_t>(cell)].ch == want);
    if (i < text.size()) {
      const auto place = editor.place_of(i);
      check(place && linear(*place) == cell);
    }
  }
  const int cursor = base + static_cast<int>(editor.cursor_index());
  check(memory.cursor_row == cursor / kScreenColumns + 1);
  check(memory.cursor_column == cursor % kScreenColumns + 1);
  check(memory.cursor_shape ==
        (editor.insert_mode() ? CursorShape::block : CursorShape::underline));
}

void edit_directly(const Script& script) {
  test::FakeDisplay display;
  TextScreen screen(display);
  screen.move_cursor(script.row, script.column);
  auto editor = std::make_unique<LineEditor>(screen);
  std::size_t covered = 0;
  for (const Step& step : script.steps) {
    LineEditor::Outcome outcome = LineEditor::Outcome::editing;
    if (step.group) {
      std::string group;
      for (Key k : step.keys) {
        if (LineEditor::places_character(k)) group.push_back(LineEditor::character_of(k));
      }
      editor->place_group(group);
    } else {
      outcome = editor->feed(step.keys.front());
    }
    covered = std::max(covered, editor->text().size());
    if (outcome == LineEditor::Outcome::editing) {
      check_in_step(display.memory_, *editor, covered);
    } else {
      // Enter, a break or the end of the input: the next line starts below, as an entry's would.
      screen.end_line();
      editor = std::make_unique<LineEditor>(screen);
      covered = 0;
    }
  }
}

void run_entries(const Script& script) {
  test::FakeDisplay display;
  TextScreen screen(display);
  test::FakeKeyboard keyboard;
  test::FakeConsole console;
  console.stdin_console = !script.redirected;
  keyboard.all_waiting = !script.one_by_one;
  keyboard.end_of_input_when_empty = true;
  for (const Step& step : script.steps) {
    for (Key k : step.keys) keyboard.keys.push_back(k);
  }
  ConsoleOutput output(console, screen);
  KeyboardEntry entry(screen, keyboard, output);
  screen.move_cursor(script.row, script.column);
  try {
    for (int n = 0;; ++n) {
      if (n % 2 == 0) {
        check(std::isfinite(entry.input_single("N")));
      } else {
        check(entry.input_text("").size() <= kEntryLineLimit);
      }
      check(display.memory_.cursor_shape == CursorShape::hidden);
      check(screen.cursor_column() == 1);
    }
  } catch (const UserBreak&) {
  } catch (const RaisedError& error) {
    check(error.message_id == run_time_error_id(err::input_past_end));
  }
  check(display.memory_.cursor_shape == CursorShape::hidden);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Script script = decode(data, size);
  edit_directly(script);
  run_entries(script);
  return 0;
}
