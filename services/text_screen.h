// The colour text screen: 25 rows of 80 columns with one cursor, one current colour and the
// function-key line on row 25, written straight into the display memory.
//
// Also the two rules that decide where a print item lands, written once as functions of a line
// width and a current column, so that a printer channel applies them with its own width and
// column:
//
//   item_needs_new_line(80, 68, 14) == true    an item of 14 at column 68 (13 left) moves down
//   item_needs_new_line(80, 68, 13) == false   ... one of 13 stays and ends in column 80
//   tab_target(80, 90) == 10, tab_target(80, 81) == 1, tab_target(80, 0) == 1
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/interfaces.h"

namespace dipolo {

// Row 25 holds the function-key line; a cursor column of 81 means the row is full and the next
// glyph wraps first.
inline constexpr int kKeyLineRow = kScreenRows;
inline constexpr int kFullRowColumn = kScreenColumns + 1;

// A width of 255 means the output has no line width (it never breaks lines by itself).
inline constexpr int kUnlimitedWidth = 255;

// Fit rule: whether an item of `length` characters, written on an output `width` columns wide
// whose current column is `column` (1-based), must start on a new line. It must when it is
// longer than what is left of the line, or 256 characters or more, unless the column is 1
// already; an empty item never moves. A width of 255 is unlimited: it never does.
bool item_needs_new_line(int width, int column, std::size_t length);

// Tab rule: the column (1-based) that tab_to(n) aims at on an output `width` columns wide:
// ((n - 1) mod width) + 1, with n - 1 taken as 0 when it is negative.
int tab_target(int width, int n);

// The current output of a print statement: the screen, or an open channel (channel.h). Items,
// tabs and line ends follow the same rules on every output, with the output's own width, column
// and writer.
class ItemOutput {
 public:
  virtual ~ItemOutput() = default;
  virtual int line_width() const = 0;
  // Current column, 1-based (on the screen 81 means the row is full).
  virtual int current_column() const = 0;
  // The output's text path: writes the characters as they are, with no fit rule.
  virtual void write_chars(std::string_view text) = 0;
  // Ends the line.
  virtual void end_line() = 0;

  // The fit rule for the whole text, then the text.
  void write_item(std::string_view text);
  // The tab rule: a new line first when the target lies left of the column, then blanks up to it
  // (written with write_chars).
  void tab_to(int n);
};

class TextScreen : public ItemOutput {
 public:
  // The cursor starts where the display's cursor stands (row 25 counts as row 24 after the text
  // area has been scrolled up once); the colour is 7 on 0 and the key line is off. The screen's
  // content is left as it is until the first clear_screen.
  explicit TextScreen(Display& display);

  void clear_screen();
  // Either argument may be left out; both left out, a foreground above 31, a background above 15
  // or any argument outside 0..255 raise "Illegal function call".
  void set_colour(std::optional<int> foreground, std::optional<int> background);
  // Either argument may be left out and then keeps its value. Row 0, a row outside 1..24 other
  // than 25, row 25 while the key line is on, or a column outside 1..80 raise "Illegal function
  // call".
  void move_cursor(std::optional<int> row, std::optional<int> column);
  // The characters one by one by the character rules (control codes included), no fit rule.
  void write_text(std::string_view text);
  void set_key_line(bool on);
  void toggle_key_line();

  // ItemOutput: width 80, the cursor's column.
  int line_width() const override { return kScreenColumns; }
  int current_column() const override { return cursor_column_; }
  void write_chars(std::string_view text) override { write_text(text); }
  void end_line() override { new_line(); }

  // Lower-level operations for keyboard entry's line editor.
  void new_line();
  // Writes one character as printable whatever its code (deferred wrap, scroll).
  void put_glyph(std::uint8_t ch);
  // Places the cursor with no argument checks: row 1..25, column 1..81.
  void place_cursor(int row, int column);
  void set_cursor_shape(CursorShape shape);
  Display& display() { return display_; }

  int cursor_row() const { return cursor_row_; }
  int cursor_column() const { return cursor_column_; }
  std::uint8_t attribute() const { return attribute_; }
  bool key_line_on() const { return key_line_on_; }
  // How many times the text area has scrolled since the start of the run.
  unsigned long scroll_count() const { return scroll_count_; }

  // Text dump for tests and diagnostics: one line per row with the characters (code page 437
  // bytes shown as they are, except that codes below 32 and 127 show as '.'), then one line per
  // row with the attribute of each cell as two hexadecimal digits (upper case), then
  // "cursor R,C" with the text screen's own cursor (column 81 when the row is full). Every line
  // ends with '\n'.
  std::string dump() const;

 private:
  void sync_cursor();
  void scroll_text_area();
  void draw_key_line();
  void blank_row(int row);
  // The character rules without the cursor hand-over to the display memory.
  void store_glyph(std::uint8_t ch);
  void apply_control(std::uint8_t ch);
  void write_tab_blanks();
  void cursor_right();
  void cursor_left();
  void clear_cells();

  Display& display_;
  DisplayMemory& memory_;
  int cursor_row_ = 1;
  int cursor_column_ = 1;
  int foreground_ = 7;
  int background_ = 0;
  std::uint8_t attribute_ = 0x07;
  bool key_line_on_ = false;
  unsigned long scroll_count_ = 0;
};

}  // namespace dipolo
