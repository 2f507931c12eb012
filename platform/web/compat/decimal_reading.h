// Reading a decimal number into a double as std::from_chars does (C++17, [charconv.from.chars]),
// for the web build's standard library, which has std::from_chars only for the integers
// (platform/web/compat/charconv puts this behind it). Pure, and built for every system, so that a
// test compares it with the system's own std::from_chars.
//
// The same subject sequence as from_chars: an optional '-', then digits with an optional point
// (at least one digit), and an exponent "e" or "E", a sign and digits where the format takes one
// (an incomplete exponent is not part of the number); or "inf", "infinity", "nan", "nan(...)" in
// any case. No '+', no leading white space, no hexadecimal. The value is the nearest double,
// rounded to even (the C library's strtod on the sequence, which reads it exactly); a value whose
// magnitude rounds beyond the largest double, or to zero from a number that is not zero, is out
// of range, and a subnormal value is a value (as libstdc++ has it):
//
//   "1e-310"     0x0.012688b70e62bp-1022, ok
//   "1e-400"     out of range              (the caller keeps its value)
//   "1.7976931348623159e308"  out of range
//   "1e+"        1, read up to the "e"
//   "+1", " 1"   invalid
#pragma once

namespace dipolo {

struct DecimalReading {
  enum class Status { ok, invalid, out_of_range } status = Status::invalid;
  double value = 0.0;
  const char* end = nullptr;  // past the number (ok, out_of_range)
};

// `fixed`: no exponent is read; `scientific`: one must be there; neither: the general format.
DecimalReading read_decimal_double(const char* first, const char* last, bool fixed = false,
                                   bool scientific = false);

}  // namespace dipolo
