// Where a print item lands: the fit rule and the tab rule, written once as functions of a line
// width and a current column, and the output they act on. The screen and every channel apply
// them with their own width, column and writer:
//
//   item_needs_new_line(80, 68, 14) == true    an item of 14 at column 68 (13 left) moves down
//   item_needs_new_line(80, 68, 13) == false   ... one of 13 stays and ends in column 80
//   tab_target(80, 90) == 10, tab_target(80, 81) == 1, tab_target(80, 0) == 1
#pragma once

#include <cstddef>
#include <string_view>

namespace dipolo {

// A width of 255 means the output has no line width (it never breaks lines by itself).
inline constexpr int kUnlimitedWidth = 255;

// Fit rule: whether an item of `length` characters, written on an output `width` columns wide
// (1 to 255: a width is a byte) whose current column is `column` (1-based), must start on a new
// line. It must when it is longer than what is left of the line, unless the column is 1
// already; an empty item never moves. A width of 255 is unlimited: it never does. An item of
// 256 characters or more is longer than any limited line (254 at most), so off column 1 it
// always moves.
bool item_needs_new_line(int width, int column, std::size_t length);

// Tab rule: the column (1-based) that tab_to(n) aims at on an output `width` columns wide:
// ((n - 1) mod width) + 1, with n - 1 taken as 0 when it is negative.
int tab_target(int width, int n);

// The current output of a print statement: the screen (text_screen.h), or an open channel
// (channel.h). Items, tabs and line ends follow the same rules on every output, with the
// output's own width, column and writer.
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

}  // namespace dipolo
