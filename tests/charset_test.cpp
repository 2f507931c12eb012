// The character sets: the glyphs of code page 437 as each set draws them (with the stand-ins
// where a set lacks one), the report's bytes as each printer set takes them, and one character at
// a time through the system's conversion, in sets of one byte and of several.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/answer_stream.h"
#include "platform/charset.h"
#include "platform/cp437.h"
#include "platform/key_decoder.h"
#include "platform/linux/locale.h"

namespace dipolo {
namespace {

std::unique_ptr<Charset> named_or_fail(const char* name) {
  std::unique_ptr<Charset> charset = charset_named(name);
  EXPECT_NE(charset, nullptr) << name;
  return charset;
}

// The sets beyond UTF-8, code page 437 and ASCII are the system's iconv's; a system without
// glibc's conversion modules (a cross-built sysroot under qemu) has none of them.
#define SKIP_WITHOUT_THE_SYSTEMS_SETS()                                                  \
  for (const char* set : {"ISO-8859-1", "ISO-8859-15", "EUC-JP", "KOI8-R", "GB18030"}) { \
    if (!charset_named(set)) {                                                           \
      GTEST_SKIP() << "SKIPPED: this system's iconv does not convert " << set            \
                   << " (its conversion modules are missing)";                           \
    }                                                                                    \
  }

CharStep decode(const Charset& charset, std::string_view bytes) {
  return charset.decode(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

TEST(Charset, GlyphsInEachSetWithTheirStandIns) {
  SKIP_WITHOUT_THE_SYSTEMS_SETS();
  struct Case {
    const char* set;
    std::uint8_t code;
    std::string bytes;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"UTF-8", 0x82, "\xC3\xA9"},             // é
      {"UTF-8", 0x01, "\xE2\x98\xBA"},         // ☺
      {"UTF-8", 0xC4, "\xE2\x94\x80"},         // ─
      {"UTF-8", 0x00, " "},
      {"ISO-8859-1", 0x82, "\xE9"},
      {"ISO-8859-1", 0xA4, "\xF1"},            // ñ
      {"ISO-8859-1", 0xA8, "\xBF"},            // ¿
      {"ISO-8859-1", 0xC4, "-"},               // ─: the stand-in
      {"ISO-8859-1", 0xC5, "+"},               // ┼
      {"ISO-8859-1", 0xB0, "#"},               // ░
      {"ISO-8859-1", 0x10, ">"},               // ►
      {"ISO-8859-1", 0xFF, "\xA0"},            // the no-break blank
      {"ISO-8859-15", 0xA4, "\xF1"},
      {"ISO-8859-15", 0x9C, "\xA3"},           // £
      {"ISO-8859-15", 0xAC, "?"},              // ¼, which ISO 8859-15 gave up for Œ
      {"IBM437", 0x82, "\x82"},                // code page 437 itself: the code
      {"IBM437", 0xC4, "\xC4"},
      {"IBM437", 0x01, "?"},                   // ☺ would be the control byte 1
      {"IBM437", 0x7F, "?"},
      {"ANSI_X3.4-1968", 0x82, "e"},
      {"ANSI_X3.4-1968", 0xA4, "n"},
      {"ANSI_X3.4-1968", 0xA8, "?"},
      {"ANSI_X3.4-1968", 0xBA, "|"},           // ║
      {"ANSI_X3.4-1968", 0xFF, " "},
      {"ANSI_X3.4-1968", 'A', "A"},
      {"EUC-JP", 0xE0, "\xA6\xC1"},            // α, two bytes
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.set) + " code " + std::to_string(c.code));
    const std::unique_ptr<Charset> charset = named_or_fail(c.set);
    ASSERT_NE(charset, nullptr);
    EXPECT_EQ(glyph_table(*charset)[c.code], c.bytes);
  }
  // Every glyph draws as something printable in every set: never a control byte.
  for (const char* set : {"UTF-8", "ISO-8859-1", "IBM437", "ANSI_X3.4-1968", "KOI8-R"}) {
    const std::unique_ptr<Charset> charset = named_or_fail(set);
    ASSERT_NE(charset, nullptr);
    const auto glyphs = glyph_table(*charset);
    for (int code = 0; code < 256; ++code) {
      ASSERT_FALSE(glyphs[code].empty()) << set << " " << code;
      for (char b : glyphs[code]) {
        const auto u = static_cast<unsigned char>(b);
        ASSERT_TRUE(u >= 0x20 && u != 0x7F) << set << " " << code;
      }
    }
  }
}

TEST(Charset, TheStandInsAreAscii) {
  for (int code = 0; code < 256; ++code) {
    const char c = cp437_stand_in(static_cast<std::uint8_t>(code));
    EXPECT_TRUE(c >= 0x20 && c < 0x7F) << code;
    if (code >= 0x20 && code < 0x7F) {
      EXPECT_EQ(c, code);
    }
  }
}

TEST(Charset, ReportBytesForEachPrinterSet) {
  SKIP_WITHOUT_THE_SYSTEMS_SETS();
  const std::string title =
      "A\xA4o \xA8"
      "cu\xA0l?\r\n\x0C";  // Año ¿cuál? CR LF FF
  struct Case {
    const char* set;
    std::string bytes;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"CP437", title},
      {"IBM437", title},
      {"UTF-8", "A\xC3\xB1o \xC2\xBF" "cu\xC3\xA1l?\r\n\x0C"},
      {"ISO-8859-1", "A\xF1o \xBF" "cu\xE1l?\r\n\x0C"},
      {"ASCII", "Ano ?cual?\r\n\x0C"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    const std::unique_ptr<Charset> charset = named_or_fail(c.set);
    ASSERT_NE(charset, nullptr);
    const PrinterEncoding encoding(*charset);
    std::string out;
    for (char b : title) out += encoding.bytes(static_cast<std::uint8_t>(b));
    EXPECT_EQ(out, c.bytes);
  }
  // Code page 437 is every byte as it is, the default.
  const PrinterEncoding cp437;
  EXPECT_TRUE(cp437.identity());
  for (int code = 0; code < 256; ++code) {
    EXPECT_EQ(cp437.bytes(static_cast<std::uint8_t>(code)),
              std::string(1, static_cast<char>(code)));
  }
  // Box drawing has its stand-ins where the set lacks it.
  const PrinterEncoding latin1(*named_or_fail("ISO-8859-1"));
  EXPECT_EQ(latin1.bytes(0xC4), "-");
  EXPECT_EQ(latin1.bytes(0x00), std::string(1, '\0'));
}

TEST(Charset, OneCharacterAtATime) {
  SKIP_WITHOUT_THE_SYSTEMS_SETS();
  using R = CharStep::Result;
  struct Case {
    const char* set;
    std::string bytes;
    R result;
    char32_t code_point;
    std::size_t length;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"ISO-8859-1", "\xF1rest", R::complete, U'ñ', 1},
      {"ISO-8859-1", "\x85", R::complete, 0x85, 1},
      {"ISO-8859-15", "\xA4", R::complete, U'€', 1},
      {"IBM437", "\xA4", R::complete, U'ñ', 1},
      {"IBM437", "\x01", R::complete, 1, 1},
      {"UTF-8", "\xC3\xB1", R::complete, U'ñ', 2},
      {"UTF-8", "\xC3", R::partial, 0, 0},
      {"UTF-8", "\xFF", R::invalid, 0, 1},
      {"ANSI_X3.4-1968", "\xF1", R::invalid, 0, 1},
      {"EUC-JP", "\xA6\xC1", R::complete, U'α', 2},
      {"EUC-JP", "\xA6", R::partial, 0, 0},
      {"EUC-JP", "\xA6\x20", R::invalid, 0, 2},
      {"GB18030", "\x81\x30\x81\x30", R::complete, 0x80, 4},
      {"KOI8-R", "\xC1", R::complete, U'а', 1},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    const std::unique_ptr<Charset> charset = named_or_fail(c.set);
    ASSERT_NE(charset, nullptr);
    const CharStep step = decode(*charset, c.bytes);
    EXPECT_EQ(step.result, c.result) << c.bytes;
    if (c.result == R::complete) {
      EXPECT_EQ(step.code_point, c.code_point);
      EXPECT_EQ(step.length, c.length);
    }
    if (c.result == R::invalid) {
      EXPECT_GE(step.length, 1u);
    }
  }
  EXPECT_EQ(named_or_fail("ISO-8859-1")->encode(U'€'), std::nullopt);
  EXPECT_EQ(named_or_fail("ISO-8859-15")->encode(U'€'), std::optional<std::string>("\xA4"));
  EXPECT_EQ(charset_named("NO-SUCH-SET"), nullptr);
  EXPECT_EQ(charset_named(""), nullptr);
}

