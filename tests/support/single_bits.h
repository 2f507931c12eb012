// A Single by its bits and back, for tests that compare values bit for bit (so that the sign
// of a zero counts) or walk the values by their bit patterns.
#pragma once

#include <bit>
#include <cstdint>

#include "services/real.h"

namespace dipolo::test {

inline std::uint32_t bits_of(Single value) { return std::bit_cast<std::uint32_t>(value); }
inline Single single_of_bits(std::uint32_t bits) { return std::bit_cast<Single>(bits); }

}  // namespace dipolo::test
