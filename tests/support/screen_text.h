// What a display memory shows, as text, for tests that read a screen: a row's characters
// (with or without its trailing blanks), and a run of blanks to compare with.
#pragma once

#include <cstddef>
#include <string>

#include "platform/interfaces.h"

namespace dipolo::test {

// The characters of `count` cells of a row from column `from`, as far as the row goes.
inline std::string row_text(const DisplayMemory& memory, int row, int from = 1,
                            int count = kScreenColumns) {
  std::string text;
  for (int column = from; column < from + count && column <= kScreenColumns; ++column) {
    text.push_back(static_cast<char>(memory.at(row, column).ch));
  }
  return text;
}

// The text without its trailing blanks.
inline std::string rtrim(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The characters of a whole row without its trailing blanks.
inline std::string trimmed_row(const DisplayMemory& memory, int row) {
  return rtrim(row_text(memory, row));
}

inline std::string blanks(std::size_t n) { return std::string(n, ' '); }

}  // namespace dipolo::test
