// What the printers are set up with, read once when the machine starts: the name given to each
// of LPT1 to LPT3 (DIPOLO_LPT1 to DIPOLO_LPT3), the printer timeout (DIPOLO_PRINTER_TIMEOUT)
// and the printers' character set (DIPOLO_PRINTER_CHARSET). The same on every system; each system's
// printer port takes the settings as they were read and never reads the environment itself, so that
// a test hands in the settings it wants.
//
// A new setting is a field here, read in read_printer_settings (printer_settings.cpp); a value
// that cannot be used leaves the field at its default and adds a line to `problems`.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dipolo {

inline constexpr std::chrono::milliseconds kDefaultPrinterTimeout{30'000};
inline constexpr std::string_view kDefaultPrinterCharset = "CP437";

struct PrinterSettings {
  // DIPOLO_LPTn for printer n at index n - 1; empty when the variable is unset or empty (the
  // printer's default device then).
  std::array<std::string, 3> named;
  // How long a printer may take no byte before it is not ready.
  std::chrono::milliseconds timeout = kDefaultPrinterTimeout;
  // The character set the reports go to files, FIFOs and print commands in
  // (DIPOLO_PRINTER_CHARSET): "CP437", the report's own bytes, when unset or empty; "UTF-8" or
  // any name the system's conversion knows. The system's port checks the name.
  std::string charset = std::string(kDefaultPrinterCharset);
  // A line for standard error (without its newline) for each value that could not be used;
  // the run cannot start when there is one.
  std::vector<std::string> problems;

  // The name given to printer n (1..3), or empty.
  const std::string& name_of(int printer) const { return named[printer - 1]; }
};

// The environment as the settings are read from it: the value of a variable, empty when it is
// not set.
using EnvironmentLookup = std::function<std::string(const char* name)>;

// A start-up message in the user's language: `english` with its "%s" replaced by `value`.
using StartupMessage = std::function<std::string(const char* english, std::string_view value)>;

// `translate_message`: how the problems are worded (by default the English text).
PrinterSettings read_printer_settings(const EnvironmentLookup& environment,
                                      const StartupMessage& translate_message = {});

// The name of printer n's variable: "DIPOLO_LPT1" ...
std::string printer_variable(int printer);

// The timeout of a DIPOLO_PRINTER_TIMEOUT value: a decimal number of seconds greater than 0
// and below 2147483 ("30", "2.5", ".5"), rounded up to whole milliseconds; nullopt otherwise.
std::optional<std::chrono::milliseconds> parse_printer_timeout(std::string_view text);

// The timeout in words, as the printers' messages give it: "30 seconds", "0.3 seconds",
// "1 second".
std::string timeout_text(std::chrono::milliseconds timeout);

}  // namespace dipolo
