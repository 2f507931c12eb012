// The two keyboards of a run: the terminal, when standard input is the terminal, and a
// redirected standard input read as if typed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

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

// A redirected standard input, read as if typed: each character a key. Bytes below 128 are
// the keys of their codes (NUL, which is no character, is key::ctrl_2, as Ctrl+2 on the
// terminal); the characters beyond come in the locale's character set and are their code page
// 437 characters (key::unmappable where code page 437 lacks one, key::typed_control + code for
// the symbol of a control code). Bytes that the set does not take stand in as they read in
// UTF-8 where they make a UTF-8 character, otherwise as the code page 437 character of each
// byte, so answer files written in UTF-8 or in code page 437 read as they were written in a
// locale whose set does not take them (an ASCII one). No escape sequences: an ESC byte is the
// Esc key. 13 and 10 come as they are (the line editor decides about line ends). After the end
// of the input, key::end_of_input, forever.
class StreamKeyboard : public Keyboard {
 public:
  static constexpr std::size_t kBufferSize = 4096;

  // before_wait runs before a read that would block.
  // `charset`: the set the bytes come in (UTF-8 when none is given; it must outlive the keyboard).
  explicit StreamKeyboard(int fd, std::function<void()> before_wait = {},
                          const Charset* charset = nullptr);

  Key read_key() override;
  // Bytes are buffered or can be read right now; false at the end of the input. Never
  // blocks.
  bool key_waiting() override;
  // Drops the bytes read ahead into the buffer.
  void discard_pending() override;

 private:
  // Reads more bytes after those buffered. Returns false when nothing was read.
  bool fill(bool may_block);
  std::size_t buffered() const { return end_ - begin_; }

  int fd_;
  std::function<void()> before_wait_;
  const Charset* charset_;
  std::array<std::uint8_t, kBufferSize> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;
};

}  // namespace dipolo
