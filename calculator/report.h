// The result report: the title with the antenna type, a rule of stars and fourteen result lines,
// written through channel 1. Cursor moves and colours act on the screen only, so the same
// sequence shapes the report on the screen and has no effect on paper.
//
// A result line, from column 10:  " LONGITUD DE LA ANTENA= 20.35714 Metros"
#pragma once

#include "calculator/dipole.h"
#include "services/services.h"

namespace dipolo {

// The channel the report is written through.
inline constexpr int kReportChannel = 1;

void write_report(Services& services, const DipoleInputs& inputs, const DipoleResults& results);

}  // namespace dipolo
