/*
 * Turns the bytes the host delivers into keys for the page terminal, or into raw answer bytes for
 * piped input. For the page, a timed wait or a poll feeds decoder_, from which read_key and
 * key_waiting draw, sharing ready_ between them. For piped answers, unread_ keeps what did not fit
 * the caller's room.
 */
#include "platform/web/keyboards.h"

#include <algorithm>
#include <cstring>

#include "platform/web/host.h"

namespace dipolo {

// ---- PageKeyboard ----

PageKeyboard::PageKeyboard(PageDisplay& display)
    : display_(display), decoder_(&shared_utf8_charset()) {}

Key PageKeyboard::read_key() {
  return read_decoded_key(
      decoder_, ready_, ended_, kEscapeTimeoutMs,
      [this](int timeout_ms) { return wait_for_bytes(timeout_ms); },
      [this] {
        // Presented first because the wait has no limit: otherwise new output would show only at
        // the next blink change or size check.
        display_.present();
        wait_for_bytes(-1);
      });
}

void PageKeyboard::take_ready() {
  const std::string bytes = web::host_take_ready_input();
  if (!bytes.empty()) decoder_.feed(std::string_view(bytes));
}

bool PageKeyboard::key_waiting() {
  return decoded_key_waiting(decoder_, ready_, [this] {
    take_ready();
    return true;
  });
}

void PageKeyboard::discard_pending() {
  ready_.reset();
  decoder_.clear();
  // The host's waiting bytes are dropped too, or they would come back as keys at the next read.
  web::host_take_ready_input();
}

bool PageKeyboard::wait_for_bytes(int timeout_ms) {
  const double deadline = web::host_now_ms() + timeout_ms;
  for (;;) {
    double wait = kSizeCheckMs;
    const double blink = display_.until_blink_change();
    // The cast below drops the fraction, so 1 is added to wake after the change: 12.4 ms becomes
    // 13.4 and waits 13.
    if (blink >= 0) wait = std::min(wait, blink + 1);
    if (timeout_ms >= 0) wait = std::min(wait, std::max(0.0, deadline - web::host_now_ms()));
    const std::optional<std::string> bytes = web::host_read_input(static_cast<int>(wait));
    if (!bytes) {
      ended_ = true;
      return true;
    }
    if (!bytes->empty()) {
      decoder_.feed(std::string_view(*bytes));
      return true;
    }
    if (timeout_ms >= 0 && web::host_now_ms() >= deadline) return false;
    // The blink changed, or the terminal may have changed size.
    display_.present();
  }
}

// ---- HostAnswerStream ----

HostAnswerStream::HostAnswerStream() : AnswerStream(&shared_utf8_charset()) {}

std::optional<std::size_t> HostAnswerStream::read_into(std::span<std::uint8_t> room,
                                                       bool may_block) {
  if (unread_.empty()) unread_ = web::host_take_ready_input();
  while (unread_.empty()) {
    if (!may_block) return 0;
    std::optional<std::string> bytes = web::host_read_input(-1);
    if (!bytes) return std::nullopt;
    unread_ = std::move(*bytes);
  }
  // With 10 bytes unread and room for 4, successive calls give 4, 4 and 2.
  const std::size_t n = std::min(room.size(), unread_.size());
  std::memcpy(room.data(), unread_.data(), n);
  unread_.erase(0, n);
  return n;
}

}  // namespace dipolo