// Bytes in a character set and the keys they are.
struct KeysInASet {
  const char* set;
  std::string bytes;
  std::vector<std::uint16_t> keys;
};

// Typed characters come in the locale's set: the same é is E9 in ISO 8859-1, 82 in code page
// 437, C3 A9 in UTF-8, and no character at all in ASCII (the bell). Escape sequences and control
// keys are the same in every set.
TEST(Charset, TheKeyDecoderTakesTheLocalesSet) {
  SKIP_WITHOUT_THE_SYSTEMS_SETS();
  // clang-format off
  const std::vector<KeysInASet> cases = {
      {"UTF-8", "\xC3\xA9", {0x82}},
      {"ISO-8859-1", "\xE9\xF1\xBF", {0x82, 0xA4, 0xA8}},
      {"ISO-8859-15", "\xA4", {key::unmappable}},  // €
      {"IBM437", "\x82\xA4", {0x82, 0xA4}},
      {"ANSI_X3.4-1968", "a\xE9", {'a', key::unmappable}},
      {"ISO-8859-1", "\x1B[D\xE9", {key::left, 0x82}},
      {"ISO-8859-1", "\x1B\xE9", {key::other}},  // Alt with a typed character
      {"EUC-JP", "\xA6\xC1", {0xE0}},             // α
  };
  // clang-format on
  for (const KeysInASet& c : cases) {
    SCOPED_TRACE(std::string(c.set) + " " + c.bytes);
    const std::unique_ptr<Charset> charset = named_or_fail(c.set);
    ASSERT_NE(charset, nullptr);
    KeyDecoder decoder(charset.get());
    decoder.feed(c.bytes);
    std::vector<std::uint16_t> keys;
    while (std::optional<Key> k = decoder.next()) keys.push_back(k->code);
    EXPECT_EQ(keys, c.keys);
  }
}

