// The user's language and character set in the page and under node. Everything is UTF-8: the
// page's terminal, the keys it sends, the piped answers. The program's own messages are in the
// language the run's environment names (LANGUAGE, LC_ALL, LC_MESSAGES or LANG, as gettext reads
// them: the page passes the browser's language) where there is a catalogue for it, built into
// the program (locale/LANG/LC_MESSAGES/dipolo.mo, embedded); English otherwise.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "platform/charset.h"

namespace dipolo {

// A character set by name for a setting (the printer's): UTF-8, code page 437 and ASCII;
// nullptr for any other name.
std::unique_ptr<Charset> charset_named(std::string_view name);

// A message of the program's own in the user's language; the English text when there is none.
std::string translate(const char* english);
// The same with each "%s" of the text, in turn, replaced by one of `values`.
std::string translate(const char* english, std::initializer_list<std::string_view> values);

}  // namespace dipolo
