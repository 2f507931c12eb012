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

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace dipolo {

using MessageCatalogue = std::unordered_map<std::string, std::string>;

// The catalogue that the bytes hold; nullopt when they are no catalogue, or one cut short or
// pointing outside itself.
std::optional<MessageCatalogue> read_message_catalogue(std::string_view bytes);

}  // namespace dipolo
