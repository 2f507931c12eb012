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

#include <cstddef>
#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

#include "platform/interfaces.h"
#include "services/console_output.h"
#include "services/field_syntax.h"
#include "services/line_editor.h"
#include "services/real.h"
#include "services/text_screen.h"

namespace dipolo {

// Characters typed ahead are placed together, at most this many with one redraw.
inline constexpr std::size_t kTypeAheadLimit = 16;

class KeyboardEntry {
 public:
  KeyboardEntry(TextScreen& screen, Keyboard& keyboard, ConsoleOutput& console);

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
  ConsoleOutput& console_;
  // A carriage return ended the last answer from a redirected input: a line feed right after it
  // belongs to the same line end.
  bool skip_line_feed_ = false;
  unsigned long redraws_ = 0;
};

}  // namespace dipolo
