#include "platform/answer_stream.h"

#include <algorithm>

#include "platform/key_decoder.h"

namespace dipolo {

AnswerStream::AnswerStream(const Charset* charset)
    : charset_(charset ? charset : &shared_utf8_charset()) {}

Key AnswerStream::read_key() {
  for (;;) {
    if (buffered() == 0) {
      if (ended_) return Key{key::end_of_input};
      fill(true);
      continue;
    }
    const std::uint8_t b = buffer_[begin_];
    if (b < 0x80) {
      ++begin_;
      return b == 0 ? Key{key::ctrl_2} : Key{b};
    }
    const std::span<const std::uint8_t> bytes(buffer_.data() + begin_, buffered());
    const CharStep c = charset_->decode(bytes);
    if (c.result == CharStep::Result::partial && !ended_) {
      fill(true);
      continue;
    }
    if (c.result == CharStep::Result::complete) {
      begin_ += c.length;
      return typed_character_key(c.code_point);
    }
    // Bytes the set does not take (or cut off by the end of the input) stand in as they always
    // have: a UTF-8 character where they make one, else the byte's own code page 437 character.
    const CharStep u = decode_utf8(bytes);
    if (u.result == CharStep::Result::complete) {
      begin_ += u.length;
      return typed_character_key(u.code_point);
    }
    ++begin_;
    return Key{b};
  }
}

bool AnswerStream::key_waiting() {
  if (buffered() > 0) return true;
  if (ended_) return false;
  fill(false);
  return buffered() > 0;
}

void AnswerStream::discard_pending() {
  begin_ = 0;
  end_ = 0;
}

bool AnswerStream::fill(bool may_block) {
  // Keep the unread bytes (at most the start of one character) at the front.
  if (begin_ > 0) {
    std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(begin_),
              buffer_.begin() + static_cast<std::ptrdiff_t>(end_), buffer_.begin());
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == buffer_.size()) return false;
  const std::optional<std::size_t> read =
      read_into(std::span<std::uint8_t>(buffer_.data() + end_, buffer_.size() - end_), may_block);
  if (!read) {
    ended_ = true;
    return false;
  }
  end_ += *read;
  return *read > 0;
}

}  // namespace dipolo
