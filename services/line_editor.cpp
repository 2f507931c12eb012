// The line editor of keyboard entry: the keys, the 255-character line and its display.

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ascii.h"

#include "services/line_editor.h"

namespace dipolo {

namespace {

constexpr std::size_t kTabWidth = 8;

// Control characters with a meaning of their own in the editor.
constexpr std::uint16_t kCtrlB = ascii::control('B');             // word left
constexpr std::uint16_t kCtrlC = ascii::control('C');             // user break
constexpr std::uint16_t kCtrlE = ascii::control('E');             // erase to the end
constexpr std::uint16_t kCtrlF = ascii::control('F');             // word right
constexpr std::uint16_t kCtrlG = ascii::bell;                     // bell
constexpr std::uint16_t kBackspace = ascii::backspace;            // Ctrl+H
constexpr std::uint16_t kTab = ascii::tab;                        // Ctrl+I
constexpr std::uint16_t kCtrlJ = ascii::line_feed;                // nothing (switches insert off)
constexpr std::uint16_t kCtrlK = ascii::control('K');             // home
constexpr std::uint16_t kCtrlL = ascii::control('L');             // bell
constexpr std::uint16_t kEnter = ascii::carriage_return;          // Ctrl+M
constexpr std::uint16_t kCtrlN = ascii::control('N');             // end
constexpr std::uint16_t kCtrlR = ascii::control('R');             // insert / overwrite
constexpr std::uint16_t kCtrlT = ascii::control('T');             // function-key line
constexpr std::uint16_t kCtrlU = ascii::control('U');             // erase all
constexpr std::uint16_t kEscape = ascii::escape;                  // erase all
constexpr std::uint16_t kCtrlBackslash = ascii::control('\\');    // right
constexpr std::uint16_t kCtrlRightBracket = ascii::control(']');  // left
constexpr std::uint16_t kCtrl6 = ascii::control('^');             // bell
constexpr std::uint16_t kCtrlMinus = ascii::control('_');         // bell

// Characters the line never takes, typed or not: 224 and 240, with which the PC keyboard marks
// its extended keys, and the reserved 253. They are ignored.
constexpr std::uint16_t kReserved = 253;
constexpr std::uint16_t kExtendedMarkA = 224;
constexpr std::uint16_t kExtendedMarkB = 240;

bool is_word_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// A typed symbol of a control code, if the key is one: the code.
std::optional<std::uint16_t> typed_control_code(std::uint16_t code) {
  if (code > key::typed_control && code < key::typed_control + 32) {
    return static_cast<std::uint16_t>(code - key::typed_control);
  }
  return std::nullopt;
}

// The symbols of control codes that are no glyph here sound the bell, as any typed character
// the line cannot hold.
bool sounds_bell(std::uint16_t code) {
  return code == kCtrlG || code == kCtrlL || code == kCtrl6 || code == kCtrlMinus ||
         (code >= key::up && code <= key::unmappable) || typed_control_code(code).has_value();
}

}  // namespace

LineEditor::LineEditor(TextScreen& screen) : screen_(screen) {
  // After an exactly full row the cursor shows at column 1 of the next row.
  if (screen_.cursor_column() > kScreenColumns) screen_.new_line();
  places_.push_back(place_here());
  show_cursor_shape();
}

bool LineEditor::places_character(Key key) {
  const std::uint16_t c = key.code;
  if (c >= 32 && c <= 255) return c != kReserved && c != kExtendedMarkA && c != kExtendedMarkB;
  return is_glyph_control(typed_control_code(c).value_or(c));
}

char LineEditor::character_of(Key key) {
  return static_cast<char>(typed_control_code(key.code).value_or(key.code));
}

LineEditor::Outcome LineEditor::feed(Key key) {
  if (places_character(key)) {
    const char ch = character_of(key);
    place_group(std::string_view(&ch, 1));
    return Outcome::editing;
  }
  switch (key.code) {
    case kEnter: return enter();
    case kCtrlC:
    case key::ctrl_break: return end_with_cursor_at_end(Outcome::user_break);
    case key::end_of_input: return end_with_cursor_at_end(Outcome::input_ended);
    case kBackspace: backspace(); break;
    case key::del: delete_under_cursor(); break;
    case key::left:
    case kCtrlRightBracket:
      set_insert(false);
      cursor_left();
      break;
    case key::right:
    case kCtrlBackslash:
      set_insert(false);
      cursor_right();
      break;
    case key::home:
    case kCtrlK:
      set_insert(false);
      move_to(0);
      break;
    case key::end:
    case kCtrlN:
      set_insert(false);
      move_to(text_.size());
      break;
    case key::ctrl_left:
    case kCtrlB:
      set_insert(false);
      word_left();
      break;
    case key::ctrl_right:
    case kCtrlF:
      set_insert(false);
      word_right();
      break;
    case key::ctrl_end:
    case kCtrlE:
      set_insert(false);
      erase_to_end();
      break;
    case kEscape:
    case kCtrlU:
      set_insert(false);
      erase_all();
      break;
    case key::ins:
    case kCtrlR: set_insert(!insert_); break;
    case kTab: tab(); break;
    case kCtrlT: screen_.toggle_key_line(); break;
    case kCtrlJ: set_insert(false); break;
    default:
      // The bell keys sound the bell; F1 to F12 and every other key that delivers no character
      // pass without a sound.
      if (sounds_bell(key.code)) bell();
      break;
  }
  return Outcome::editing;
}

void LineEditor::place_group(std::string_view characters) {
  if (characters.empty()) return;
  const std::size_t first = cursor_;
  if (!put_characters(characters)) {
    bell();
    return;
  }
  redraw(first);
}

bool LineEditor::put_characters(std::string_view characters) {
  const std::size_t count = characters.size();
  const std::size_t overwritten = insert_ ? 0 : std::min(count, text_.size() - cursor_);
  if (text_.size() - overwritten + count > kEntryLineLimit) return false;
  text_.erase(cursor_, overwritten);
  text_.insert(cursor_, characters);
  cursor_ += count;
  return true;
}

// Deletes the character before the cursor; at index 0 the one under it.
void LineEditor::backspace() {
  if (cursor_ > 0) {
    --cursor_;
    text_.erase(cursor_, 1);
    redraw(cursor_);
  } else if (!text_.empty()) {
    text_.erase(0, 1);
    redraw(0);
  }
}

void LineEditor::delete_under_cursor() {
  if (cursor_ >= text_.size()) return;
  text_.erase(cursor_, 1);
  redraw(cursor_);
}

void LineEditor::cursor_left() {
  if (cursor_ > 0) move_to(cursor_ - 1);
}

// One character right; at the end of the text a blank is appended under the cursor's way.
void LineEditor::cursor_right() {
  if (cursor_ < text_.size()) {
    move_to(cursor_ + 1);
    return;
  }
  const std::size_t first = cursor_;
  if (put_characters(" ")) {
    redraw(first);
  } else {
    bell();
  }
}

void LineEditor::move_to(std::size_t index) {
  cursor_ = std::min(index, text_.size());
  show_cursor();
}

// To the start of the word before the cursor: back over separators, then over the word.
void LineEditor::word_left() {
  std::size_t i = cursor_;
  while (i > 0 && !is_word_character(text_[i - 1])) --i;
  while (i > 0 && is_word_character(text_[i - 1])) --i;
  move_to(i);
}

// To the start of the next word: over the rest of this word, then over the separators.
void LineEditor::word_right() {
  std::size_t i = cursor_;
  while (i < text_.size() && is_word_character(text_[i])) ++i;
  while (i < text_.size() && !is_word_character(text_[i])) ++i;
  move_to(i);
}

void LineEditor::erase_to_end() {
  if (cursor_ >= text_.size()) return;
  text_.resize(cursor_);
  redraw(cursor_);
}

void LineEditor::erase_all() {
  cursor_ = 0;
  if (text_.empty()) {
    show_cursor();
    return;
  }
  text_.clear();
  redraw(0);
}

// Blanks up to the next multiple of 8, each placed as a typed character would be.
void LineEditor::tab() {
  const std::size_t first = cursor_;
  const std::size_t blanks = kTabWidth - cursor_ % kTabWidth;
  bool changed = false;
  for (std::size_t i = 0; i < blanks; ++i) {
    if (put_characters(" ")) {
      changed = true;
    } else {
      bell();
    }
  }
  if (changed) redraw(first);
}

// The text from the cursor on is written once more and the cursor put back on its cell, so the
// entry's next output starts from the row that held the cursor.
LineEditor::Outcome LineEditor::enter() {
  set_insert(false);
  redraw(cursor_);
  return Outcome::done;
}

LineEditor::Outcome LineEditor::end_with_cursor_at_end(Outcome outcome) {
  move_to(text_.size());
  return outcome;
}

void LineEditor::bell() { screen_.ring_bell(); }

void LineEditor::set_insert(bool on) {
  if (insert_ == on) return;
  insert_ = on;
  show_cursor_shape();
}

void LineEditor::show_cursor_shape() {
  screen_.set_cursor_shape(insert_ ? CursorShape::block : CursorShape::underline);
}

void LineEditor::redraw(std::size_t first) {
  ++redraws_;
  const std::size_t length = text_.size();
  const std::size_t shown = places_.size() - 1;
  first = std::min({first, length, shown});
  // The cells the old text covered beyond the new end, to be blanked afterwards.
  const std::vector<Place> uncovered(
      places_.begin() + static_cast<std::ptrdiff_t>(length),
      places_.begin() + static_cast<std::ptrdiff_t>(std::max(shown, length)));
  const Place start = places_[first];
  const ScreenPlace from = on_screen(start).value_or(ScreenPlace{1, start.column});
  screen_.place_cursor(from.row, from.column);

  places_.resize(length + 1);
  for (std::size_t i = first; i < length; ++i) {
    screen_.put_glyph(static_cast<std::uint8_t>(text_[i]));
    places_[i] = place_here();
    --places_[i].column;  // the glyph stands left of the cursor that follows it
  }
  places_[length] = first < length ? place_here() : start;

  if (!uncovered.empty()) {
    // Only cells that no character of the new text stands on are blanked.
    std::bitset<kScreenRows * kScreenColumns> covered;
    for (std::size_t i = 0; i < length; ++i) {
      if (auto cell = on_screen(places_[i])) {
        covered.set(static_cast<std::size_t>((cell->row - 1) * kScreenColumns + cell->column - 1));
      }
    }
    for (const Place& old : uncovered) {
      const auto cell = on_screen(old);
      if (!cell || cell->column > kScreenColumns) continue;
      if (covered.test(
              static_cast<std::size_t>((cell->row - 1) * kScreenColumns + cell->column - 1))) {
        continue;
      }
      screen_.place_cursor(cell->row, cell->column);
      screen_.put_glyph(' ');
    }
  }
  show_cursor();
}

// The cursor onto the character at the cursor index. After the last character of an exactly
// full row it shows at column 1 of the next row, and the screen scrolls first when that row lies
// below the bottom; from then on that cell is where the next character goes.
void LineEditor::show_cursor() {
  Place& place = places_[std::min(cursor_, places_.size() - 1)];
  const ScreenPlace cell = on_screen(place).value_or(ScreenPlace{1, place.column});
  screen_.place_cursor(cell.row, cell.column);
  if (cell.column > kScreenColumns) {
    screen_.new_line();
    place = place_here();
  }
}

std::optional<ScreenPlace> LineEditor::place_of(std::size_t index) const {
  if (index >= places_.size()) return std::nullopt;
  return on_screen(places_[index]);
}

LineEditor::Place LineEditor::place_here() const {
  const int row = screen_.cursor_row();
  const int column = std::min(screen_.cursor_column(), kFullRowColumn);
  if (row >= kKeyLineRow) return Place{0, column, true};
  return Place{row + static_cast<long long>(screen_.scroll_count()), column, false};
}

std::optional<ScreenPlace> LineEditor::on_screen(const Place& place) const {
  if (place.key_line_row) return ScreenPlace{kKeyLineRow, place.column};
  const long long row = place.row - static_cast<long long>(screen_.scroll_count());
  if (row < 1) return std::nullopt;
  return ScreenPlace{static_cast<int>(row), place.column};
}

}  // namespace dipolo
