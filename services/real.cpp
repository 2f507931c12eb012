#include "services/real.h"

#include <mpfr.h>

#include <bit>
#include <cstdint>

static_assert(GMP_NAIL_BITS == 0, "the significand is held in whole limbs");

namespace dipolo {

namespace {

constexpr mpfr_prec_t kPrecision = 64;
constexpr int kLimbs = (64 + GMP_NUMB_BITS - 1) / GMP_NUMB_BITS;

// MPFR holds a regular number as 0.m x 2^exp with 1/2 <= 0.m < 1. The Extended range in these
// terms: the largest value (1 - 2^-64) x 2^16384, the smallest normal 2^-16382 (exp -16381) and
// the smallest subnormal 2^-16445 (exp -16444).
constexpr mpfr_exp_t kMaxExp = 16384;
constexpr mpfr_exp_t kMinNormalExp = -16381;
constexpr mpfr_exp_t kMinExp = -16444;
constexpr int kBias = 16383;
constexpr std::uint16_t kSignBit = 0x8000;
constexpr std::uint16_t kExponentMask = 0x7fff;

// The smallest magnitude whose rounding to a Single exceeds the largest finite Single:
// 2^128 - 2^103, halfway between (2 - 2^-23) x 2^127 and 2^128.
constexpr Extended kSingleOverflowBound = Extended::from_bits(kBias + 127, 0xffffff8000000000u);

constexpr Extended kOne = Extended::from_bits(kBias, 0x8000000000000000u);
// 2^64: a negative base needs an integral exponent below this in magnitude.
constexpr Extended kTwoTo64 = Extended::from_bits(kBias + 64, 0x8000000000000000u);

// The exponent range of Extended, in force while an operation runs. The arithmetic is the one
// user of MPFR in the program, so the range is set once on each thread that computes (MPFR
// keeps it per thread) and stays; restoring it around every operation would double its cost.
class ExtendedRange {
 public:
  ExtendedRange() {
    thread_local bool in_force = false;
    if (in_force) return;
    mpfr_set_emin(kMinExp);
    mpfr_set_emax(kMaxExp);
    in_force = true;
  }
};

// An MPFR number of 64 bits whose significand lives here (no allocation); +0 when made.
class Number {
 public:
  Number() {
    mpfr_custom_init(limbs_, kPrecision);
    mpfr_custom_init_set(value_, MPFR_ZERO_KIND, 0, kPrecision, limbs_);
  }
  // Exact. Needs the Extended range in force.
  explicit Number(Extended x) : Number() {
    const bool negative = x.sign_bit();
    const int biased = x.sign_exponent() & kExponentMask;
    std::uint64_t significand = x.significand();
    int kind = MPFR_REGULAR_KIND;
    mpfr_exp_t exp = 0;
    if (biased == kExponentMask) {
      kind = (significand << 1) == 0 ? MPFR_INF_KIND : MPFR_NAN_KIND;
    } else if (significand == 0) {
      kind = MPFR_ZERO_KIND;
    } else if (biased == 0) {
      const int shift = std::countl_zero(significand);  // a subnormal
      significand <<= shift;
      exp = kMinNormalExp - shift;
    } else if ((significand >> 63) == 0) {
      kind = MPFR_NAN_KIND;  // no integer bit: not a value of the format
    } else {
      exp = biased - kBias + 1;
    }
    for (int i = 0; i < kLimbs; ++i) {
      limbs_[i] = static_cast<mp_limb_t>(significand >> ((i * GMP_NUMB_BITS) % 64));
    }
    mpfr_custom_init_set(value_, negative ? -kind : kind, exp, kPrecision, limbs_);
  }
  Number(const Number&) = delete;
  Number& operator=(const Number&) = delete;

  mpfr_ptr get() { return value_; }
  mpfr_srcptr get() const { return value_; }

