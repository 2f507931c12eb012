#include "platform/web/locale.h"

#include <fstream>
#include <iterator>

#include "platform/machine.h"
#include "platform/web/catalogue.h"

namespace dipolo {

namespace {

// The catalogue of the first wanted language that has one, from the catalogues built into the
// program (/locale/LANG/LC_MESSAGES/dipolo.mo); none: the English texts.
const Catalogue& users_catalogue() {
  static const Catalogue catalogue = [] {
    std::string locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      locale = environment_value(name);
      if (!locale.empty()) break;
    }
    for (const std::string& language : wanted_languages(environment_value("LANGUAGE"), locale)) {
      if (language == "en" || language.starts_with("en_")) break;
      std::ifstream file("/locale/" + language + "/LC_MESSAGES/dipolo.mo", std::ios::binary);
      if (!file) continue;
      const std::string bytes((std::istreambuf_iterator<char>(file)),
                              std::istreambuf_iterator<char>());
      if (auto found = read_catalogue(bytes)) return *found;
    }
    return Catalogue{};
  }();
  return catalogue;
}

}  // namespace

std::unique_ptr<Charset> charset_named(std::string_view name) {
  if (names_utf8(name)) return utf8_charset();
  if (names_cp437(name)) return cp437_charset();
  if (name == "ASCII" || name == "US-ASCII" || name == "ANSI_X3.4-1968") return ascii_charset();
  return nullptr;
}

std::string translate(const char* english) {
  const Catalogue& catalogue = users_catalogue();
  const auto found = catalogue.find(english);
  return found == catalogue.end() ? std::string(english) : found->second;
}

std::string translate(const char* english, std::initializer_list<std::string_view> values) {
  std::string text = translate(english);
  std::size_t from = 0;
  for (std::string_view value : values) {
    const std::size_t at = text.find("%s", from);
    if (at == std::string::npos) break;
    text.replace(at, 2, value);
    from = at + value.size();
  }
  return text;
}

void take_users_locale() { users_catalogue(); }

std::string translated(const char* english) { return translate(english); }

std::size_t printable_character_length(std::string_view text) {
  if (text.empty()) return 0;
  const CharStep step = decode_utf8(text);
  if (step.result != CharStep::Result::complete) return 0;
  const char32_t cp = step.code_point;
  if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return 0;
  return step.length;
}

}  // namespace dipolo
