#include "platform/web/job_name.h"

#include <cstdint>

#include "platform/cp437.h"

namespace dipolo {

namespace {

bool is_safe(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

bool is_device_name(const std::string& stem) {
  std::string upper;
  for (char c : stem) upper.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
         upper[3] >= '1' && upper[3] <= '9';
}

}  // namespace

std::string safe_file_stem(std::string_view name) {
  std::string stem;
  bool gap = false;
  for (char raw : name) {
    const auto code = static_cast<std::uint8_t>(raw);
    char c = raw;
    // A letter with an accent or a mark: its plain letter (code page 437's ASCII stand-in).
    if (code >= 0x80) c = cp437_stand_in(code);
    // Nothing at the start but a letter or a digit (a leading '-' reads as an option).
    if (c != 0 && is_safe(c) && (!stem.empty() || (c != '-' && c != '_'))) {
      if (gap && !stem.empty()) stem.push_back('_');
      gap = false;
      if (stem.size() >= kJobNameLimit) break;
      stem.push_back(c);
    } else {
      gap = true;
    }
  }
  while (!stem.empty() && (stem.back() == '_' || stem.back() == '-')) stem.pop_back();
  if (stem.size() > kJobNameLimit) stem.resize(kJobNameLimit);
  if (stem.empty()) return "dipolo";
  if (is_device_name(stem)) stem.push_back('_');
  return stem;
}

std::string printer_job_file_name(std::string_view title) {
  constexpr std::string_view kPrefix = "dipolo:";
  if (title.starts_with(kPrefix)) title.remove_prefix(kPrefix.size());
  return safe_file_stem(title) + ".txt";
}

}  // namespace dipolo
