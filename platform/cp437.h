// The PC character set, code page 437, to Unicode and back, and its ASCII stand-ins. glibc's iconv
// lacks the glyphs of the control codes (1-31 and 127: ☺ ♥ ► ⌂ ...), so the table is our own, used
// both ways.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace dipolo {

// The glyph shown for a code (0 and 255 show as a blank, U+0020 and U+00A0).
char32_t cp437_to_unicode(std::uint8_t code);
// The code of a typed character; nullopt when code page 437 lacks it.
std::optional<std::uint8_t> unicode_to_cp437(char32_t code_point);
std::string cp437_to_utf8(std::uint8_t code);
// The ASCII character drawn or printed for a glyph where a character set lacks it: é as e, ─ as
// -, ┼ as +, ░ as #, ► as >, ☺ as ? (platform/cp437.cpp has the whole table); a blank for 0
// and 255.
char cp437_stand_in(std::uint8_t code);

}  // namespace dipolo
