#include "platform/charset.h"

#include <utility>

#include "platform/ascii.h"
#include "platform/cp437.h"

namespace dipolo {

// The lead byte gives the number of continuation bytes and the top bits of the code point; each
// continuation byte then adds six bits. For C3 A9, the lead leaves 3, and 3 shifted by six with
// 0x29 added makes 0xE9, length 2.
CharStep decode_utf8(std::span<const std::uint8_t> bytes) {
  CharStep step;
  if (bytes.empty()) {
    step.result = CharStep::Result::partial;
    return step;
  }
  const std::uint8_t lead = bytes[0];
  if (lead < 0x80) return {CharStep::Result::complete, lead, 1};
  std::size_t more = 0;
  char32_t cp = 0;
  // The range of the first continuation byte, narrowed to refuse overlong forms, surrogates
  // and code points past U+10FFFF.
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    more = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    more = 2;
    cp = lead & 0x0F;
    // E0 9F BF would spell 0x7FF, which fits in two bytes, and ED A0 80 would spell the surrogate
    // 0xD800; these limits turn both away at their second byte.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    more = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // Stray continuation bytes land here, and so do C0 and C1, which could only begin overlong
    // forms, and F5 to FF.
    return {CharStep::Result::invalid, 0, 1};
  }
  for (std::size_t i = 1; i <= more; ++i) {
    if (i >= bytes.size()) return {CharStep::Result::partial, 0, 0};
    const std::uint8_t c = bytes[i];
    // Length i leaves the offending byte unread, so decoding can resume on it: E2 82 41 is invalid
    // with length 2, and the 41 is then read as 'A'.
    if (c < low || c > high) return {CharStep::Result::invalid, 0, i};
    cp = (cp << 6) | (c & 0x3F);
    // Only the first continuation byte has a narrowed range; the later ones take 80 to BF.
    low = 0x80;
    high = 0xBF;
  }
  return {CharStep::Result::complete, cp, more + 1};
}

