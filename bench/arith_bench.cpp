// The cost of one pass of the dipole model on the software Extended, and, on x86, against the
// same model on the x87's long double (the arithmetic it replaces), with a count of passes
// whose eighteen stored Singles agree.
//
//   model pass, software Extended: <n> us
//   model pass, x87 long double: <n> us                  (x86 only)
//   model pass ratio (software / x87): <n> ratio         (x86 only)
//   model passes identical to the x87's: <n> of <n> passes   (x86 only)
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

#include "calculator/dipole_model.h"

namespace {

using Clock = std::chrono::steady_clock;
using dipolo::DipoleInputs;
using dipolo::DipoleResults;
using dipolo::Single;

// All eight are exact in binary, and the entries take their fractions straight from this table, so
// `compute_x87` can find one again with a plain float ==.
constexpr std::array<Single, 8> kFractions = {0.125f, 0.25f, 0.375f, 0.5f,
                                              0.625f, 0.75f, 0.875f, 1.0f};
// The position matters as well as the value: `compute_x87` uses the index found here to pick from
// its own radius table, so the two must keep the same order and length.
constexpr std::array<Single, 10> kConductors = {10,     12,   14,     16,    0.25f,
                                                0.375f, 0.5f, 0.625f, 0.75f, 1.0f};

// Entries inside the model's domain: every pass completes.
std::vector<DipoleInputs> random_entries(std::size_t count) {
  // The fixed seed repeats the same entries on each run, so figures from two builds can be
  // compared.
  std::mt19937 random(21);
  // Exponents of ten: the frequency spans 0.1 to 1000 MHz, the impedance (halved, plus 1) about
  // 3.2 to 316, the power (plus 1) 1 to 10000.
  std::uniform_real_distribution<float> decades(-1, 3);
  std::vector<DipoleInputs> entries(count);
  for (auto& in : entries) {
    in.freq_mhz = std::pow(10.0f, decades(random));
    in.wave_fraction = kFractions[random() % kFractions.size()];
    in.conductor_size = kConductors[random() % kConductors.size()];
    in.line_impedance = std::pow(10.0f, decades(random) * 0.5f + 1);
    in.power_w = std::pow(10.0f, decades(random) + 1);
  }
  return entries;
}

#if defined(__x86_64__) || defined(__i386__)
static_assert(std::numeric_limits<long double>::digits == 64, "the x87 format");

// Both models' results pass through this one order, so equal indices in `main` mean the same
// field.
std::array<Single, 18> fields_of(const DipoleResults& r) {
  return {r.wavelength_m,  r.length_m,       r.radius_cm,     r.inductance_uh,      r.lc_product,
          r.reactance_ohm, r.capacitance_pf, r.resonance_mhz, r.characteristic_ohm, r.radiation_ohm,
          r.swr,           r.q_bandwidth,    r.bandwidth_khz, r.reflected_w,        r.effective_w,
          r.current_a,     r.voltage_v,      r.q_report};
}

// The model as it was computed on the x87: each formula in long double, one operation at a
// time, stored with a cast to float (entries in the domain never fault).
using L = long double;
// ln 2 with 64 significant bits, which the long double holds without rounding.
constexpr L kLn2 = 0xb.17217f7d1cf79acp-4L;
L ln87(L x) { return kLn2 * std::log2(x); }
// Squares as 2^(2 log2|base|), whose last bits may differ from base * base. For 7, t is about
// 5.615, n = 6 and f about -0.385; 2^0.385 is 1.306, its reciprocal 0.7656, and scaling by 2^6
// gives 49. Zero returns early because its logarithm is infinite; a standing wave ratio of 1 leads
// there.
L square87(L base) {
  if (base == 0) return 0;
  const L t = 2 * std::log2(std::fabs(base));
  const L n = std::nearbyint(t);
  const L f = t - n;
  L result = std::expm1(std::fabs(f) * kLn2) + 1;
  if (f < 0) result = 1 / result;
  return std::ldexp(result, static_cast<int>(n));
}
float st(L x) { return static_cast<float>(x); }

// The order of the statements matters: later formulas read fields already rounded to float, not
// the long double values. At 7 MHz, fraction 0.5 and conductor 14, the length is 20.36 m, the
// inductance about 39.99 and the capacitance about 12.93.
void compute_x87(const DipoleInputs& in, DipoleResults& r) {
  r.wavelength_m = st(300.0L / in.freq_mhz);
  for (std::size_t i = 0; i < kFractions.size(); ++i) {
    if (in.wave_fraction == kFractions[i])
      r.length_m = st((285.0f * kFractions[i]) / static_cast<L>(in.freq_mhz));
  }
  constexpr std::array<Single, 10> radius = {0.129413f, 0.102616f, 0.081407f, 0.064516f, 0.3175f,
                                             0.47625f,  0.635f,    0.79375f,  0.9525f,   1.27f};
  for (std::size_t i = 0; i < kConductors.size(); ++i) {
    if (in.conductor_size == kConductors[i]) r.radius_cm = radius[i];
  }
  // The leading 2.0L makes the whole chain long double, while the f constants keep their
  // single-precision values; an L suffix on them would change the result.
  r.inductance_uh = st(((ln87(2.0L * r.length_m * 100.0f / r.radius_cm) * 0.0046056f - 0.0046056f) *
                        r.length_m * 100.0f) /
                       2.302585f);
  r.lc_product = st(25330.0L / square87(in.freq_mhz));
  r.reactance_ohm = st(6.283185f * static_cast<L>(in.freq_mhz) * r.inductance_uh);
  r.capacitance_pf = st(static_cast<L>(r.lc_product) / r.inductance_uh);
  r.resonance_mhz = st(159.0L / std::sqrt(static_cast<L>(r.inductance_uh) * r.capacitance_pf));
  r.characteristic_ohm = st(ln87(static_cast<L>(r.length_m) * 100.0f / r.radius_cm) * 60.0f);
  r.radiation_ohm = st(35530.57f / static_cast<L>(r.characteristic_ohm));
  const L q = static_cast<L>(r.radiation_ohm) / in.line_impedance;
  // The ratio is turned over when below 1, so the stored value is at least 1: 58.48 ohms gives
  // about 1.17 on a 50 ohm line and 1.28 on a 75 ohm one.
  r.swr = q > 1 ? st(q) : (q < 1 ? st(static_cast<L>(in.line_impedance) / r.radiation_ohm) : st(q));
  r.q_bandwidth = st(static_cast<L>(r.reactance_ohm) / r.radiation_ohm);
  r.bandwidth_khz = st(static_cast<L>(in.freq_mhz) * 1000.0f / r.q_bandwidth);
  r.reflected_w =
      st(square87((static_cast<L>(r.swr) - 1.0f) / (static_cast<L>(r.swr) + 1.0f)) * in.power_w);
  r.effective_w = st(static_cast<L>(in.power_w) - r.reflected_w);
  r.current_a = st(std::sqrt(static_cast<L>(r.effective_w) / r.radiation_ohm));
  r.voltage_v = st(static_cast<L>(r.radiation_ohm) * r.current_a);
  r.q_report = st(static_cast<L>(r.capacitance_pf) / (static_cast<L>(r.current_a) * 300.0f) *
                  in.freq_mhz * r.voltage_v);
}
#endif

// The time includes clearing `r` before each pass, for both models alike. `entries` must not be
// empty, since its size is the divisor.
template <class Model>
double microseconds_per_pass(Model&& model, const std::vector<DipoleInputs>& entries) {
  DipoleResults r;
  const auto start = Clock::now();
  for (const auto& in : entries) {
    r = DipoleResults{};
    model(in, r);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // The volatile store gives the loop's last result an observable use.
  volatile float sink = r.q_report;
  (void)sink;
  return seconds / static_cast<double>(entries.size()) * 1e6;
}

}  // namespace

int main() {
  const auto entries = random_entries(100000);
  const double software = microseconds_per_pass(
      [](const DipoleInputs& in, DipoleResults& r) { dipolo::compute_dipole(in, r); }, entries);
  std::printf("model pass, software Extended: %.2f us\n", software);
#if defined(__x86_64__) || defined(__i386__)
  const double x87 = microseconds_per_pass(compute_x87, entries);
  std::printf("model pass, x87 long double: %.3f us\n", x87);
  std::printf("model pass ratio (software / x87): %.1f ratio\n", software / x87);
  std::size_t same = 0;
  // A separate, untimed loop, so the comparison adds nothing to the figures above.
  for (const auto& in : entries) {
    DipoleResults ours;
    DipoleResults theirs;
    dipolo::compute_dipole(in, ours);
    compute_x87(in, theirs);
    const auto a = fields_of(ours);
    const auto b = fields_of(theirs);
    bool all = true;
    for (std::size_t i = 0; i < a.size(); ++i) {
      // Comparing bits is stricter than == for zeros, as 0 and -0 count as different, and lets
      // identical NaNs agree.
      all = all && std::bit_cast<std::uint32_t>(a[i]) == std::bit_cast<std::uint32_t>(b[i]);
    }
    same += all ? 1 : 0;
  }
  std::printf("model passes identical to the x87's in all 18 values: %zu of %zu passes\n", same,
              entries.size());
#endif
  return 0;
}
