// The electrical model of a wire dipole: eighteen results from the five typed numbers.
//
// Worked example, to four figures: 7 MHz, half a wave, gauge 14, a 50-ohm line and 100 W give a
// length of 20.36 m, 39.99 uH, a reactance of 1759 ohm, 12.93 pF, a characteristic resistance
// of 607.6 ohm, a radiation resistance of 58.48 ohm, SWR 1.170, a bandwidth of 232.8 kHz,
// 0.6105 W reflected, 99.39 W effective, 1.304 A, 76.24 V and a Q of 17.64.
#pragma once

#include "calculator/dipole.h"

namespace dipolo {

// Runs the eighteen steps in order; the first arithmetic fault ends the run.
void compute_dipole(const DipoleInputs& in, DipoleResults& r);

}  // namespace dipolo
