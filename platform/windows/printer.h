// The printers LPT1 to LPT3 on Windows.
//
// Printer n is named by the environment variable DIPOLO_LPTn, or is the device LPTn when the
// variable is unset or empty (printer_target in printer_rules.h); without a port LPT1, LPT1 is
// Windows' default printer, where there is one (a job in UTF-8, as on Linux). The name may be
//   - a device by its own name: LPT1, LPT2:, PRN, COM1, NUL, \\.\LPT1 ...;
//   - a file, appended to, created when it does not exist (or a character device that a path
//     reaches, as wine's Unix devices). A file name that Windows would take for a device
//     (lpt1.txt, C:\reports\prn.log, nul.prn ...) is refused, with a cause line that says so:
//     it is never printed to a device the user did not name. A folder or a pipe is refused;
//   - "printer:NAME": the Windows printer of that name, "printer:" the default printer; each
//     opened channel is one job through the spooler, of the RAW datatype (the bytes go to the
//     printer as a parallel port would send them), titled as title_jobs last said ("dipolo:
//     Dipolo 40 m"), or "dipolo LPT1" where no title was given;
//   - "|command": a print command, run by cmd.exe /d /s /c at each open with the bytes on its
//     standard input, so that each opened channel is one print job (below).
//
// The reports go to files, print commands and Windows printers in the printers' character set
// (DIPOLO_PRINTER_CHARSET: code page 437 by default, or UTF-8 or ASCII); to a device as they
// are. Each byte is its own write. A device or a print command that takes no byte for the printer
// timeout (DIPOLO_PRINTER_TIMEOUT seconds, default 30) is not ready; a slow one that keeps
// taking bytes never times out (the reader of a pipe is seen taking them from the pipe).
//
// A print command runs in a job object that kills it, and every process it starts, when it has
// to be stopped (a stall, any ending of the run). It gets a console of its own that has no
// window, so it can neither read the keyboard nor draw on the screen; its standard input is
// the pipe of the bytes; its standard output and standard error go to one capture pipe, read
// while it runs, and kept (at most kCommandOutputLimit bytes) for standard error at the end of
// the run. Closing the channel waits until the command has read every byte, closes its input
// and waits for it to end. The job has failed (write_fault, "Device fault") when the command
// ends before reading every byte or ends with a status other than 0; it is not ready (not_ready,
// "Device timeout") when it stops reading, or does not end within the timeout after its input
// was closed. A command that cannot be started leaves the printer unavailable.
//
// Every failure, at open, write or close, leaves one line for standard error at the end of the
// run (end_of_run.h), as on Linux, with Windows' own words for the reason:
//   dipolo: LPT1: LPT1: The system cannot find the file specified (DIPOLO_LPT1 may name ...)
//   dipolo: LPT1: print command "findstr x" ended with status 1
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/charset.h"
#include "platform/interfaces.h"
#include "platform/printer_settings.h"

namespace dipolo {

// Of one print command's output, kept for standard error; the rest is counted.
inline constexpr std::size_t kCommandOutputLimit = 16 * 1024;

// What is kept of an open printer (printer_job.h).
struct OpenedPrinter;

class WindowsPrinterPort : public PrinterPort {
 public:
  explicit WindowsPrinterPort(PrinterSettings settings);
  // Closes what is still open; a print command still running is killed.
  ~WindowsPrinterPort() override;
  WindowsPrinterPort(const WindowsPrinterPort&) = delete;
  WindowsPrinterPort& operator=(const WindowsPrinterPort&) = delete;

  std::optional<int> open(int printer) override;
  PrinterFailure write_byte(int handle, std::uint8_t byte) override;
  PrinterFailure close(int handle) override;
  void title_jobs(std::string_view title) override;

 private:
  // One byte of the printer's encoding to the printer.
  PrinterFailure write_one(OpenedPrinter& printer, std::uint8_t byte);

  PrinterSettings settings_;
  PrinterEncoding encoding_;       // the printers' character set (DIPOLO_PRINTER_CHARSET)
  PrinterEncoding utf8_encoding_;  // the default printer's
  std::string job_title_;          // of the spooler's jobs, as title_jobs gave it; empty: none
  int next_handle_ = 1;
  std::map<int, std::unique_ptr<OpenedPrinter>> open_;
};

}  // namespace dipolo
