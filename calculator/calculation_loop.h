// The whole dialogue of dipolo: the device question, the heading and the entry form, the
// calculation, the result report on the screen or the printer, and the continue question,
// pass after pass until the user declines.
#pragma once

#include <string_view>

#include "calculator/dipole.h"
#include "services/services.h"

namespace dipolo {

// The calculator's module, as a fatal report names it: "... in module DORNAVEK at address ...".
inline constexpr std::string_view kModuleName = "DORNAVEK";

// Everything one pass types and computes; zeroed before every pass.
struct CalculatorValues {
  DipoleInputs inputs;
  DipoleResults results;
  Single again_answer = 0;
};

// Leaves only through the end of the run (status 0) or a fatal error.
[[noreturn]] void run_calculator(Services& services);

}  // namespace dipolo
