// Real arithmetic: every variable and constant is a Single (IEEE binary32); every expression
// is evaluated in Extended (the 80-bit extended format: 64-bit significand, 15-bit exponent,
// subnormals), one operation at a time in the written order, and its value stored back with
// store_single.
//
// Extended is done in software (GNU MPFR at a precision of 64 bits, with the format's exponent
// range and subnormals), so every operation is rounded the same way on every machine; the
// machine's own long double is never used for it. Each operation is correctly rounded, to
// nearest with ties to even.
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

#include <cstdint>
#include <source_location>

#include "services/errors.h"

// Every operation is rounded as written, and the conversions between Single, double and
// Extended are exact; printed figures depend on both. A flag that lets the compiler rewrite
// floating-point code breaks that: -ffast-math and -Ofast (which also make the process flush
// subnormals to zero), -ffinite-math-only (drops the tests for infinities), -fassociative-math,
// -freciprocal-math, -fno-signed-zeros, -funsafe-math-optimizations. Refuse them here, in every
// file that uses the arithmetic. (Contraction into fused multiply-adds is kept off by the build.)
#if defined(__FAST_MATH__) || (defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__) || \
    defined(__ASSOCIATIVE_MATH__) || defined(__RECIPROCAL_MATH__) || defined(__NO_SIGNED_ZEROS__)
#error \
    "dipolo's arithmetic must not be built with -ffast-math or its parts: they change printed figures"
#endif

namespace dipolo {

using Single = float;

// A value of the 80-bit extended format, held as its own bits: the sign and the biased exponent
// (bias 16383) in 16 bits, and the 64-bit significand with its explicit integer bit. Biased
// exponent 0 holds zero and the subnormals (down to 2^-16445); 32767 holds the infinities and
// NaNs, which only a value brought in from outside can be (every operation refuses them).
class Extended {
 public:
  constexpr Extended() = default;  // +0
  // Exact: every float, double and int is an Extended.
  Extended(float x);   // NOLINT: widening is exact
  Extended(double x);  // NOLINT
  Extended(int x);     // NOLINT
  // Exact where long double has at most the 64-bit significand; a wider one (binary128) is
  // rounded to nearest, ties to even, into the Extended range.
  Extended(long double x);  // NOLINT

  static constexpr Extended from_bits(std::uint16_t sign_exponent, std::uint64_t significand) {
    Extended e;
    e.sign_exponent_ = sign_exponent;
    e.significand_ = significand;
    return e;
  }
  constexpr std::uint16_t sign_exponent() const { return sign_exponent_; }
  constexpr std::uint64_t significand() const { return significand_; }
  constexpr bool sign_bit() const { return (sign_exponent_ & 0x8000u) != 0; }
  constexpr bool is_finite() const { return (sign_exponent_ & 0x7fffu) != 0x7fffu; }

 private:
  std::uint64_t significand_ = 0;
  std::uint16_t sign_exponent_ = 0;
};

// The same value in the same bits (so +0 and -0 differ); compare_real compares numbers.
constexpr bool identical(Extended a, Extended b) {
  return a.sign_exponent() == b.sign_exponent() && a.significand() == b.significand();
}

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
// The natural logarithm, correctly rounded; ln 1 is +0; zero or below raises
// "Illegal function call".
Extended ln_real(Extended x);
// The base raised to the exponent, correctly rounded, with the sign and domain rules: exponent 0
// gives 1; a zero base gives +0 for a positive exponent and "Illegal function call" for a
// negative one; a negative base needs an integral exponent below 2^64 in size, and an odd one
// makes the result negative. A result exact in Extended comes out exactly (pow_real(-3, 2) is 9).
// A result beyond the Extended range raises "Overflow"; one below it underflows silently.
Extended pow_real(Extended base, Extended exponent);

// An Extended intermediate value whose operators are the checked operations.
class Ext {
 public:
  Ext(Single s) : value_(s) {}  // NOLINT: widening is exact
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
