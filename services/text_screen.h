// The colour text screen: 25 rows of 80 columns with one cursor, one current colour and the
// function-key line on row 25, written straight into the display memory. It is the only writer
// of the display's cells: the console's output shown on the display comes through it too, as
// teletype output (console_output.h).
//
// The screen is a print output (print_items.h): items and tabs land by the fit and tab rules
// with its width of 80 and its cursor's column.
//
// The argument checks ("Illegal function call" for a colour, row or column out of range) are
// part of the screen's contract: the calculator, whose arguments are constants, never trips
// them, and they stay, with their tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/interfaces.h"
#include "services/print_items.h"

namespace dipolo {

// Row 25 holds the function-key line; a cursor column of 81 means the row is full and the next
// glyph wraps first.
inline constexpr int kKeyLineRow = kScreenRows;
inline constexpr int kFullRowColumn = kScreenColumns + 1;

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
  // Teletype output, as the console shows its output on the display: at the cursor (a full row
  // counts as column 80) each byte replaces the cell's character and keeps its colours, and the
  // cursor advances, from column 80 at once to column 1 of the next row; CR goes to column 1,
  // LF to the next row, BS one column left (never past column 1), BEL shows what came before
  // and sounds the bell. Moving down from row 25 scrolls the whole screen (all 25 rows) up by
  // one; the new bottom row is blank in the colours of the cell the cursor stood on. The
  // display is presented at the end.
  void write_teletype(std::string_view bytes);
  // Keyboard entry's bell: shows what came before and sounds the display's bell, wherever the
  // console's output goes (a display with no terminal to ring on sounds nothing). Never a byte of
  // standard output, where it would mix with what a script reads.
  void ring_bell();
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
  // How many times the screen has scrolled (the text area, or the whole screen by teletype
  // output) since the start of the run.
  unsigned long scroll_count() const { return static_cast<unsigned long>(memory_.scroll_count); }

  // Text dump for tests and diagnostics: one line per row with the characters (code page 437
  // bytes shown as they are, except that codes below 32 and 127 show as '.'), then one line per
  // row with the attribute of each cell as two hexadecimal digits (upper case), then
  // "cursor R,C" with the text screen's own cursor (column 81 when the row is full). Every line
  // ends with '\n'.
  std::string dump() const;

 private:
  void sync_cursor();
  void scroll_text_area();
  void teletype_line_feed();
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
};

}  // namespace dipolo
