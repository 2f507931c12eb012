#include "platform/windows/locale.h"

#include <windows.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/message_catalogue.h"
#include "platform/windows/process.h"
#include "platform/windows/text.h"

namespace dipolo {

namespace {

// The catalogue in the file, or nullopt when there is none there or it is no catalogue.
std::optional<MessageCatalogue> read_catalogue_file(const std::wstring& path) {
  std::ifstream file(path.c_str(), std::ios::binary);
  if (!file) return std::nullopt;
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return read_message_catalogue(bytes);
}

// The languages to look for, as gettext chooses them (wanted_languages): LANGUAGE, then the
// first of LC_ALL, LC_MESSAGES and LANG; where none of those is set, the user's language in
// Windows ("es-ES": es_ES, then es) is the locale.
std::vector<std::string> users_languages() {
  std::string locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = environment_value(name);
    if (!locale.empty()) break;
  }
  if (locale.empty()) {
    wchar_t name[LOCALE_NAME_MAX_LENGTH];
    if (GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) > 0) {
      locale = narrow(name);
      for (char& c : locale) {
        if (c == '-') c = '_';
      }
    }
  }
  return wanted_languages(environment_value("LANGUAGE"), locale);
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
const MessageCatalogue& users_catalogue() {
  static const MessageCatalogue catalogue = [] {
    const std::wstring folder = program_folder();
    return first_catalogue(users_languages(), [&](const std::string& language) {
      return read_catalogue_file(folder + L"\\locale\\" + widen(language) +
                                 L"\\LC_MESSAGES\\dipolo.mo");
    });
  }();
  return catalogue;
}

}  // namespace

const Charset& users_charset() { return shared_utf8_charset(); }

std::unique_ptr<Charset> charset_named(std::string_view name) {
  return builtin_charset_named(name);
}

void take_users_locale() { users_catalogue(); }

std::string translate(const char* english) { return translated(users_catalogue(), english); }

}  // namespace dipolo
