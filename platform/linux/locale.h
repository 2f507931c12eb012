// The user's locale on Linux: its character set (nl_langinfo(CODESET) after setlocale(LC_ALL,
// "")) for the keys, the screen and the piped answers, and its language for the program's own
// messages (GNU gettext, text domain "dipolo"). Taken once, on first use.
//
// A set that iconv cannot convert is replaced by ASCII (the glyphs' stand-ins), with a warning
// for standard error before the screen is taken (charset_warning), and the messages stay in
// English. The catalogues are looked for beside the binary when it runs from its build
// directory (build/locale/), otherwise under the prefix it was installed to
// (PREFIX/share/locale).
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "platform/charset.h"

namespace dipolo {

// The locale's character set.
const Charset& users_charset();
// The warning about a character set that cannot be converted, or "".
const std::string& charset_warning();

// A character set by name for a setting (the printer's): the built-in UTF-8, code page 437 and
// ASCII, or any set iconv converts; nullptr for a name iconv does not know.
std::unique_ptr<Charset> charset_named(std::string_view name);

// A message of the program's own in the user's language and character set (gettext); the
// English text when there is no translation.
std::string translate(const char* english);
// The same with each "%s" of the text, in turn, replaced by one of `values` (the values are
// never read for more "%s").
std::string translate(const char* english, std::initializer_list<std::string_view> values);
// The form of a message that a number decides (gettext's plural forms): `singular` or `plural`
// in English, the user's language's own form where it has a catalogue, each "%s" replaced by
// one of `values` in turn.
std::string translate_plural(const char* singular, const char* plural, unsigned long count,
                             std::initializer_list<std::string_view> values);

}  // namespace dipolo
