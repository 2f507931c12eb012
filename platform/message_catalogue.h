// A message catalogue as msgfmt writes it (the GNU .mo format), read from its bytes: the English
// texts and their translations, by the English text. Pure, the same on every system: the systems
// without gettext (Windows, the browser) read their catalogue file and look the messages up here.
//
//   magic 0x950412DE in either byte order, then at 8 the number of messages and at 12 and 16 the
//   tables of the originals and of the translations: for each message its length and offset.
//
// Of a message with plural forms, the first form is kept; an entry with an empty original (the
// catalogue's header) or an empty translation is left out, so that it reads as untranslated.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace dipolo {

using MessageCatalogue = std::unordered_map<std::string, std::string>;

// The catalogue that the bytes hold; nullopt when they are no catalogue, or one cut short or
// pointing outside itself.
std::optional<MessageCatalogue> read_message_catalogue(std::string_view bytes);

// The languages whose catalogue a run wants, in gettext's order: each of LANGUAGE's (a
// colon-separated list), then the locale's (the first of LC_ALL, LC_MESSAGES and LANG that is
// set, or what the system says where none is), each with and without its territory. None in
// the C locale or with no locale at all; C.UTF-8 takes LANGUAGE's only.
//   ("", "es_ES.UTF-8") -> es_ES, es      ("fr:es", "en_US.UTF-8") -> fr, es, en_US, en
//   ("es", "C") -> none                   ("es", "C.UTF-8") -> es
std::vector<std::string> wanted_languages(std::string_view language_list, std::string_view locale);

// The catalogue of the first of the languages that `read` finds one for; the search ends at
// English, whose texts are the program's own. None found: an empty catalogue (English).
MessageCatalogue first_catalogue(
    const std::vector<std::string>& languages,
    const std::function<std::optional<MessageCatalogue>(const std::string& language)>& read);

// A message in the catalogue's language: its translation, or the English text where it has none.
std::string translated(const MessageCatalogue& catalogue, const char* english);

}  // namespace dipolo
