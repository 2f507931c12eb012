// The two keyboards of a run in the page or under node: the page's terminal, and piped answers
// (the node command's standard input) read as if typed.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "platform/answer_stream.h"
#include "platform/interfaces.h"
#include "platform/key_decoder.h"
#include "platform/web/display.h"

namespace dipolo {

// The page terminal's keyboard: the bytes xterm.js sends for the keys (its onData, in UTF-8)
// through the shared key decoder, with the escape rule of a Linux terminal: the start of a
// sequence that no more bytes follow within the escape timeout is taken as it stands (a lone ESC
// is the Esc key). Ctrl+C and Ctrl+Break arrive as the byte 3, the break. While it waits for a
// key the display is presented at each change of the blink and at least every kSizeCheckMs (a
// page terminal that changed size is drawn again at its new size).
class PageKeyboard : public Keyboard {
 public:
  static constexpr int kEscapeTimeoutMs = 40;
  static constexpr int kSizeCheckMs = 250;

  explicit PageKeyboard(PageDisplay& display);

  Key read_key() override;
  // A complete key is decoded, or bytes have arrived (the start of a sequence counts). Never waits.
  bool key_waiting() override;
  void discard_pending() override;

 private:
  // Waits up to timeout_ms (negative: without limit) for bytes; whether some came (or the input
  // ended).
  bool wait_for_bytes(int timeout_ms);
  void take_ready();

  PageDisplay& display_;
  KeyDecoder decoder_;
  std::optional<Key> ready_;
  bool ended_ = false;
};

// Piped answers (platform/answer_stream.h), the bytes the host reads from the node command's
// standard input, in UTF-8.
class HostAnswerStream : public AnswerStream {
 public:
  HostAnswerStream();

 private:
  std::optional<std::size_t> read_into(std::span<std::uint8_t> room, bool may_block) override;

  std::string unread_;
};

}  // namespace dipolo
