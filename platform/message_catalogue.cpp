/*
 * Parses the bytes of a .mo catalogue into a map and settles which language's map is used.
 * wanted_languages orders the names, first_catalogue tries a list of names through its read
 * callback, and translated looks a text up in the resulting map. Nothing is kept between calls,
 * and a text without a translation comes back in English.
 */
#include "platform/message_catalogue.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace dipolo {

namespace {

constexpr std::uint32_t kMagic = 0x950412DEu;

}  // namespace

std::optional<MessageCatalogue> read_message_catalogue(std::string_view bytes) {
  // The header words read below end at byte 20, so past this check both reads of the magic have a
  // value to dereference.
  if (bytes.size() < 28) return std::nullopt;
  auto word = [&](std::size_t at, bool swapped) -> std::optional<std::uint32_t> {
    if (at > bytes.size() || bytes.size() - at < 4) return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      // Builds the value from single bytes, whatever the host's byte order: a file starting DE 12
      // 04 95 matches unswapped, one starting 95 04 12 DE swapped.
      const auto byte = static_cast<std::uint8_t>(bytes[at + (swapped ? 3 - i : i)]);
      value |= static_cast<std::uint32_t>(byte) << (8 * i);
    }
    return value;
  };
  const bool swapped = *word(0, false) != kMagic;
  if (swapped && *word(0, true) != kMagic) return std::nullopt;
  const auto count = word(8, swapped);
  const auto originals = word(12, swapped);
  const auto translations = word(16, swapped);
  if (!count || !originals || !translations) return std::nullopt;
  auto text = [&](std::uint32_t table, std::uint32_t n) -> std::optional<std::string> {
    const auto length = word(table + 8 * static_cast<std::size_t>(n), swapped);
    const auto offset = word(table + 8 * static_cast<std::size_t>(n) + 4, swapped);
    // The offset is checked first so that the subtraction cannot wrap below zero.
    if (!length || !offset || *offset > bytes.size() || bytes.size() - *offset < *length) {
      return std::nullopt;
    }
    // Of a message with plural forms, the first (the texts are NUL-separated).
    const std::string_view whole = bytes.substr(*offset, *length);
    return std::string(whole.substr(0, whole.find('\0')));
  };
  MessageCatalogue catalogue;
  for (std::uint32_t n = 0; n < *count; ++n) {
    const auto english = text(*originals, n);
    const auto translation = text(*translations, n);
    // One entry pointing outside the bytes rejects the whole catalogue, which also ends the loop
    // early when the count is absurdly large.
    if (!english || !translation) return std::nullopt;
    if (!english->empty() && !translation->empty()) catalogue.emplace(*english, *translation);
  }
  return catalogue;
}

std::vector<std::string> wanted_languages(std::string_view language_list, std::string_view locale) {
  if (locale.empty() || locale == "C" || locale == "POSIX") return {};
  const bool c_locale = locale.starts_with("C.");
  std::vector<std::string> languages;
  auto add = [&](std::string_view language) {
    language = language.substr(0, language.find_first_of(".@"));
    if (language.empty()) return;
    languages.emplace_back(language);
    const std::size_t territory = language.find('_');
    if (territory != std::string_view::npos) languages.emplace_back(language.substr(0, territory));
  };
  // For "fr:es" start goes 0, 3, 6 and the loop ends; empty items reach add, which drops them.
  for (std::size_t start = 0; start <= language_list.size();) {
    const std::size_t end = std::min(language_list.find(':', start), language_list.size());
    add(language_list.substr(start, end - start));
    start = end + 1;
  }
  if (!c_locale) add(locale);
  return languages;
}

MessageCatalogue first_catalogue(
    const std::vector<std::string>& languages,
    const std::function<std::optional<MessageCatalogue>(const std::string& language)>& read) {
  for (const std::string& language : languages) {
    // With "en:fr" French is never read.
    if (language == "en" || language.starts_with("en_")) break;
    if (auto found = read(language)) return *std::move(found);
  }
  return MessageCatalogue{};
}

std::string translated(const MessageCatalogue& catalogue, const char* english) {
  const auto found = catalogue.find(english);
  return found == catalogue.end() ? std::string(english) : found->second;
}

}  // namespace dipolo
