// The number text: the one form in which a Single is shown. A sign position (a blank for zero
// and positive values, "-" for negative ones) and a free-format body of at most 7 significant
// digits:
//
//   20.1234 -> " 20.1234"     0.0046 -> " .0046"         12345678 -> " 1.234568E+07"
//   -0.5    -> "-.5"          1E+07  -> " 1E+07"         1E-08    -> " 1E-08"
//   0 or -0 -> " 0"           1234568.5 -> " 1234569"    (ties round up on the 16-digit string)
#pragma once

#include <string>

#include "services/print_items.h"
#include "services/real.h"

namespace dipolo {

// The digits of a value and the decimal exponent of its last digit: the value is the integer
// `digits` times ten to the power `exponent`. No trailing zeros (except for the value 0).
struct DecimalDigits {
  std::string digits;
  int exponent = 0;
  bool operator==(const DecimalDigits&) const = default;
};

// The 16 most significant decimal digits of the exact magnitude (the sign is ignored), rounded
// to nearest at the 16th, trailing zeros removed. An exact tie (a value of 17 digits whose last
// is 5, such as 1024.0001220703125) goes to the even 16th digit; the number text never depends
// on that choice, since the two tie rules differ only in an even 16th digit, which cannot carry.
//   20.1234 (held as 20.1233997344970703125) -> "2012339973449707" x 10^-14
//   1234568.5 -> "12345685" x 10^-1          1E+07 -> "1" x 10^7
DecimalDigits sixteen_digits(Single magnitude);
// Rounded half up at the 8th digit of a string of at most 16 digits (digits 8 on exactly 5 and
// zeros round away from zero), trailing zeros removed; a carry through all seven digits leaves
// the digit 1: "99999995" x 10^0 -> "1" x 10^8.
DecimalDigits seven_digits(const DecimalDigits& sixteen);

// Lays out sign and digits in the integer, point-inside, point-first or scientific form.
std::string layout_number(bool negative, const DecimalDigits& digits);

std::string format_single(Single value);

enum class ItemEnding { continue_line, end_of_line };

// One print item: the number text and one trailing blank, by the fit rule of the output; with
// the end-of-line ending, end_line follows.
void print_single(ItemOutput& output, Single value, ItemEnding ending);

}  // namespace dipolo
