/*
 * Fills values into message templates after translation, and measures a text's first character
 * through the user's character set.
 */
#include "platform/users_locale.h"

#include <span>

namespace dipolo {

std::string with_values(std::string text, std::initializer_list<std::string_view> values) {
  std::size_t from = 0;
  for (std::string_view value : values) {
    const std::size_t at = text.find("%s", from);
    if (at == std::string::npos) break;
    text.replace(at, 2, value);
    // The search resumes past the inserted value: "%s: %s" with the values "%s" and "x" gives "%s:
    // x".
    from = at + value.size();
  }
  return text;
}

std::string translate(const char* english, std::initializer_list<std::string_view> values) {
  return with_values(translate(english), values);
}

std::size_t printable_character_length(std::string_view text) {
  if (text.empty()) return 0;
  const CharStep step = users_charset().decode(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  if (step.result != CharStep::Result::complete) return 0;
  const char32_t cp = step.code_point;
  // DEL and the range 0x80 to 0x9F decode well but are controls too.
  if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return 0;
  return step.length;
}

}  // namespace dipolo
