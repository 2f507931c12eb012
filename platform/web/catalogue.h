// Which catalogue of the program's messages a run wants, without gettext (the web build has
// none): the languages its environment asks for, in gettext's order. Pure.
#pragma once

#include <string>
#include <vector>

namespace dipolo {

// LANGUAGE (a list, when a locale is set), then the locale (the first of LC_ALL, LC_MESSAGES
// and LANG that is set), each with and without its territory; none in the C locale (C.UTF-8
// takes LANGUAGE's only).
std::vector<std::string> wanted_languages(const std::string& language_list,
                                          const std::string& locale);

}  // namespace dipolo
