/*
 * Gives printer ports their shared start-up settings, problem lines, error mapping and character
 * conversion. Settings problems are collected in the returned settings, while a failing printer's
 * line is built from translated pieces and passes through say_printer_problem to the deferred
 * standard error. Both error lookups search one table, by number or by name, so they agree on what
 * a failure means.
 */
#include "platform/printer_common.h"

#include <algorithm>
#include <cerrno>

#include "platform/deferred_standard_error.h"
#include "platform/machine.h"
#include "platform/printer_settings.h"
#include "platform/users_locale.h"

namespace dipolo {

PrinterSettings take_printer_settings(const char* unknown_charset) {
  PrinterSettings settings = read_printer_settings(
      environment_value,
      [](const char* english, std::string_view value) { return translate(english, {value}); });
  if (!charset_named(settings.charset)) {
    // The problem is worded before the default replaces the name, since the message quotes the
    // rejected one.
    settings.problems.push_back(translate(unknown_charset, {settings.charset}));
    settings.charset = kDefaultPrinterCharset;
  }
  return settings;
}

void say_printer_problem(int printer, std::string_view text) {
  std::string line = "dipolo: LPT" + std::to_string(printer) + ": ";
  line.append(text).append("\n");
  defer_standard_error(line);
}

std::string quoted_command(const std::string& command) {
  return translate("print command \"%s\"", {command});
}

// Only exactly 1000 ms takes the singular message; otherwise the number is cut from timeout_text
// at its first space and put into the translated plural, so 500 ms reads "0.5 seconds".
std::string timeout_words(std::chrono::milliseconds timeout) {
  const std::string text = timeout_text(timeout);
  if (timeout.count() == 1000) return translate("1 second");
  return translate("%s seconds", {text.substr(0, text.find(' '))});
}

// The timeout fills the "%s" in what first; then a command is followed by a space, as the subject
// of the sentence, and a printer's name by a colon.
void say_printer_stalled(int printer, const std::string& name, bool command, std::string_view what,
                         std::chrono::milliseconds timeout) {
  std::string reason = with_values(std::string(what), {timeout_words(timeout)});
  reason.append(" (DIPOLO_PRINTER_TIMEOUT)");
  say_printer_problem(printer,
                      command ? quoted_command(name) + " " + reason : name + ": " + reason);
}

namespace {

// The system's errors of a failed write, by the failure they are.
struct ErrorFailure {
  int error;
  // Lets a host whose error numbers differ from this C library's be matched by the symbolic name.
  std::string_view name;
  PrinterFailure failure;
};
// clang-format off
constexpr ErrorFailure kFailureOfError[] = {
    {ENOSPC, "ENOSPC", PrinterFailure::out_of_paper},
#ifdef EDQUOT  // (a C library without quotas has none)
    {EDQUOT, "EDQUOT", PrinterFailure::out_of_paper},  // the disk quota: full for this user
#endif
    {EFBIG, "EFBIG", PrinterFailure::out_of_paper},    // the file-size limit
    {EAGAIN, "EAGAIN", PrinterFailure::not_ready},     // after the printer timeout
    {EBUSY, "EBUSY", PrinterFailure::not_ready},
    {ETIMEDOUT, "ETIMEDOUT", PrinterFailure::not_ready},
    {EPIPE, "EPIPE", PrinterFailure::write_fault},
    {ENODEV, "ENODEV", PrinterFailure::unavailable},
    {ENXIO, "ENXIO", PrinterFailure::unavailable},
    {EACCES, "EACCES", PrinterFailure::write_protect},
    {EPERM, "EPERM", PrinterFailure::write_protect},
    {EROFS, "EROFS", PrinterFailure::write_protect},
};
// clang-format on

}  // namespace

// A number without a row, 0 included, gives other and not none, so call it only after a write has
// failed.
PrinterFailure printer_failure_of_error(int error_number) {
  for (const ErrorFailure& row : kFailureOfError) {
    if (row.error == error_number) return row.failure;
  }
  return PrinterFailure::other;
}

PrinterFailure printer_failure_of_error(std::string_view error_name) {
  for (const ErrorFailure& row : kFailureOfError) {
    if (row.name == error_name) return row.failure;
  }
  return PrinterFailure::other;
}

// Rounds up, so 0.4 ms left gives 1 and a wait does not end just short of the deadline; a passed
// deadline gives 0, not a negative number. The time left must fit an int, about 24 days.
int milliseconds_until(PrinterClock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - PrinterClock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

PrinterEncoding printer_encoding_named(const std::string& name) {
  const std::unique_ptr<Charset> charset = charset_named(name);
  return charset ? PrinterEncoding(*charset) : PrinterEncoding();
}

std::string in_encoding(const PrinterEncoding& encoding, std::string_view text) {
  std::string encoded;
  encoded.reserve(text.size());
  // The cast keeps codes from 128 up positive where char is signed: 0xA4 is 164, not -92. A glyph
  // may take several bytes, so the result can outgrow the reserved size.
  for (char code : text) encoded.append(encoding.bytes(static_cast<std::uint8_t>(code)));
  return encoded;
}

}  // namespace dipolo
