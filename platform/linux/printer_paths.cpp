// The printers that are paths: character devices (lp devices and terminals among them), FIFOs
// and regular files.
#include <fcntl.h>
#include <linux/lp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/locale.h"
#include "platform/linux/printer_failures.h"
#include "platform/linux/printer_job.h"

namespace dipolo {

namespace {

constexpr unsigned kParallelPrinterMajor = 6;
constexpr unsigned kUsbMajor = 180;
constexpr unsigned kUsbPrinterMinors = 16;  // minors 0..15 of the USB major are its printers

// Opened without waiting (a FIFO with no reader fails at once, a serial line does not wait for
// its carrier), never becoming our controlling terminal, and appending to a regular file.
constexpr int kOpenFlags = O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

int open_retrying(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Errors at once instead of the driver waiting for the printer to come back.
void ask_for_prompt_errors(OpenPrinter& printer) {
  int flags = 0;
  const bool known = ::ioctl(printer.fd, LPGETFLAGS, &flags) == 0;
  if (::ioctl(printer.fd, LPABORT, 1) == 0 && known && (flags & LP_ABORT) == 0) {
    printer.clear_abort_at_close = true;
  }
}

bool make_terminal_raw(OpenPrinter& printer) {
  termios saved{};
  if (::tcgetattr(printer.fd, &saved) != 0) return false;
  termios raw = saved;
  ::cfmakeraw(&raw);
  if (::tcsetattr(printer.fd, TCSANOW, &raw) != 0) return false;
  printer.saved_terminal = saved;
  return true;
}

// The kind of what the path opened; nullopt for what cannot be a printer.
std::optional<PrinterKind> kind_of(const OpenPrinter& printer, const struct stat& status) {
  if (S_ISREG(status.st_mode)) return PrinterKind::file;
  if (S_ISFIFO(status.st_mode)) return PrinterKind::fifo;
  if (!S_ISCHR(status.st_mode)) return std::nullopt;
  if (is_lp_device(printer.path, status)) return PrinterKind::lp_device;
  if (::isatty(printer.fd)) return PrinterKind::terminal;
  return PrinterKind::device;
}

}  // namespace

bool make_non_blocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool is_lp_device(const std::string& path, const struct stat& status) {
  if (!S_ISCHR(status.st_mode)) return false;
  const unsigned device_major = major(status.st_rdev);
  const unsigned device_minor = minor(status.st_rdev);
  return device_major == kParallelPrinterMajor ||
         (device_major == kUsbMajor && device_minor < kUsbPrinterMinors) ||
         std::string_view(path).starts_with("/dev/usb/lp");
}

std::optional<int> open_path(OpenPrinter& printer, bool named) {
  const std::string& path = printer.path;
  printer.fd = open_retrying(path, kOpenFlags);
  if (printer.fd < 0 && errno == ENOENT && named) {
    printer.fd = open_retrying(path, kOpenFlags | O_CREAT | O_EXCL, 0644);
    if (printer.fd < 0 && errno == EEXIST) printer.fd = open_retrying(path, kOpenFlags);
  }
  if (printer.fd < 0) {
    say_printer_problem(printer.printer, open_failure_text(printer.printer, path, named, errno));
    return std::nullopt;
  }

  struct stat status {};
  std::string problem;
  std::optional<PrinterKind> kind;
  if (::fstat(printer.fd, &status) != 0) {
    problem = path + ": " + std::strerror(errno);
  } else if (kind = kind_of(printer, status); !kind) {
    problem = translate("%s: not a file, a FIFO or a character device", {path}) +
              any_printer_hint(printer.printer);
  }
  if (kind) printer.kind = *kind;
  if (kind == PrinterKind::lp_device) ask_for_prompt_errors(printer);
  if (kind == PrinterKind::terminal && !make_terminal_raw(printer)) {
    problem = translate("%s: the terminal cannot be switched to raw mode: %s",
                        {path, std::strerror(errno)});
  }
  if (problem.empty() && !make_non_blocking(printer.fd)) {
    problem = path + ": " + std::strerror(errno);
  }
  if (!problem.empty()) {
    say_printer_problem(printer.printer, problem);
    release_device(printer);
    return std::nullopt;
  }
  return printer.fd;
}

int release_device(OpenPrinter& printer) {
  if (printer.fd < 0) return 0;
  if (printer.saved_terminal) ::tcsetattr(printer.fd, TCSANOW, &*printer.saved_terminal);
  if (printer.clear_abort_at_close) ::ioctl(printer.fd, LPABORT, 0);
  const int error = ::close(printer.fd) != 0 && errno != EINTR ? errno : 0;
  printer.fd = -1;
  return error;
}

std::optional<int> lp_status_after_failure(const OpenPrinter& printer) {
  int status = 0;
  if (printer.kind != PrinterKind::lp_device || ::ioctl(printer.fd, LPGETSTATUS, &status) != 0) {
    return std::nullopt;
  }
  return status;
}

}  // namespace dipolo
