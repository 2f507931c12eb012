#include "platform/printer.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace dipolo {

struct LinuxPrinterPort::OpenPrinter {
  int fd = -1;
  bool lp_device = false;
  // The driver's abort-on-error flag was off before we asked for it: put it back at close.
  bool clear_abort_at_close = false;
  std::optional<termios> saved_terminal;  // a terminal used as printer, as it was
};

namespace {

constexpr unsigned kParallelPrinterMajor = 6;
constexpr unsigned kUsbMajor = 180;
constexpr unsigned kUsbPrinterMinors = 16;  // minors 0..15 of the USB major are its printers

// Opened without waiting (a FIFO with no reader fails at once, a serial line does not wait for
// its carrier), never becoming our controlling terminal, and appending to a regular file.
constexpr int kOpenFlags = O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

std::optional<std::string> named_path(int printer) {
  const std::string variable = "DIPOLO_LPT" + std::to_string(printer);
  const char* value = std::getenv(variable.c_str());
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

int open_retrying(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Opens what is there; a path that the user named may be created, as a new regular file.
int open_path(const std::string& path, bool may_create) {
  int fd = open_retrying(path, kOpenFlags);
  if (fd < 0 && errno == ENOENT && may_create) {
    fd = open_retrying(path, kOpenFlags | O_CREAT | O_EXCL, 0644);
    if (fd < 0 && errno == EEXIST) fd = open_retrying(path, kOpenFlags);  // made meanwhile
  }
  return fd;
}

bool is_lp_device(const std::string& path, const struct stat& status) {
  if (!S_ISCHR(status.st_mode)) return false;
  const unsigned device_major = major(status.st_rdev);
  const unsigned device_minor = minor(status.st_rdev);
  return device_major == kParallelPrinterMajor ||
         (device_major == kUsbMajor && device_minor < kUsbPrinterMinors) ||
         std::string_view(path).starts_with("/dev/usb/lp");
}

// Errors at once instead of the driver waiting for the printer to come back.
void ask_for_prompt_errors(LinuxPrinterPort::OpenPrinter& printer) {
  int flags = 0;
  const bool known = ::ioctl(printer.fd, LPGETFLAGS, &flags) == 0;
  if (::ioctl(printer.fd, LPABORT, 1) == 0 && known && (flags & LP_ABORT) == 0) {
    printer.clear_abort_at_close = true;
  }
}

bool make_terminal_raw(LinuxPrinterPort::OpenPrinter& printer) {
  termios saved{};
  if (::tcgetattr(printer.fd, &saved) != 0) return false;
  termios raw = saved;
  ::cfmakeraw(&raw);
  if (::tcsetattr(printer.fd, TCSANOW, &raw) != 0) return false;
  printer.saved_terminal = saved;
  return true;
}

// The writes wait for the device, as they would for a busy printer: a FIFO reader that is slow
// is not a timeout.
bool make_blocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

void release(LinuxPrinterPort::OpenPrinter& printer) {
  if (printer.saved_terminal) ::tcsetattr(printer.fd, TCSANOW, &*printer.saved_terminal);
  if (printer.clear_abort_at_close) ::ioctl(printer.fd, LPABORT, 0);
  ::close(printer.fd);
}

}  // namespace

PrinterFailure printer_failure_for(int error_number, std::optional<int> lp_status) {
  if (error_number == EIO && lp_status) {
    if ((*lp_status & LP_POUTPA) != 0) return PrinterFailure::out_of_paper;
    if ((*lp_status & LP_PSELECD) == 0) return PrinterFailure::not_ready;
    if ((*lp_status & LP_PERRORP) == 0) return PrinterFailure::write_fault;  // active low
  }
  switch (error_number) {
    case ENOSPC:
      return PrinterFailure::out_of_paper;
    case EAGAIN:
    case EBUSY:
    case ETIMEDOUT:
      return PrinterFailure::not_ready;
    case EPIPE:
      return PrinterFailure::write_fault;
    case ENODEV:
    case ENXIO:
      return PrinterFailure::unit_unknown;
    case EACCES:
    case EPERM:
    case EROFS:
      return PrinterFailure::write_protect;
    default:
      return PrinterFailure::other;
  }
}

LinuxPrinterPort::LinuxPrinterPort() : LinuxPrinterPort({"/dev/lp0", "/dev/lp1", "/dev/lp2"}) {}

LinuxPrinterPort::LinuxPrinterPort(std::array<std::string, 3> default_paths)
    : default_paths_(std::move(default_paths)) {}

LinuxPrinterPort::~LinuxPrinterPort() {
  for (auto& [handle, printer] : open_) release(*printer);
}

std::optional<int> LinuxPrinterPort::open(int printer) {
  if (printer < 1 || printer > 3) return std::nullopt;
  const std::optional<std::string> named = named_path(printer);
  const std::string& path = named ? *named : default_paths_[printer - 1];

  auto opened = std::make_unique<OpenPrinter>();
  opened->fd = open_path(path, named.has_value());
  if (opened->fd < 0) return std::nullopt;

  struct stat status {};
  bool usable = ::fstat(opened->fd, &status) == 0 &&
                (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode) || S_ISREG(status.st_mode));
  if (usable && is_lp_device(path, status)) {
    opened->lp_device = true;
    ask_for_prompt_errors(*opened);
  }
  if (usable && S_ISCHR(status.st_mode) && ::isatty(opened->fd)) {
    usable = make_terminal_raw(*opened);
  }
  if (usable) usable = make_blocking(opened->fd);
  if (!usable) {
    release(*opened);
    return std::nullopt;
  }
  const int handle = opened->fd;
  open_[handle] = std::move(opened);
  return handle;
}

PrinterFailure LinuxPrinterPort::write_byte(int handle, std::uint8_t byte) {
  const auto it = open_.find(handle);
  if (it == open_.end()) return PrinterFailure::unit_unknown;
  const OpenPrinter& printer = *it->second;
  for (;;) {
    const ssize_t written = ::write(printer.fd, &byte, 1);
    if (written == 1) return PrinterFailure::none;
    if (written == 0) return PrinterFailure::unit_unknown;
    if (errno == EINTR) continue;  // a signal, not the device: write the byte again
    const int error = errno;
    std::optional<int> lp_status;
    int status = 0;
    if (error == EIO && printer.lp_device && ::ioctl(printer.fd, LPGETSTATUS, &status) == 0) {
      lp_status = status;
    }
    return printer_failure_for(error, lp_status);
  }
}

void LinuxPrinterPort::close(int handle) {
  const auto it = open_.find(handle);
  if (it == open_.end()) return;
  release(*it->second);
  open_.erase(it);
}

}  // namespace dipolo
