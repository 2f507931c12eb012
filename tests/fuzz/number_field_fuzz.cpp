// Fuzz target: the number and text field syntaxes on arbitrary lines. Neither may crash; a
// number that is returned is finite; blanks around a field never change what it reads; a plain
// run of up to 18 digits reads as that integer rounded to a Single.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "services/field_syntax.h"

namespace {

using dipolo::FieldResult;

void check(bool condition) {
  if (!condition) std::abort();
}

bool same(const FieldResult& a, const FieldResult& b) {
  if (a.status != b.status) return false;
  if (a.status != FieldResult::Status::ok) return true;
  return std::memcmp(&a.number, &b.number, sizeof a.number) == 0 && a.text == b.text;
}

bool only_digits(std::string_view line) {
  if (line.empty()) return false;
  for (char c : line) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);

  const FieldResult number = dipolo::read_number_field(line);
  if (number.status == FieldResult::Status::ok) check(std::isfinite(number.number));
  const std::string padded = "  " + std::string(line) + "   ";
  check(same(number, dipolo::read_number_field(padded)));

  if (only_digits(line) && line.size() <= 18) {
    check(number.status == FieldResult::Status::ok);
    const double exact = std::strtod(std::string(line).c_str(), nullptr);
    check(number.number == static_cast<float>(exact));
  }

  const FieldResult text = dipolo::read_text_field(line);
  if (text.status == FieldResult::Status::ok) check(text.text.size() <= line.size());
  check(same(text, dipolo::read_text_field(padded)) ||
        // Blanks after an unclosed quote belong to the text.
        (text.status == FieldResult::Status::ok && line.find('"') != std::string_view::npos));
  return 0;
}
