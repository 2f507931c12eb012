// Keyboard entry: a prompt, "? ", one line typed and edited with the line editor, and one field
// read from it, a number or a text. A malformed answer is never returned: the entry writes
// "Redo from start" (after "Overflow" or "Type mismatch" for a conversion fault) and asks again
// below it.
//
// When standard input is not the console its bytes are edited as if typed; a carriage return
// or a line feed ends the answer (a CR LF pair is one line end), and input that ends before a
// line end raises "Input past end of file".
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

// Number field syntax: decimal with sign, point, E or D exponent (spaces inside ignored),
// &H / &O / & constants, the suffixes ! # % &; then only spaces may follow.
FieldResult read_number_field(std::string_view line);
// Text field syntax: a quoted text, or up to a comma with trailing spaces removed; then only
// spaces may follow.
FieldResult read_text_field(std::string_view line);

// The line editor: named keys and characters in, the entry line and its display on the screen
// out. It redraws into the text screen, never into the terminal.
class LineEditor {
 public:
  enum class Outcome { editing, done, user_break };

  // Editing starts at the screen cursor.
  LineEditor(TextScreen& screen, Console& console);

  // One key. Printable characters are collected with place_group by the caller; feed places a
  // single character itself.
  Outcome feed(Key key);
  // Places up to 16 typed characters with one redraw (refused as a whole, with one bell, when
  // the line would pass 255 characters).
  void place_group(std::string_view characters);
  // Whether the key is a character that the editor places (as opposed to an editing key).
  static bool places_character(Key key);

  const std::string& text() const { return text_; }
  std::size_t cursor_index() const { return cursor_; }
  bool insert_mode() const { return insert_; }

 private:
  TextScreen& screen_;
  Console& console_;
  std::string text_;
  std::size_t cursor_ = 0;
  bool insert_ = false;
  int start_row_ = 1;     // screen position of index 0 (moves up when the screen scrolls)
  int start_column_ = 1;
  std::size_t shown_length_ = 0;  // how many cells the text covered at the last redraw
};

class KeyboardEntry {
 public:
  KeyboardEntry(TextScreen& screen, Keyboard& keyboard, Console& console);

  Single input_single(std::string_view prompt,
                      std::source_location where = std::source_location::current());
  std::string input_text(std::string_view prompt,
                         std::source_location where = std::source_location::current());

 private:
  TextScreen& screen_;
  Keyboard& keyboard_;
  Console& console_;
};

}  // namespace dipolo
