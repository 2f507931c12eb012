// Answers from a redirected standard input (a pipe or a file), read as if typed: the keys of a
// stream of bytes, the same on every system. Each system's keyboard of this kind derives from it
// and only reads the bytes (platform/linux/keyboards.h, platform/windows/keyboards.h).
//
// Each character of the set the bytes come in is a key (key::unmappable where code page 437
// lacks it, key::typed_control + code for the symbol of a control code). Bytes the set does not
// take stand in as they read in UTF-8 where they make a UTF-8 character, otherwise as the code
// page 437 character of each byte, so answer files written in UTF-8 or in code page 437 read as
// they were written whatever the set. NUL is key::ctrl_2. No escape sequences: an ESC byte is
// the Esc key. 13 and 10 come as they are (the line editor decides about line ends). After the
// end of the input, key::end_of_input, forever.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/charset.h"
#include "platform/interfaces.h"

namespace dipolo {

class AnswerStream : public Keyboard {
 public:
  static constexpr std::size_t kBufferSize = 4096;

  Key read_key() final;
  // Bytes are buffered or can be read right now; false at the end of the input. Never blocks.
  bool key_waiting() final;
  // Drops the bytes read ahead into the buffer.
  void discard_pending() final;

 protected:
  // `charset`: the set the bytes come in (UTF-8 when none is given; it must outlive the stream).
  explicit AnswerStream(const Charset* charset);

  // The system's read into `room`, which is never empty: the count of bytes read (more than 0),
  // 0 when none can be read without waiting and `may_block` is false, or nullopt at the end of
  // the input (or after an error reading it, which ends it just the same: the system says why).
  // With `may_block`, waits for bytes.
  virtual std::optional<std::size_t> read_into(std::span<std::uint8_t> room, bool may_block) = 0;

 private:
  // Reads more bytes after those buffered. Returns false when nothing was read.
  bool fill(bool may_block);
  std::size_t buffered() const { return end_ - begin_; }

  const Charset* charset_;
  std::array<std::uint8_t, kBufferSize> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;
};

}  // namespace dipolo
