// The electrical model on its own: every wave fraction and every conductor it knows, each
// against values worked out here from what the rows stand for (not from the model's tables),
// the worked example's eighteen results, each step on the real arithmetic and the inputs
// outside the model's domain with the step that faults.
#include "calculator/dipole_model.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

#include "services/errors.h"
#include "services/real.h"
#include "tests/support/faults.h"
#include "tests/support/single_bits.h"

namespace dipolo {
namespace {

DipoleInputs inputs(Single freq, Single fraction, Single conductor, Single line = 50,
                    Single power = 100) {
  return DipoleInputs{.device_choice = 0,
                      .antenna_type = "",
                      .freq_mhz = freq,
                      .wave_fraction = fraction,
                      .conductor_size = conductor,
                      .line_impedance = line,
                      .power_w = power};
}

using test::fault_of;
using test::kNoFault;

using test::bits_of;

DipoleResults computed(const DipoleInputs& in) {
  DipoleResults r;
  compute_dipole(in, r);
  return r;
}

// Within `relative` of the expected value.
::testing::AssertionResult near(long double got, long double want, long double relative) {
  if (std::fabs(got - want) <= std::fabs(want) * relative) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "got " << static_cast<double>(got) << ", want " << static_cast<double>(want);
}

// A wire `fraction` of a wavelength long, shortened by the usual 5 % for the end effect:
// 0.95 x 300 m / MHz x fraction.
long double length_m(long double fraction, long double freq_mhz) {
  return 0.95L * 300.0L / freq_mhz * fraction;
}

// The fractions of a wavelength the model knows: eighths, from 1/8 to a whole wave.
const long double kFractions[] = {1.0L / 8, 2.0L / 8, 3.0L / 8, 4.0L / 8,
                                  5.0L / 8, 6.0L / 8, 7.0L / 8, 8.0L / 8};

// The conductors the model knows and their diameters in inches: the wire gauges as the wire
// tables give them (gauge n is 0.005 inch x 92^((36 - n) / 39), to a tenth of a mil), and the
// diameters typed as such.
struct Conductor {
  Single size;
  long double diameter_in;
};
const Conductor kConductors[] = {
    {10, 0.1019L},    {12, 0.0808L}, {14, 0.0641L},    {16, 0.0508L},  {0.25f, 0.25L},
    {0.375f, 0.375L}, {0.5f, 0.5L},  {0.625f, 0.625L}, {0.75f, 0.75L}, {1.0f, 1.0L},
};

// The radius in centimetres of a wire of that diameter.
long double radius_cm(long double diameter_in) { return diameter_in * 2.54L / 2; }

TEST(DipoleModel, EveryWaveFractionGivesItsLength) {
  for (const Single freq : {7.0f, 14.2f, 1.85f}) {
    for (const long double fraction : kFractions) {
      const DipoleResults r = computed(inputs(freq, static_cast<Single>(fraction), 14));
      EXPECT_TRUE(near(r.length_m, length_m(fraction, freq), 1e-6L))
          << "fraction " << static_cast<double>(fraction) << " at " << freq << " MHz";
      EXPECT_TRUE(near(r.wavelength_m, 300.0L / freq, 1e-6L));
    }
  }
}

TEST(DipoleModel, EveryConductorGivesItsRadius) {
  for (const Conductor& c : kConductors) {
    const DipoleResults r = computed(inputs(7, 0.5f, c.size));
    EXPECT_TRUE(near(r.radius_cm, radius_cm(c.diameter_in), 1e-6L)) << "conductor " << c.size;
  }
}

// Every pair of rows: the characteristic resistance 60 ln(2 l / d) of a wire of length l and
// diameter d, both in centimetres, brings the length and the radius together.
TEST(DipoleModel, EveryPairOfRowsGivesItsCharacteristicResistance) {
  for (const long double fraction : kFractions) {
    for (const Conductor& c : kConductors) {
      const DipoleResults r = computed(inputs(7, static_cast<Single>(fraction), c.size));
      const long double l_cm = length_m(fraction, 7) * 100;
      const long double d_cm = 2 * radius_cm(c.diameter_in);
      EXPECT_TRUE(near(r.characteristic_ohm, 60 * std::log(2 * l_cm / d_cm), 1e-6L))
          << "fraction " << static_cast<double>(fraction) << ", conductor " << c.size;
    }
  }
}

// The worked example (7 MHz, half a wave, gauge 14, a 50-ohm line, 100 W): the fourteen
// results of the report to its seven figures, and the four it does not show from them.
TEST(DipoleModel, WorkedExampleGivesEveryResult) {
  const DipoleResults r = computed(inputs(7, 0.5f, 14));
  const struct {
    const char* what;
    Single got;
    long double want;
    // clang-format off
  } results[] = {
      {"wavelength", r.wavelength_m, 42.85714L},
      {"length", r.length_m, 20.35714L},
      {"radius", r.radius_cm, 0.081407L},
      {"inductance", r.inductance_uh, 39.98534L},
      {"LC product", r.lc_product, 516.9388L},
      {"reactance", r.reactance_ohm, 1758.647L},
      {"capacitance", r.capacitance_pf, 12.92821L},
      {"resonance", r.resonance_mhz, 159 / std::sqrt(25330.0L / 49)},
      {"characteristic resistance", r.characteristic_ohm, 607.6138L},
      {"radiation resistance", r.radiation_ohm, 58.47559L},
      {"SWR", r.swr, 1.169512L},
      {"Q of the bandwidth", r.q_bandwidth, 1758.647L / 58.47559L},
      {"bandwidth", r.bandwidth_khz, 232.7522L},
      {"reflected power", r.reflected_w, 0.6104854L},
      {"effective power", r.effective_w, 99.38951L},
      {"current", r.current_a, 1.303716L},
      {"voltage", r.voltage_v, 76.23555L},
      {"Q", r.q_report, 17.63964L},
  };
  // clang-format on
  for (const auto& result : results) {
    EXPECT_TRUE(near(result.got, result.want, 1e-6L)) << result.what;
  }
}

// ---------------------------------------------------------------------------------------------
// Each step on the real arithmetic: the same Singles on every pass, the inputs outside the
// domain with the step that faults, and the SWR.
// ---------------------------------------------------------------------------------------------

constexpr std::size_t kFields = 18;
constexpr std::size_t kLengthField = 1;  // the two fields the table lookups assign
constexpr std::size_t kRadiusField = 2;

std::array<Single, kFields> fields_of(const DipoleResults& r) {
  return {r.wavelength_m,  r.length_m,       r.radius_cm,     r.inductance_uh,      r.lc_product,
          r.reactance_ohm, r.capacitance_pf, r.resonance_mhz, r.characteristic_ohm, r.radiation_ohm,
          r.swr,           r.q_bandwidth,    r.bandwidth_khz, r.reflected_w,        r.effective_w,
          r.current_a,     r.voltage_v,      r.q_report};
}

// clang-format off
constexpr std::array<const char*, kFields> kFieldNames = {
    "wavelength_m",  "length_m",      "radius_cm",      "inductance_uh", "lc_product",
    "reactance_ohm", "capacitance_pf", "resonance_mhz", "characteristic_ohm", "radiation_ohm",
    "swr",           "q_bandwidth",   "bandwidth_khz",  "reflected_w",   "effective_w",
    "current_a",     "voltage_v",     "q_report"};
// clang-format on

DipoleInputs worked_example() { return inputs(7, 0.5f, 14, 50, 100); }

// A later pass with the same entries gives the same Singles, bit for bit.
TEST(DipoleModelArithmetic, EveryPassGivesTheSameSingles) {
  DipoleResults first;
  compute_dipole(worked_example(), first);
  DipoleResults later;
  compute_dipole(worked_example(), later);
  for (std::size_t i = 0; i < kFields; ++i) {
    EXPECT_EQ(bits_of(fields_of(later)[i]), bits_of(fields_of(first)[i])) << kFieldNames[i];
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
  // clang-format off
  const Row rows[] = {
      {"frequency 0", inputs(0, 0.5f, 14, 50, 100), err::division_by_zero, 1},
      {"frequency 1E-37: the wavelength overflows", inputs(1E-37f, 0.5f, 14, 50, 100),
       err::overflow, 1},
      {"frequency 1E-20: 25330 / f^2 overflows", inputs(1E-20f, 0.5f, 14, 50, 100),
       err::overflow, 5},
      {"fraction as a percentage", inputs(7, 50, 14, 50, 100), err::illegal_function_call, 4},
      {"fraction not in the table", inputs(7, 0.3f, 14, 50, 100), err::illegal_function_call,
       4},
      {"7/8 inch is no conductor", inputs(7, 0.5f, 0.875f, 50, 100), err::division_by_zero, 4},
      {"gauge 18 is no conductor", inputs(7, 0.5f, 18, 50, 100), err::division_by_zero, 4},
      {"neither matches: 0 / 0", inputs(7, 0.3f, 8, 50, 100), err::overflow, 4},
      {"negative frequency", inputs(-7, 0.5f, 14, 50, 100), err::illegal_function_call, 4},
      {"line impedance 0", inputs(7, 0.5f, 14, 0, 100), err::division_by_zero, 11},
      {"negative power", inputs(7, 0.5f, 14, 50, -100), err::illegal_function_call, 16},
      {"negative line impedance", inputs(7, 0.5f, 14, -50, 100), err::illegal_function_call, 16},
      {"line impedance -radiation", inputs(7, 0.5f, 14, -radiation, 100),
       err::division_by_zero, 14},
      {"power 0", inputs(7, 0.5f, 14, 50, 0), err::division_by_zero, 18},
      {"frequency 1E25: the LC product rounds to 0", inputs(1E25f, 0.5f, 14, 50, 100),
       err::division_by_zero, 8},
  };
  // clang-format on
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
      EXPECT_EQ(seen[i] == kUnassigned, i >= row.step - 1)
          << row.condition << ": " << kFieldNames[i];
    }
  }
}

TEST(DipoleModelArithmetic, StandingWaveRatioIsTheLargerOverTheSmaller) {
  DipoleResults worked;
  compute_dipole(worked_example(), worked);
  const Single radiation = worked.radiation_ohm;
  // A line one step below the radiation resistance: the ratio is above 1 by a few parts in ten
  // million, still the larger over the smaller.
  const Single just_below = std::nextafter(radiation, 0.0f);
  struct Case {
    Single line;
    Single swr;
  };
  // clang-format off
  const Case cases[] = {
      {50, store_single(divide_real(radiation, 50))},
      {75, store_single(divide_real(75, radiation))},
      {just_below, store_single(divide_real(radiation, just_below))},
      // A perfect match gives an SWR of 1, no reflected power and a complete pass.
      {radiation, 1},
  };
  // clang-format on
  for (const auto& c : cases) {
    DipoleResults r;
    ASSERT_EQ(fault_of([&] { compute_dipole(inputs(7, 0.5f, 14, c.line, 100), r); }), kNoFault)
        << c.line;
    EXPECT_EQ(r.swr, c.swr) << c.line;
    EXPECT_GE(r.swr, 1.0f) << c.line;
  }
  DipoleResults matched;
  compute_dipole(inputs(7, 0.5f, 14, radiation, 100), matched);
  EXPECT_EQ(matched.reflected_w, 0.0f);
  EXPECT_EQ(matched.effective_w, 100.0f);
  EXPECT_GT(matched.q_report, 0.0f);
}

}  // namespace
}  // namespace dipolo