CharStep decode_utf8(std::string_view bytes) {
  return decode_utf8(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Does not check its argument, so the caller must keep out surrogates and values past 0x10FFFF, as
// Utf8Charset::encode does. 0x2500 gives E2 94 80.
std::string encode_utf8(char32_t code_point) {
  std::string out;
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
  return out;
}

namespace {

class Utf8Charset final : public Charset {
 public:
  const std::string& name() const override { return name_; }
  CharStep decode(std::span<const std::uint8_t> bytes) const override { return decode_utf8(bytes); }
  std::optional<std::string> encode(char32_t cp) const override {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    return encode_utf8(cp);
  }

 private:
  std::string name_ = "UTF-8";
};

// Every byte is a character: below 128 ASCII (the control codes as themselves), from 128 on the
// code page's glyphs.
class Cp437Charset final : public Charset {
 public:
  explicit Cp437Charset(std::string name) : name_(std::move(name)) {}
  const std::string& name() const override { return name_; }
  CharStep decode(std::span<const std::uint8_t> bytes) const override {
    if (bytes.empty()) return {CharStep::Result::partial, 0, 0};
    const std::uint8_t b = bytes[0];
    return {CharStep::Result::complete, b < 0x80 ? char32_t{b} : cp437_to_unicode(b), 1};
  }
  std::optional<std::string> encode(char32_t cp) const override {
    if (cp < 0x80) return std::string(1, static_cast<char>(cp));
    const std::optional<std::uint8_t> code = unicode_to_cp437(cp);
    // A glyph whose code is below 0x80 is refused because decode reads that byte back as the ASCII
    // character, not as the glyph.
    if (!code || *code < 0x80) return std::nullopt;
    return std::string(1, static_cast<char>(*code));
  }
  bool is_cp437() const override { return true; }

 private:
  std::string name_;
};

class AsciiCharset final : public Charset {
 public:
  explicit AsciiCharset(std::string name) : name_(std::move(name)) {}
  const std::string& name() const override { return name_; }
  CharStep decode(std::span<const std::uint8_t> bytes) const override {
    if (bytes.empty()) return {CharStep::Result::partial, 0, 0};
    if (bytes[0] >= 0x80) return {CharStep::Result::invalid, 0, 1};
    return {CharStep::Result::complete, bytes[0], 1};
  }
  std::optional<std::string> encode(char32_t cp) const override {
    if (cp >= 0x80) return std::nullopt;
    return std::string(1, static_cast<char>(cp));
  }

 private:
  std::string name_;
};

// The name folded for comparison: lower case, without '-', '_' and spaces.
std::string folded(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '-' || c == '_' || c == ' ') continue;
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return out;
}

bool is_control(std::uint8_t b) { return ascii::is_control(b); }

}  // namespace

std::unique_ptr<Charset> utf8_charset() { return std::make_unique<Utf8Charset>(); }
const Charset& shared_utf8_charset() {
  // Built on the first call and kept until the program exits, so a pointer to it may be stored.
  static const Utf8Charset charset;
  return charset;
}
std::unique_ptr<Charset> cp437_charset(std::string name) {
  return std::make_unique<Cp437Charset>(std::move(name));
}
std::unique_ptr<Charset> ascii_charset(std::string name) {
  return std::make_unique<AsciiCharset>(std::move(name));
}

bool names_utf8(std::string_view name) { return folded(name) == "utf8"; }

bool names_cp437(std::string_view name) {
  const std::string f = folded(name);
  return f == "cp437" || f == "ibm437" || f == "437" || f == "cspc8codepage437";
}

bool names_ascii(std::string_view name) {
  return name == "ANSI_X3.4-1968" || name == "ASCII" || name == "US-ASCII";
}

// The set keeps the spelling it was asked for as its name, except UTF-8, which goes by "UTF-8"
// however it was written.
std::unique_ptr<Charset> builtin_charset_named(std::string_view name) {
  if (names_utf8(name)) return utf8_charset();
  if (names_cp437(name)) return cp437_charset(std::string(name));
  if (names_ascii(name)) return ascii_charset(std::string(name));
  return nullptr;
}

std::array<std::string, 256> glyph_table(const Charset& charset) {
  std::array<std::string, 256> table;
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
  // end.
  for (int code = 0; code < 256; ++code) {
    const auto c = static_cast<std::uint8_t>(code);
    std::optional<std::string> bytes = charset.encode(cp437_to_unicode(c));
    // A glyph that would go out as a control byte is no glyph on the terminal.
    bool drawable = bytes && !bytes->empty();
    if (drawable) {
      for (char b : *bytes) {
        const auto u = static_cast<std::uint8_t>(b);
        if (is_control(u)) drawable = false;
      }
    }
    table[c] = drawable ? *bytes : std::string(1, cp437_stand_in(c));
  }
  return table;
}

PrinterEncoding::PrinterEncoding() = default;

PrinterEncoding::PrinterEncoding(const Charset& charset) {
  if (charset.is_cp437()) return;
  identity_ = false;
  // Only the address of the shared set is kept; any other set may be gone once the constructor
  // returns, so its table is filled right away.
  if (names_utf8(charset.name())) {
    fill_from_ = &shared_utf8_charset();
  } else {
    fill(charset);
  }
}

void PrinterEncoding::fill(const Charset& charset) const {
  table_ = std::make_unique<std::array<std::string, 256>>();
  std::array<std::string, 256>& table = *table_;
  for (int code = 0; code < 256; ++code) {
    const auto c = static_cast<std::uint8_t>(code);
    if (is_control(c)) {
      table[c] = std::string(1, static_cast<char>(c));
      continue;
    }
    std::optional<std::string> bytes = charset.encode(cp437_to_unicode(c));
    table[c] = bytes && !bytes->empty() ? *bytes : std::string(1, cp437_stand_in(c));
  }
}

// The view points into static storage or into the table, so for a set other than code page 437 it
// must not outlive the encoding. The first call may fill the table although the method is const,
// so threads sharing an encoding must not race on it.
std::string_view PrinterEncoding::bytes(std::uint8_t code) const {
  if (identity_) {
    static constexpr std::array<char, 256> kCodes = [] {
      std::array<char, 256> codes{};
      for (std::size_t i = 0; i < codes.size(); ++i) codes[i] = static_cast<char>(i);
      return codes;
    }();
    return std::string_view(&kCodes[code], 1);
  }
  if (fill_from_ != nullptr) {
    fill(*fill_from_);
    // Clearing the pointer marks the table as made; otherwise each call would rebuild it and leave
    // earlier views dangling.
    fill_from_ = nullptr;
  }
  return (*table_)[code];
}

}  // namespace dipolo
