// The user's locale on Linux: its character set (nl_langinfo(CODESET) after setlocale(LC_ALL,
// "")) for the keys, the screen and the piped answers, and its language for the program's own
// messages (GNU gettext, text domain "dipolo"). Taken once, on first use.
//
// A set that iconv cannot convert is replaced by ASCII (the glyphs' stand-ins), with a warning
// for standard error before the screen is taken (charset_warning), and the messages stay in
// English. The catalogues are looked for beside the binary when it runs from its build
// directory (build/locale/), otherwise under the prefix it was installed to
// (PREFIX/share/locale).
//
// What every system declares of its locale (users_charset, charset_named: the built-in sets or
// any set iconv converts, translate: gettext) is platform/users_locale.h; this is Linux's alone.
#pragma once

#include <string>

#include "platform/users_locale.h"

namespace dipolo {

// The warning about a character set that cannot be converted, or "".
const std::string& charset_warning();

}  // namespace dipolo
