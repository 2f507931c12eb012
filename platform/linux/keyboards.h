// The two keyboards of a run: the terminal, when standard input is the terminal, and a
// redirected standard input read as if typed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/answer_stream.h"
#include "platform/interfaces.h"
#include "platform/key_decoder.h"

namespace dipolo {

// The keyboard of a terminal in raw mode (the terminal code sets the mode; this class only
// reads). Bytes are read as they come and decoded into keys; the start of an escape sequence
// that is not followed by more bytes within the escape timeout is settled as it stands (a
// lone ESC is the Esc key), always with poll, never with a read that could block.
class TerminalKeyboard : public Keyboard {
 public:
  static constexpr int kDefaultEscapeTimeoutMs = 40;

  // before_wait runs each time the keyboard is about to block waiting for the user (the
  // display is presented then). wake_fd, when given, is watched while waiting: when it is
  // readable on_wake runs (it must empty wake_fd; the renderer drains its resize pipe and
  // repaints) and the wait goes on.
  TerminalKeyboard(int fd, KeyDecoder decoder, std::function<void()> before_wait, int wake_fd = -1,
                   std::function<void()> on_wake = {});
  // The same with the decoder made by make_decoder when the first bytes arrive: the terminal's
  // key capabilities are read then, after the first frame, not before it.
  TerminalKeyboard(int fd, std::function<KeyDecoder()> make_decoder,
                   std::function<void()> before_wait, int wake_fd = -1,
                   std::function<void()> on_wake = {});

  // The next key; key::end_of_input, from then on, when the terminal has hung up or reading
  // it fails.
  Key read_key() override;
  // A complete key is buffered, or bytes are there to be read right now (the start of a
  // sequence counts: its key comes at most one escape timeout later). Never blocks.
  bool key_waiting() override;
  // Drops what is buffered and what the terminal holds unread.
  void discard_pending() override;

  void set_escape_timeout_ms(int ms) { escape_timeout_ms_ = ms; }

 private:
  // Waits up to timeout_ms (-1: without limit) for bytes and reads what is there. Returns
  // whether bytes were read or the input ended; false on timeout or after on_wake ran.
  bool wait_for_bytes(int timeout_ms, bool watch_wake);
  // One read of what the terminal has (after poll reported it readable).
  void read_available();

  int fd_;
  KeyDecoder decoder_;
  std::function<KeyDecoder()> make_decoder_;  // set until the first bytes arrive
  std::function<void()> before_wait_;
  int wake_fd_;
  std::function<void()> on_wake_;
  int escape_timeout_ms_ = kDefaultEscapeTimeoutMs;
  std::optional<Key> ready_;  // a key taken from the decoder by key_waiting
  bool ended_ = false;
};

// A redirected standard input (a pipe or a file), read as if typed, as platform/answer_stream.h
// says; the characters beyond 127 come in the locale's character set. A standard input left
// non-blocking by whoever started the program is waited for all the same.
class StreamKeyboard : public AnswerStream {
 public:
  // before_wait runs before a read that would block.
  // `charset`: the set the bytes come in (UTF-8 when none is given; it must outlive the keyboard).
  explicit StreamKeyboard(int fd, std::function<void()> before_wait = {},
                          const Charset* charset = nullptr);

 private:
  std::optional<std::size_t> read_into(std::span<std::uint8_t> room, bool may_block) override;

  int fd_;
  std::function<void()> before_wait_;
};

}  // namespace dipolo
