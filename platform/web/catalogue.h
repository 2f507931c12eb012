// The program's message catalogues, read without gettext (the web build has none): which
// languages a run's environment asks for, and the catalogue's translations. Pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace dipolo {

// The languages to look for, as gettext chooses them from the variables' values: LANGUAGE (a
// list, when a locale is set), then the first of LC_ALL, LC_MESSAGES and LANG, each with and
// without its territory; none in the C locale (C.UTF-8 takes LANGUAGE's only). Pure.
std::vector<std::string> wanted_languages(const std::string& language_list,
                                          const std::string& locale);

// A message catalogue as msgfmt writes it (the GNU .mo format): the translations by English
// text; nullopt when the bytes are not one. Pure.
using Catalogue = std::unordered_map<std::string, std::string>;
std::optional<Catalogue> read_catalogue(std::string_view bytes);

}  // namespace dipolo
