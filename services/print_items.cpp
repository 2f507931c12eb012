/*
 * Ends the line first when an item or tab target does not fit, then writes through the output's
 * own virtual methods.
 */
#include "services/print_items.h"

#include <algorithm>
#include <string>

namespace dipolo {

bool item_needs_new_line(int width, int column, std::size_t length) {
  if (width == kUnlimitedWidth || length == 0 || column <= 1) return false;
  // Signed, since a column beyond width + 1 makes the room negative.
  const long long room = static_cast<long long>(width) - (column - 1);
  return static_cast<long long>(length) > room;
}

int tab_target(int width, int n) {
  const int m = std::max(n - 1, 0);
  // A width of 255 still wraps here: n = 300 gives column 45.
  return m % width + 1;
}

void ItemOutput::write_item(std::string_view text) {
  if (item_needs_new_line(line_width(), current_column(), text.size())) end_line();
  write_chars(text);
}

void ItemOutput::tab_to(int n) {
  const int target = tab_target(line_width(), n);
  if (current_column() > target) end_line();
  // The column is read afresh, as end_line may have changed it.
  const int blanks = target - current_column();
  if (blanks > 0) write_chars(std::string(static_cast<std::size_t>(blanks), ' '));
}

}  // namespace dipolo
