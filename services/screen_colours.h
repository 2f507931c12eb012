// The sixteen colours of the text screen by the numbers that TextScreen::set_colour takes. A
// foreground of blinking(n) is colour n, blinking; a background takes the colours 0 to 7, and a
// background of 8 to 15 shows as that colour less 8 (light_cyan shows as cyan).
#pragma once

namespace dipolo::colour {

inline constexpr int black = 0;
inline constexpr int blue = 1;
inline constexpr int green = 2;
inline constexpr int cyan = 3;
inline constexpr int red = 4;
inline constexpr int magenta = 5;
inline constexpr int brown = 6;
inline constexpr int light_grey = 7;
inline constexpr int dark_grey = 8;
inline constexpr int light_blue = 9;
inline constexpr int light_green = 10;
inline constexpr int light_cyan = 11;
inline constexpr int light_red = 12;
inline constexpr int light_magenta = 13;
inline constexpr int yellow = 14;
inline constexpr int bright_white = 15;

inline constexpr int blinking(int foreground) { return foreground + 16; }

}  // namespace dipolo::colour
