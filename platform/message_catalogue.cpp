#include "platform/message_catalogue.h"

#include <cstddef>
#include <cstdint>

namespace dipolo {

namespace {

constexpr std::uint32_t kMagic = 0x950412DEu;

}  // namespace

std::optional<MessageCatalogue> read_message_catalogue(std::string_view bytes) {
  if (bytes.size() < 28) return std::nullopt;
  auto word = [&](std::size_t at, bool swapped) -> std::optional<std::uint32_t> {
    if (at > bytes.size() || bytes.size() - at < 4) return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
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
    if (!english || !translation) return std::nullopt;
    if (!english->empty() && !translation->empty()) catalogue.emplace(*english, *translation);
  }
  return catalogue;
}

}  // namespace dipolo
