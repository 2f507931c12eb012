// The printers LPT1 to LPT3 on Linux.
//
// Printer n is named by the environment variable DIPOLO_LPTn, or is /dev/lp0, /dev/lp1,
// /dev/lp2 when the variable is unset or empty. The name may be
//   - a character device: a parallel /dev/lpN, a USB /dev/usb/lpN, or any other (a terminal
//     is switched to raw mode while open, and put back at close);
//   - a FIFO, opened without waiting: with no reader the printer is unavailable;
//   - a regular file, appended to. A path named in the variable that does not exist yet is
//     created as a regular file; the default device paths are never created;
//   - "|command": a print command, run by /bin/sh -c at each open with the bytes on its
//     standard input, so that each opened channel is one print job (below).
// Anything else (a directory, a socket, a block device) or a failed open: unavailable.
//
// Each byte is its own write(), retried only when a signal interrupted it. The writes never
// block: a printer that cannot take a byte is waited for with poll(), and one that takes no byte
// for the printer timeout (DIPOLO_PRINTER_TIMEOUT seconds, default 30) is not ready; a slow
// printer that keeps taking bytes never times out (the reader of a pipe is seen taking them
// from the pipe, which frees room only a page at a time). On lp devices errors come back at once
// instead of the driver waiting for the printer, and the printer's status byte tells what an
// EIO means. The process ignores SIGPIPE, so a printer whose reader has gone fails with EPIPE.
//
// A print command runs in a session of its own: it has no controlling terminal, so it can
// neither read the keyboard nor change the terminal's modes, and its process group is killed
// when it has to be stopped (a stall, or a signal that ends the run). Its standard input is the
// pipe of the bytes; its standard output and standard error go to one capture pipe, read while
// the bytes are written and at close, and kept (at most kCommandOutputLimit bytes) for standard
// error at the end of the run. It inherits no other descriptor, and SIGPIPE at its default.
// Closing the channel waits until the command has read every byte, closes its input and waits
// for it to end. The job has failed (write_fault, "Device fault") when the command ends before
// reading every byte, or ends with a status other than 0, or is ended by a signal; it is not
// ready (not_ready, "Device timeout") when it stops reading, or does not end within the timeout
// after its input was closed. A command that cannot be started leaves the printer unavailable.
// Closing a FIFO waits in the same way until its reader has taken every byte: a reader that
// stops is not ready, one that goes away first is a write fault. After a failure has been
// raised, closing waits for nothing.
//
// Every failure, at open, write or close, leaves one line for standard error at the end of the
// run (end_of_run.h) in the form
//   dipolo: LPT1: /dev/lp0: No such file or directory (DIPOLO_LPT1 may name ...)
//   dipolo: LPT1: print command "lp -d X" ended with status 1
#pragma once

#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/interfaces.h"

namespace dipolo {

inline constexpr std::chrono::milliseconds kDefaultPrinterTimeout{30'000};
// Of one print command's output, kept for standard error; the rest is counted.
inline constexpr std::size_t kCommandOutputLimit = 16 * 1024;

// What a failed write means for the printer: errno, and the lp status byte when the device gave
// one. The status refines only an EIO. The table is in printer.cpp.
PrinterFailure printer_failure_for(int error_number, std::optional<int> lp_status);

// The timeout of a DIPOLO_PRINTER_TIMEOUT value: a decimal number of seconds greater than 0
// and below 2147483 ("30", "2.5", ".5"), rounded up to whole milliseconds; nullopt otherwise.
std::optional<std::chrono::milliseconds> parse_printer_timeout(std::string_view text);

class LinuxPrinterPort : public PrinterPort {
 public:
  // The printer timeout comes from DIPOLO_PRINTER_TIMEOUT (unset or empty: the default); a bad
  // value leaves the default and a message in timeout_problem().
  LinuxPrinterPort();
  // With other default paths for printers 1 to 3 (the tests use paths of their own).
  explicit LinuxPrinterPort(std::array<std::string, 3> default_paths);
  // Closes what is still open; a print command still running is killed.
  ~LinuxPrinterPort() override;
  LinuxPrinterPort(const LinuxPrinterPort&) = delete;
  LinuxPrinterPort& operator=(const LinuxPrinterPort&) = delete;

  std::optional<int> open(int printer) override;
  PrinterFailure write_byte(int handle, std::uint8_t byte) override;
  PrinterFailure close(int handle) override;

  // A start-up message for standard error when DIPOLO_PRINTER_TIMEOUT is bad, else empty.
  const std::string& timeout_problem() const { return timeout_problem_; }
  std::chrono::milliseconds timeout() const { return timeout_; }

  struct OpenPrinter;

 private:
  std::optional<int> open_path(OpenPrinter& printer, bool named);
  std::optional<int> start_command(OpenPrinter& printer);
  enum class Taken { all, stalled, reader_gone };
  Taken wait_until_taken(OpenPrinter& printer);
  PrinterFailure finish_fifo_job(OpenPrinter& printer);
  PrinterFailure finish_command_job(OpenPrinter& printer);
  bool wait_for_room(OpenPrinter& printer, std::chrono::steady_clock::time_point& deadline,
                     int attempt);
  bool wait_for_end(OpenPrinter& printer, std::chrono::steady_clock::time_point deadline);
  void stop_command(OpenPrinter& printer);
  void say_stalled(OpenPrinter& printer, std::string_view what);

  std::array<std::string, 3> default_paths_;
  std::chrono::milliseconds timeout_ = kDefaultPrinterTimeout;
  std::string timeout_problem_;
  std::map<int, std::unique_ptr<OpenPrinter>> open_;  // by handle (the file descriptor)
};

}  // namespace dipolo