  // The value, which must lie in the Extended range and have a 64-bit significand (as every
  // result rounded and subnormalized there has).
  Extended extended() const {
    const std::uint16_t sign = mpfr_signbit(value_) ? kSignBit : std::uint16_t{0};
    if (mpfr_nan_p(value_)) return Extended::from_bits(kExponentMask, 0xc000000000000000u);
    if (mpfr_inf_p(value_))
      return Extended::from_bits(static_cast<std::uint16_t>(sign | kExponentMask),
                                 0x8000000000000000u);
    if (mpfr_zero_p(value_)) return Extended::from_bits(sign, 0);
    std::uint64_t significand = 0;
    for (int i = 0; i < kLimbs; ++i) {
      significand |= static_cast<std::uint64_t>(limbs_[i]) << ((i * GMP_NUMB_BITS) % 64);
    }
    const mpfr_exp_t exp = mpfr_get_exp(value_);
    if (exp < kMinNormalExp) {
      return Extended::from_bits(sign, significand >> (kMinNormalExp - exp));
    }
    return Extended::from_bits(static_cast<std::uint16_t>(sign | (exp + kBias - 1)), significand);
  }

 private:
  mp_limb_t limbs_[kLimbs];
  mpfr_t value_;
};

// Rounds a result (already rounded to 64 bits with the given ternary value) into the
// subnormal range where it lies there.
Extended rounded(Number& r, int ternary) {
  if (mpfr_regular_p(r.get()) && mpfr_get_exp(r.get()) < kMinNormalExp) {
    mpfr_subnormalize(r.get(), ternary, MPFR_RNDN);
  }
  return r.extended();
}

// A float or a double in Extended: the same sign and value in the wider encoding (every value
// of both formats is an Extended, so nothing is rounded). fraction_bits, bias and the biased
// exponent of the infinities describe the narrower format.
Extended widened(bool negative, int biased, std::uint64_t fraction, int fraction_bits, int bias,
                 int infinite) {
  const std::uint16_t sign = negative ? kSignBit : std::uint16_t{0};
  if (biased == infinite) {
    return Extended::from_bits(static_cast<std::uint16_t>(sign | kExponentMask),
                               fraction == 0 ? 0x8000000000000000u : 0xc000000000000000u);
  }
  if (biased == 0 && fraction == 0) return Extended::from_bits(sign, 0);
  std::uint64_t significand = fraction << (63 - fraction_bits);
  int exponent = biased - bias;  // of the integer bit
  if (biased == 0) {
    const int shift = std::countl_zero(significand);  // a subnormal: normalised
    significand <<= shift;
    exponent = 1 - bias - shift;
  } else {
    significand |= 0x8000000000000000u;
  }
  return Extended::from_bits(static_cast<std::uint16_t>(sign | (exponent + kBias)), significand);
}

// A result beyond the Extended range has become an infinity: an overflow fault.
Extended checked(Number& r, int ternary) {
  if (mpfr_inf_p(r.get()) || mpfr_nan_p(r.get())) raise_fault(err::overflow);
  return rounded(r, ternary);
}

// Every operand and every result is tested. Operands are finite in every formula the program
// evaluates (they come from Singles or from checked operations), so the operand test only
// matters for a value brought in from outside; it reports what an operation without a numeric
// result reports.
void check_operand(Extended x) {
  if (!x.is_finite()) raise_fault(err::overflow);
}

using Binary = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr, mpfr_rnd_t);

Extended binary(Binary operation, Extended a, Extended b) {
  check_operand(a);
  check_operand(b);
  const ExtendedRange range;
  const Number x(a);
  const Number y(b);
  Number r;
  return checked(r, operation(r.get(), x.get(), y.get(), MPFR_RNDN));
}

}  // namespace

Extended::Extended(float x) {
  const auto bits = std::bit_cast<std::uint32_t>(x);
  *this = widened((bits >> 31) != 0, static_cast<int>((bits >> 23) & 0xff), bits & 0x7fffff, 23,
                  127, 0xff);
}

Extended::Extended(double x) {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  *this = widened((bits >> 63) != 0, static_cast<int>((bits >> 52) & 0x7ff),
                  bits & 0xfffffffffffffu, 52, 1023, 0x7ff);
}

Extended::Extended(int x) : Extended(static_cast<double>(x)) {}

