#include "platform/web/catalogue.h"

#include <algorithm>

namespace dipolo {

std::vector<std::string> wanted_languages(const std::string& language_list,
                                          const std::string& locale) {
  // In the C locale gettext takes no language at all; C.UTF-8 still takes LANGUAGE's, and has
  // none of its own.
  if (locale.empty() || locale == "C" || locale == "POSIX") return {};
  const bool c_locale = locale.starts_with("C.");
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
  if (!c_locale) add(locale);
  return languages;
}

}  // namespace dipolo
