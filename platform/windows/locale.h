// The user's language and character set on Windows. The console is written in UTF-16 and piped
// answers are read as UTF-8 (as on Linux in a UTF-8 locale), whatever the console's code
// pages. The program's own messages are in the user's language where there is a catalogue for
// it (locale\LANG\LC_MESSAGES\dipolo.mo beside dipolo.exe, msgfmt's format, read here): the
// language that LANGUAGE, LC_ALL, LC_MESSAGES or LANG names, as gettext reads them, or else
// the user's language in Windows; in UTF-8; English otherwise.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/charset.h"

namespace dipolo {

// A character set by name for a setting (the printer's): the built-in UTF-8, code page 437 and
// ASCII; nullptr for any other name.
std::unique_ptr<Charset> charset_named(std::string_view name);

// A message of the program's own with its one "%s" replaced by `value`, in the user's language.
std::string translated(const char* english, std::string_view value);

}  // namespace dipolo
