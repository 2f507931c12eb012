// The two field syntaxes of keyboard entry: one number or one text read from a whole entry line.
// Pure functions of the line; the entry decides what to show for a malformed answer.
#pragma once

#include <string>
#include <string_view>

#include "services/real.h"

namespace dipolo {

// Result of reading one field from a whole entry line.
struct FieldResult {
  enum class Status { ok, malformed, overflow, type_mismatch } status = Status::ok;
  Single number = 0.0f;
  std::string text;
};

// Number field syntax. After leading spaces:
//   decimal   [sign] digits [. digits] [E|D [sign] digits], spaces anywhere inside ignored:
//             "12 34" -> 1234, ".5" -> 0.5, "-.5E1" -> -5, "1D2" -> 100, "1E" -> 1,
//             "+" -> 0 (no mantissa digit: 0 with the sign dropped), "1E-50" -> 0,
//             "1E39" and "1E400" -> overflow. Only the first 18 significant digits count (the
//             rest still count for the magnitude); the decimal value is rounded to the nearest
//             double, then stored as a Single with store_single.
//   &H / &O / & followed by [sign] hexadecimal or octal digits, no spaces: the digits read as
//             a 32-bit two's-complement integer, or as a 16-bit one when that lies in 0..65535
//             and the field has no "&" suffix: "&H1F" -> 31, "&17" -> 15, "&HFFFF" -> -1,
//             "&HFFFF&" -> 65535, "&H" -> 0. Digits worth more than 32 bits -> overflow.
//   suffix    "!" or "#" (no effect); "%" (a whole number, no point, no exponent, within
//             -32768..32767) or "&" (the same within -2^31..2^31-1), else type mismatch:
//             "5%" -> 5, "1.5%" and "100000%" -> type mismatch.
// Then only spaces may follow; anything else ("12,34", "12abc", "1.2.3") is malformed.
// A conversion fault wins over a malformed rest of the line.
FieldResult read_number_field(std::string_view line);

// Text field syntax: after leading spaces, a text in double quotes (to the closing quote, or to
// the end of the line when there is none; commas and spaces belong to it), or the characters up
// to a comma or the end of the line with trailing spaces removed. Then only spaces may follow:
//   "  Dipolo V   " -> "Dipolo V",  "Dipolo, 40 m" -> malformed,
//   "\"Dipolo, 40 m\"" -> "Dipolo, 40 m".
FieldResult read_text_field(std::string_view line);

}  // namespace dipolo
