#include "platform/windows/locale.h"

#include <cstdint>
#include <span>
#include <string>

#include "platform/machine.h"

namespace dipolo {

std::unique_ptr<Charset> charset_named(std::string_view name) {
  if (names_utf8(name)) return utf8_charset();
  if (names_cp437(name)) return cp437_charset();
  if (name == "ASCII" || name == "US-ASCII" || name == "ANSI_X3.4-1968") return ascii_charset();
  return nullptr;
}

void take_users_locale() {}

std::string translated(const char* english) { return english; }

std::size_t printable_character_length(std::string_view text) {
  if (text.empty()) return 0;
  const CharStep step = decode_utf8(text);
  if (step.result != CharStep::Result::complete) return 0;
  const char32_t cp = step.code_point;
  if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return 0;
  return step.length;
}

}  // namespace dipolo
