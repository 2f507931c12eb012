// Answer files as Windows' tools write them: the encoding from the first bytes, the bytes the
// answer stream gets, and the warnings. Pure code: these run on every system.
#include "platform/windows/answer_encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dipolo {
namespace {

using W = AnswerWarning;

// What one run of the decoder yields: the bytes it put out, the encoding it settled on, and the
// warnings of all feeds and of the end, in the order they were taken.
struct Decoded {
  std::string out;
  AnswerEncoding encoding;
  std::vector<AnswerWarning> warnings;
};

// The file fed in pieces of `piece` bytes (0: all at once), then its end.
Decoded decode(const std::string& file, std::size_t piece) {
  AnswerDecoder decoder;
  Decoded d{};
  // One more than the size puts the whole file in a single piece and keeps the step above 0 for an
  // empty file, which then gets no feed at all, only finish.
  const std::size_t step = piece == 0 ? file.size() + 1 : piece;
  for (std::size_t i = 0; i < file.size(); i += step) {
    const std::string part = file.substr(i, step);
    decoder.feed(std::span(reinterpret_cast<const std::uint8_t*>(part.data()), part.size()), d.out);
    for (const AnswerWarning w : decoder.take_warnings()) d.warnings.push_back(w);
  }
  decoder.finish(d.out);
  // The end can warn too: a file that stops after half a character shows its fault only here.
  for (const AnswerWarning w : decoder.take_warnings()) d.warnings.push_back(w);
  // Asked after finish, since a file as short as one byte may leave the encoding open until its
  // end.
  d.encoding = decoder.encoding();
  return d;
}

struct Case {
  const char* what;
  std::string file;
  AnswerEncoding encoding;
  std::string out;
  std::vector<AnswerWarning> warnings;
};

// Low byte first: ñ (0x00F1) becomes F1 00. The units are not checked, so the cases can pass lone
// surrogates through it.
std::string utf16le(const std::u16string& text, bool mark = true) {
  std::string bytes = mark ? "\xFF\xFE" : "";
  for (const char16_t u : text) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  return bytes;
}

// High byte first: ñ becomes 00 F1.
std::string utf16be(const std::u16string& text) {
  std::string bytes = "\xFE\xFF";
  for (const char16_t u : text) {
    bytes += static_cast<char>(u >> 8);
    bytes += static_cast<char>(u & 0xFF);
  }
  return bytes;
}

// The literal is split after \xB1 because a hexadecimal escape takes in all the hex digits that
// follow, and the letter a is one.
const std::string kPena =
    "1\r\nPe\xC3\xB1"
    "a \xC3\xA1ngulo\r\n7\r\n";  // UTF-8

TEST(AnswerEncoding, EachKindOfFile) {
  // Texts with zero bytes are built with an explicit length, as a plain literal would end at the
  // first zero: "\0001\0\r\0\n" with length 6 is 00 31 00 0D 00 0A. Bytes that are not valid UTF-8
  // are expected back unchanged, with a warning, while a lone surrogate comes out as EF BF BD, the
  // replacement character.
  const std::vector<Case> cases = {
      {"PowerShell 5's Out-File",
       utf16le(u"1\r\nPeña ángulo\r\n7\r\n"),
       AnswerEncoding::utf16le,
       kPena,
       {}},
      {"UTF-16BE with its mark",
       utf16be(u"1\r\nPeña ángulo\r\n7\r\n"),
       AnswerEncoding::utf16be,
       kPena,
       {}},
      {"UTF-8 with its mark", "\xEF\xBB\xBF" + kPena, AnswerEncoding::utf8_with_mark, kPena, {}},
      {"UTF-8", kPena, AnswerEncoding::utf8, kPena, {}},
      {"ASCII", "0\n\n7\n", AnswerEncoding::utf8, "0\n\n7\n", {}},
      {"ANSI (cp1252), read as code page 437",
       "1\nPe\xF1"
       "a \xE1ngulo\n",
       AnswerEncoding::utf8,
       "1\nPe\xF1"
       "a \xE1ngulo\n",
       {W::not_utf8}},
      {"OEM (code page 437)",
       "1\nPe\xA4"
       "a \xA0ngulo\n",
       AnswerEncoding::utf8,
       "1\nPe\xA4"
       "a \xA0ngulo\n",
       {W::not_utf8}},
      {"UTF-8 cut at its end", "1\nPe\xC3", AnswerEncoding::utf8, "1\nPe\xC3", {W::not_utf8}},
      {"UTF-16LE without a mark",
       utf16le(u"1\r\nPeña\r\n", false),
       AnswerEncoding::utf16le,
       "1\r\nPe\xC3\xB1"
       "a\r\n",
       {W::utf16le_without_mark}},
      {"UTF-16BE without a mark",
       std::string("\0001\0\r\0\n", 6),
       AnswerEncoding::utf16be,
       "1\r\n",
       {W::utf16be_without_mark}},
      {"an odd byte count",
       utf16le(u"7\r\n") + "x",
       AnswerEncoding::utf16le,
       "7\r\n",
       {W::odd_byte_count}},
      {"a surrogate pair",
       utf16le(u"\U0001F600\n"),
       AnswerEncoding::utf16le,
       "\xF0\x9F\x98\x80\n",
       {}},
      {"a high surrogate alone",
       utf16le(u"a\xD83D"
               "b"),
       AnswerEncoding::utf16le,
       "a\xEF\xBF\xBD"
       "b",
       {W::unpaired_surrogate}},
      {"a low surrogate alone, twice",
       utf16le(u"\xDE00\xDE00\n"),
       AnswerEncoding::utf16le,
       "\xEF\xBF\xBD\xEF\xBF\xBD\n",
       {W::unpaired_surrogate}},
      {"a high surrogate at the end",
       utf16le(u"7\xD83D"),
       AnswerEncoding::utf16le,
       "7\xEF\xBF\xBD",
       {W::unpaired_surrogate}},
      {"a mark alone", "\xFF\xFE", AnswerEncoding::utf16le, "", {}},
      {"one byte", "7", AnswerEncoding::utf8, "7", {}},
      {"a byte like the start of a mark", "\xFF\n", AnswerEncoding::utf8, "\xFF\n", {W::not_utf8}},
      {"the start of UTF-8's mark",
       "\xEF\xBB"
       "7",
       AnswerEncoding::utf8,
       "\xEF\xBB"
       "7",
       {W::not_utf8}},
      {"a zero byte, not UTF-16",
       std::string("7\0\n\n", 4),
       AnswerEncoding::utf8,
       std::string("7\0\n\n", 4),
       {}},
      {"nothing", "", AnswerEncoding::utf8, "", {}},
  };
  for (const Case& c : cases) {
    // The result must not depend on how the file is cut. Pieces of 1 split marks and characters;
    // pieces of 3 split a UTF-16 unit across two feeds, as FF FE 31 and then 00.
    for (const std::size_t piece : {0u, 1u, 3u}) {
      SCOPED_TRACE(std::string(c.what) + ", in pieces of " + std::to_string(piece));
      const Decoded d = decode(c.file, piece);
      EXPECT_EQ(d.encoding, c.encoding);
      EXPECT_EQ(d.out, c.out);
      // Compares order and number as well, so two lone surrogates in one file must give a single
      // warning.
      EXPECT_EQ(d.warnings, c.warnings);
    }
  }
}

// Answers piped a line at a time are handed on as they come: no more than the first two
// bytes are waited for when they are no mark and no UTF-16.
TEST(AnswerEncoding, AnswersAreHandedOnAsTheyCome) {
  AnswerDecoder decoder;
  std::string out;
  const std::string line = "0\n";
  decoder.feed(std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()), out);
  // Checked without calling finish: the text has to be out after the feed alone.
  EXPECT_EQ(out, "0\n");
  EXPECT_EQ(decoder.encoding(), AnswerEncoding::utf8);
}

}  // namespace
}  // namespace dipolo
