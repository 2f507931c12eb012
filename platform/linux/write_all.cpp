#include "platform/linux/write_all.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace dipolo {

namespace {

// Waits until fd can take bytes, for at most stall_ms (kWaitWithoutLimit: without limit), through
// interruptions. False, with errno EAGAIN, when the time passed first, or with poll()'s errno.
bool wait_until_writable(int fd, int stall_ms) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(stall_ms, 0));
  for (;;) {
    int wait_ms = kWaitWithoutLimit;
    if (stall_ms != kWaitWithoutLimit) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait_ms = static_cast<int>(std::max<decltype(left)>(left, 0));
    }
    pollfd ready{fd, POLLOUT, 0};
    const int polled = ::poll(&ready, 1, wait_ms);
    if (polled > 0) return true;
    if (polled < 0 && errno == EINTR) continue;
    if (polled < 0) return false;
    errno = EAGAIN;
    return false;
  }
}

}  // namespace

bool write_all(int fd, std::string_view bytes, int stall_ms) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written == 0) {
      errno = EIO;
      return false;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (wait_until_writable(fd, stall_ms)) continue;
      return false;
    }
    return false;
  }
  return true;
}

}  // namespace dipolo
