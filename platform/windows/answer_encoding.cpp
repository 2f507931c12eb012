#include "platform/windows/answer_encoding.h"

#include <algorithm>

#include "platform/charset.h"

namespace dipolo {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

void AnswerDecoder::feed(std::span<const std::uint8_t> bytes, std::string& out) {
  held_.insert(held_.end(), bytes.begin(), bytes.end());
  if (encoding_ == AnswerEncoding::undecided) decide(false);
  if (encoding_ == AnswerEncoding::utf16le || encoding_ == AnswerEncoding::utf16be) {
    pass_utf16(out, false);
  } else if (encoding_ != AnswerEncoding::undecided) {
    pass_utf8(out, false);
  }
}

void AnswerDecoder::finish(std::string& out) {
  if (encoding_ == AnswerEncoding::undecided) decide(true);
  if (encoding_ == AnswerEncoding::utf16le || encoding_ == AnswerEncoding::utf16be) {
    pass_utf16(out, true);
  } else {
    pass_utf8(out, true);
  }
}

std::vector<AnswerWarning> AnswerDecoder::take_warnings() {
  std::vector<AnswerWarning> taken;
  taken.swap(warnings_);
  return taken;
}

void AnswerDecoder::warn(AnswerWarning warning) {
  if (std::find(given_.begin(), given_.end(), warning) != given_.end()) return;
  given_.push_back(warning);
  warnings_.push_back(warning);
}

// The first bytes say it: a mark, or the zero bytes of UTF-16 in its first two characters
// (no answer holds a zero byte), or else bytes read as on Linux. As few bytes are waited for
// as say it, so that answers piped one line at a time are read as they come.
void AnswerDecoder::decide(bool at_end) {
  const std::size_t n = held_.size();
  const auto at = [this](std::size_t i) { return held_[i]; };
  const auto need = [&](std::size_t count) { return n < count && !at_end; };
  if (n == 0) {
    if (at_end) encoding_ = AnswerEncoding::utf8;
    return;
  }
  if (at(0) == 0xFF || at(0) == 0xFE) {
    if (need(2)) return;
    if (n >= 2 && at(0) == 0xFF && at(1) == 0xFE) {
      encoding_ = AnswerEncoding::utf16le;
      held_.erase(held_.begin(), held_.begin() + 2);
      return;
    }
    if (n >= 2 && at(0) == 0xFE && at(1) == 0xFF) {
      encoding_ = AnswerEncoding::utf16be;
      held_.erase(held_.begin(), held_.begin() + 2);
      return;
    }
    encoding_ = AnswerEncoding::utf8;
    return;
  }
  if (at(0) == 0xEF) {
    for (std::size_t i = 1; i < 3; ++i) {
      if (need(i + 1)) return;
      if (i >= n || at(i) != (i == 1 ? 0xBB : 0xBF)) {
        encoding_ = AnswerEncoding::utf8;
        return;
      }
    }
    encoding_ = AnswerEncoding::utf8_with_mark;
    held_.erase(held_.begin(), held_.begin() + 3);
    return;
  }
  // UTF-16 without a mark: a zero byte beside each of the first two characters.
  if (need(2)) return;
  if (n < 2 || (at(0) != 0 && at(1) != 0)) {
    encoding_ = AnswerEncoding::utf8;
    return;
  }
  if (need(4)) return;
  if (n >= 4 && at(0) != 0 && at(1) == 0 && at(2) != 0 && at(3) == 0) {
    encoding_ = AnswerEncoding::utf16le;
    warn(AnswerWarning::utf16le_without_mark);
  } else if (n >= 4 && at(0) == 0 && at(1) != 0 && at(2) == 0 && at(3) != 0) {
    encoding_ = AnswerEncoding::utf16be;
    warn(AnswerWarning::utf16be_without_mark);
  } else {
    encoding_ = AnswerEncoding::utf8;
  }
}

// The bytes as they are; only looked at, for the warning, where they are no UTF-8. A character
// cut by the end of what was read waits for the rest.
void AnswerDecoder::pass_utf8(std::string& out, bool at_end) {
  std::size_t i = 0;
  const std::size_t n = held_.size();
  while (i < n) {
    if (held_[i] < 0x80) {
      ++i;
      continue;
    }
    const CharStep step = decode_utf8(std::span<const std::uint8_t>(held_.data() + i, n - i));
    if (step.result == CharStep::Result::partial && !at_end) break;
    if (step.result == CharStep::Result::complete) {
      i += step.length;
      continue;
    }
    warn(AnswerWarning::not_utf8);
    i += std::max<std::size_t>(step.length, 1);
  }
  out.append(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(std::min(i, n)));
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(std::min(i, n)));
}

void AnswerDecoder::pass_utf16(std::string& out, bool at_end) {
  const bool little = encoding_ == AnswerEncoding::utf16le;
  std::size_t i = 0;
  for (; i + 1 < held_.size(); i += 2) {
    const auto unit = static_cast<char16_t>(little ? held_[i] | (held_[i + 1] << 8)
                                                   : (held_[i] << 8) | held_[i + 1]);
    if (high_surrogate_ != 0) {
      const char16_t high = high_surrogate_;
      high_surrogate_ = 0;
      if (is_low_surrogate(unit)) {
        out += encode_utf8(0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) +
                           (static_cast<char32_t>(unit) - 0xDC00));
        continue;
      }
      warn(AnswerWarning::unpaired_surrogate);
      out += encode_utf8(kReplacement);
    }
    if (is_high_surrogate(unit)) {
      high_surrogate_ = unit;
    } else if (is_low_surrogate(unit)) {
      warn(AnswerWarning::unpaired_surrogate);
      out += encode_utf8(kReplacement);
    } else {
      out += encode_utf8(unit);
    }
  }
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(i));
  if (!at_end) return;
  if (high_surrogate_ != 0) {
    high_surrogate_ = 0;
    warn(AnswerWarning::unpaired_surrogate);
    out += encode_utf8(kReplacement);
  }
  if (!held_.empty()) {
    warn(AnswerWarning::odd_byte_count);
    held_.clear();
  }
}

}  // namespace dipolo
