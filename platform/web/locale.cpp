#include "platform/web/locale.h"

#include <cstdio>
#include <optional>
#include <string>

#include "platform/machine.h"
#include "platform/message_catalogue.h"

namespace dipolo {

namespace {

// The bytes of a file of the program's own (C's stdio: the streams of C++ would bring their
// whole library into the program for this one read); empty when it cannot be read.
std::string file_bytes(const std::string& path) {
  std::string bytes;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
    std::fclose(file);
  }
  return bytes;
}

// The catalogue of the first wanted language that has one, from the catalogues built into the
// program (/locale/LANG/LC_MESSAGES/dipolo.mo); none: the English texts.
const MessageCatalogue& users_catalogue() {
  static const MessageCatalogue catalogue = [] {
    std::string locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      locale = environment_value(name);
      if (!locale.empty()) break;
    }
    return first_catalogue(wanted_languages(environment_value("LANGUAGE"), locale),
                           [](const std::string& language) -> std::optional<MessageCatalogue> {
                             const std::string bytes =
                                 file_bytes("/locale/" + language + "/LC_MESSAGES/dipolo.mo");
                             if (bytes.empty()) return std::nullopt;
                             return read_message_catalogue(bytes);
                           });
  }();
  return catalogue;
}

}  // namespace

const Charset& users_charset() { return shared_utf8_charset(); }

std::unique_ptr<Charset> charset_named(std::string_view name) {
  return builtin_charset_named(name);
}

std::string translate(const char* english) { return translated(users_catalogue(), english); }

void take_users_locale() { users_catalogue(); }

}  // namespace dipolo
