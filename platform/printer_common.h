// What every system's printer port says and does alike: the settings a machine takes at start-up,
// the line that says why a printer failed (kept for standard error until the end of the run,
// deferred_standard_error.h), the words of a print command and of a printer that stalled, and a
// report byte written in the printers' character set. The texts go through translate()
// (users_locale.h), so that they are in the user's language on every system; each system's own
// cause lines (its errors, its hints) are built with these.
//
//   say_printer_problem(1, "lp0: No such device")   "dipolo: LPT1: lp0: No such device\n"
//   say_printer_stalled(2, "findstr x", true, translate("took no byte in %s"), 30 s)
//       "dipolo: LPT2: print command \"findstr x\" took no byte in 30 seconds
//        (DIPOLO_PRINTER_TIMEOUT)\n"
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/charset.h"
#include "platform/interfaces.h"
#include "platform/printer_settings.h"

namespace dipolo {

// The printers' settings of a run, as each system's machine takes them once at start-up: read
// from the environment (environment_value, machine.h) with their problems in the user's
// language, and the character set checked against what the system converts (charset_named):
// one it does not convert is a problem too, worded by `unknown_charset` (the system's message in
// English, with a "%s" for the name, translated only when it is said; tools/update-po collects
// it), and the default set is kept. The machine says the problems; with any, the run cannot
// start.
PrinterSettings take_printer_settings(const char* unknown_charset);

// One line for standard error at the end of the run, about printer n: "dipolo: LPTn: text".
void say_printer_problem(int printer, std::string_view text);

// "print command \"lp -d X\"", in the user's language.
std::string quoted_command(const std::string& command);

// The printer timeout in words, in the user's language: "30 seconds", "1 second", "0.5 seconds".
std::string timeout_words(std::chrono::milliseconds timeout);

// Says that printer n stalled: `what` (translated, with a "%s" for the timeout: "took no byte in
// %s") after the command's quoted text or the printer's name, then " (DIPOLO_PRINTER_TIMEOUT)".
// A command's system stops it and passes on its output first.
void say_printer_stalled(int printer, const std::string& name, bool command, std::string_view what,
                         std::chrono::milliseconds timeout);

// The failure that a system error of a failed write is (ENOSPC: out of paper, ...), by its
// number or, for a host that names it (the web build's), its name; any other is
// PrinterFailure::other.
PrinterFailure printer_failure_of_error(int error_number);
PrinterFailure printer_failure_of_error(std::string_view error_name);

// The clock of the printers' timeouts.
using PrinterClock = std::chrono::steady_clock;
// Milliseconds from now until the deadline, 0 once it has passed.
int milliseconds_until(PrinterClock::time_point deadline);
// How a job's last bytes went, waited for in a pipe: all taken, none taken for the timeout, or
// the reader gone first.
enum class Taken { all, stalled, reader_gone };

// The printers' encoding for the set DIPOLO_PRINTER_CHARSET names (code page 437, the report's
// own bytes, for a name the system does not convert: take_printer_settings refuses those).
PrinterEncoding printer_encoding_named(const std::string& name);

// Text in the report's characters (code page 437: a report, a job's title as
// PrinterPort::title_jobs takes it) in a printer's set: each code as its glyph there
// ("dipolo: A\xA4o" in UTF-8 is "dipolo: Año").
std::string in_encoding(const PrinterEncoding& encoding, std::string_view text);

// Writes report byte `code` as the printer takes it: the bytes of its glyph in the printers'
// character set (`encoding`; null: the byte itself), each through `write_one(byte)`, which
// returns a PrinterFailure; the first failure ends it and is returned.
template <typename WriteOne>
PrinterFailure write_in_encoding(const PrinterEncoding* encoding, std::uint8_t code,
                                 WriteOne&& write_one) {
  if (encoding == nullptr) return write_one(code);
  for (char b : encoding->bytes(code)) {
    const PrinterFailure failure = write_one(static_cast<std::uint8_t>(b));
    if (failure != PrinterFailure::none) return failure;
  }
  return PrinterFailure::none;
}

}  // namespace dipolo
