// The line editor of keyboard entry: keys in, the entry line and its display on the text screen
// out. Which control characters it stores as glyphs is its own rule (is_glyph_control); the
// keyboard only tells a typed control glyph (key::typed_control) from the control key itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/interfaces.h"
#include "services/text_screen.h"

namespace dipolo {

inline constexpr std::size_t kEntryLineLimit = 255;

// The control characters that the line editor stores and shows as their glyphs, typed as keys
// (Ctrl+A, D, O, P, Q, S, V, W, X, Y, Z) or as their symbols (☺ is 1); the other control
// characters are editing or bell keys, and their typed symbols only sound the bell.
constexpr bool is_glyph_control(std::uint16_t code) {
  return code == 1 || code == 4 || code == 15 || code == 16 || code == 17 || code == 19 ||
         (code >= 22 && code <= 26);
}

// A cell of the screen, 1-based.
struct ScreenPlace {
  int row = 1;
  int column = 1;
  bool operator==(const ScreenPlace&) const = default;
};

// The line editor: named keys and characters in, the entry line and its display on the screen
// out. It redraws into the text screen, never into the terminal.
//
// The text is shown from the cell where editing starts and runs on over the following rows; the
// screen scrolls when it passes the bottom. Every change rewrites the text from the first changed
// index, blanks the cells the text no longer covers and puts the cursor back on the character at
// the cursor index (or, after the last character of an exactly full row, at column 1 of the next
// row). The editor remembers where each character stands, counted against the screen's scrolls,
// so a scroll in the middle of a redraw moves everything it already drew.
class LineEditor {
 public:
  enum class Outcome { editing, done, user_break, input_ended };

  // Editing starts at the screen cursor (at column 1 of the next row when the cursor stands
  // after an exactly full row), in overwrite mode with the underline cursor.
  explicit LineEditor(TextScreen& screen);

  // One key. Enter gives done, Ctrl+C and Ctrl+Break user_break, key::end_of_input
  // input_ended: each after putting the cursor where the entry leaves it. The caller hides the
  // cursor when the entry ends.
  Outcome feed(Key key);
  // Places typed characters (the type-ahead group, at most 16) with one redraw; refused as a
  // whole, with one bell, when the line would pass 255 characters.
  void place_group(std::string_view characters);
  // Whether the key is a character that the editor places (as opposed to an editing key, a key
  // that only sounds the bell, or one it ignores), and the character it places.
  static bool places_character(Key key);
  static char character_of(Key key);

  const std::string& text() const { return text_; }
  std::size_t cursor_index() const { return cursor_; }
  bool insert_mode() const { return insert_; }
  // Where character `index` (0..length) is shown now; the length's place is the cell after the
  // last character (column 81 when that row is exactly full and the cursor is elsewhere).
  // nullopt when it has scrolled off the top.
  std::optional<ScreenPlace> place_of(std::size_t index) const;
  // How many times the text has been drawn.
  unsigned long redraws() const { return redraws_; }

 private:
  // A cell the text covered, with its text-area row counted from the run's start (the row plus
  // the scrolls made before), so that later scrolls move it up; the key-line row never scrolls.
  struct Place {
    long long row = 1;
    int column = 1;
    bool key_line_row = false;
  };

  // The editing keys, each over the editor's state.
  void backspace();
  void delete_under_cursor();
  void cursor_left();
  void cursor_right();
  void move_to(std::size_t index);
  void word_left();
  void word_right();
  void erase_to_end();
  void erase_all();
  void tab();
  Outcome enter();
  Outcome end_with_cursor_at_end(Outcome outcome);

  // Puts the characters at the cursor (insert or overwrite) with no redraw; false, and nothing
  // placed, when the line would pass the limit.
  bool put_characters(std::string_view characters);
  void bell();
  void set_insert(bool on);
  void show_cursor_shape();
  // Rewrites the text from `first`, blanks the cells no longer covered, shows the cursor.
  void redraw(std::size_t first);
  void show_cursor();
  Place place_here() const;
  std::optional<ScreenPlace> on_screen(const Place& place) const;

  TextScreen& screen_;
  std::string text_;
  std::size_t cursor_ = 0;
  bool insert_ = false;
  // places_[i] is where character i stands, for the text as last drawn; one more entry holds the
  // cell after its last character.
  std::vector<Place> places_;
  unsigned long redraws_ = 0;
};

}  // namespace dipolo
