/*
 * Works out from a clock value alone which half of the blink is current, and blanks the blinking
 * cells in a copy of the memory.
 */
#include "platform/web/blink.h"

#include <cmath>

namespace dipolo {

DisplayMemory blink_phase(const DisplayMemory& memory, bool shown) {
  DisplayMemory phase = memory;
  if (shown) return phase;
  for (Cell& cell : phase.cells) {
    if (attribute::blinks(cell.attr)) cell.ch = ' ';
  }
  return phase;
}

bool blink_shown_at(double now_ms) {
  // A half lasts about 228.57 ms: at 300 ms the quotient floors to 1, which is odd, so the
  // characters are hidden.
  return static_cast<long long>(std::floor(now_ms / kBlinkHalfPeriodMs)) % 2 == 0;
}

double until_blink_change(double now_ms) {
  const double into = std::fmod(now_ms, kBlinkHalfPeriodMs);
  return kBlinkHalfPeriodMs - into;
}

bool has_blinking_characters(const DisplayMemory& memory) {
  for (const Cell& cell : memory.cells) {
    if (attribute::blinks(cell.attr) && cell.ch != ' ' && cell.ch != 0 && cell.ch != 255) {
      return true;
    }
  }
  return false;
}

}  // namespace dipolo
