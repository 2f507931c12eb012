#include "platform/linux/keyboards.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>

#include "platform/linux/end_of_run.h"
#include "platform/linux/locale.h"

namespace dipolo {

namespace {

// Whether fd has something for read() right now (bytes, the end of the input, or an error).
bool readable_now(int fd) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    const int r = ::poll(&p, 1, 0);
    if (r < 0 && errno == EINTR) continue;
    return r > 0 && p.revents != 0;
  }
}

// The keys or answers have ended through an error of the system, not an end of the input: the
// run still ends as at the end of its input, and a line says why (at the end of the run).
enum class InputStep { wait_for_key, read_key, wait_for_answer, read_answer };

void say_input_failed(InputStep step, int error) {
  const std::string reason = std::strerror(error);
  switch (step) {
    case InputStep::wait_for_key:
      defer_standard_error(
          translate("dipolo: /dev/tty: %s (the keys cannot be waited for)\n", {reason}));
      break;
    case InputStep::read_key:
      defer_standard_error(translate("dipolo: /dev/tty: %s (the keys cannot be read)\n", {reason}));
      break;
    case InputStep::wait_for_answer:
      defer_standard_error(
          translate("dipolo: standard input: %s (the answers cannot be waited for)\n", {reason}));
      break;
    case InputStep::read_answer:
      defer_standard_error(
          translate("dipolo: standard input: %s (the answers cannot be read)\n", {reason}));
      break;
  }
}

}  // namespace

// ---- TerminalKeyboard ----

TerminalKeyboard::TerminalKeyboard(int fd, KeyDecoder decoder, std::function<void()> before_wait,
                                   int wake_fd, std::function<void()> on_wake)
    : fd_(fd),
      decoder_(std::move(decoder)),
      before_wait_(std::move(before_wait)),
      wake_fd_(wake_fd),
      on_wake_(std::move(on_wake)) {}

TerminalKeyboard::TerminalKeyboard(int fd, std::function<KeyDecoder()> make_decoder,
                                   std::function<void()> before_wait, int wake_fd,
                                   std::function<void()> on_wake)
    : TerminalKeyboard(fd, KeyDecoder(), std::move(before_wait), wake_fd, std::move(on_wake)) {
  make_decoder_ = std::move(make_decoder);
}

Key TerminalKeyboard::read_key() {
  return read_decoded_key(
      decoder_, ready_, ended_, escape_timeout_ms_,
      [this](int timeout_ms) { return wait_for_bytes(timeout_ms, false); },
      [this] {
        if (before_wait_) before_wait_();
        wait_for_bytes(-1, true);
      });
}

bool TerminalKeyboard::key_waiting() {
  return decoded_key_waiting(decoder_, ready_, [this] {
    if (ended_ || !readable_now(fd_)) return false;
    read_available();
    return true;
  });
}

void TerminalKeyboard::discard_pending() {
  ready_.reset();
  decoder_.clear();
  if (!ended_) ::tcflush(fd_, TCIFLUSH);
}

bool TerminalKeyboard::wait_for_bytes(int timeout_ms, bool watch_wake) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const bool wake = watch_wake && wake_fd_ >= 0 && on_wake_;
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    int wait_ms = -1;
    if (timeout_ms >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      wait_ms = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
    const int r = ::poll(fds, wake ? 2 : 1, wait_ms);
    if (r < 0) {
      if (errno == EINTR) continue;  // a signal: the resize pipe, if any, tells the rest
      say_input_failed(InputStep::wait_for_key, errno);
      ended_ = true;
      return true;
    }
    if (r == 0) return false;
    bool woken = false;
    if (wake && fds[1].revents != 0) {
      if (fds[1].revents & POLLIN) {
        on_wake_();
        woken = true;
      } else {
        wake_fd_ = -1;  // closed or broken: watching it would only spin
      }
    }
    if (fds[0].revents != 0) {
      read_available();
      return true;
    }
    if (woken) return false;
  }
}

void TerminalKeyboard::read_available() {
  std::array<std::uint8_t, 4096> bytes;
  for (;;) {
    const ssize_t n = ::read(fd_, bytes.data(), bytes.size());
    if (n > 0) {
      // Nothing has been fed to the decoder yet: the one made now takes its place unseen.
      if (make_decoder_) {
        decoder_ = make_decoder_();
        make_decoder_ = nullptr;
      }
      decoder_.feed(std::span<const std::uint8_t>(bytes.data(), static_cast<std::size_t>(n)));
      return;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // End of file, or an error (EIO once the terminal has hung up).
    if (n < 0) say_input_failed(InputStep::read_key, errno);
    ended_ = true;
    return;
  }
}

// ---- StreamKeyboard ----

StreamKeyboard::StreamKeyboard(int fd, std::function<void()> before_wait, const Charset* charset)
    : AnswerStream(charset), fd_(fd), before_wait_(std::move(before_wait)) {}

std::optional<std::size_t> StreamKeyboard::read_into(std::span<std::uint8_t> room, bool may_block) {
  for (;;) {
    if (!readable_now(fd_)) {
      if (!may_block) return 0;
      if (before_wait_) before_wait_();
    }
    const ssize_t n = ::read(fd_, room.data(), room.size());
    if (n > 0) return static_cast<std::size_t>(n);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A standard input left non-blocking by whoever started us.
      if (!may_block) return 0;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, -1) < 0 && errno != EINTR) {
        say_input_failed(InputStep::wait_for_answer, errno);
        return std::nullopt;
      }
      continue;
    }
    // The end of the input, or an error reading it (which ends it just the same, said).
    if (n < 0) say_input_failed(InputStep::read_answer, errno);
    return std::nullopt;
  }
}

}  // namespace dipolo
