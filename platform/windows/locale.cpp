#include "platform/windows/locale.h"

#include <windows.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/machine.h"
#include "platform/windows/process.h"
#include "platform/windows/text.h"

namespace dipolo {

namespace {

// A message catalogue as msgfmt writes it (the GNU .mo format): the English texts and their
// translations, by the English text.
using Catalogue = std::unordered_map<std::string, std::string>;

std::optional<Catalogue> read_catalogue(const std::wstring& path) {
  std::ifstream file(path.c_str(), std::ios::binary);
  if (!file) return std::nullopt;
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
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
  const bool swapped = *word(0, false) != 0x950412DEu;
  if (swapped && *word(0, true) != 0x950412DEu) return std::nullopt;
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
    const std::string whole = bytes.substr(*offset, *length);
    return whole.substr(0, whole.find('\0'));
  };
  Catalogue catalogue;
  for (std::uint32_t n = 0; n < *count; ++n) {
    const auto english = text(*originals, n);
    const auto translation = text(*translations, n);
    if (!english || !translation) return std::nullopt;
    if (!english->empty() && !translation->empty()) catalogue.emplace(*english, *translation);
  }
  return catalogue;
}

// The languages to look for, as gettext chooses them: LANGUAGE (a list), then the first of
// LC_ALL, LC_MESSAGES and LANG, with and without its territory; none in the C locale. Where
// none of them is set, the user's language in Windows ("es-ES": es_ES, then es).
std::vector<std::string> wanted_languages() {
  std::string locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = environment_value(name);
    if (!locale.empty()) break;
  }
  const std::string language_list = environment_value("LANGUAGE");
  if (locale.empty() && language_list.empty()) {
    wchar_t name[LOCALE_NAME_MAX_LENGTH];
    if (GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) > 0) {
      locale = narrow(name);
      for (char& c : locale) {
        if (c == '-') c = '_';
      }
    }
  }
  if (locale == "C" || locale == "POSIX" || locale.starts_with("C.")) return {};
  std::vector<std::string> languages;
  auto add = [&](std::string language) {
    language = language.substr(0, language.find_first_of(".@"));
    if (language.empty()) return;
    languages.push_back(language);
    const std::size_t territory = language.find('_');
    if (territory != std::string::npos) languages.push_back(language.substr(0, territory));
  };
  for (std::size_t start = 0; start <= language_list.size();) {
    const std::size_t end = std::min(language_list.find(':', start), language_list.size());
    add(language_list.substr(start, end - start));
    start = end + 1;
  }
  add(locale);
  return languages;
}

// The folder of dipolo.exe.
std::wstring program_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return L".";
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

// The catalogue of the first wanted language that has one: locale\LANG\LC_MESSAGES\dipolo.mo
// beside dipolo.exe (as the build directory and the zip hold it). None: the English texts.
const Catalogue& users_catalogue() {
  static const Catalogue catalogue = [] {
    const std::wstring folder = program_folder();
    for (const std::string& language : wanted_languages()) {
      if (language == "en" || language.starts_with("en_")) break;
      const std::wstring path =
          folder + L"\\locale\\" + widen(language) + L"\\LC_MESSAGES\\dipolo.mo";
      if (auto found = read_catalogue(path)) return *found;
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

void take_users_locale() { users_catalogue(); }

std::string translated(const char* english) {
  const Catalogue& catalogue = users_catalogue();
  const auto found = catalogue.find(english);
  return found == catalogue.end() ? std::string(english) : found->second;
}

std::string translated(const char* english, std::string_view value) {
  std::string text = translated(english);
  const std::size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, value);
  return text;
}

std::size_t printable_character_length(std::string_view text) {
  if (text.empty()) return 0;
  const CharStep step = decode_utf8(text);
  if (step.result != CharStep::Result::complete) return 0;
  const char32_t cp = step.code_point;
  if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return 0;
  return step.length;
}

}  // namespace dipolo
