// Real arithmetic: the store into a Single, the checked operations and their faults, the three
// functions, the comparison, and the dipole model's worked example and fault table run on it.
#include "services/real.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>

#include "calculator/dipole_model.h"

namespace dipolo {
namespace {

constexpr int kNoFault = 0;

// The error number that the call raises, or kNoFault when it completes.
int fault_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const RaisedError& error) {
    return error_number(error.message_id);
  }
  return kNoFault;
}

std::uint32_t bits_of(Single s) { return std::bit_cast<std::uint32_t>(s); }

std::string ten_digits(Single s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10E", static_cast<double>(s));
  return text;
}

// The distance of a from b in units of the last place of b's Extended binade.
long double ulps(Extended a, Extended b) {
  return std::fabs(a - b) / std::ldexp(1.0L, std::ilogb(b) - 63);
}

TEST(RealArithmetic, StoreSingleRoundsToNearestEvenAndFaultsOnlyAboveTheRange) {
  constexpr Single kMax = std::numeric_limits<Single>::max();
  constexpr Single kTiny = std::numeric_limits<Single>::denorm_min();
  constexpr Extended kBound = 0x1.ffffffp+127L;  // 2^128 - 2^103
  struct Case {
    const char* what;
    Extended x;
    int fault;
    Single stored;
  };
  const Case cases[] = {
      {"3.5E38", 3.5E38L, err::overflow, 0},
      {"-3.5E38", -3.5E38L, err::overflow, 0},
      {"2^128 - 2^103", kBound, err::overflow, 0},
      {"-(2^128 - 2^103)", -kBound, err::overflow, 0},
      {"just below 2^128 - 2^103", std::nextafter(kBound, 0.0L), kNoFault, kMax},
      {"3.4E38", 3.4E38L, kNoFault, 3.4E38f},
      {"1E-40 (subnormal)", 1E-40L, kNoFault, 1E-40f},
      {"1E-46", 1E-46L, kNoFault, 0.0f},
      {"-1E-46", -1E-46L, kNoFault, -0.0f},
      {"-0", -0.0L, kNoFault, -0.0f},
      {"2^-150, a tie", 0x1p-150L, kNoFault, 0.0f},
      {"just above 2^-150", 0x1.0000000000000002p-150L, kNoFault, kTiny},
      {"2.5 x 2^-149, a tie", 0x1.4p-148L, kNoFault, 2 * kTiny},
      {"1 + 2^-24, a tie", 1 + 0x1p-24L, kNoFault, 1.0f},
      {"1 + 3 x 2^-24, a tie", 1 + 0x3p-24L, kNoFault, 1 + 0x1p-22f},
      {"1 + 2^-24 + 2^-60", 1 + 0x1p-24L + 0x1p-60L, kNoFault, 1 + 0x1p-23f},
  };
  for (const auto& c : cases) {
    Single stored = 12345;
    EXPECT_EQ(fault_of([&] { stored = store_single(c.x); }), c.fault) << c.what;
    if (c.fault == kNoFault) {
      EXPECT_EQ(bits_of(stored), bits_of(c.stored)) << c.what;
    }
  }
  EXPECT_EQ(ten_digits(store_single(3.4E38L)), "3.3999999521E+38");
  EXPECT_EQ(ten_digits(store_single(1E-40L)), "9.9999461011E-41");
}

