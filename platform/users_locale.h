// The user's locale as every system gives it to the rest of the platform: the character set of
// the keys, the screen and the piped answers, the character sets by name (for the printers'
// setting), and the program's own messages in the user's language. Declared once, here.
//
// Each system's folder defines the first three (platform/linux/locale.cpp: setlocale, iconv and
// gettext; platform/windows/locale.cpp: UTF-8 and the catalogue beside dipolo.exe), and
// take_users_locale of machine.h; the rest is the same on every system (users_locale.cpp). A new
// system can build its charset_named on builtin_charset_named (charset.h) and its translate on a
// catalogue that message_catalogue.h reads.
//
// The program's own messages (the usage, start-up errors, warnings, the printers' cause lines)
// are written in English through translate(); tools/update-po collects them from every folder of
// platform/ for po/dipolo.pot. The dialogue's texts never go through it.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "platform/charset.h"

namespace dipolo {

// ---- each system's own ----

// The user's character set (the locale's on Linux, UTF-8 on Windows).
const Charset& users_charset();

// A character set by name for a setting (the printers'): the built-in UTF-8, code page 437 and
// ASCII, and whatever else the system converts; nullptr for a name it does not know.
std::unique_ptr<Charset> charset_named(std::string_view name);

// A message of the program's own in the user's language and character set; the English text
// when there is no translation.
std::string translate(const char* english);

// ---- the same on every system (users_locale.cpp) ----

// `text` with each "%s", in turn, replaced by one of `values` (a value is never read for more
// "%s"; a "%s" left without a value stays).
std::string with_values(std::string text, std::initializer_list<std::string_view> values);

// translate() of the text, with its values: translate("%s: %s", {path, reason}).
std::string translate(const char* english, std::initializer_list<std::string_view> values);

// The bytes of the character at the start of `text` when it is a printable character of the
// user's character set; 0 when it is not (a control, a byte the set does not take, a cut
// sequence).
std::size_t printable_character_length(std::string_view text);

}  // namespace dipolo
