#include "platform/linux/process.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/linux/end_of_run.h"
#include "platform/linux/terminal.h"
#include "platform/machine.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace dipolo {

namespace {

// How long a full, non-blocking standard output or standard error may keep the text waiting.
constexpr int kWritableWaitMs = 1000;

// The one writer of standard output and standard error: everything, through interruptions,
// partial writes and a full non-blocking stream (waited for, for a while). False with errno
// saying why when the stream took not everything.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{fd, POLLOUT, 0};
      int polled;
      do {
        polled = ::poll(&ready, 1, kWritableWaitMs);
      } while (polled < 0 && errno == EINTR);
      if (polled > 0) continue;
      if (polled == 0) errno = EAGAIN;
      return false;
    }
    if (written == 0) errno = EIO;  // took nothing, and said no more
    return false;
  }
  return true;
}

}  // namespace

void end_when_memory_runs_out() { std::set_new_handler([] { end_out_of_memory(); }); }

void end_out_of_memory() {
  // Nothing here may allocate.
  kill_command_groups_from_signal_handler();
  give_back_terminal_at_once();
  static constexpr char kLine[] = "dipolo: out of memory\n";
  const char* rest = kLine;
  std::size_t left = sizeof kLine - 1;
  while (left > 0) {
    const ssize_t written = ::write(STDERR_FILENO, rest, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    rest += written;
    left -= static_cast<std::size_t>(written);
  }
  ::_exit(kOutOfMemoryStatus);
}

std::string environment_value(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

bool write_standard_output(std::string_view bytes) { return write_all(STDOUT_FILENO, bytes); }
void write_standard_error(std::string_view bytes) { write_all(STDERR_FILENO, bytes); }

std::optional<std::string> LinuxProcess::environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

int LinuxProcess::os_version() { return can_run_ ? 1000 : 0; }

void LinuxProcess::pause() {
  timespec pause_time{0, 100'000'000};
  while (nanosleep(&pause_time, &pause_time) != 0 && errno == EINTR) {
  }
}

void LinuxProcess::exit(int status) {
  if (before_exit_) before_exit_();
  std::fflush(stdout);
  std::fflush(stderr);
  // With the terminal given back: what the printers had to say.
  write_deferred_standard_error();
#if defined(__SANITIZE_ADDRESS__)
  // The process ends without running destructors or exit handlers, so the leak checker of a
  // sanitizer build would never run: run it here.
  __lsan_do_leak_check();
#endif
  ::_exit(status);
}

}  // namespace dipolo
