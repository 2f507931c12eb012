// The ASCII control characters by name, for every layer: the keys of control characters, the
// teletype's control codes, the bytes that terminals and printers are sent. A header of plain
// constants, like the device interfaces beside it, which the services may include too.
#pragma once

#include <cstdint>

namespace dipolo::ascii {

inline constexpr std::uint8_t nul = 0;
inline constexpr std::uint8_t bell = 7;
inline constexpr std::uint8_t backspace = 8;
inline constexpr std::uint8_t tab = 9;
inline constexpr std::uint8_t line_feed = 10;
inline constexpr std::uint8_t vertical_tab = 11;
inline constexpr std::uint8_t form_feed = 12;
inline constexpr std::uint8_t carriage_return = 13;
inline constexpr std::uint8_t escape = 27;
inline constexpr std::uint8_t space = 32;  // the first printable character
inline constexpr std::uint8_t del = 127;   // the last code of ASCII, no printable character

// The control character that Ctrl with a key gives: control('C') is 3, control('[') is ESC,
// control('\\') 28, control('^') 30.
constexpr std::uint8_t control(char key) { return static_cast<std::uint8_t>(key & 0x1F); }

// Whether the code is one of ASCII's control characters (0 to 31, and DEL).
constexpr bool is_control(std::uint8_t code) { return code < space || code == del; }

}  // namespace dipolo::ascii
