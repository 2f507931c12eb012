// Real arithmetic: the store into a Single, the checked operations and their faults at the edges
// of the Extended and Single ranges, the three functions, the comparison, the same operations
// held against the x87 hardware where the machine has one (the dipole model on it is
// tests/dipole_model_test.cpp). Every constant is given by its bits, so the tests mean the same on
// every machine whatever its long double is.
#include "services/real.h"
#include "tests/support/faults.h"
#include "tests/support/single_bits.h"

#include <gtest/gtest.h>

#include <cstdint>
// After <cstdint>: MPFR then declares its intmax_t functions.
#include <mpfr.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace dipolo {

// Shown by its bits and its nearest double, e.g. 0x3fff:b504f333f9de6484 (1.4142135623730951).
void PrintTo(const Extended& x, std::ostream* os) {
  char text[64];
  std::snprintf(text, sizeof text, "0x%04x:%016" PRIx64, static_cast<unsigned>(x.sign_exponent()),
                x.significand());
  *os << text;
}

namespace {

using test::fault_of;
using test::kNoFault;

using test::bits_of;
using test::single_of_bits;

std::string ten_digits(Single s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10E", static_cast<double>(s));
  return text;
}

constexpr int kBias = 16383;
constexpr std::uint64_t kIntegerBit = std::uint64_t{1} << 63;

constexpr Extended bits(unsigned sign_exponent, std::uint64_t significand) {
  return Extended::from_bits(static_cast<std::uint16_t>(sign_exponent), significand);
}
constexpr Extended negative(Extended x) {
  return bits(x.sign_exponent() ^ 0x8000u, x.significand());
}
// 2^e, for e from -16445 (the smallest subnormal) to 16383.
constexpr Extended two_to(int e) {
  return e >= 1 - kBias ? bits(static_cast<unsigned>(kBias + e), kIntegerBit)
                        : bits(0, kIntegerBit >> (1 - kBias - e));
}
// m x 2^e for a small integer m.
constexpr Extended times_two_to(std::uint64_t m, int e) {
  const int width = 64 - std::countl_zero(m);
  return bits(static_cast<unsigned>(kBias + e + width - 1), m << (64 - width));
}

constexpr Extended kMax = bits(0x7ffe, ~std::uint64_t{0});  // (2 - 2^-63) x 2^16383
constexpr Extended kMinNormal = two_to(-16382);
constexpr Extended kMinSubnormal = two_to(-16445);
constexpr Extended kInfinity = bits(0x7fff, kIntegerBit);
constexpr Extended kNaN = bits(0x7fff, 0xc000000000000000u);

// The exact value of a finite Extended.
void set_exact(mpfr_t out, Extended x) {
  const int biased = x.sign_exponent() & 0x7fff;
  mpfr_set_uj_2exp(out, x.significand(), (biased == 0 ? 1 : biased) - kBias - 63, MPFR_RNDN);
  if (x.sign_bit()) mpfr_neg(out, out, MPFR_RNDN);
}

// |a - b| in units of the 64th bit of b's binade (b not zero).
double ulps(Extended a, Extended b) {
  mpfr_t x, y;
  mpfr_inits2(256, x, y, static_cast<mpfr_ptr>(nullptr));
  set_exact(x, a);
  set_exact(y, b);
  if (mpfr_zero_p(y)) {
    const bool same = mpfr_zero_p(x);
    mpfr_clears(x, y, static_cast<mpfr_ptr>(nullptr));
    return same ? 0 : std::numeric_limits<double>::infinity();
  }
  const mpfr_exp_t binade = mpfr_get_exp(y);
  mpfr_sub(x, x, y, MPFR_RNDN);
  mpfr_abs(x, x, MPFR_RNDN);
  mpfr_mul_2si(x, x, 64 - binade, MPFR_RNDN);
  const double distance = mpfr_get_d(x, MPFR_RNDN);
  mpfr_clears(x, y, static_cast<mpfr_ptr>(nullptr));
  return distance;
}

struct OperationCase {
  const char* what;
  std::function<Extended()> operation;
  int fault;
  Extended result;  // when it completes
};

void expect_cases(const std::vector<OperationCase>& cases) {
  for (const auto& c : cases) {
    Extended result = 12345;
    EXPECT_EQ(fault_of([&] { result = c.operation(); }), c.fault) << c.what;
    if (c.fault == kNoFault) {
      EXPECT_PRED2(identical, result, c.result) << c.what;
    }
  }
}

TEST(RealArithmetic, WideningIsExact) {
  // clang-format off
  const std::pair<Extended, Extended> cases[] = {
      {Extended(1.0f), two_to(0)},
      {Extended(-0.0f), bits(0x8000, 0)},
      {Extended(0), bits(0, 0)},
      {Extended(-3), negative(times_two_to(3, 0))},
      {Extended(std::numeric_limits<Single>::denorm_min()), two_to(-149)},
      {Extended(std::numeric_limits<Single>::max()), bits(kBias + 127, 0xffffff0000000000u)},
      {Extended(0.1f), bits(kBias - 4, 0xcccccd0000000000u)},
      {Extended(0.1), bits(kBias - 4, 0xccccccccccccd000u)},
      {Extended(std::numeric_limits<double>::denorm_min()), two_to(-1074)},
      {Extended(std::numeric_limits<double>::infinity()), kInfinity},
      {Extended(0.5L), two_to(-1)},
  };
  // clang-format on
  for (const auto& [widened, expected] : cases) EXPECT_PRED2(identical, widened, expected);
  // Back again without change, whatever the Single.
  for (Single s : {0.1f, -7.25f, 3.4028234e38f, 1.1754942e-38f, 1.4e-45f, -0.0f}) {
    EXPECT_EQ(bits_of(store_single(s)), bits_of(s)) << s;
  }
  std::mt19937 random(3);
  for (int i = 0; i < 20000; ++i) {
    const Single s = single_of_bits(static_cast<std::uint32_t>(random()));
    if (std::isfinite(s)) {
      ASSERT_EQ(bits_of(store_single(s)), bits_of(s)) << s;
    }
  }
}

TEST(RealArithmetic, StoreSingleRoundsToNearestEvenAndFaultsOnlyAboveTheRange) {
  constexpr Single kMaxSingle = std::numeric_limits<Single>::max();
  constexpr Single kTiny = std::numeric_limits<Single>::denorm_min();
  constexpr Extended kBound = bits(kBias + 127, 0xffffff8000000000u);  // 2^128 - 2^103
  struct Case {
    const char* what;
    Extended x;
    int fault;
    Single stored;
  };
  // clang-format off
  const Case cases[] = {
      {"3.5E38", 3.5E38, err::overflow, 0},
      {"-3.5E38", -3.5E38, err::overflow, 0},
      {"2^128 - 2^103", kBound, err::overflow, 0},
      {"-(2^128 - 2^103)", negative(kBound), err::overflow, 0},
      {"just below 2^128 - 2^103", bits(kBias + 127, 0xffffff7fffffffffu), kNoFault, kMaxSingle},
      {"the largest Extended", kMax, err::overflow, 0},
      {"an infinity", kInfinity, err::overflow, 0},
      {"a NaN", kNaN, err::overflow, 0},
      {"3.4E38", 3.4E38, kNoFault, 3.4E38f},
      {"1E-40 (subnormal)", 1E-40, kNoFault, 1E-40f},
      {"1E-46", 1E-46, kNoFault, 0.0f},
      {"-1E-46", -1E-46, kNoFault, -0.0f},
      {"-0", bits(0x8000, 0), kNoFault, -0.0f},
      {"2^-150, a tie", two_to(-150), kNoFault, 0.0f},
      {"-2^-150, a tie", negative(two_to(-150)), kNoFault, -0.0f},
      {"just above 2^-150", bits(kBias - 150, kIntegerBit + 1), kNoFault, kTiny},
      {"2.5 x 2^-149, a tie", times_two_to(5, -150), kNoFault, 2 * kTiny},
      {"3.5 x 2^-149, a tie", times_two_to(7, -150), kNoFault, 4 * kTiny},
      {"the smallest Extended", kMinSubnormal, kNoFault, 0.0f},
      {"1 + 2^-24, a tie", bits(kBias, kIntegerBit | (kIntegerBit >> 24)), kNoFault, 1.0f},
      {"1 + 3 x 2^-24, a tie", bits(kBias, kIntegerBit | (3 * (kIntegerBit >> 24))), kNoFault,
       1 + 0x1p-22f},
      {"1 + 2^-24 + 2^-63", bits(kBias, kIntegerBit | (kIntegerBit >> 24) | 1), kNoFault,
       1 + 0x1p-23f},
  };
  // clang-format on
  for (const auto& c : cases) {
    Single stored = 12345;
    EXPECT_EQ(fault_of([&] { stored = store_single(c.x); }), c.fault) << c.what;
    if (c.fault == kNoFault) {
      EXPECT_EQ(bits_of(stored), bits_of(c.stored)) << c.what;
    }
  }
  EXPECT_EQ(ten_digits(store_single(3.4E38)), "3.3999999521E+38");
  EXPECT_EQ(ten_digits(store_single(1E-40)), "9.9999461011E-41");
}

TEST(RealArithmetic, OperationsFaultOnDivisionByZeroAndOnResultsBeyondExtended) {
  // The largest Extended has an odd significand: half a unit of its last place more is a tie
  // that rounds up, out of the range.
  const Extended half_unit = two_to(16383 - 64);
  const Extended below_half_unit = bits(kBias + 16383 - 65, ~std::uint64_t{0});
  expect_cases({
      {"1 / 0", [] { return divide_real(1, 0); }, err::division_by_zero, 0},
      {"-1 / 0", [] { return divide_real(-1, 0); }, err::division_by_zero, 0},
      {"1 / -0", [] { return divide_real(1, -0.0f); }, err::division_by_zero, 0},
      {"the smallest / 0", [] { return divide_real(kMinSubnormal, 0); }, err::division_by_zero, 0},
      {"0 / 0", [] { return divide_real(0, 0); }, err::overflow, 0},
      {"-0 / 0", [] { return divide_real(-0.0f, 0); }, err::overflow, 0},
      {"max x 2", [] { return multiply_real(kMax, 2); }, err::overflow, 0},
      {"max + max", [] { return add_real(kMax, kMax); }, err::overflow, 0},
      {"-max - max", [] { return subtract_real(negative(kMax), kMax); }, err::overflow, 0},
      {"max / 0.5", [] { return divide_real(kMax, 0.5f); }, err::overflow, 0},
      {"max + half a unit", [=] { return add_real(kMax, half_unit); }, err::overflow, 0},
      {"-max - half a unit", [=] { return subtract_real(negative(kMax), half_unit); },
       err::overflow, 0},
      {"max + less than half a unit", [=] { return add_real(kMax, below_half_unit); }, kNoFault,
       kMax},
      {"2^16383 x 2", [] { return multiply_real(two_to(16383), 2); }, err::overflow, 0},
      {"2^16383 x 1.5", [] { return multiply_real(two_to(16383), 1.5f); }, kNoFault,
       times_two_to(3, 16382)},
      {"an infinite operand", [] { return add_real(kInfinity, 1); }, err::overflow, 0},
      {"a NaN operand", [] { return multiply_real(1, kNaN); }, err::overflow, 0},
      {"an infinite divisor", [] { return divide_real(1, kInfinity); }, err::overflow, 0},
      // Underflow is silent: gradual, then to zero of the right sign.
      {"2^-16000 x 2^-16000", [] { return multiply_real(two_to(-16000), two_to(-16000)); },
       kNoFault, 0},
      {"-2^-16000 x 2^-16000",
       [] { return multiply_real(negative(two_to(-16000)), two_to(-16000)); }, kNoFault,
       bits(0x8000, 0)},
      {"the smallest normal / 2", [] { return divide_real(kMinNormal, 2); }, kNoFault,
       bits(0, kIntegerBit >> 1)},
      {"2^-16400 / 2", [] { return divide_real(two_to(-16400), 2); }, kNoFault, two_to(-16401)},
      {"the smallest x 0.5, a tie", [] { return multiply_real(kMinSubnormal, 0.5f); }, kNoFault, 0},
      {"the smallest x 0.75", [] { return multiply_real(kMinSubnormal, 0.75f); }, kNoFault,
       kMinSubnormal},
      {"3 x the smallest / 2, a tie", [] { return divide_real(bits(0, 3), 2); }, kNoFault,
       two_to(-16444)},
      {"-the smallest / 4", [] { return divide_real(negative(kMinSubnormal), 4); }, kNoFault,
       bits(0x8000, 0)},
      {"the smallest normal - the largest subnormal",
       [] { return subtract_real(kMinNormal, bits(0, kIntegerBit - 1)); }, kNoFault, kMinSubnormal},
      {"1 - 3", [] { return subtract_real(1, 3); }, kNoFault, -2},
      {"1 - 1 is +0", [] { return subtract_real(1, 1); }, kNoFault, 0},
      {"-0 + -0 is -0", [] { return add_real(-0.0f, -0.0f); }, kNoFault, -0.0f},
      {"1 + 2^-64, a tie to even", [] { return add_real(1, two_to(-64)); }, kNoFault, 1},
      {"1 + 3 x 2^-64, a tie to even", [] { return add_real(1, times_two_to(3, -64)); }, kNoFault,
       bits(kBias, kIntegerBit + 2)},
      {"1 / 3, to the 64th bit", [] { return divide_real(1, 3); }, kNoFault,
       bits(kBias - 2, 0xaaaaaaaaaaaaaaabu)},
      {"300 / 1E-37, beyond Single only", [] { return divide_real(300, 1E-37f); }, kNoFault,
       bits(0x4082, 0x8d0f2fd0bb39d79au)},
  });
}

TEST(RealArithmetic, SquareRootAndLogarithm) {
  expect_cases({
      {"sqrt -1", [] { return sqrt_real(-1); }, err::illegal_function_call, 0},
      {"sqrt of the least negative", [] { return sqrt_real(negative(kMinSubnormal)); },
       err::illegal_function_call, 0},
      {"sqrt of an infinity", [] { return sqrt_real(kInfinity); }, err::overflow, 0},
      {"sqrt -0 is -0", [] { return sqrt_real(-0.0f); }, kNoFault, -0.0f},
      {"sqrt +0", [] { return sqrt_real(0); }, kNoFault, 0},
      {"sqrt 4", [] { return sqrt_real(4); }, kNoFault, 2},
      {"sqrt 2, correctly rounded", [] { return sqrt_real(2); }, kNoFault,
       bits(0x3fff, 0xb504f333f9de6484u)},
      {"sqrt of the smallest", [] { return sqrt_real(kMinSubnormal); }, kNoFault,
       bits(kBias - 8223, 0xb504f333f9de6484u)},
      {"sqrt of the largest", [] { return sqrt_real(kMax); }, kNoFault,
       bits(kBias + 8191, 0xffffffffffffffffu)},
      {"ln 0", [] { return ln_real(0); }, err::illegal_function_call, 0},
      {"ln -0", [] { return ln_real(-0.0f); }, err::illegal_function_call, 0},
      {"ln -1", [] { return ln_real(-1); }, err::illegal_function_call, 0},
      {"ln of the least negative", [] { return ln_real(negative(kMinSubnormal)); },
       err::illegal_function_call, 0},
      {"ln 1 is +0", [] { return ln_real(1); }, kNoFault, 0},
      // Correctly rounded to the 64th bit.
      {"ln 2", [] { return ln_real(2); }, kNoFault, bits(0x3ffe, 0xb17217f7d1cf79acu)},
      {"ln 0.5", [] { return ln_real(0.5f); }, kNoFault, bits(0xbffe, 0xb17217f7d1cf79acu)},
      {"ln 10", [] { return ln_real(10); }, kNoFault, bits(0x4000, 0x935d8dddaaa8ac17u)},
      {"ln 7", [] { return ln_real(7); }, kNoFault, bits(0x3fff, 0xf913957192d2baa3u)},
      {"ln 1E-40", [] { return ln_real(1E-40f); }, kNoFault, bits(0xc005, 0xb834f209f03cfdccu)},
      {"ln 3.4E38", [] { return ln_real(3.4E38f); }, kNoFault, bits(0x4005, 0xb171ab2842aeda78u)},
      {"ln of the smallest Single",
       [] { return ln_real(std::numeric_limits<Single>::denorm_min()); }, kNoFault,
       bits(0xc005, 0xce8ecfe67a3b83a2u)},
      {"ln (1 + 2^-40)", [] { return ln_real(1 + 0x1p-40); }, kNoFault,
       bits(0x3fd6, 0xffffffffff800000u)},
  });
}

TEST(RealArithmetic, PowerRules) {
  struct Case {
    const char* what;
    Extended base;
    Extended exponent;
    int fault;
    Extended result;
  };
  // clang-format off
  const Case cases[] = {
      {"0 ^ 0", 0, 0, kNoFault, 1},
      {"-3 ^ 0", -3, 0, kNoFault, 1},
      {"0 ^ 2", 0, 2, kNoFault, 0},
      {"-0 ^ 2 is +0", -0.0f, 2, kNoFault, 0},
      {"-0 ^ 3 is +0", -0.0f, 3, kNoFault, 0},
      {"0 ^ 0.5", 0, 0.5f, kNoFault, 0},
      {"0 ^ -1", 0, -1, err::illegal_function_call, 0},
      {"-0 ^ -2", -0.0f, -2, err::illegal_function_call, 0},
      {"0 ^ -the smallest", 0, negative(kMinSubnormal), err::illegal_function_call, 0},
      {"-2 ^ 0.5", -2, 0.5f, err::illegal_function_call, 0},
      {"-2 ^ -0.5", -2, -0.5f, err::illegal_function_call, 0},
      {"-8 ^ (1/3)", -8, divide_real(1, 3), err::illegal_function_call, 0},
      {"-2 ^ (2 + 2^-62)", -2, bits(kBias + 1, kIntegerBit + 1), err::illegal_function_call, 0},
      {"-2 ^ 2^64", -2, two_to(64), err::illegal_function_call, 0},
      {"-1 ^ -2^64", -1, negative(two_to(64)), err::illegal_function_call, 0},
      {"-1 ^ (2^64 - 1), odd", -1, bits(kBias + 63, ~std::uint64_t{0}), kNoFault, -1},
      {"-1 ^ (2^64 - 2), even", -1, bits(kBias + 63, ~std::uint64_t{1}), kNoFault, 1},
      {"-1 ^ 2", -1, 2, kNoFault, 1},
      {"1 ^ 2", 1, 2, kNoFault, 1},
      {"-3 ^ 2", -3, 2, kNoFault, 9},
      {"2 ^ 10", 2, 10, kNoFault, 1024},
      {"-2 ^ 3", -2, 3, kNoFault, -8},
      {"-2 ^ -1", -2, -1, kNoFault, -0.5f},
      {"2 ^ -2", 2, -2, kNoFault, 0.25f},
      {"4 ^ 0.5", 4, 0.5f, kNoFault, 2},
      {"2 ^ 0.5 is the square root", 2, 0.5f, kNoFault, bits(0x3fff, 0xb504f333f9de6484u)},
      {"10 ^ 1.5", 10, 1.5f, kNoFault, bits(0x4003, 0xfcfb724c879139b4u)},
      {"3 ^ 0.1", 3, 0.1f, kNoFault, bits(0x3fff, 0x8edd1fcd50c253e1u)},
      {"1.8E19 ^ -2", 1.8e19f, -2, kNoFault, bits(0x3f7f, 0x866eba8be41ca387u)},
      {"2 ^ 16383", 2, 16383, kNoFault, two_to(16383)},
      {"2 ^ 16384, beyond Extended", 2, 16384, err::overflow, 0},
      {"-2 ^ 16385, beyond Extended", -2, 16385, err::overflow, 0},
      {"2 ^ -16445, the smallest", 2, -16445, kNoFault, kMinSubnormal},
      {"2 ^ -16446, a tie to 0", 2, -16446, kNoFault, 0},
      {"2 ^ -20000, underflows to 0", 2, -20000, kNoFault, 0},
      {"-2 ^ -20001, underflows to -0", -2, -20001, kNoFault, -0.0f},
      // The cube is 1.5 x the smallest subnormal and a little more: rounded to 64 bits it is
      // exactly 1.5, a tie that only the direction of that first rounding settles, upward. The
      // power of the negated base is negated, and so must that direction be.
      {"-b ^ 3 just above 1.5 x the smallest", negative(bits(kBias - 5482, 0xb89ba24891f7b2e7u)),
       3, kNoFault, negative(two_to(-16444))},
  };
  // clang-format on
  for (const auto& c : cases) {
    Extended result = 12345;
    EXPECT_EQ(fault_of([&] { result = pow_real(c.base, c.exponent); }), c.fault) << c.what;
    if (c.fault == kNoFault) {
      EXPECT_PRED2(identical, result, c.result) << c.what;
    }
  }

  // A square of a Single is exact in Extended, and the power gives it exactly.
  std::mt19937 random(11);
  std::uniform_int_distribution<std::uint32_t> any_bits;
  for (int i = 0; i < 2000; ++i) {
    const Single x = single_of_bits(any_bits(random));
    if (!std::isfinite(x)) continue;
    EXPECT_PRED2(identical, pow_real(x, 2), multiply_real(x, x)) << x;
  }
}

TEST(RealArithmetic, CompareIsExactAndZerosAreEqual) {
  struct Case {
    Extended a;
    Extended b;
    Comparison answer;
  };
  // clang-format off
  const Case cases[] = {
      {0, -0.0f, Comparison::equal},
      {-0.0f, 0, Comparison::equal},
      {0.5f, 0.5f, Comparison::equal},  // a typed 0.5 against the constant 0.5
      {0.1f, 0.1f, Comparison::equal},
      {0.1f, 0.1, Comparison::greater},  // the Single nearest 0.1 lies above the double
      {1, 2, Comparison::less},
      {2, 1, Comparison::greater},
      {-2, 1, Comparison::less},
      {kMinSubnormal, 0, Comparison::greater},
      {negative(kMinSubnormal), -0.0f, Comparison::less},
      {kMax, bits(0x7ffe, ~std::uint64_t{1}), Comparison::greater},
      {bits(kBias, kIntegerBit + 1), 1, Comparison::greater},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(compare_real(c.a, c.b), c.answer)
        << testing::PrintToString(c.a) << " against " << testing::PrintToString(c.b);
    EXPECT_EQ(real_equal(c.a, c.b), c.answer == Comparison::equal);
  }
}

TEST(RealArithmetic, AFaultNamesTheStatementAndLeavesItsTargetAlone) {
  const Single tiny = 1E-37f;
  Single target = 7;
  // 300 / 1E-37 fits Extended; it exceeds the Single range only at the store.
  const int line = __LINE__ + 2;
  try {
    assign(target, [&] { return Ext(300.0f) / tiny; });
    ADD_FAILURE() << "the store did not fault";
  } catch (const RaisedError& error) {
    EXPECT_EQ(error_number(error.message_id), err::overflow);
    ASSERT_TRUE(error.location.has_value());
    EXPECT_EQ(error.location->line, line);
  }
  EXPECT_EQ(target, 7.0f);

  // The same quotient brought back into range inside the expression completes.
  assign(target, [&] { return Ext(300.0f) / tiny * 1E-10f; });
  EXPECT_EQ(target, store_single(multiply_real(divide_real(300, tiny), 1E-10f)));
  EXPECT_EQ(target, 3.0E29f);

  // A fault inside an evaluation carries the evaluation's place; a bare operation has none.
  const Single zero = 0;
  try {
    evaluate([&] { return Ext(1.0f) / zero; });
    ADD_FAILURE() << "no fault";
  } catch (const RaisedError& error) {
    EXPECT_EQ(error_number(error.message_id), err::division_by_zero);
    EXPECT_TRUE(error.location.has_value());
  }
  try {
    divide_real(1, 0);
  } catch (const RaisedError& error) {
    EXPECT_FALSE(error.location.has_value());
  }
}

// ---------------------------------------------------------------------------------------------
// Against the x87 hardware, where the machine has it: the same operations on the same operands,
// many of them random, give the same bits and the same faults.
// ---------------------------------------------------------------------------------------------

#if defined(__x86_64__) || defined(__i386__)
constexpr bool kHasX87 = std::numeric_limits<long double>::digits == 64;
#else
constexpr bool kHasX87 = false;
#endif

// The x87 keeps an Extended in the first ten bytes of a long double: the significand, then the
// sign and exponent.
long double to_x87(Extended x) {
  unsigned char bytes[16] = {};
  const std::uint64_t significand = x.significand();
  const std::uint16_t sign_exponent = x.sign_exponent();
  std::memcpy(bytes, &significand, 8);
  std::memcpy(bytes + 8, &sign_exponent, 2);
  long double l;
  std::memcpy(&l, bytes, sizeof l);
  return l;
}

Extended from_x87(long double l) {
  unsigned char bytes[16] = {};
  std::memcpy(bytes, &l, sizeof l);
  std::uint64_t significand;
  std::uint16_t sign_exponent;
  std::memcpy(&significand, bytes, 8);
  std::memcpy(&sign_exponent, bytes + 8, 2);
  return Extended::from_bits(sign_exponent, significand);
}

// Random finite operands: any exponent, exponents near 1 and near the ends of the range,
// subnormals, and significands of few bits (which make exact ties common).
class Operands {
 public:
  explicit Operands(std::uint64_t seed) : random_(seed) {}

