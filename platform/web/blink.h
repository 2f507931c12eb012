// The blink of the PC's text display, for a terminal that does not blink by itself (the page's):
// the blinking cells' characters shown and hidden by turns, at the PC's rate. Pure.
#pragma once

#include "platform/interfaces.h"

namespace dipolo {

// The PC's text blink: 16 frames of its 70 Hz display shown, 16 hidden.
inline constexpr double kBlinkHalfPeriodMs = 16 * 1000.0 / 70.0;

// The memory as it shows at a moment of the blink: where `shown` is false every blinking cell
// shows its background only. Pure.
DisplayMemory blink_phase(const DisplayMemory& memory, bool shown);
// Whether blinking cells are shown at `now_ms` (the first half of each period), and the
// milliseconds to the next change.
bool blink_shown_at(double now_ms);
double until_blink_change(double now_ms);
// Whether the memory has a cell that blinks and shows a character.
bool has_blinking_characters(const DisplayMemory& memory);

}  // namespace dipolo
