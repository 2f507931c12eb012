// The user's language and character set on Windows. The console is written in UTF-16 and piped
// answers are read as UTF-8 (as on Linux in a UTF-8 locale), whatever the console's code
// pages. The program's own messages are in the user's language where there is a catalogue for
// it (locale\LANG\LC_MESSAGES\dipolo.mo beside dipolo.exe, msgfmt's format, read here): the
// language that LANGUAGE, LC_ALL, LC_MESSAGES or LANG names, as gettext reads them, or else
// the user's language in Windows; in UTF-8; English otherwise.
//
// What every system declares of its locale (users_charset: UTF-8, charset_named: the built-in
// sets, translate: the catalogue) is platform/users_locale.h, defined in locale.cpp; the
// catalogue's format is read by platform/message_catalogue.h.
#pragma once

#include "platform/users_locale.h"
