// The PC character set, code page 437, to Unicode and back. glibc's iconv lacks the glyphs of
// the control codes (1-31 and 127: ☺ ♥ ► ⌂ ...), so the table is our own, used both ways.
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
std::string encode_utf8(char32_t code_point);

}  // namespace dipolo
