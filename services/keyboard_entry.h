// Keyboard entry: a prompt, "? ", one line typed and edited with the line editor, and one field
// read from it, a number or a text. A malformed answer is never returned: the entry writes
// "Redo from start" (after "Overflow" or "Type mismatch" for a conversion fault) and asks again
// below it. The frequency entry at row 7, column 6, answered with abc, leaves
//
//   row 7    " FRECUENCIA EN MHZ:? abc"   (from column 6)
//   row 8    untouched
//   row 9    "Redo from start"
//   row 10   " FRECUENCIA EN MHZ:? "      (from column 1), the cursor after it
//
// and answered with 1E39 it puts "Overflow" on row 9, "Redo from start" on row 10 and the prompt
// on row 11.
//
// When standard input is not the console its bytes are edited as if typed; a carriage return
// or a line feed ends the answer (a CR LF pair is one line end, also when the LF is only read
// by the next entry), and input that ends before a line end raises "Input past end of file".
#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "platform/interfaces.h"
#include "services/real.h"
#include "services/text_screen.h"

namespace dipolo {

inline constexpr std::size_t kEntryLineLimit = 255;
inline constexpr std::size_t kTypeAheadLimit = 16;

// Result of reading one field from a whole entry line.
struct FieldResult {
  enum class Status { ok, malformed, overflow, type_mismatch } status = Status::ok;
  Single number = 0.0f;
  std::string text;
};

// Number field syntax. After leading spaces:
//   decimal   [sign] digits [. digits] [E|D [sign] digits], spaces anywhere inside ignored:
//             "12 34" -> 1234, ".5" -> 0.5, "-.5E1" -> -5, "1D2" -> 100, "1E" -> 1,
//             "+" -> 0 (no mantissa digit: 0 with the sign dropped), "1E-50" -> 0,
//             "1E39" and "1E400" -> overflow. Only the first 18 significant digits count (the
//             rest still count for the magnitude); the decimal value is rounded to the nearest
//             double, then stored as a Single with store_single.
//   &H / &O / & followed by [sign] hexadecimal or octal digits, no spaces: the digits read as
//             a 32-bit two's-complement integer, or as a 16-bit one when that lies in 0..65535
//             and the field has no "&" suffix: "&H1F" -> 31, "&17" -> 15, "&HFFFF" -> -1,
//             "&HFFFF&" -> 65535, "&H" -> 0. Digits worth more than 32 bits -> overflow.
//   suffix    "!" or "#" (no effect); "%" (a whole number, no point, no exponent, within
//             -32768..32767) or "&" (the same within -2^31..2^31-1), else type mismatch:
//             "5%" -> 5, "1.5%" and "100000%" -> type mismatch.
// Then only spaces may follow; anything else ("12,34", "12abc", "1.2.3") is malformed.
// A conversion fault wins over a malformed rest of the line.
FieldResult read_number_field(std::string_view line);

// Text field syntax: after leading spaces, a text in double quotes (to the closing quote, or to
// the end of the line when there is none; commas and spaces belong to it), or the characters up
// to a comma or the end of the line with trailing spaces removed. Then only spaces may follow:
//   "  Dipolo V   " -> "Dipolo V",  "Dipolo, 40 m" -> malformed,
//   "\"Dipolo, 40 m\"" -> "Dipolo, 40 m".
FieldResult read_text_field(std::string_view line);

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
  LineEditor(TextScreen& screen, Console& console);

  // One key. Enter gives done, Ctrl+C and Ctrl+Break user_break, key::end_of_input
  // input_ended: each after putting the cursor where the entry leaves it. The caller hides the
  // cursor when the entry ends.
  Outcome feed(Key key);
  // Places typed characters (the type-ahead group, at most 16) with one redraw; refused as a
  // whole, with one bell, when the line would pass 255 characters.
  void place_group(std::string_view characters);
  // Whether the key is a character that the editor places (as opposed to an editing key, a key
  // that only sounds the bell, or one it ignores).
  static bool places_character(Key key);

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
  Console& console_;
  std::string text_;
  std::size_t cursor_ = 0;
  bool insert_ = false;
  // places_[i] is where character i stands, for the text as last drawn; one more entry holds the
  // cell after its last character.
  std::vector<Place> places_;
  unsigned long redraws_ = 0;
};

class KeyboardEntry {
 public:
  KeyboardEntry(TextScreen& screen, Keyboard& keyboard, Console& console);

  Single input_single(std::string_view prompt,
                      std::source_location where = std::source_location::current());
  std::string input_text(std::string_view prompt,
                         std::source_location where = std::source_location::current());

  // How many times entries have drawn their text so far (for the benchmarks and tests).
  unsigned long redraws() const { return redraws_; }

 private:
  enum class FieldKind { number, text };

  FieldResult run_entry(std::string_view prompt, FieldKind kind, std::source_location where);
  // Edits one line until Enter and returns it; Ctrl+C, Ctrl+Break and the end of the input end
  // the run from here.
  std::string edit_line(std::source_location where);
  // The next key, after showing the display when none is waiting yet; drops the line feed of a
  // CR LF pair in redirected input.
  Key next_key(bool redirected);
  void write_message(std::uint16_t message_id);

  TextScreen& screen_;
  Keyboard& keyboard_;
  Console& console_;
  // A carriage return ended the last answer from a redirected input: a line feed right after it
  // belongs to the same line end.
  bool skip_line_feed_ = false;
  unsigned long redraws_ = 0;
};

}  // namespace dipolo
