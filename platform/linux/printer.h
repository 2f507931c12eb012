// The printers LPT1 to LPT3 on Linux.
//
// Printer n is named by the environment variable DIPOLO_LPTn, or is /dev/lp0, /dev/lp1,
// /dev/lp2 when the variable is unset or empty (the settings of printer_settings.h, read when
// the machine starts). The name may be
//   - a character device: a parallel /dev/lpN, a USB /dev/usb/lpN, or any other (a terminal
//     is switched to raw mode while open, and put back at close);
//   - a FIFO, opened without waiting: with no reader the printer is unavailable;
//   - a regular file, appended to. A path named in the variable that does not exist yet is
//     created as a regular file; the default device paths are never created;
//   - "|command": a print command, run by /bin/sh -c at each open with the bytes on its
//     standard input, so that each opened channel is one print job (below);
//   - "printer:NAME": the CUPS destination NAME (or NAME/INSTANCE), and "printer:" CUPS's
//     default destination, through libcups (printer_cups.cpp): each opened channel is one job,
//     titled as title_jobs last said, in UTF-8.
// Anything else (a directory, a socket, a block device) or a failed open: unavailable.
//
// LPT1 with DIPOLO_LPT1 unset or empty and no /dev/lp0 is CUPS's default destination, as
// "printer:" is. When CUPS has none, or cannot be asked, its cause line names the device, what
// CUPS was asked and what to set.
//
// A CUPS destination is looked up at open: one CUPS does not have, one that does not accept
// jobs, a server that cannot be reached or does not answer within the printer timeout leave
// the printer unavailable. A stopped queue is a printer off line: its first byte is not ready
// ("Device timeout"). The report is kept until the channel closes and then sent as one job;
// a job that fails once made is cancelled, so nothing of it prints (its cause line says how
// far it got, and how CUPS said it failed), and the failure is the one of CUPS's answer: not
// ready when CUPS did not answer in time, unavailable when the destination has gone or stopped
// accepting jobs, permission denied when CUPS refused the user, a write fault otherwise. The
// program needs no running CUPS for any other printer: libcups is asked only here, and loaded
// only by the first CUPS destination of the run (cups_library.h).
//
// Files, FIFOs and print commands get each report in the printers' character set
// (DIPOLO_PRINTER_CHARSET, charset.h's PrinterEncoding: code page 437, the report's own bytes,
// unless set); printer devices (a parallel or USB printer, a terminal) always get code page 437,
// and CUPS jobs UTF-8, the text CUPS prints.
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
//
// The port opens each printer as one kind (printer_job.h) and leaves each concern to its own
// file: the paths (printer_paths.cpp), print commands (print_command.cpp), flow control and the
// timeout (printer_flow.cpp), the failure table and the cause texts (printer_failures.cpp).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/charset.h"
#include "platform/interfaces.h"
#include "platform/printer_settings.h"

namespace dipolo {

// Of one print command's output, kept for standard error; the rest is counted.
inline constexpr std::size_t kCommandOutputLimit = 16 * 1024;

// The device of each printer whose variable is unset or empty.
inline const std::array<std::string, 3> kDefaultPrinterPaths = {"/dev/lp0", "/dev/lp1", "/dev/lp2"};

struct OpenPrinter;

class LinuxPrinterPort : public PrinterPort {
 public:
  // `default_paths`: other devices for printers 1 to 3 (the tests use paths of their own).
  // `cups_server`: the CUPS server to ask (a socket's path, or host[:port]); empty for
  // libcups's own choice (CUPS_SERVER, client.conf, the local scheduler).
  explicit LinuxPrinterPort(PrinterSettings settings,
                            std::array<std::string, 3> default_paths = kDefaultPrinterPaths,
                            std::string cups_server = {});
  // Closes what is still open; a print command still running is killed.
  ~LinuxPrinterPort() override;
  LinuxPrinterPort(const LinuxPrinterPort&) = delete;
  LinuxPrinterPort& operator=(const LinuxPrinterPort&) = delete;

  std::optional<int> open(int printer) override;
  void title_jobs(std::string_view title) override;
  PrinterFailure write_byte(int handle, std::uint8_t byte) override;
  PrinterFailure close(int handle) override;

 private:
  PrinterFailure write_one(OpenPrinter& printer, std::uint8_t byte);
  PrinterFailure keep_for_job(OpenPrinter& printer, std::uint8_t byte);
  PrinterFailure finish_fifo_job(OpenPrinter& printer);
  PrinterFailure finish_command_job(OpenPrinter& printer);

  PrinterSettings settings_;
  std::array<std::string, 3> default_paths_;
  std::string cups_server_;
  PrinterEncoding encoding_;       // for files, FIFOs and print commands
  PrinterEncoding utf8_encoding_;  // for CUPS jobs
  std::string job_title_;          // of the CUPS jobs, as title_jobs gave it
  int next_cups_handle_ = -2;      // a CUPS job's handle: no descriptor is open for it
  std::map<int, std::unique_ptr<OpenPrinter>> open_;  // by handle (the file descriptor)
};

}  // namespace dipolo
