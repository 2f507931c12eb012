// The form of a fatal report's place, "XXXX:XXXX" (two four-digit upper-case hexadecimal
// numbers), for tests that check a report without knowing the place's numbers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dipolo::test {

inline bool is_location(std::string_view text) {
  if (text.size() != 9 || text[4] != ':') return false;
  for (std::size_t i = 0; i < 9; ++i) {
    const char c = text[i];
    if (i != 4 && !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// Whether the text is `before`, a place, then `after`.
inline bool is_report_with_location(std::string_view text, std::string_view before,
                                    std::string_view after) {
  return text.size() == before.size() + 9 + after.size() && text.starts_with(before) &&
         text.ends_with(after) && is_location(text.substr(before.size(), 9));
}

// The first place in the text, or "".
inline std::string location_in(std::string_view text) {
  for (std::size_t i = 0; i + 9 <= text.size(); ++i) {
    if (is_location(text.substr(i, 9))) return std::string(text.substr(i, 9));
  }
  return "";
}

}  // namespace dipolo::test
