/*
 * Turns environment variables into a PrinterSettings value and converts timeouts between text and
 * milliseconds. The environment is reached only through the lookup passed in. Names and character
 * set are copied unchecked, while the timeout must parse; a rejected one keeps the default and
 * adds a message to the problems. Nothing is kept between calls.
 */
#include "platform/printer_settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "platform/users_locale.h"

namespace dipolo {

namespace {

// The longest timeout in seconds (below it): a timeout is waited for in int milliseconds, and the
// start-up message names this bound.
constexpr double kLongestTimeoutSeconds = 2147483.0;

}  // namespace

std::string printer_variable(int printer) { return "DIPOLO_LPT" + std::to_string(printer); }

PrinterSettings read_printer_settings(const EnvironmentLookup& environment,
                                      const StartupMessage& translate_message) {
  const StartupMessage english = [](const char* text, std::string_view value) {
    return with_values(text, {value});
  };
  // An empty std::function tests false and would throw if called, so the English wording stands in
  // for it.
  const StartupMessage& say = translate_message ? translate_message : english;
  PrinterSettings settings;
  for (int printer = 1; printer <= 3; ++printer) {
    settings.named[printer - 1] = environment(printer_variable(printer).c_str());
  }
  const std::string charset = environment("DIPOLO_PRINTER_CHARSET");
  if (!charset.empty()) settings.charset = charset;
  const std::string timeout = environment("DIPOLO_PRINTER_TIMEOUT");
  if (!timeout.empty()) {
    if (auto parsed = parse_printer_timeout(timeout)) {
      settings.timeout = *parsed;
    } else {
      settings.problems.push_back(
          say("dipolo: DIPOLO_PRINTER_TIMEOUT: \"%s\" is not a number of seconds (give a decimal "
              "number greater than 0 and below 2147483, such as 30 or 2.5)",
              timeout));
    }
  }
  return settings;
}

std::optional<std::chrono::milliseconds> parse_printer_timeout(std::string_view text) {
  // from_chars alone would also take "1e3", "inf" or "-5"; this lets through only digits with at
  // most one point, and at least one digit, so "." fails.
  const bool only_digits_and_point =
      !text.empty() && text.find_first_not_of("0123456789.") == std::string_view::npos &&
      std::count(text.begin(), text.end(), '.') <= 1 &&
      text.find_first_of("0123456789") != std::string_view::npos;
  if (!only_digits_and_point) return std::nullopt;
  double seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // Zero passes the character check, so "0.0" is turned away here.
  if (!(seconds > 0) || seconds >= kLongestTimeoutSeconds) return std::nullopt;
  // Rounding up keeps a tiny positive value from becoming no wait at all: 0.0001 s gives 1 ms, not
  // 0.
  return std::chrono::milliseconds(static_cast<long long>(std::ceil(seconds * 1000)));
}

std::string timeout_text(std::chrono::milliseconds timeout) {
  const auto ms = timeout.count();
  std::string text = std::to_string(ms / 1000);
  if (ms % 1000 != 0) {
    // Adding 1000 keeps the leading zeros: 2050 ms leaves 50, 1050 becomes "050", then "05",
    // giving "2.05 seconds". The remainder is not zero, so the trimming stops at a digit.
    std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
    while (fraction.back() == '0') fraction.pop_back();
    text.append(".").append(fraction);
  }
  return text + (ms == 1000 ? " second" : " seconds");
}

}  // namespace dipolo