Extended::Extended(long double x) {
  const ExtendedRange range;
  Number n;
  *this = rounded(n, mpfr_set_ld(n.get(), x, MPFR_RNDN));
}

Single store_single(Extended x) {
  // The magnitude is tested before the conversion, so the decision depends only on the value
  // (an infinity or a NaN fails the test as well). Below the bound the conversion rounds to
  // nearest, ties to even, into the normal or the subnormal range, or to a zero of the same
  // sign.
  check_operand(x);
  const ExtendedRange range;
  const Number value(x);
  const Number bound(kSingleOverflowBound);
  if (mpfr_cmpabs(value.get(), bound.get()) >= 0) raise_fault(err::overflow);
  return mpfr_get_flt(value.get(), MPFR_RNDN);
}

Comparison compare_real(Extended a, Extended b) {
  const ExtendedRange range;
  const Number x(a);
  const Number y(b);
  if (mpfr_less_p(x.get(), y.get())) return Comparison::less;
  if (mpfr_greater_p(x.get(), y.get())) return Comparison::greater;
  return Comparison::equal;  // includes +0 against -0
}

Extended add_real(Extended a, Extended b) { return binary(mpfr_add, a, b); }

Extended subtract_real(Extended a, Extended b) { return binary(mpfr_sub, a, b); }

Extended multiply_real(Extended a, Extended b) { return binary(mpfr_mul, a, b); }

Extended divide_real(Extended a, Extended b) {
  check_operand(a);
  check_operand(b);
  const ExtendedRange range;
  const Number x(a);
  const Number y(b);
  if (mpfr_zero_p(y.get()))
    raise_fault(mpfr_zero_p(x.get()) ? err::overflow : err::division_by_zero);
  // A quotient beyond the Extended range overflows; one below it underflows silently.
  Number r;
  return checked(r, mpfr_div(r.get(), x.get(), y.get(), MPFR_RNDN));
}

Extended sqrt_real(Extended x) {
  check_operand(x);
  const ExtendedRange range;
  const Number value(x);
  if (mpfr_sgn(value.get()) < 0) raise_fault(err::illegal_function_call);
  Number r;
  return checked(r, mpfr_sqrt(r.get(), value.get(), MPFR_RNDN));  // -0 stays -0
}

Extended ln_real(Extended x) {
  check_operand(x);
  const ExtendedRange range;
  const Number value(x);
  if (mpfr_sgn(value.get()) <= 0) raise_fault(err::illegal_function_call);  // either zero, or below
  Number r;
  return checked(r, mpfr_log(r.get(), value.get(), MPFR_RNDN));  // ln 1 is +0
}

Extended pow_real(Extended base, Extended exponent) {
  check_operand(base);
  check_operand(exponent);
  const ExtendedRange range;
  Number b(base);
  const Number e(exponent);
  if (mpfr_zero_p(e.get())) return kOne;
  if (mpfr_zero_p(b.get())) {
    if (mpfr_sgn(e.get()) < 0) raise_fault(err::illegal_function_call);
    return Extended();  // +0, also for a base of -0
  }

  bool negate = false;
  if (mpfr_sgn(b.get()) < 0) {
    // An integer (non-zero here, so at least 1 in size) below 2^64 in size.
    const Number limit(kTwoTo64);
    if (!mpfr_integer_p(e.get()) || mpfr_cmpabs(e.get(), limit.get()) >= 0) {
      raise_fault(err::illegal_function_call);
    }
    Number half;
    mpfr_div_2ui(half.get(), e.get(), 1, MPFR_RNDN);  // exact: |e| is at least 1
    negate = !mpfr_integer_p(half.get());             // an odd exponent keeps the sign
    mpfr_neg(b.get(), b.get(), MPFR_RNDN);
  }

  Number r;
  const int ternary = mpfr_pow(r.get(), b.get(), e.get(), MPFR_RNDN);
  if (negate) mpfr_neg(r.get(), r.get(), MPFR_RNDN);
  return checked(r, negate ? -ternary : ternary);
}

}  // namespace dipolo
