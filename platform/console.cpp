#include "platform/console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace dipolo {

namespace {

constexpr unsigned char kBell = 7;
constexpr unsigned char kBackspace = 8;
constexpr unsigned char kLineFeed = 10;
constexpr unsigned char kCarriageReturn = 13;

// How long a full, non-blocking standard output may keep the report waiting.
constexpr int kWritableWaitMs = 1000;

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

void scroll_screen(DisplayMemory& memory, std::uint8_t blank_attribute) {
  auto first = memory.cells.begin();
  std::copy(first + kScreenColumns, memory.cells.end(), first);
  for (int column = 1; column <= kScreenColumns; ++column) {
    memory.at(kScreenRows, column) = Cell{' ', blank_attribute};
  }
}

struct TeletypeCursor {
  int row;
  int column;
};

void line_feed(DisplayMemory& memory, TeletypeCursor& cursor) {
  if (cursor.row < kScreenRows) {
    ++cursor.row;
  } else {
    scroll_screen(memory, memory.at(cursor.row, cursor.column).attr);
  }
}

// Writes everything, through interruptions and partial writes. The console's output reports
// nothing back: a closed pipe or any other failure drops the rest quietly.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{fd, POLLOUT, 0};
      if (::poll(&ready, 1, kWritableWaitMs) > 0) continue;
    }
    return;
  }
}

}  // namespace

bool is_controlling_terminal(int fd) {
  if (::isatty(fd) != 1) return false;
  struct stat handle {};
  if (::fstat(fd, &handle) != 0) return false;
  const int tty = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return false;  // no controlling terminal at all
  struct stat alias {};
  const bool named_alias = ::fstat(tty, &alias) == 0 && alias.st_rdev == handle.st_rdev;
  const auto device = controlling_terminal_device(tty);
  ::close(tty);
  // The handle may be /dev/tty itself (as in "dipolo < /dev/tty"): that is the terminal too.
  if (named_alias) return true;
  if (device) return *device == handle.st_rdev;
  // Without the device number: the terminal answers with our session only when it is ours.
  return ::tcgetsid(fd) == ::getsid(0);
}

void write_teletype(Display& display, std::string_view bytes) {
  DisplayMemory& memory = display.memory();
  TeletypeCursor cursor{std::clamp(memory.cursor_row, 1, kScreenRows),
                        std::clamp(memory.cursor_column, 1, kScreenColumns)};
  for (const char byte : bytes) {
    const auto ch = static_cast<unsigned char>(byte);
    switch (ch) {
      case kBell:
        // What was written so far is shown before the bell sounds.
        memory.cursor_row = cursor.row;
        memory.cursor_column = cursor.column;
        display.present();
        display.beep();
        break;
      case kBackspace:
        if (cursor.column > 1) --cursor.column;
        break;
      case kLineFeed:
        line_feed(memory, cursor);
        break;
      case kCarriageReturn:
        cursor.column = 1;
        break;
      default:
        memory.at(cursor.row, cursor.column).ch = ch;
        if (++cursor.column > kScreenColumns) {
          cursor.column = 1;
          line_feed(memory, cursor);
        }
        break;
    }
  }
  memory.cursor_row = cursor.row;
  memory.cursor_column = cursor.column;
  display.present();
}

bool LinuxConsole::stdin_is_console() {
  if (!stdin_console_) stdin_console_ = is_controlling_terminal(STDIN_FILENO);
  return *stdin_console_;
}

bool LinuxConsole::stdout_is_console() {
  if (!stdout_console_) stdout_console_ = is_controlling_terminal(STDOUT_FILENO);
  return *stdout_console_;
}

void LinuxConsole::write(std::string_view bytes) {
  if (bytes.empty()) return;
  if (display_drawn_ && stdout_is_console()) {
    write_teletype(display_, bytes);
  } else {
    write_all(STDOUT_FILENO, bytes);
  }
}

}  // namespace dipolo
