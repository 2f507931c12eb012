// Real arithmetic: every variable and constant is a Single (IEEE binary32); every expression
// is evaluated in Extended (the x87 80-bit format, 64-bit significand), one operation at a time
// in the written order, and its value stored back with store_single.
//
// Faults are found by testing operands and results, never by hardware traps:
//   division of a non-zero value by zero        11 "Division by zero"
//   0 / 0, a result beyond its format's range   6  "Overflow"
//   square root of a value below zero           5  "Illegal function call"
//   logarithm of zero or of a negative value    5  "Illegal function call"
//   power with a negative base and a non-integral exponent, or zero to a negative power: 5
// No infinity or NaN is ever produced, stored, compared or shown.
//
// A formula reads as written, with the Ext wrapper around its first operand:
//
//   assign(r.wavelength_m, [&] { return Ext(300.0f) / in.freq_mhz; });
//
// Each operator performs one checked Extended operation; a fault raises its error and the
// statement does not complete (nothing is stored). assign names the statement's place in the
// fatal report.
#pragma once

#include <limits>
#include <source_location>

#include "services/errors.h"

static_assert(std::numeric_limits<long double>::digits == 64 &&
                  std::numeric_limits<long double>::max_exponent == 16384,
              "dipolo needs long double to be the x87 80-bit extended format");

namespace dipolo {

using Single = float;
using Extended = long double;

// Rounds to the nearest Single, ties to even. A magnitude at or above 2^128 - 2^103 (one whose
// rounding would exceed the largest finite Single) raises "Overflow"; below the normal range the
// value becomes the nearest subnormal or a zero of the same sign, without a fault.
Single store_single(Extended x);

enum class Comparison { less, equal, greater };
// Exact comparison; +0 equals -0.
Comparison compare_real(Extended a, Extended b);
inline bool real_equal(Extended a, Extended b) { return compare_real(a, b) == Comparison::equal; }

// The checked operations.
Extended add_real(Extended a, Extended b);
Extended subtract_real(Extended a, Extended b);
Extended multiply_real(Extended a, Extended b);
Extended divide_real(Extended a, Extended b);
// Correctly rounded; -0 gives -0; below zero raises "Illegal function call".
Extended sqrt_real(Extended x);
// ln 2 x log2 x; zero or below raises "Illegal function call".
Extended ln_real(Extended x);
// The base raised to the exponent, by 2^(exponent x log2 |base|) with the sign and domain rules:
// exponent 0 gives 1; a zero base gives +0 for a positive exponent and "Illegal function call"
// for a negative one; a negative base needs an integral exponent below 2^64 in size, and an odd
// one makes the result negative. pow_real(-1, 2) and pow_real(1, 2) are exactly 1. A result
// beyond the Extended range raises "Overflow"; one below it underflows to 0.
Extended pow_real(Extended base, Extended exponent);

// An Extended intermediate value whose operators are the checked operations.
class Ext {
 public:
  Ext(Single s) : value_(s) {}                    // NOLINT: widening is exact
  explicit Ext(Extended e) : value_(e) {}
  Extended value() const { return value_; }

  friend Ext operator+(Ext a, Ext b) { return Ext(add_real(a.value_, b.value_)); }
  friend Ext operator-(Ext a, Ext b) { return Ext(subtract_real(a.value_, b.value_)); }
  friend Ext operator*(Ext a, Ext b) { return Ext(multiply_real(a.value_, b.value_)); }
  friend Ext operator/(Ext a, Ext b) { return Ext(divide_real(a.value_, b.value_)); }

 private:
  Extended value_;
};

inline Ext ln(Ext x) { return Ext(ln_real(x.value())); }
inline Ext sqrt(Ext x) { return Ext(sqrt_real(x.value())); }
inline Ext pow(Ext base, Ext exponent) { return Ext(pow_real(base.value(), exponent.value())); }

// Evaluates the formula and stores its value into the target with store_single. A fault raised
// by any operation of the formula, or by the store, names this statement's place.
template <class Formula>
void assign(Single& target, Formula&& formula,
            std::source_location where = std::source_location::current()) {
  try {
    target = store_single(formula().value());
  } catch (RaisedError& error) {
    if (!error.location) error.location = location_code(where);
    throw;
  }
}

// Evaluates a formula whose value stays in Extended (not stored).
template <class Formula>
Ext evaluate(Formula&& formula, std::source_location where = std::source_location::current()) {
  try {
    return formula();
  } catch (RaisedError& error) {
    if (!error.location) error.location = location_code(where);
    throw;
  }
}

}  // namespace dipolo
