// The character sets the program meets: the user's (the locale's, for the keys typed, what is
// drawn on the terminal and the answers piped in) and the printer's. Each converts between its
// bytes and Unicode; code page 437 (cp437.h) stays the source of every glyph the screen and the
// report hold, and a glyph a set lacks has a fixed ASCII stand-in (cp437_stand_in).
//
// UTF-8, code page 437 and ASCII are built in here (pure, the same on every system); any other
// set is the system's conversion (charset_named in users_locale.h; on Linux iconv).
//
//   glyph_bytes(utf8) for code 0x82      "\xC3\xA9" (é)
//   glyph_bytes(latin1) for code 0x82    "\xE9"
//   glyph_bytes(latin1) for code 0xC4    "-" (─, which ISO 8859-1 lacks: its stand-in)
//   glyph_bytes(cp437) for code 0x01     "?" (☺ would be the control byte 1 on the wire)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace dipolo {

// One character at the start of a buffer.
struct CharStep {
  enum class Result : std::uint8_t { complete, partial, invalid } result = Result::invalid;
  char32_t code_point = 0;
  // complete: the bytes of the character; invalid: the bytes that belong to the broken
  // sequence (at least 1; the byte that broke it is not among them).
  std::size_t length = 0;
};

// The one UTF-8 decoder: refuses overlong forms, surrogates, code points past U+10FFFF and stray
// continuation bytes; partial when the buffer ends inside a sequence that may still be valid.
CharStep decode_utf8(std::span<const std::uint8_t> bytes);
CharStep decode_utf8(std::string_view bytes);
std::string encode_utf8(char32_t code_point);

class Charset {
 public:
  virtual ~Charset() = default;
  // The name as the system calls it ("UTF-8", "ISO-8859-1", "IBM437" ...).
  virtual const std::string& name() const = 0;
  // The character at the start of `bytes`.
  virtual CharStep decode(std::span<const std::uint8_t> bytes) const = 0;
  // The bytes of one character; nullopt when the set lacks it.
  virtual std::optional<std::string> encode(char32_t code_point) const = 0;
  // Whether the set is code page 437 itself (its bytes are the screen's codes).
  virtual bool is_cp437() const { return false; }
};

std::unique_ptr<Charset> utf8_charset();
// One UTF-8 set for the whole program (the key decoder's when it is given none).
const Charset& shared_utf8_charset();
std::unique_ptr<Charset> cp437_charset(std::string name = "IBM437");
std::unique_ptr<Charset> ascii_charset(std::string name = "ANSI_X3.4-1968");

// Whether a set's name, as a locale or a setting spells it, means UTF-8 or code page 437
// ("UTF-8", "utf8"; "CP437", "IBM437", "437", "cp-437"), or ASCII (exactly "ANSI_X3.4-1968", as
// the C locale names it, "ASCII" or "US-ASCII").
bool names_utf8(std::string_view name);
bool names_cp437(std::string_view name);
bool names_ascii(std::string_view name);

// The built-in set that a name means (UTF-8, code page 437 or ASCII, under the name given);
// nullptr for any other name. Each system's charset_named (users_locale.h) looks here first.
std::unique_ptr<Charset> builtin_charset_named(std::string_view name);

// How each code page 437 code is drawn in a set: the bytes of its glyph, or its stand-in where
// the set lacks the glyph or would send it as a control byte (codes 0 and 255 are blanks).
std::array<std::string, 256> glyph_table(const Charset& charset);

// The report's bytes (code page 437) in a printer's set: the control codes (0-31 and 127: line
// ends, form feeds) pass as they are; every other code as its glyph in the set, or its stand-in.
// For code page 437 itself the bytes are unchanged. The built-in UTF-8's table is made when a
// printer first takes a byte (most runs print nothing); another set's at once, from `charset`,
// which need not outlive the encoding.
class PrinterEncoding {
 public:
  explicit PrinterEncoding(const Charset& charset);
  PrinterEncoding();  // code page 437: the bytes as they are
  std::string_view bytes(std::uint8_t code) const;
  bool identity() const { return identity_; }

 private:
  void fill(const Charset& charset) const;

  // Made by the first byte that needs it (unused for code page 437): a run that prints nothing
  // never builds it.
  mutable std::unique_ptr<std::array<std::string, 256>> table_;
  mutable const Charset* fill_from_ = nullptr;  // a program-wide set whose table is still to fill
  bool identity_ = true;
};

}  // namespace dipolo