  Extended any() {
    const std::uint64_t kind = random_() % 8;
    int biased;
    if (kind < 2) {
      biased = static_cast<int>(random_() % 32767);
    } else if (kind < 5) {
      biased = kBias - 80 + static_cast<int>(random_() % 161);
    } else if (kind == 5) {
      biased = 32766 - static_cast<int>(random_() % 70);
    } else {
      biased = static_cast<int>(random_() % 70);
    }
    return near(biased);
  }

  // An operand whose exponent lies within 70 of the given one (kept in the range).
  Extended near(int biased) {
    biased = std::clamp(biased + static_cast<int>(random_() % 141) - 70, 0, 32766);
    std::uint64_t significand = random_();
    if (random_() % 4 == 0) significand &= ~std::uint64_t{0} << (random_() % 64);
    significand = biased == 0 ? significand >> 1 : significand | kIntegerBit;
    const unsigned sign = random_() % 2 == 0 ? 0u : 0x8000u;
    return bits(sign | static_cast<unsigned>(biased), significand);
  }

 private:
  std::mt19937_64 random_;
};

constexpr int kRandomCases = 200000;

// The outcome of one operation: the fault, or the result's bits.
struct Outcome {
  int fault = kNoFault;
  Extended value;
  bool operator==(const Outcome& o) const {
    return fault == o.fault && (fault != kNoFault || identical(value, o.value));
  }
};

void PrintTo(const Outcome& o, std::ostream* os) {
  if (o.fault != kNoFault) {
    *os << "fault " << o.fault;
  } else {
    PrintTo(o.value, os);
  }
}

Outcome ours(const std::function<Extended()>& operation) {
  Outcome o;
  o.fault = fault_of([&] { o.value = operation(); });
  return o;
}

// The x87's result, or the overflow fault where it gives an infinity or a NaN.
Outcome x87(long double result) {
  Outcome o;
  if (!std::isfinite(result)) {
    o.fault = err::overflow;
  } else {
    o.value = from_x87(result);
  }
  return o;
}

TEST(RealArithmeticOnX87, BasicOperationsGiveTheSameBits) {
  if (!kHasX87) GTEST_SKIP() << "this machine has no x87 extended format to compare with";
  Operands operands(2026);
  int compared = 0;
  for (int i = 0; i < kRandomCases; ++i) {
    const Extended a = operands.any();
    const Extended b = i % 2 == 0 ? operands.any() : operands.near(a.sign_exponent() & 0x7fff);
    const long double la = to_x87(a);
    const long double lb = to_x87(b);
    // Widening, which the x87 does exactly as well.
    const auto single_bits = static_cast<std::uint32_t>(a.significand() >> 32);
    const auto double_bits = a.significand() ^ b.significand();
    const Single s = single_of_bits(single_bits);
    const double d = std::bit_cast<double>(double_bits);
    if (std::isfinite(s)) {
      ASSERT_PRED2(identical, Extended(s), from_x87(s)) << s;
    }
    if (std::isfinite(d)) {
      ASSERT_PRED2(identical, Extended(d), from_x87(d)) << d;
    }
    ASSERT_EQ(ours([&] { return add_real(a, b); }), x87(la + lb))
        << testing::PrintToString(a) << " + " << testing::PrintToString(b);
    ASSERT_EQ(ours([&] { return subtract_real(a, b); }), x87(la - lb))
        << testing::PrintToString(a) << " - " << testing::PrintToString(b);
    ASSERT_EQ(ours([&] { return multiply_real(a, b); }), x87(la * lb))
        << testing::PrintToString(a) << " x " << testing::PrintToString(b);
    if (lb != 0) {
      ASSERT_EQ(ours([&] { return divide_real(a, b); }), x87(la / lb))
          << testing::PrintToString(a) << " / " << testing::PrintToString(b);
    }
    if (la >= 0) {
      ASSERT_EQ(ours([&] { return sqrt_real(a); }), x87(std::sqrt(la)))
          << "sqrt " << testing::PrintToString(a);
    }
    const Comparison expected =
        la < lb ? Comparison::less : (la > lb ? Comparison::greater : Comparison::equal);
    ASSERT_EQ(compare_real(a, b), expected)
        << testing::PrintToString(a) << " against " << testing::PrintToString(b);
    // The store, also of values near the Single range.
    for (const Extended x : {a, operands.near(kBias + 127), operands.near(kBias - 140)}) {
      const long double lx = to_x87(x);
      Single stored = 0;
      const int fault = fault_of([&] { stored = store_single(x); });
      const Single rounded = static_cast<Single>(lx);
      ASSERT_EQ(fault, std::isinf(rounded) ? err::overflow : kNoFault) << testing::PrintToString(x);
      if (fault == kNoFault) {
        ASSERT_EQ(bits_of(stored), bits_of(rounded)) << testing::PrintToString(x);
      }
    }
    ++compared;
  }
  EXPECT_EQ(compared, kRandomCases);
}

// The x87 way of the three functions, as the machine's library gives them: ln as ln 2 x log2 x,
// the power as 2^(exponent x log2 base) from its integer and fractional parts.
long double x87_ln(long double x) { return 0xb.17217f7d1cf79acp-4L * std::log2(x); }

long double x87_pow(long double base, long double exponent) {
  const long double t = exponent * std::log2(base);
  const long double n = std::nearbyint(t);
  const long double f = t - n;
  long double result = std::expm1(std::fabs(f) * 0xb.17217f7d1cf79acp-4L) + 1;
  if (f < 0) result = 1 / result;
  return std::ldexp(result, static_cast<int>(n));
}

TEST(RealArithmeticOnX87, LogarithmAndPowerStayWithinAFewUnitsOfTheMachineLibrary) {
  if (!kHasX87) GTEST_SKIP() << "this machine has no x87 extended format to compare with";
  // The software functions are correctly rounded, the machine's are not: they differ in the
  // last bits, by an amount that grows for the power with the size of exponent x log2 base.
  Operands operands(1144);
  double ln_worst = 0;
  double pow_worst = 0;
  double square_worst = 0;
  double pow_worst_per_t = 0;
  std::mt19937 random(7);
  std::uniform_int_distribution<std::uint32_t> any_bits;
  for (int i = 0; i < kRandomCases / 4; ++i) {
    Extended x = operands.any();
    if (x.sign_bit()) x = negative(x);
    if (x.significand() == 0) continue;
    ln_worst = std::max(ln_worst, ulps(ln_real(x), from_x87(x87_ln(to_x87(x)))));

    // The power on Singles, as the model uses it: squares, and a few other exponents.
    const Single base = single_of_bits(any_bits(random) & 0x7fffffffu);
    if (!std::isfinite(base) || base == 0) continue;
    for (const Single exponent : {2.0f, -2.0f, 0.5f, 3.0f}) {
      const long double t = std::fabs(exponent * std::log2(static_cast<long double>(base)));
      const double d = ulps(pow_real(base, exponent),
                            from_x87(x87_pow(base, static_cast<long double>(exponent))));
      pow_worst = std::max(pow_worst, d);
      if (exponent == 2.0f) square_worst = std::max(square_worst, d);
      if (t >= 1) pow_worst_per_t = std::max(pow_worst_per_t, d / static_cast<double>(t));
      ASSERT_LE(d, 5 + 2 * static_cast<double>(t)) << base << " ^ " << exponent;
    }
  }
  std::printf(
      "largest difference from the x87 library, in units of the 64th bit: ln %.2f, "
      "squares %.2f, pow %.2f (%.3f per unit of exponent x log2 base)\n",
      ln_worst, square_worst, pow_worst, pow_worst_per_t);
  RecordProperty("ln_ulps", std::to_string(ln_worst));
  RecordProperty("square_ulps", std::to_string(square_worst));
  RecordProperty("pow_ulps", std::to_string(pow_worst));
  EXPECT_LE(ln_worst, 3);
}

}  // namespace
}  // namespace dipolo