TEST(RealArithmetic, OperationsFaultOnDivisionByZeroAndOnResultsBeyondExtended) {
  constexpr Extended kHuge = std::numeric_limits<Extended>::max();
  constexpr Extended kInfinity = std::numeric_limits<Extended>::infinity();
  struct Case {
    const char* what;
    std::function<Extended()> operation;
    int fault;
    Extended result;
  };
  const Case cases[] = {
      {"1 / 0", [] { return divide_real(1, 0); }, err::division_by_zero, 0},
      {"-1 / 0", [] { return divide_real(-1, 0); }, err::division_by_zero, 0},
      {"1 / -0", [] { return divide_real(1, -0.0L); }, err::division_by_zero, 0},
      {"0 / 0", [] { return divide_real(0, 0); }, err::overflow, 0},
      {"-0 / 0", [] { return divide_real(-0.0L, 0); }, err::overflow, 0},
      {"huge x 2", [=] { return multiply_real(kHuge, 2); }, err::overflow, 0},
      {"huge + huge", [=] { return add_real(kHuge, kHuge); }, err::overflow, 0},
      {"-huge - huge", [=] { return subtract_real(-kHuge, kHuge); }, err::overflow, 0},
      {"huge / 0.5", [=] { return divide_real(kHuge, 0.5L); }, err::overflow, 0},
      {"an infinite operand", [=] { return add_real(kInfinity, 1); }, err::overflow, 0},
      // Underflow is silent: gradual, then to zero.
      {"2^-16000 x 2^-16000", [] { return multiply_real(0x1p-16000L, 0x1p-16000L); }, kNoFault, 0},
      {"2^-16400 / 2", [] { return divide_real(0x1p-16400L, 2); }, kNoFault, 0x1p-16401L},
      {"1 - 3", [] { return subtract_real(1, 3); }, kNoFault, -2},
      {"300 / 1E-37", [] { return divide_real(300, 1E-37L); }, kNoFault, 300 / 1E-37L},
  };
  for (const auto& c : cases) {
    Extended result = 12345;
    EXPECT_EQ(fault_of([&] { result = c.operation(); }), c.fault) << c.what;
    if (c.fault == kNoFault) {
      EXPECT_EQ(result, c.result) << c.what;
    }
  }
}

TEST(RealArithmetic, SquareRootAndLogarithmDomains) {
  struct Case {
    const char* what;
    std::function<Extended()> operation;
    int fault;
    Extended result;
  };
  const Case cases[] = {
      {"sqrt -1", [] { return sqrt_real(-1); }, err::illegal_function_call, 0},
      {"sqrt of the least negative", [] { return sqrt_real(-0x1p-16445L); },
       err::illegal_function_call, 0},
      {"sqrt 4", [] { return sqrt_real(4); }, kNoFault, 2},
      {"sqrt 2, correctly rounded", [] { return sqrt_real(2); }, kNoFault,
       0xb.504f333f9de6484p-3L},
      {"ln 0", [] { return ln_real(0); }, err::illegal_function_call, 0},
      {"ln -0", [] { return ln_real(-0.0L); }, err::illegal_function_call, 0},
      {"ln -1", [] { return ln_real(-1); }, err::illegal_function_call, 0},
  };
  for (const auto& c : cases) {
    Extended result = 12345;
    EXPECT_EQ(fault_of([&] { result = c.operation(); }), c.fault) << c.what;
    if (c.fault == kNoFault) {
      EXPECT_EQ(result, c.result) << c.what;
    }
  }

  // Signed zeros come through the square root; ln 1 is exactly +0.
  EXPECT_TRUE(sqrt_real(-0.0L) == 0 && std::signbit(sqrt_real(-0.0L)));
  EXPECT_TRUE(sqrt_real(0.0L) == 0 && !std::signbit(sqrt_real(0.0L)));
  EXPECT_TRUE(ln_real(1) == 0 && !std::signbit(ln_real(1)));
  // A few units in the last place of Extended.
  EXPECT_LE(ulps(ln_real(2), 0.693147180559945309417232121458176568L), 2);
  EXPECT_LE(ulps(ln_real(10), 2.30258509299404568401799145468436421L), 2);
  EXPECT_LE(ulps(ln_real(0.5L), -0.693147180559945309417232121458176568L), 2);
  EXPECT_LE(ulps(ln_real(1E-40L), -92.1034037197618273607196581873745683L), 2);
  EXPECT_LE(ulps(ln_real(1 + 0x1p-40L), 0x1p-40L - 0x1p-81L), 2);
}

