// What an answer file made on Windows is written in, found from its first bytes, and its bytes
// made into those the answer stream reads (platform/answer_stream.h): pure code, tested on
// every system.
//
// Windows' tools write answer files in several ways: PowerShell 5's `>` and Out-File in
// UTF-16LE with a byte-order mark, Notepad in UTF-8 (with a mark or without), cmd's `echo` in
// the console's OEM code page. The rule:
//
//   FF FE ...        UTF-16LE, by its mark          read as UTF-16
//   FE FF ...        UTF-16BE, by its mark          read as UTF-16
//   EF BB BF ...     UTF-8 with its mark            the mark left out, the rest as UTF-8
//   x 00 ... / 00 x  UTF-16 without a mark          read as UTF-16LE or BE, with a warning
//   anything else    UTF-8 where the bytes make it; a byte that does not is read as the
//                    character of code page 437 (the OEM code page of the console's screen),
//                    as on Linux, with a warning the first time
//
// UTF-16 is handed on as UTF-8; every other file's bytes are handed on as they are (the mark
// of UTF-8 alone left out), so that the answer stream reads them exactly as Linux does. An
// unpaired surrogate is read as U+FFFD, and an odd last byte of UTF-16 is left out, each with
// a warning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace dipolo {

enum class AnswerEncoding : std::uint8_t {
  undecided,  // fewer bytes than the first ones say it by
  utf8,       // UTF-8 or bytes in code page 437 (no mark)
  utf8_with_mark,
  utf16le,
  utf16be,
};

enum class AnswerWarning : std::uint8_t {
  utf16le_without_mark,  // zero bytes after the first characters: UTF-16LE without its mark
  utf16be_without_mark,
  odd_byte_count,      // UTF-16 that ends inside a code unit
  unpaired_surrogate,  // UTF-16 with half of a surrogate pair
  not_utf8,            // bytes that are no UTF-8: read in code page 437
};

class AnswerDecoder {
 public:
  // The next bytes of the file; appends to `out` the bytes for the answer stream.
  void feed(std::span<const std::uint8_t> bytes, std::string& out);
  // The end of the file: what was held back, appended to `out`.
  void finish(std::string& out);

  AnswerEncoding encoding() const { return encoding_; }
  // The warnings since the last call, each once per file.
  std::vector<AnswerWarning> take_warnings();

 private:
  void decide(bool at_end);
  void pass_utf8(std::string& out, bool at_end);
  void pass_utf16(std::string& out, bool at_end);
  void warn(AnswerWarning warning);

  AnswerEncoding encoding_ = AnswerEncoding::undecided;
  std::vector<std::uint8_t> held_;  // bytes not yet handed on
  char16_t high_surrogate_ = 0;     // a high surrogate waiting for its low one
  std::vector<AnswerWarning> warnings_;
  std::vector<AnswerWarning> given_;
};

}  // namespace dipolo
