/*
 * Scans the characters by hand to find how far a number reaches, then gives just that stretch to
 * strtod. Infinity and NaN are answered before the mantissa is scanned. A return before `end` is
 * set leaves the result as constructed: invalid, value 0, null end.
 */
#include "platform/web/compat/decimal_reading.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace dipolo {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether [at, last) starts with `word` in any case.
bool starts_with_word(const char* at, const char* last, const char* word) {
  // `word` has to be in lower case, since only the text's side is folded.
  for (; *word != '\0'; ++word, ++at) {
    if (at == last || lower(*at) != *word) return false;
  }
  return true;
}

}  // namespace

DecimalReading read_decimal_double(const char* first, const char* last, bool fixed,
                                   bool scientific) {
  DecimalReading reading;
  const char* at = first;
  const bool negative = at != last && *at == '-';
  if (negative) ++at;

  // Infinity and NaN.
  if (starts_with_word(at, last, "inf")) {
    // A partial "infinity" counts as "inf": "infinit" is read up to its third letter.
    at += starts_with_word(at, last, "infinity") ? 8 : 3;
    reading.status = DecimalReading::Status::ok;
    reading.value = negative ? -HUGE_VAL : HUGE_VAL;
    reading.end = at;
    return reading;
  }
  if (starts_with_word(at, last, "nan")) {
    at += 3;
    // "nan(" letters, digits and underscores ")"; without the ')' only "nan" is read.
    if (at != last && *at == '(') {
      const char* close = at + 1;
      while (close != last && (is_digit(*close) || (lower(*close) >= 'a' && lower(*close) <= 'z') ||
                               *close == '_')) {
        ++close;
      }
      if (close != last && *close == ')') at = close + 1;
    }
    reading.status = DecimalReading::Status::ok;
    reading.value = negative ? -std::nan("") : std::nan("");
    reading.end = at;
    return reading;
  }

  // The mantissa.
  bool any_digit = false;
  bool nonzero = false;
  for (; at != last && is_digit(*at); ++at) {
    any_digit = true;
    nonzero = nonzero || *at != '0';
  }
  if (at != last && *at == '.') {
    const char* after_point = at + 1;
    const char* digits = after_point;
    for (; digits != last && is_digit(*digits); ++digits) nonzero = nonzero || *digits != '0';
    // A point needs a digit on one side: "5." and ".5" are taken whole, while a lone "." leaves
    // any_digit false.
    if (any_digit || digits != after_point) {
      any_digit = true;
      at = digits;
    }
  }
  if (!any_digit) return reading;

  // The exponent, when the format takes one and it is complete.
  if (!fixed && at != last && lower(*at) == 'e') {
    const char* exponent = at + 1;
    if (exponent != last && (*exponent == '+' || *exponent == '-')) ++exponent;
    // `at` moves only once a digit follows, so the general format reads "1e+" as "1" and the
    // scientific one refuses it.
    if (exponent != last && is_digit(*exponent)) {
      while (exponent != last && is_digit(*exponent)) ++exponent;
      at = exponent;
    } else if (scientific) {
      return reading;
    }
  } else if (scientific) {
    return reading;
  }

  // The copy ends strtod's reading where the scan ended: with `fixed`, "1e5" is cut to "1".
  const std::string text(first, at);
  const double value = std::strtod(text.c_str(), nullptr);
  reading.end = at;
  // A zero result is an underflow only if the mantissa had a digit other than 0: "1e-400" is out
  // of range, "0e5" is plain zero.
  if (std::isinf(value) || (value == 0.0 && nonzero)) {
    reading.status = DecimalReading::Status::out_of_range;
    return reading;
  }
  reading.status = DecimalReading::Status::ok;
  reading.value = value;
  return reading;
}

}  // namespace dipolo
