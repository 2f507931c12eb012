// The user's language and character set on Windows. The console is written in UTF-16 and piped
// answers are read as UTF-8 (as on Linux in a UTF-8 locale), whatever the console's code
// pages; the program's own messages are in English (no message catalogue is read on Windows).
#pragma once

#include <memory>
#include <string_view>

#include "platform/charset.h"

namespace dipolo {

// A character set by name for a setting (the printer's): the built-in UTF-8, code page 437 and
// ASCII; nullptr for any other name.
std::unique_ptr<Charset> charset_named(std::string_view name);

}  // namespace dipolo