TEST(RealArithmetic, PowerRules) {
  struct Case {
    const char* what;
    Extended base;
    Extended exponent;
    int fault;
    Extended result;  // exact
  };
  const Case cases[] = {
      {"0 ^ 0", 0, 0, kNoFault, 1},
      {"-3 ^ 0", -3, 0, kNoFault, 1},
      {"0 ^ 2", 0, 2, kNoFault, 0},
      {"-0 ^ 2 is +0", -0.0L, 2, kNoFault, 0},
      {"0 ^ 0.5", 0, 0.5L, kNoFault, 0},
      {"0 ^ -1", 0, -1, err::illegal_function_call, 0},
      {"-0 ^ -2", -0.0L, -2, err::illegal_function_call, 0},
      {"-2 ^ 0.5", -2, 0.5L, err::illegal_function_call, 0},
      {"-2 ^ -0.5", -2, -0.5L, err::illegal_function_call, 0},
      {"-2 ^ 2^64", -2, 0x1p64L, err::illegal_function_call, 0},
      {"-1 ^ 2", -1, 2, kNoFault, 1},
      {"1 ^ 2", 1, 2, kNoFault, 1},
      {"2 ^ 10", 2, 10, kNoFault, 1024},
      {"-2 ^ 3", -2, 3, kNoFault, -8},
      {"-2 ^ -1", -2, -1, kNoFault, -0.5L},
      {"2 ^ -2", 2, -2, kNoFault, 0.25L},
      {"4 ^ 0.5", 4, 0.5L, kNoFault, 2},
      {"-1 ^ (2^64 - 1), odd", -1, 0x1p64L - 1, kNoFault, -1},
      {"2 ^ 20000, beyond Extended", 2, 20000, err::overflow, 0},
      {"2 ^ -20000, underflows to 0", 2, -20000, kNoFault, 0},
  };
  for (const auto& c : cases) {
    Extended result = 12345;
    EXPECT_EQ(fault_of([&] { result = pow_real(c.base, c.exponent); }), c.fault) << c.what;
    if (c.fault == kNoFault) {
      EXPECT_EQ(result, c.result) << c.what;
      EXPECT_EQ(std::signbit(result), std::signbit(c.result)) << c.what;
    }
  }

  // -3 squared is 9 within a few units of Extended, and exactly 9 once stored.
  EXPECT_LE(ulps(pow_real(-3, 2), 9), 4);
  EXPECT_EQ(store_single(pow_real(-3, 2)), 9.0f);
  EXPECT_LE(ulps(pow_real(-3, 3), -27), 4);
  EXPECT_LE(ulps(pow_real(7, 2), 49), 4);
  // t = 2 log2 |x| is rounded to Extended before 2^t is formed, so the error grows with |t|:
  // within a few units of Extended per unit of t.
  for (Single x : {1.1f, 3.0e-3f, 12345.67f, 1.8e19f, -2.5e-30f, 3.4e38f, 1.5e-45f}) {
    const Extended exact = static_cast<Extended>(x) * x;
    const Extended t = std::fabs(2 * std::log2(std::fabs(static_cast<Extended>(x))));
    EXPECT_LE(ulps(pow_real(x, 2), exact), 4 + 2 * t) << x;
  }
}

