#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace dipolo {
namespace {

// Marks, among the chunks of a case, the moment the wait for more bytes runs out.
const std::string kTimeout = "<timeout>";

// Gives each code a printable name for failure messages and for comparing lists. The named keys
// are matched first, then the twelve function keys, then visible ASCII; what remains is shown as a
// number, so 27 becomes "#27" and 0x82 becomes "#130".
std::string key_name(std::uint16_t code) {
  switch (code) {
    case key::del: return "del";
    case key::left: return "left";
    case key::right: return "right";
    case key::home: return "home";
    case key::end: return "end";
    case key::ctrl_left: return "ctrl_left";
    case key::ctrl_right: return "ctrl_right";
    case key::ctrl_end: return "ctrl_end";
    case key::ins: return "ins";
    case key::up: return "up";
    case key::down: return "down";
    case key::ctrl_home: return "ctrl_home";
    case key::pg_up: return "pg_up";
    case key::pg_dn: return "pg_dn";
    case key::ctrl_pg_up: return "ctrl_pg_up";
    case key::ctrl_pg_dn: return "ctrl_pg_dn";
    case key::shift_tab: return "shift_tab";
    case key::ctrl_2: return "ctrl_2";
    case key::modified_function: return "modified_function";
    case key::alt_character: return "alt_character";
    case key::unmappable: return "unmappable";
    case key::other: return "other";
    default: break;
  }
  // The range is half open: function_1 gives F1 and function_1 + 11 gives F12, while function_1 +
  // 12 falls through to the number form.
  if (code >= key::function_1 && code < key::function_1 + 12) {
    // Appended, not "F" + ...: GCC 12's -Wrestrict takes literal + string for an overlap.
    return std::string("F").append(std::to_string(code - key::function_1 + 1));
  }
  // Starts at 33, not 32: names() separates keys with a blank, so a typed space is written "#32"
  // to stay visible in the list.
  if (code >= 33 && code < 127) return std::string(1, static_cast<char>(code));
  return std::string("#").append(std::to_string(code));
}

// Joins the names with single blanks; an empty list gives an empty string.
std::string names(const std::vector<std::uint16_t>& codes) {
  std::string out;
  for (std::uint16_t c : codes) {
    if (!out.empty()) out += ' ';
    out += key_name(c);
  }
  return out;
}

// Feeds the chunks one after the other and takes every complete key after each; kTimeout
// settles what is pending.
std::vector<std::uint16_t> decode_all(KeyDecoder& decoder, const std::vector<std::string>& chunks) {
  // The decoder belongs to the caller and is neither cleared nor settled at the end, so a test can
  // still ask what it holds after the last chunk.
  std::vector<std::uint16_t> out;
  for (const std::string& chunk : chunks) {
    if (chunk == kTimeout) {
      // One timeout settles at most one key here; the loop below then takes whatever that made
      // complete. ESC ESC therefore needs two markers to come out as two Esc keys.
      if (std::optional<Key> k = decoder.settle()) out.push_back(k->code);
    } else {
      decoder.feed(chunk);
    }
    while (std::optional<Key> k = decoder.next()) out.push_back(k->code);
  }
  return out;
}

// Counts from 1 like the key caps: F(1) is function_1 and F(12) is function_1 + 11, the same range
// key_name() prints as F1 to F12.
constexpr std::uint16_t F(int n) { return static_cast<std::uint16_t>(key::function_1 + n - 1); }
// The typed symbol of a control code.
constexpr std::uint16_t symbol(int code) {
  // Keeps a typed glyph apart from the control key of the same number: ☺ is typed_control + 1,
  // whereas Ctrl+A is plain 1.
  return static_cast<std::uint16_t>(key::typed_control + code);
}

// One row of the table: the chunks are fed in order and keys is the complete expected output, with
// an entry for each dropped sequence too. When adding rows, remember that a C++ hex escape
// swallows all hex digits after it, so a literal is split where such a digit follows, as in "\x1b"
// "5".
struct Case {
  const char* what;
  std::vector<std::string> chunks;
  std::vector<std::uint16_t> keys;
};

using namespace key;

// clang-format off
const std::vector<Case> kCases = {
    // Cursor and editing keys, normal and application forms.
    {"xterm normal cursor keys", {"\x1b[A\x1b[B\x1b[C\x1b[D"}, {up, down, right, left}},
    {"application cursor keys", {"\x1bOA\x1bOB\x1bOC\x1bOD"}, {up, down, right, left}},
    {"Home and End in every form",
     {"\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~"},
     {home, end, home, end, home, end, home, end}},
    {"vt220 editing keys and Shift+Tab",
     {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~\x1b[Z"},
     {ins, del, pg_up, pg_dn, shift_tab}},
    // Modifiers.
    {"xterm Ctrl keys",
     {"\x1b[1;5D\x1b[1;5C\x1b[1;5H\x1b[1;5F\x1b[5;5~\x1b[6;5~"},
     {ctrl_left, ctrl_right, ctrl_home, ctrl_end, ctrl_pg_up, ctrl_pg_dn}},
    {"Shift leaves cursor keys as they are", {"\x1b[1;2A\x1b[1;2D\x1b[3;2~"}, {up, left, del}},
    {"Ctrl+Shift is Ctrl", {"\x1b[1;6D\x1b[1;6F"}, {ctrl_left, ctrl_end}},
    {"Alt, and Ctrl where the editor has no Ctrl key, do nothing",
     {"\x1b[1;3D\x1b[1;7C\x1b[1;5A\x1b[3;5~\x1b[1;9H"},
     {other, other, other, other, other}},
    {"older xterm modifier form", {"\x1bO5D\x1bO2A"}, {ctrl_left, up}},
    {"rxvt modified keys",
     {"\x1bOd\x1bOc\x1b[a\x1b[d\x1b[7^\x1b[8^\x1b[7$\x1b[5^"},
     {ctrl_left, ctrl_right, up, left, ctrl_home, ctrl_end, home, ctrl_pg_up}},
    {"rxvt Alt: ESC before a key's sequence",
     {"\x1b\x1b[D\x1b\x1b[11~"},
     {other, modified_function}},
    // Function keys.
    {"F1..F4 as SS3", {"\x1bOP\x1bOQ\x1bOR\x1bOS"}, {F(1), F(2), F(3), F(4)}},
    {"F1..F12 as vt220 numbers",
     {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~"
      "\x1b[23~\x1b[24~"},
     {F(1), F(2), F(3), F(4), F(5), F(6), F(7), F(8), F(9), F(10), F(11), F(12)}},
    {"Linux console F1..F5",
     {"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E"},
     {F(1), F(2), F(3), F(4), F(5)}},
    {"modified function keys",
     {"\x1b[1;2P\x1b[15;5~\x1b[24;3~\x1b[25~\x1b[34~\x1bO2P\x1b[11^\x1b[23$"},
     {modified_function, modified_function, modified_function, modified_function,
      modified_function, modified_function, modified_function, modified_function}},
    {"application keypad", {"\x1bOp\x1bOy\x1bOn\x1bOM"}, {'0', '9', '.', 13}},
    // The rows with the modifier placeholder, at both ends of its range (2: Shift, 16: Meta,
    // Ctrl, Alt and Shift), and the rows with a fixed modifier.
    {"modifier range of the cursor keys",
     {"\x1b[1;2B\x1b[1;16B\x1bO2C\x1bO16C\x1b[1;5H\x1bO6F\x1bO5A"},
     {down, other, right, other, ctrl_home, ctrl_end, other}},
    {"modifier range of the vt220 keys",
     {"\x1b[1;2~\x1b[4;16~\x1b[5;6~\x1b[6;6~\x1b[2;5~\x1b[8;5~\x1b[7;2~"},
     {home, other, ctrl_pg_up, ctrl_pg_dn, other, ctrl_end, home}},
    {"modifier range of the function keys",
     {"\x1b[1;16S\x1bO16R\x1b[11;2~\x1b[24;16~\x1b[34;2~\x1bO3Q"},
     {modified_function, modified_function, modified_function, modified_function,
      modified_function, modified_function}},
    {"rxvt fixed modifiers",
     {"\x1b[2$\x1b[3^\x1b[4@\x1b[6@\x1b[1^\x1b[b\x1b[c\x1bOa\x1bOb\x1b[34@\x1b[12$"},
     {ins, other, ctrl_end, ctrl_pg_dn, ctrl_home, down, right, other, other, modified_function,
      modified_function}},
    {"the rest of the application keypad",
     {"\x1bOq\x1bOx\x1bOj\x1bOk\x1bOl\x1bOm\x1bOo\x1bOX\x1bOI"},
     {'1', '8', '*', '+', ',', '-', '/', '=', 9}},
    // Unknown sequences are dropped whole.
    {"unknown CSI, then a character", {"\x1b[99;9za"}, {other, 'a'}},
    {"terminal replies and mouse reports", {"\x1b[?1;2c\x1b[<0;12;5Mx"}, {other, other, 'x'}},
    {"unknown SS3, unknown console key", {"\x1bOZx\x1b[[Zq"}, {other, 'x', other, 'q'}},
    {"a byte beyond ASCII after the console's ESC [ [ stands on its own",
     {"A\x1b[[\x80" "B"},
     {'A', other, unmappable, 'B'}},
    {"keypad centre", {"\x1b[E\x1bOE"}, {other, other}},
    {"a control byte cuts a sequence off", {"\x1b[12\r"}, {other, 13}},
    {"an overlong sequence is dropped to its final byte",
     {"\x1b[" + std::string(100, '1') + "~b"},
     {other, 'b'}},
    {"an overlong sequence fed in pieces",
     {"\x1b[", std::string(50, ';'), std::string(50, '2'), "~", "b"},
     {other, 'b'}},
    {"an overlong sequence ending in the lowest final byte",
     {"A\x1b[" + std::string(40, '1') + "@B"},
     {'A', other, 'B'}},
    {"an overlong sequence with a space among its intermediate bytes",
     {"A\x1b[" + std::string(40, '1') + " qB"},
     {'A', other, 'B'}},
    // Alt with a character.
    {"Alt with letters, digits, minus, equals",
     {"\x1bx\x1bZ\x1b" "5\x1b-\x1b="},
     {alt_character, alt_character, alt_character, alt_character, alt_character}},
    {"Alt with other characters and keys",
     {"\x1b;\x1b \x1b\r\x1b\x7f\x1b\xc3\xa9"},
     {other, other, other, other, other}},
    {"Alt with a non-ASCII character in pieces", {"\x1b\xc3", "\xb1"}, {other}},
    // The wait for more bytes.
    {"lone ESC after the timeout", {"\x1b", kTimeout, "a"}, {27, 'a'}},
    {"ESC ESC: two Esc keys", {"\x1b\x1b", kTimeout, kTimeout}, {27, 27}},
    {"ESC ESC x: Esc, then Alt+x", {"\x1b\x1bx"}, {27, alt_character}},
    {"ESC [ alone is Alt+[", {"\x1b[", kTimeout}, {other}},
    {"ESC O alone is Alt+O", {"\x1bO", kTimeout}, {alt_character}},
    {"a cut sequence is dropped; what follows is typed", {"\x1b[1;", kTimeout, "A"}, {other, 'A'}},
    {"a sequence in pieces", {"\x1b", "[", "1;5", "D"}, {ctrl_left}},
    {"ESC [ [ in pieces", {"\x1b[", "[", "B"}, {F(2)}},
    // UTF-8.
    {"é is 0x82", {"\xc3\xa9"}, {0x82}},
    {"UTF-8 split across feeds", {"\xc3", "\xa9", "\xe2\x98", "\xba"}, {0x82, symbol(1)}},
    {"glyphs of control codes are symbols, never the control keys",
     {"\xe2\x98\xba\xe2\x99\xa5\xe2\x99\xaa\xe2\x86\x90\xe2\x8c\x82"},  // ☺ ♥ ♪ ← ⌂
     {symbol(1), symbol(3), symbol(13), symbol(27), 127}},
    {"characters code page 437 lacks", {"\xe2\x82\xac\xf0\x9f\x98\x80"}, {unmappable, unmappable}},
    {"upper half of code page 437", {"\xc2\xb2\xc2\xa0\xce\xb1"}, {253, 255, 224}},
    {"malformed UTF-8",
     {"\xc3" "A\x80\xff\xc0\xaf"},
     {unmappable, 'A', unmappable, unmappable, unmappable, unmappable}},
    {"UTF-8 cut off by the timeout", {"\xe2\x82", kTimeout, "b"}, {unmappable, 'b'}},
    // Single bytes.
    {"Backspace as DEL and BS", {"\x7f\x08"}, {8, 8}},
    {"control bytes", {std::string("\0\x03\r\n\t\x01\x1f", 7)}, {ctrl_2, 3, 13, 10, 9, 1, 31}},
    {"printable characters", {" aZ~"}, {' ', 'a', 'Z', '~'}},
};
// clang-format on

TEST(KeyDecoderTest, Sequences) {
  // Each row gets its own decoder, so bytes one row leaves behind can't change the result of the
  // next.
  for (const Case& c : kCases) {
    KeyDecoder decoder;
    EXPECT_EQ(names(decode_all(decoder, c.chunks)), names(c.keys)) << c.what;
    // The keys alone could match while an unfinished sequence still sits in the decoder; this
    // requires that the row's bytes were all used up.
    EXPECT_TRUE(decoder.empty()) << c.what;
  }
}

// Follows one decoder through its states as Ctrl+Right (ESC [ 1 ; 5 C) arrives in three pieces.
// Until the final byte next() gives nothing and pending() holds; settling an empty decoder gives
// nothing either.
TEST(KeyDecoderTest, PendingUntilCompleteOrSettled) {
  KeyDecoder decoder;
  EXPECT_FALSE(decoder.pending());
  EXPECT_EQ(decoder.settle(), std::nullopt);
  decoder.feed("\x1b[1;");
  EXPECT_TRUE(decoder.pending());
  EXPECT_EQ(decoder.next(), std::nullopt);
  decoder.feed("5");
  EXPECT_EQ(decoder.next(), std::nullopt);
  decoder.feed("C");
  // pending() means that more bytes are needed, not that a key is ready: it is already false here,
  // although the finished key is only taken on the next line.
  EXPECT_FALSE(decoder.pending());
  EXPECT_EQ(decoder.next(), Key{key::ctrl_right});
  decoder.feed("\x1b");
  // Had the ESC survived clear(), the q would come out as Alt with a letter instead of a plain q.
  decoder.clear();
  EXPECT_TRUE(decoder.empty());
  decoder.feed("q");
  EXPECT_EQ(decoder.next(), Key{'q'});
}

// The terminal's own capabilities come first; what they lack the built-in table still knows.
TEST(KeyDecoderTest, TerminalCapabilities) {
  // clang-format off
  const std::vector<KeyCapability> caps = {
      {"kich1", "\x1b[4h"},    // a sequence the built-in table lacks
      {"kend", "\x1b[1~"},     // one that means something else there
      {"kcuu1", "\x1b" "A"},   // a vt52-style key, not a control sequence
      {"kLFT5", "\x1b[1;5L"},  // an extended capability
      {"kf13", "\x1b[77~"},
      {"kcub1", "\x08"},       // single bytes keep their meaning (Backspace)
      {"kmous", "\x1b[M"},     // not a key the decoder knows
  };
  // clang-format on
  KeyDecoder with_caps(caps);
  // The same stream mixes both sources: ESC [ 1 ~ is End because the capability overrides the
  // built-in Home, while ESC [ D is found only in the built-in table and is still Left. Byte 8
  // stays Backspace despite kcub1, and the kmous sequence is dropped as other.
  EXPECT_EQ(names(decode_all(with_caps, {"\x1b[4h\x1b[1~\x1b"
                                         "A\x1b[1;5L\x1b[77~\x08\x1b[M\x1b[D"})),
            names({ins, end, up, ctrl_left, modified_function, 8, other, left}));
  KeyDecoder without;
  // Without capabilities the first three sequences read differently: the first is unknown, the
  // second is Home, and ESC A is Alt with a letter.
  EXPECT_EQ(names(decode_all(without, {"\x1b[4h\x1b[1~\x1b"
                                       "A"})),
            names({other, home, alt_character}));
}

// Separates two kinds of negative answer: other is a key that is recognised but has no action,
// such as kUP5, and nullopt is a name that gives no key at all. The trailing digit is the
// modifier: 5 and 6 select the Ctrl form where there is one, so kHOM6 is ctrl_home, while 3 (Alt)
// gives other.
TEST(KeyDecoderTest, CapabilityNames) {
  // clang-format off
  const std::pair<const char*, std::optional<std::uint16_t>> cases[] = {
      {"kcub1", left},  {"kbs", 8},         {"kent", 13},         {"kcbt", shift_tab},
      {"ka1", home},    {"kc3", pg_dn},     {"kb2", other},       {"kri", up},
      {"kLFT", left},   {"kNXT", pg_dn},    {"kf1", F(1)},        {"kf12", F(12)},
      {"kf13", modified_function},          {"kf63", modified_function},
      {"kRIT5", ctrl_right}, {"kNXT5", ctrl_pg_dn}, {"kHOM6", ctrl_home}, {"kEND5", ctrl_end},
      {"kUP5", other},  {"kLFT3", other},   {"kDC8", other},      {"kIC4", other},
      // Outside the table: past kf63, outside the modifier range 3 to 8, unknown names.
      {"kf64", std::nullopt}, {"kLFT2", std::nullopt}, {"kLFT9", std::nullopt},
      {"kmous", std::nullopt}, {"", std::nullopt},
  };
  // clang-format on
  for (const auto& [name, code] : cases) {
    const std::optional<Key> k = key_for_capability(name);
    EXPECT_EQ(k.has_value(), code.has_value()) << name;
    // Compares the keys only when both sides have one; a disagreement about that was already
    // reported above, and neither empty optional is read.
    if (k && code) {
      EXPECT_EQ(key_name(k->code), key_name(*code)) << name;
    }
  }
}

// The entries are chosen to overlap: one sequence is added twice, and ESC [ 1 is both an entry and
// the start of ESC [ 1 ~. That covers a duplicate, a match with bytes after it, a bare prefix, and
// an entry that may still grow.
TEST(KeyDecoderTest, TableAnswers) {
  KeyTable table;
  table.add("\x1b[A", Key{key::up});
  table.add("\x1b[A", Key{key::down});  // the first key stays
  table.add("\x1b[1~", Key{key::home});
  table.add("\x1b[1", Key{key::other});
  // The span points straight into the characters passed in, without a copy; string literals live
  // for the whole program, so it stays valid during the match.
  auto bytes = [](std::string_view s) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  KeyTable::Match m = table.match(bytes("\x1b[Axyz"));
  EXPECT_EQ(m.result, KeyTable::Result::complete);
  EXPECT_EQ(m.key, Key{key::up});
  // Only the three bytes of the entry are counted, not the xyz behind them, so a caller knows
  // where the next key starts.
  EXPECT_EQ(m.length, 3u);
  EXPECT_EQ(table.match(bytes("\x1b[")).result, KeyTable::Result::partial);
  EXPECT_EQ(table.match(bytes("\x1b[B")).result, KeyTable::Result::none);
  EXPECT_EQ(table.match(bytes("x")).result, KeyTable::Result::none);
  // A complete entry that could still grow: partial, and what it is if nothing more comes.
  m = table.match(bytes("\x1b[1"));
  EXPECT_EQ(m.result, KeyTable::Result::partial);
  // settled_key and settled_length hold the answer to use if the wait runs out: ESC [ 1 as other,
  // three bytes long, although ESC [ 1 ~ could still arrive.
  EXPECT_EQ(m.settled_key, Key{key::other});
  EXPECT_EQ(m.settled_length, 3u);
}

// Fixes how many bytes an invalid sequence uses up: those that could still have begun a character,
// and at least one. E2 82 ( uses two and leaves the bracket to be read again, while E0 80 80 uses
// one, because 80 can't follow E0.
TEST(KeyDecoderTest, CharSteps) {
  auto step = [](std::string_view s) {
    return decode_utf8(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
  };
  using R = CharStep::Result;
  // For partial rows code_point and length are mere fillers: the loop checks neither. For invalid
  // rows only the length counts.
  struct U {
    std::string_view bytes;
    R result;
    char32_t code_point;
    std::size_t length;
  };
  // clang-format off
  const U cases[] = {
      {"A", R::complete, U'A', 1},
      {"\xc3\xa9", R::complete, U'é', 2},
      {"\xe2\x82\xac", R::complete, U'€', 3},
      {"\xf0\x9f\x98\x80", R::complete, U'\U0001F600', 4},
      {"\xf0\x9f\x98", R::partial, 0, 0},
      {"\xc3", R::partial, 0, 0},
      {"\xc3(", R::invalid, 0, 1},
      {"\xe2\x82(", R::invalid, 0, 2},
      {"\xc0\x80", R::invalid, 0, 1},      // overlong NUL
      {"\xe0\x80\x80", R::invalid, 0, 1},  // overlong
      {"\xed\xa0\x80", R::invalid, 0, 1},  // surrogate
      {"\xf4\x90\x80\x80", R::invalid, 0, 1},  // past U+10FFFF
      {"\xbf", R::invalid, 0, 1},
  };
  // clang-format on
  for (const U& u : cases) {
    const CharStep s = step(u.bytes);
    EXPECT_EQ(s.result, u.result) << testing::PrintToString(u.bytes);
    if (u.result == R::complete) {
      EXPECT_EQ(s.code_point, u.code_point);
    }
    if (u.result != R::partial) {
      EXPECT_EQ(s.length, u.length) << testing::PrintToString(u.bytes);
    }
  }
}

// A code the decoder may give: a character, a named key, or the typed symbol of a control code.
bool known_code(std::uint16_t code) {
  // The middle range relies on del being the lowest and other the highest of the named key codes;
  // a key numbered outside them would be rejected here. Typed symbols run from 1 to 31, since the
  // lower bound is exclusive. Zero passes the first test, which is why callers check for it
  // separately.
  return code < 0x100 || (code >= key::del && code <= key::other) ||
         (code > key::typed_control && code < key::typed_control + 32);
}

// Whatever arrives, in whatever pieces: no Key{0}, only known codes, and the characters of
// plain text between control sequences come out exactly, none from inside a sequence.
TEST(KeyDecoderTest, SequencesNeverLeakCharacters) {
  // The fixed seed makes every run generate the same streams. The generator's output is set by the
  // C++ standard, and reducing it with % instead of a library distribution keeps the choices alike
  // on different platforms.
  std::mt19937 rng(12345);
  auto pick = [&](std::string_view from) { return from[rng() % from.size()]; };
  for (int round = 0; round < 300; ++round) {
    std::string stream;
    std::string plain;
    for (int t = 0; t < 30; ++t) {
      switch (rng() % 3) {
        case 0: {
          std::string params;
          // Adds zero to seven parameter characters, so both bare and long, senseless sequences
          // occur.
          for (auto n = rng() % 8; n > 0; --n) params += pick("0123456789;?<>:");
          // The opening bracket is left out of the final bytes: ESC [ [ starts a Linux console key
          // that takes one more byte, which would swallow the next plain letter and make typed
          // differ from plain.
          std::string finals = "@ABCDEFGHIJKLMNOPQRSTUVWXYZ\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
          stream += "\x1b[" + params + pick(finals);
          break;
        }
        // Has only letters whose sequences give no character. A keypad letter such as p would
        // decode to '0', which would land in typed but not in plain.
        case 1: stream += std::string("\x1bO") + pick("ABCDEFGHPQRSZabcd"); break;
        default: {
          const char c = pick("abcdefghijklmnopqrstuvwxyz");
          stream += c;
          plain += c;
        }
      }
    }
    KeyDecoder decoder;
    std::vector<std::string> chunks;
    for (std::size_t i = 0; i < stream.size();) {
      // Cuts the stream into pieces of 1 to 7 bytes regardless of where sequences begin. The last
      // piece may be shorter: substr stops at the end, and i passing the size ends the loop.
      const std::size_t n = 1 + rng() % 7;
      chunks.push_back(stream.substr(i, n));
      i += n;
    }
    std::string typed;
    for (std::uint16_t code : decode_all(decoder, chunks)) {
      ASSERT_NE(code, 0);
      ASSERT_TRUE(known_code(code)) << code;
      if (code >= 32 && code < 127) typed += static_cast<char>(code);
    }
    // Every generated piece ends with its final byte, so nothing may be waiting even though no
    // timeout was fed.
    EXPECT_FALSE(decoder.pending()) << testing::PrintToString(stream);
    EXPECT_EQ(typed, plain) << testing::PrintToString(stream);
  }
}

// Any bytes at all, settled at random moments: the decoder keeps giving keys, never Key{0},
// and ends with nothing left over.
TEST(KeyDecoderTest, AnyBytes) {
  std::mt19937 rng(777);
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> chunks;
    for (int c = 0; c < 20; ++c) {
      // About one chunk in five is a timeout, so sequences and UTF-8 characters are also cut off
      // in the middle.
      if (rng() % 5 == 0) {
        chunks.push_back(kTimeout);
        continue;
      }
      std::string chunk;
      // A chunk has at most six bytes and the timeout marker has nine, so random bytes can't be
      // mistaken for the marker.
      for (auto n = 1 + rng() % 6; n > 0; --n) {
        // Mostly the bytes that matter to the decoder.
        const char interesting[] = "\x1b[O;1~\x7f\xc3\xe2\x82\xa9\x00";
        // Half the draws come from the list and half from all 256 values. The - 1 skips only the
        // terminator the compiler adds; the \x00 written in the literal remains one of the
        // choices.
        chunk += rng() % 2 ? interesting[rng() % (sizeof interesting - 1)]
                           : static_cast<char>(rng() % 256);
      }
      chunks.push_back(chunk);
    }
    chunks.push_back(kTimeout);
    chunks.push_back(kTimeout);
    chunks.push_back(kTimeout);
    KeyDecoder decoder;
    for (std::uint16_t code : decode_all(decoder, chunks)) {
      ASSERT_NE(code, 0);
      ASSERT_TRUE(known_code(code)) << code;
    }
    // A few timeouts in a row leave nothing (ESC ESC ESC takes one each).
    while (decoder.settle()) {
    }
    EXPECT_TRUE(decoder.empty());
  }
}

// A keyboard's key loop over the decoder: the key it kept first; the rest of a sequence waited
// for as long as the escape timeout, the start taken as it stands when nothing comes in it or the
// input has ended; end_of_input once the input has ended with nothing buffered.
TEST(ReadDecodedKeyTest, WaitsTheEscapeTimeoutForTheRestOfASequence) {
  struct Wait {
    std::optional<std::string> bytes;  // what the wait reads; nullopt: the input ends
  };
  const struct {
    const char* what;
    std::optional<Key> ready;
    std::string buffered;
    std::vector<Wait> waits;  // in turn, for the rest of a sequence or for a key
    std::vector<std::uint16_t> keys;
    std::vector<int> waited;  // each wait's timeout (-1: for a key)
  } cases[] = {
      {"the kept key, with no wait", Key{'a'}, "b", {}, {'a', 'b'}, {}},
      {"the rest within the timeout", std::nullopt, "\x1b", {{"[D"}}, {left}, {40}},
      {"nothing within the timeout: Esc", std::nullopt, "\x1b", {{""}}, {27}, {40}},
      {"a key waited for, then the rest", std::nullopt, "", {{"\x1b"}, {"[C"}}, {right}, {-1, 40}},
      {"the input ends mid-sequence",
       std::nullopt,
       "",
       {{"\x1b"}, {std::nullopt}},
       {27, end_of_input},
       {-1, 40}},
      {"the input ends", std::nullopt, "x", {{std::nullopt}}, {'x', end_of_input}, {-1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KeyDecoder decoder;
    decoder.feed(c.buffered);
    std::optional<Key> ready = c.ready;
    bool ended = false;
    std::size_t next_wait = 0;
    std::vector<int> waited;
    const auto wait = [&](int timeout_ms) {
      waited.push_back(timeout_ms);
      if (next_wait >= c.waits.size()) ADD_FAILURE() << "a wait too many";
      const Wait w = next_wait < c.waits.size() ? c.waits[next_wait++] : Wait{std::nullopt};
      if (!w.bytes) {
        ended = true;
        return true;
      }
      decoder.feed(*w.bytes);
      return !w.bytes->empty();
    };
    std::vector<std::uint16_t> keys;
    while (keys.size() < c.keys.size()) {
      keys.push_back(read_decoded_key(decoder, ready, ended, 40, wait, [&] { wait(-1); }).code);
    }
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(waited, c.waited);
  }
}

}  // namespace
}  // namespace dipolo
