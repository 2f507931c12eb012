// The user's language and character set in the page and under node (users_locale.h declares
// them). Everything is UTF-8: the page's terminal, the keys it sends, the piped answers. The
// program's own messages are in the language the run's environment names (LANGUAGE, LC_ALL,
// LC_MESSAGES or LANG, as gettext reads them: the page passes the browser's language) where
// there is a catalogue for it, built into the program (locale/LANG/LC_MESSAGES/dipolo.mo,
// embedded, read with message_catalogue.h); English otherwise. The printers' character sets are
// the built-in UTF-8, code page 437 and ASCII.
#pragma once

#include "platform/users_locale.h"
