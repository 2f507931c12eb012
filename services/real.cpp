#include "services/real.h"

#include <cmath>

namespace dipolo {

namespace {

// The smallest magnitude whose rounding to a Single exceeds the largest finite Single:
// 2^128 - 2^103, halfway between (2 - 2^-23) x 2^127 and 2^128.
constexpr Extended kSingleOverflowBound = 0x1.ffffffp+127L;

// ln 2 rounded to the 64-bit significand.
constexpr Extended kLn2 = 0xb.17217f7d1cf79acp-4L;

// 2^64: a negative base needs an integral exponent below this in magnitude.
constexpr Extended kTwoTo64 = 0x1p64L;

// Every operand and every result is tested; the machine never traps. Operands are finite in
// every formula the program evaluates (they come from Singles or from checked operations), so
// the operand test only matters for a value handed in from outside; it reports what an
// operation without a numeric result reports.
void check_operand(Extended x) {
  if (!std::isfinite(x)) raise_fault(err::overflow);
}

Extended checked_result(Extended r) {
  if (!std::isfinite(r)) raise_fault(err::overflow);
  return r;
}

}  // namespace

Single store_single(Extended x) {
  // The magnitude is tested before the conversion, so the decision depends only on the value
  // (a NaN fails the test as well). Below the bound the conversion rounds to nearest, ties to
  // even, into the normal or the subnormal range, or to a zero of the same sign.
  if (!(std::fabs(x) < kSingleOverflowBound)) raise_fault(err::overflow);
  return static_cast<Single>(x);
}

Comparison compare_real(Extended a, Extended b) {
  if (a < b) return Comparison::less;
  if (a > b) return Comparison::greater;
  return Comparison::equal;  // includes +0 against -0
}

Extended add_real(Extended a, Extended b) {
  check_operand(a);
  check_operand(b);
  return checked_result(a + b);
}

Extended subtract_real(Extended a, Extended b) {
  check_operand(a);
  check_operand(b);
  return checked_result(a - b);
}

Extended multiply_real(Extended a, Extended b) {
  check_operand(a);
  check_operand(b);
  return checked_result(a * b);
}

Extended divide_real(Extended a, Extended b) {
  check_operand(a);
  check_operand(b);
  if (b == 0) raise_fault(a == 0 ? err::overflow : err::division_by_zero);
  // A quotient beyond the Extended range overflows; one below it underflows silently.
  return checked_result(a / b);
}

Extended sqrt_real(Extended x) {
  check_operand(x);
  if (x < 0) raise_fault(err::illegal_function_call);
  return std::sqrt(x);  // -0 stays -0
}

Extended ln_real(Extended x) {
  check_operand(x);
  if (x <= 0) raise_fault(err::illegal_function_call);  // either zero, or below
  // log2 of 1 is exactly 0, so ln 1 is exactly 0.
  return kLn2 * std::log2(x);
}

Extended pow_real(Extended base, Extended exponent) {
  check_operand(base);
  check_operand(exponent);
  if (exponent == 0) return 1;
  if (base == 0) {
    if (exponent < 0) raise_fault(err::illegal_function_call);
    return 0;  // +0, also for a base of -0
  }

  bool negate = false;
  if (base < 0) {
    // An integer (non-zero here, so at least 1 in size) below 2^64 in size.
    if (std::trunc(exponent) != exponent || !(std::fabs(exponent) < kTwoTo64)) {
      raise_fault(err::illegal_function_call);
    }
    negate = std::fmod(exponent, 2.0L) != 0;  // an odd exponent keeps the sign
    base = -base;
  }

  const Extended t = exponent * std::log2(base);
  if (!std::isfinite(t)) raise_fault(err::overflow);
  // Split t into its nearest integer (ties to even under the run's rounding) and a fraction
  // of at most one half, so that 2^|f| is formed where it is accurate.
  const Extended n = std::nearbyint(t);
  const Extended f = t - n;
  const Extended two_to_f_minus_1 = std::expm1(std::fabs(f) * kLn2);
  Extended result = two_to_f_minus_1 + 1;
  if (f < 0) result = 1 / result;
  // Beyond these bounds the scaled result is infinite or zero whatever the fraction; clamping
  // keeps the integer conversion defined.
  const Extended scale = std::fmax(std::fmin(n, 40000.0L), -40000.0L);
  result = checked_result(std::ldexp(result, static_cast<int>(scale)));
  return negate ? -result : result;
}

}  // namespace dipolo
