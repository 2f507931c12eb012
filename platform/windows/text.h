// Text at the edge of Windows: the program keeps UTF-8 (as on Linux), Windows' wide calls take
// UTF-16; and the words Windows has for its error codes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dipolo {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// Windows' own sentence for an error code (FormatMessageW, in the system's language), without
// the final full stop and line end: "The system cannot find the path specified". A code
// Windows has no words for is "error 1234".
std::string windows_error_text(std::uint32_t error);

}  // namespace dipolo
