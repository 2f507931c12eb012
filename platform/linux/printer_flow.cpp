// Flow control of the printers: a printer that cannot take a byte is waited for with poll(),
// for at most the printer timeout while it takes nothing; a pipe's reader that is seen taking
// bytes is never timed out.
#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>

#include "platform/linux/locale.h"
#include "platform/linux/printer_failures.h"
#include "platform/linux/printer_job.h"
#include "platform/printer_settings.h"

namespace dipolo {

namespace {

// The bytes written to a pipe that its reader has not taken yet.
int unread_bytes(int fd) {
  int unread = 0;
  return ::ioctl(fd, FIONREAD, &unread) == 0 ? unread : 0;
}

}  // namespace

// The reader of a pipe frees room only a page at a time, so a reader that is seen taking bytes
// from the pipe moves the deadline on.
bool wait_for_room(OpenPrinter& printer, PrinterClock::time_point& deadline,
                   std::chrono::milliseconds timeout, int attempt) {
  const bool pipe = bytes_wait_in_pipe(printer.kind);
  // A device that says it is ready and still takes nothing (the lp driver has no readiness to
  // wait on) is asked again a little later, not at once.
  if (attempt > 0 && !pipe) ::poll(nullptr, 0, std::min(10, milliseconds_until(deadline)));
  int last_unread = pipe ? unread_bytes(printer.fd) : 0;
  for (;;) {
    int wait_ms = milliseconds_until(deadline);
    if (wait_ms == 0) return false;
    if (pipe) wait_ms = std::min(wait_ms, 50);
    const int capture = printer.command.capture;  // closed once the command's output ends
    pollfd fds[2] = {{printer.fd, POLLOUT, 0}, {capture, POLLIN, 0}};
    const nfds_t count = capture >= 0 ? 2 : 1;
    const int ready = ::poll(fds, count, wait_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return true;  // the write that follows says what is wrong
    if (count == 2 && fds[1].revents != 0) take_output(printer);
    if (fds[0].revents != 0) return true;
    if (pipe) {
      const int unread = unread_bytes(printer.fd);
      if (unread != last_unread) {
        last_unread = unread;
        deadline = PrinterClock::now() + timeout;
      }
    }
  }
}

Taken wait_until_taken(OpenPrinter& printer, std::chrono::milliseconds timeout) {
  const bool command = printer.kind == PrinterKind::command;
  PrinterClock::time_point deadline = PrinterClock::now() + timeout;
  int last_unread = -1;
  for (int step_ms = 1;; step_ms = std::min(step_ms * 2, 50)) {
    int unread = 0;
    if (::ioctl(printer.fd, FIONREAD, &unread) != 0 || unread == 0) return Taken::all;
    if (command && has_ended(printer)) return Taken::reader_gone;
    pollfd probe{printer.fd, 0, 0};  // POLLERR: no reader any more
    if (::poll(&probe, 1, 0) > 0 && (probe.revents & POLLERR) != 0) return Taken::reader_gone;
    if (unread != last_unread) {
      last_unread = unread;
      deadline = PrinterClock::now() + timeout;
    } else if (milliseconds_until(deadline) == 0) {
      return Taken::stalled;
    }
    const int wait_ms = std::min(step_ms, milliseconds_until(deadline));
    if (command) {
      wait_on_command(printer, wait_ms);
    } else {
      ::poll(&probe, 1, wait_ms);
    }
  }
}

void say_stalled(OpenPrinter& printer, std::string_view what, std::chrono::milliseconds timeout) {
  const bool command = printer.kind == PrinterKind::command;
  if (command) {
    stop_command(printer);
    pass_on_output(printer);
  }
  say_printer_stalled(printer.printer, printer.path, command, what, timeout);
}

}  // namespace dipolo
