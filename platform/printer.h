// The printers LPT1 to LPT3 on Linux.
//
// Printer n is the path in the environment variable DIPOLO_LPTn, or /dev/lp0, /dev/lp1,
// /dev/lp2 when the variable is unset or empty. The path may be
//   - a character device: a parallel /dev/lpN, a USB /dev/usb/lpN, or any other (a terminal
//     is switched to raw mode while open, and put back at close);
//   - a FIFO, opened without waiting: with no reader the printer is unavailable;
//   - a regular file, appended to. A path named in the variable that does not exist yet is
//     created as a regular file; the default device paths are never created.
// Anything else (a directory, a socket, a block device) or a failed open: unavailable.
//
// On lp devices errors come back at once instead of the driver waiting for the printer, and
// the printer's status byte tells what an EIO means. Each byte is its own write(), retried only
// when a signal interrupted it.
//
// The process ignores SIGPIPE, so a FIFO whose reader has gone fails with EPIPE: "Device fault".
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/interfaces.h"

namespace dipolo {

// What a failed write means for the printer: errno, and the lp status byte when the device
// gave one.
//   ENOSPC, or paper-out status               -> out_of_paper
//   EAGAIN, EBUSY, ETIMEDOUT, or off-line      -> not_ready
//   EPIPE, or EIO with the error status        -> write_fault
//   ENODEV, ENXIO                              -> unit_unknown
//   EACCES, EPERM, EROFS                       -> write_protect
//   anything else                              -> other
// The status refines only an EIO.
PrinterFailure printer_failure_for(int error_number, std::optional<int> lp_status);

class LinuxPrinterPort : public PrinterPort {
 public:
  LinuxPrinterPort();
  // With other default paths for printers 1 to 3 (the tests use paths of their own).
  explicit LinuxPrinterPort(std::array<std::string, 3> default_paths);
  ~LinuxPrinterPort() override;
  LinuxPrinterPort(const LinuxPrinterPort&) = delete;
  LinuxPrinterPort& operator=(const LinuxPrinterPort&) = delete;

  std::optional<int> open(int printer) override;
  PrinterFailure write_byte(int handle, std::uint8_t byte) override;
  void close(int handle) override;

  struct OpenPrinter;

 private:
  std::array<std::string, 3> default_paths_;
  std::map<int, std::unique_ptr<OpenPrinter>> open_;  // by handle (the file descriptor)
};

}  // namespace dipolo
