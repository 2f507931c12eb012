#include "platform/linux/console.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/write_all.h"

namespace dipolo {

namespace {

// The device number of the controlling terminal as the descriptor of /dev/tty reports it
// (fstat of that descriptor names /dev/tty itself, not the terminal behind it).
std::optional<dev_t> controlling_terminal_device(int tty) {
#ifdef TIOCGDEV
  unsigned int device = 0;
  if (::ioctl(tty, TIOCGDEV, &device) == 0) return static_cast<dev_t>(device);
#else
  (void)tty;
#endif
  return std::nullopt;
}

}  // namespace

bool is_controlling_terminal(int fd) {
  if (::isatty(fd) != 1) return false;
  // The terminal names its foreground process group only to a process whose controlling
  // terminal it is: the answer where the device numbers cannot be compared. (Its session id is
  // no test: under qemu-user the request succeeds without giving one.)
  const auto names_foreground = [fd] { return ::tcgetpgrp(fd) != -1; };
  struct stat handle {};
  if (::fstat(fd, &handle) != 0) return names_foreground();
  int tty;
  do {
    tty = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  } while (tty < 0 && errno == EINTR);
  if (tty < 0) {
    if (errno == ENXIO) return false;  // no controlling terminal at all
    // /dev/tty is there but cannot be opened now (no file left, no memory): the terminal
    // itself still says whether it is ours.
    return names_foreground();
  }
  struct stat alias {};
  const bool named_alias = ::fstat(tty, &alias) == 0 && alias.st_rdev == handle.st_rdev;
  const auto device = controlling_terminal_device(tty);
  ::close(tty);
  // The handle may be /dev/tty itself (as in "dipolo < /dev/tty"): that is the terminal too.
  if (named_alias) return true;
  if (device) return *device == handle.st_rdev;
  return names_foreground();
}

bool LinuxConsole::stdin_is_console() {
  if (!stdin_console_) stdin_console_ = is_controlling_terminal(STDIN_FILENO);
  return *stdin_console_;
}

bool LinuxConsole::stdout_is_console() {
  if (!stdout_console_) stdout_console_ = is_controlling_terminal(STDOUT_FILENO);
  return *stdout_console_;
}

// The console's output reports nothing back: a closed pipe, a standard output that stays full
// beyond the stall limit or any other failure drops the rest quietly.
void LinuxConsole::write(std::string_view bytes) {
  write_all(STDOUT_FILENO, bytes, kStandardStreamStallMs);
}

}  // namespace dipolo
