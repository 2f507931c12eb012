#include "calculator/dipole_model.h"

#include <array>

namespace dipolo {

namespace {

// Length of the antenna, in metres times MHz, for each fraction of a wavelength the model
// knows (285 x the fraction).
struct WaveFractionRow {
  Single fraction;
  Single length_constant;
};
constexpr std::array<WaveFractionRow, 8> kWaveFractions = {{
    {0.125f, 35.625f},
    {0.25f, 71.25f},
    {0.375f, 106.875f},
    {0.5f, 142.5f},
    {0.625f, 178.125f},
    {0.75f, 213.75f},
    {0.875f, 249.375f},
    {1.0f, 285.0f},
}};

// Conductor radius in centimetres (the diameter in inches x 1.27) for the wire gauges 10, 12,
// 14 and 16 and the diameters 1/4 to 1 inch. 7/8 inch is not among them.
struct ConductorRow {
  Single size;
  Single radius_cm;
};
constexpr std::array<ConductorRow, 10> kConductors = {{
    {10.0f, 0.129413f},
    {12.0f, 0.102616f},
    {14.0f, 0.081407f},
    {16.0f, 0.064516f},
    {0.25f, 0.3175f},
    {0.375f, 0.47625f},
    {0.5f, 0.635f},
    {0.625f, 0.79375f},
    {0.75f, 0.9525f},
    {1.0f, 1.27f},
}};

}  // namespace

void compute_dipole(const DipoleInputs& in, DipoleResults& r) {
  assign(r.wavelength_m, [&] { return Ext(300.0f) / in.freq_mhz; });

  // Every row is tested; the fractions are distinct, so at most one matches.
  for (const auto& row : kWaveFractions) {
    if (real_equal(in.wave_fraction, row.fraction)) {
      assign(r.length_m, [&] { return Ext(row.length_constant) / in.freq_mhz; });
    }
  }
  for (const auto& row : kConductors) {
    if (real_equal(in.conductor_size, row.size)) {
      r.radius_cm = row.radius_cm;
    }
  }

  assign(r.inductance_uh, [&] {
    return ((ln(Ext(2.0f) * r.length_m * 100.0f / r.radius_cm) * 0.0046056f - 0.0046056f) *
            r.length_m * 100.0f) /
           2.302585f;
  });
  assign(r.lc_product, [&] { return Ext(25330.0f) / pow(in.freq_mhz, 2.0f); });
  assign(r.reactance_ohm, [&] { return Ext(6.283185f) * in.freq_mhz * r.inductance_uh; });
  assign(r.capacitance_pf, [&] { return Ext(r.lc_product) / r.inductance_uh; });
  // The product stays in Extended up to the square root.
  assign(r.resonance_mhz,
         [&] { return Ext(159.0f) / sqrt(Ext(r.inductance_uh) * r.capacitance_pf); });
  assign(r.characteristic_ohm, [&] { return ln(Ext(r.length_m) * 100.0f / r.radius_cm) * 60.0f; });
  assign(r.radiation_ohm, [&] { return Ext(35530.57f) / r.characteristic_ohm; });

  // Standing-wave ratio: the larger of the two resistances over the smaller. A perfect match
  // (the ratio exactly 1) gives an SWR of 1.
  const Ext q = evaluate([&] { return Ext(r.radiation_ohm) / in.line_impedance; });
  switch (compare_real(q.value(), 1.0L)) {
    case Comparison::greater:
      assign(r.swr, [&] { return Ext(r.radiation_ohm) / in.line_impedance; });
      break;
    case Comparison::less:
      assign(r.swr, [&] { return Ext(in.line_impedance) / r.radiation_ohm; });
      break;
    case Comparison::equal: assign(r.swr, [&] { return q; }); break;
  }

  assign(r.q_bandwidth, [&] { return Ext(r.reactance_ohm) / r.radiation_ohm; });
  assign(r.bandwidth_khz, [&] { return Ext(in.freq_mhz) * 1000.0f / r.q_bandwidth; });
  assign(r.reflected_w,
         [&] { return pow((Ext(r.swr) - 1.0f) / (Ext(r.swr) + 1.0f), 2.0f) * in.power_w; });
  assign(r.effective_w, [&] { return Ext(in.power_w) - r.reflected_w; });
  assign(r.current_a, [&] { return sqrt(Ext(r.effective_w) / r.radiation_ohm); });
  assign(r.voltage_v, [&] { return Ext(r.radiation_ohm) * r.current_a; });
  assign(r.q_report, [&] {
    return Ext(r.capacitance_pf) / (Ext(r.current_a) * 300.0f) * in.freq_mhz * r.voltage_v;
  });
}

}  // namespace dipolo