TEST(RealArithmetic, CompareIsExactAndZerosAreEqual) {
  struct Case {
    Extended a;
    Extended b;
    Comparison answer;
  };
  const Case cases[] = {
      {0.0L, -0.0L, Comparison::equal},
      {-0.0L, 0.0L, Comparison::equal},
      {0.5f, 0.5f, Comparison::equal},   // a typed 0.5 against the constant 0.5
      {0.1f, 0.1f, Comparison::equal},
      {0.1f, 0.1L, Comparison::greater},  // the Single nearest 0.1 lies above 0.1
      {1, 2, Comparison::less},
      {2, 1, Comparison::greater},
      {std::numeric_limits<Single>::denorm_min(), 0, Comparison::greater},
      {-std::numeric_limits<Single>::denorm_min(), -0.0L, Comparison::less},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare_real(c.a, c.b), c.answer) << c.a << " against " << c.b;
    EXPECT_EQ(real_equal(c.a, c.b), c.answer == Comparison::equal) << c.a << " against " << c.b;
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
  EXPECT_EQ(target, store_single(300.0L / static_cast<Extended>(tiny) * 1E-10f));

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
// The dipole model on this arithmetic.
// ---------------------------------------------------------------------------------------------

constexpr std::size_t kFields = 18;
constexpr std::size_t kLengthField = 1;  // the two fields the table lookups assign
constexpr std::size_t kRadiusField = 2;

std::array<Single, kFields> fields_of(const DipoleResults& r) {
  return {r.wavelength_m,  r.length_m,           r.radius_cm,     r.inductance_uh,
          r.lc_product,    r.reactance_ohm,      r.capacitance_pf, r.resonance_mhz,
          r.characteristic_ohm, r.radiation_ohm, r.swr,            r.q_bandwidth,
          r.bandwidth_khz, r.reflected_w,        r.effective_w,    r.current_a,
          r.voltage_v,     r.q_report};
}

constexpr std::array<const char*, kFields> kFieldNames = {
    "wavelength_m",  "length_m",      "radius_cm",      "inductance_uh", "lc_product",
    "reactance_ohm", "capacitance_pf", "resonance_mhz", "characteristic_ohm", "radiation_ohm",
    "swr",           "q_bandwidth",   "bandwidth_khz",  "reflected_w",   "effective_w",
    "current_a",     "voltage_v",     "q_report"};

DipoleInputs entries(Single freq_mhz, Single wave_fraction, Single conductor_size,
                     Single line_impedance, Single power_w) {
  DipoleInputs in;
  in.freq_mhz = freq_mhz;
  in.wave_fraction = wave_fraction;
  in.conductor_size = conductor_size;
  in.line_impedance = line_impedance;
  in.power_w = power_w;
  return in;
}

DipoleInputs worked_example() { return entries(7, 0.5f, 14, 50, 100); }

std::string four_figures(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3e", value);
  return text;
}

TEST(DipoleModelArithmetic, WorkedExampleToFourFigures) {
  const std::array<double, kFields> expected = {
      42.86, 20.36, 0.08141, 39.99, 516.9, 1759, 12.93, 6.993, 607.6,
      58.48, 1.170, 30.07,   232.8, 0.6105, 99.39, 1.304, 76.24, 17.64};
  DipoleResults first;
  compute_dipole(worked_example(), first);
  const auto got = fields_of(first);
  for (std::size_t i = 0; i < kFields; ++i) {
    EXPECT_EQ(four_figures(got[i]), four_figures(expected[i]))
        << kFieldNames[i] << " = " << got[i];
  }
  // A later pass with the same entries gives the same Singles.
  DipoleResults later;
  compute_dipole(worked_example(), later);
  for (std::size_t i = 0; i < kFields; ++i) {
    EXPECT_EQ(bits_of(fields_of(later)[i]), bits_of(got[i])) << kFieldNames[i];
  }
}

TEST(DipoleModelArithmetic, FaultTable) {
  DipoleResults worked;
  compute_dipole(worked_example(), worked);
  const Single radiation = worked.radiation_ohm;

  struct Row {
    const char* condition;
    DipoleInputs in;
    int fault;
    std::size_t step;  // 1-based: the step whose field is the first that is never assigned
  };
  const Row rows[] = {
      {"frequency 0", entries(0, 0.5f, 14, 50, 100), err::division_by_zero, 1},
      {"frequency 1E-37: the wavelength overflows", entries(1E-37f, 0.5f, 14, 50, 100),
       err::overflow, 1},
      {"frequency 1E-20: 25330 / f^2 overflows", entries(1E-20f, 0.5f, 14, 50, 100),
       err::overflow, 5},
      {"fraction as a percentage", entries(7, 50, 14, 50, 100), err::illegal_function_call, 4},
      {"fraction not in the table", entries(7, 0.3f, 14, 50, 100), err::illegal_function_call,
       4},
      {"7/8 inch is no conductor", entries(7, 0.5f, 0.875f, 50, 100), err::division_by_zero, 4},
      {"gauge 18 is no conductor", entries(7, 0.5f, 18, 50, 100), err::division_by_zero, 4},
      {"neither matches: 0 / 0", entries(7, 0.3f, 8, 50, 100), err::overflow, 4},
      {"negative frequency", entries(-7, 0.5f, 14, 50, 100), err::illegal_function_call, 4},
      {"line impedance 0", entries(7, 0.5f, 14, 0, 100), err::division_by_zero, 11},
      {"negative power", entries(7, 0.5f, 14, 50, -100), err::illegal_function_call, 16},
      {"negative line impedance", entries(7, 0.5f, 14, -50, 100), err::illegal_function_call, 16},
      {"line impedance -radiation", entries(7, 0.5f, 14, -radiation, 100),
       err::division_by_zero, 14},
      {"power 0", entries(7, 0.5f, 14, 50, 0), err::division_by_zero, 18},
      {"frequency 1E25: the LC product rounds to 0", entries(1E25f, 0.5f, 14, 50, 100),
       err::division_by_zero, 8},
  };
  constexpr Single kUnassigned = 4321.5f;
  for (const auto& row : rows) {
    // From zeroed results, as every pass starts: the fault ends the pass and every field from
    // the faulting step on stays +0.
    DipoleResults zeroed;
    EXPECT_EQ(fault_of([&] { compute_dipole(row.in, zeroed); }), row.fault) << row.condition;
    const auto after = fields_of(zeroed);
    for (std::size_t i = row.step - 1; i < kFields; ++i) {
      EXPECT_EQ(bits_of(after[i]), 0u) << row.condition << ": " << kFieldNames[i];
    }
    // The same pass over results marked unassigned (the two table fields excepted, which the
    // model reads when no row matches): every step before the faulting one has assigned its
    // field, and none from it on.
    DipoleResults marked = {kUnassigned, 0,           0,           kUnassigned, kUnassigned,
                            kUnassigned, kUnassigned, kUnassigned, kUnassigned, kUnassigned,
                            kUnassigned, kUnassigned, kUnassigned, kUnassigned, kUnassigned,
                            kUnassigned, kUnassigned, kUnassigned};
    EXPECT_EQ(fault_of([&] { compute_dipole(row.in, marked); }), row.fault) << row.condition;
    const auto seen = fields_of(marked);
    for (std::size_t i = 0; i < kFields; ++i) {
      if (i == kLengthField || i == kRadiusField) continue;
      EXPECT_EQ(seen[i] == kUnassigned, i >= row.step - 1) << row.condition << ": "
                                                            << kFieldNames[i];
    }
  }
}

TEST(DipoleModelArithmetic, StandingWaveRatioIsTheLargerOverTheSmaller) {
  DipoleResults worked;
  compute_dipole(worked_example(), worked);
  const Single radiation = worked.radiation_ohm;
  struct Case {
    Single line;
    Single swr;
  };
  const Case cases[] = {
      {50, store_single(static_cast<Extended>(radiation) / 50)},
      {75, store_single(75 / static_cast<Extended>(radiation))},
      // A perfect match gives an SWR of 1, no reflected power and a complete pass.
      {radiation, 1},
  };
  for (const auto& c : cases) {
    DipoleResults r;
    ASSERT_EQ(fault_of([&] { compute_dipole(entries(7, 0.5f, 14, c.line, 100), r); }), kNoFault)
        << c.line;
    EXPECT_EQ(r.swr, c.swr) << c.line;
    EXPECT_GE(r.swr, 1.0f) << c.line;
  }
  DipoleResults matched;
  compute_dipole(entries(7, 0.5f, 14, radiation, 100), matched);
  EXPECT_EQ(matched.reflected_w, 0.0f);
  EXPECT_EQ(matched.effective_w, 100.0f);
  EXPECT_GT(matched.q_report, 0.0f);
}

}  // namespace
}  // namespace dipolo
