// The electrical model on its own: every wave fraction and every conductor it knows, each
// against values worked out here from what the rows stand for (not from the model's tables),
// the worked example's eighteen results, and the inputs outside the model's domain.
#include "calculator/dipole_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "services/errors.h"

namespace dipolo {
namespace {

DipoleInputs inputs(Single freq, Single fraction, Single conductor, Single line = 50,
                    Single power = 100) {
  return DipoleInputs{.device_choice = 0, .antenna_type = "", .freq_mhz = freq,
                      .wave_fraction = fraction, .conductor_size = conductor,
                      .line_impedance = line, .power_w = power};
}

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
    {10, 0.1019L}, {12, 0.0808L}, {14, 0.0641L}, {16, 0.0508L}, {0.25f, 0.25L},
    {0.375f, 0.375L}, {0.5f, 0.5L}, {0.625f, 0.625L}, {0.75f, 0.75L}, {1.0f, 1.0L},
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
  for (const auto& result : results) {
    EXPECT_TRUE(near(result.got, result.want, 1e-6L)) << result.what;
  }
}

TEST(DipoleModel, PerfectMatchGivesAnSwrOfOne) {
  // The radiation resistance typed back exactly as the line impedance matches the line.
  const DipoleResults first = computed(inputs(7, 0.5f, 14));
  const DipoleResults matched = computed(inputs(7, 0.5f, 14, first.radiation_ohm));
  EXPECT_EQ(matched.swr, 1.0f);
  EXPECT_EQ(matched.reflected_w, 0.0f);
  EXPECT_EQ(matched.effective_w, 100.0f);
}

// Inputs outside the model's domain, and the run-time error each one ends the run with.
TEST(DipoleModel, InputsOutsideTheDomainRaiseTheirError) {
  const struct {
    const char* what;
    DipoleInputs in;
    int error;
  } cases[] = {
      {"no frequency", inputs(0, 0.5f, 14), err::division_by_zero},
      {"a frequency too small", inputs(1E-20f, 0.5f, 14), err::overflow},
      {"a frequency too large", inputs(1E25f, 0.5f, 14), err::division_by_zero},
      {"a negative frequency", inputs(-7, 0.5f, 14), err::illegal_function_call},
      {"a fraction the model does not know", inputs(7, 0.3f, 14), err::illegal_function_call},
      {"a fraction typed as a percentage", inputs(7, 50, 14), err::illegal_function_call},
      {"a gauge the model does not know", inputs(7, 0.5f, 18), err::division_by_zero},
      {"the one eighth diameter it lacks", inputs(7, 0.5f, 0.875f), err::division_by_zero},
      {"neither fraction nor conductor known", inputs(7, 0.3f, 18), err::overflow},
      {"no line impedance", inputs(7, 0.5f, 14, 0), err::division_by_zero},
      {"a negative line impedance", inputs(7, 0.5f, 14, -50), err::illegal_function_call},
      {"no power", inputs(7, 0.5f, 14, 50, 0), err::division_by_zero},
      {"a negative power", inputs(7, 0.5f, 14, 50, -100), err::illegal_function_call},
  };
  for (const auto& c : cases) {
    DipoleResults r;
    try {
      compute_dipole(c.in, r);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const RaisedError& error) {
      EXPECT_EQ(error_number(error.message_id), c.error) << c.what;
      EXPECT_TRUE(error.location.has_value()) << c.what;
    }
  }
}

}  // namespace
}  // namespace dipolo
