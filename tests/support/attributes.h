// The attribute bytes the tests expect, by name (foreground on background; see
// platform/interfaces.h for the bits). Written as the bytes themselves, not computed, so that
// a test holds the screen's encoding against them.
#pragma once

#include <cstdint>

namespace dipolo::test::attr {

inline constexpr std::uint8_t light_grey_on_black = 0x07;  // the display's colours at start
inline constexpr std::uint8_t light_grey_on_blue = 0x17;
inline constexpr std::uint8_t yellow_on_blue = 0x1E;
inline constexpr std::uint8_t white_on_blue = 0x1F;  // bright white
inline constexpr std::uint8_t white_on_red = 0x4F;   // bright white: the form's prompts

}  // namespace dipolo::test::attr