// Piped answers come in the locale's set too; the bytes beyond ASCII that the set takes as no
// character of code page 437 (Latin-1's C1 controls, the euro of ISO 8859-15) are the bell's
// unmappable key, not the code page 437 character of the byte.
class AnswersFromText : public AnswerStream {
 public:
  AnswersFromText(std::string text, const Charset& charset)
      : AnswerStream(&charset), text_(std::move(text)) {}

 private:
  std::optional<std::size_t> read_into(std::span<std::uint8_t> room, bool) override {
    if (text_.empty()) return std::nullopt;
    const std::size_t n = std::min(room.size(), text_.size());
    std::copy_n(text_.begin(), n, room.begin());
    text_.erase(0, n);
    return n;
  }
  std::string text_;
};

TEST(Charset, PipedAnswersTakeTheLocalesSet) {
  SKIP_WITHOUT_THE_SYSTEMS_SETS();
  // clang-format off
  const std::vector<KeysInASet> cases = {
      {"ISO-8859-1", "A\x80" "B\x9F\xE9", {'A', key::unmappable, 'B', key::unmappable, 0x82}},
      {"ISO-8859-15", "\xA4\x7F", {key::unmappable, 127}},
      {"KOI8-R", "\x80", {0xC4}},  // its ─
  };
  // clang-format on
  for (const KeysInASet& c : cases) {
    SCOPED_TRACE(std::string(c.set) + " " + c.bytes);
    const std::unique_ptr<Charset> charset = named_or_fail(c.set);
    ASSERT_NE(charset, nullptr);
    AnswersFromText answers(c.bytes, *charset);
    std::vector<std::uint16_t> keys;
    for (Key k = answers.read_key(); k.code != key::end_of_input; k = answers.read_key()) {
      keys.push_back(k.code);
    }
    EXPECT_EQ(keys, c.keys);
  }
}

}  // namespace
}  // namespace dipolo
