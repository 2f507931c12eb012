// The values of one calculation: what the user typed and what the model computes from it.
// Both live for the whole run and are zeroed before every pass.
#pragma once

#include <string>

#include "services/real.h"

namespace dipolo {

struct DipoleInputs {
  Single device_choice = 0;  // 0 (or -0): the report on the screen; anything else: the printer
  std::string antenna_type;  // free text, only echoed in the report's title
  Single freq_mhz = 0;
  Single wave_fraction = 0;   // length as a fraction of a wavelength (0.125 ... 1)
  Single conductor_size = 0;  // wire gauge 10, 12, 14, 16 or a diameter in inches
  Single line_impedance = 0;  // ohms
  Single power_w = 0;
};

struct DipoleResults {
  Single wavelength_m = 0;
  Single length_m = 0;
  Single radius_cm = 0;
  Single inductance_uh = 0;
  Single lc_product = 0;
  Single reactance_ohm = 0;
  Single capacitance_pf = 0;
  Single resonance_mhz = 0;
  Single characteristic_ohm = 0;
  Single radiation_ohm = 0;
  Single swr = 0;
  Single q_bandwidth = 0;
  Single bandwidth_khz = 0;
  Single reflected_w = 0;
  Single effective_w = 0;
  Single current_a = 0;
  Single voltage_v = 0;
  Single q_report = 0;
};

}  // namespace dipolo
