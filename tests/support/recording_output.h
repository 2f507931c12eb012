// An item output that records what it is given: the characters as written, '|' for each end
// of line. Its line is as wide as the test says (80 columns stands for the screen, 40 for a
// printer's narrower line).
#pragma once

#include <string>
#include <string_view>

#include "services/print_items.h"

namespace dipolo::test {

class RecordingOutput : public ItemOutput {
 public:
  explicit RecordingOutput(int width = 80, int start_column = 1)
      : column(start_column), width_(width) {}
  int line_width() const override { return width_; }
  int current_column() const override { return column; }
  void write_chars(std::string_view text) override {
    log += text;
    column += static_cast<int>(text.size());
  }
  void end_line() override {
    log += '|';
    column = 1;
  }

  int column;
  std::string log;

 private:
  int width_;
};

}  // namespace dipolo::test
