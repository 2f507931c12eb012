#include "platform/key_decoder.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "platform/ascii.h"
#include "platform/cp437.h"

namespace dipolo {

namespace {

constexpr std::uint8_t kEsc = ascii::escape;
// A control sequence longer than this is no key: it is cut off here and the rest of it is
// dropped up to its final byte, so that the buffer stays small whatever arrives.
constexpr std::size_t kMaxSequence = 32;

constexpr bool is_function_key(Key k) {
  return (k.code >= key::function_1 && k.code < key::function_1 + 12) ||
         k.code == key::modified_function;
}

// A named key pressed with modifiers, given as the xterm parameter: 1 + (1 Shift, 2 Alt,
// 4 Ctrl, 8 Meta). Like the PC keyboard: Shift leaves the cursor and editing keys as they
// are; Ctrl makes the Ctrl keys of the editor where the key has one, and a key without
// effect otherwise; Alt (or Meta) always makes a key without effect; any modifier on a
// function key makes a modified function key.
constexpr Key modified(Key base, int modifier) {
  const int bits = modifier - 1;
  if (is_function_key(base)) return Key{key::modified_function};
  if (bits & (2 | 8)) return Key{key::other};
  if (bits & 4) {
    switch (base.code) {
      case key::left: return Key{key::ctrl_left};
      case key::right: return Key{key::ctrl_right};
      case key::home: return Key{key::ctrl_home};
      case key::end: return Key{key::ctrl_end};
      case key::pg_up: return Key{key::ctrl_pg_up};
      case key::pg_dn: return Key{key::ctrl_pg_dn};
      default: return Key{key::other};
    }
  }
  return base;
}

// A named key with Alt (sent as ESC before the key's own sequence).
Key with_alt(Key k) { return modified(k, 3); }

// ESC and a printable character within the wait: Alt with that character.
Key alt_character(std::uint8_t c) {
  const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  const bool digit = c >= '0' && c <= '9';
  return Key{(letter || digit || c == '-' || c == '=') ? key::alt_character : key::other};
}

// The modifier a row of the built-in table stands for, as the xterm parameter (1 + Shift 1,
// Alt 2, Ctrl 4, Meta 8).
constexpr int kPlain = 1;
constexpr int kShift = 2;
constexpr int kCtrl = 5;
constexpr int kCtrlShift = 6;

// Where a row's bytes or name hold this character, the row stands for one sequence or name
// for each modifier parameter of its range, with the parameter's digits in its place.
constexpr char kModifierPlaceholder = '_';

// The function keys by number, for the rows below.
constexpr std::uint16_t F1 = key::function_1;
constexpr std::uint16_t F2 = key::function_1 + 1;
constexpr std::uint16_t F3 = key::function_1 + 2;
constexpr std::uint16_t F4 = key::function_1 + 3;
constexpr std::uint16_t F5 = key::function_1 + 4;
constexpr std::uint16_t F6 = key::function_1 + 5;
constexpr std::uint16_t F7 = key::function_1 + 6;
constexpr std::uint16_t F8 = key::function_1 + 7;
constexpr std::uint16_t F9 = key::function_1 + 8;
constexpr std::uint16_t F10 = key::function_1 + 9;
constexpr std::uint16_t F11 = key::function_1 + 10;
constexpr std::uint16_t F12 = key::function_1 + 11;
// A function key with Shift, Ctrl or Alt.
constexpr std::uint16_t Fmod = key::modified_function;

struct KeyRow {
  std::string_view sequence;
  std::uint16_t code;     // the key without modifiers
  int modifier = kPlain;  // for a row without the placeholder
};

// The built-in table: the common xterm, vt220, tmux/screen, rxvt and Linux console sequences.
// '_' is the xterm modifier parameter 2 to 16: "\x1b[1;_D" is Left with each combination of
// Shift, Alt, Ctrl and Meta, the key that modified() makes of it.
// clang-format off
constexpr KeyRow kKeyRows[] = {
    // Cursor keys and Home/End: normal (CSI) and application (SS3) form, and with modifiers as
    // CSI 1 ; m x and the older SS3 m x.
    {"\x1b[A", key::up}, {"\x1bOA", key::up}, {"\x1b[1;_A", key::up}, {"\x1bO_A", key::up},
    {"\x1b[B", key::down}, {"\x1bOB", key::down}, {"\x1b[1;_B", key::down}, {"\x1bO_B", key::down},
    {"\x1b[C", key::right}, {"\x1bOC", key::right}, {"\x1b[1;_C", key::right},
    {"\x1bO_C", key::right},
    {"\x1b[D", key::left}, {"\x1bOD", key::left}, {"\x1b[1;_D", key::left}, {"\x1bO_D", key::left},
    {"\x1b[H", key::home}, {"\x1bOH", key::home}, {"\x1b[1;_H", key::home}, {"\x1bO_H", key::home},
    {"\x1b[F", key::end}, {"\x1bOF", key::end}, {"\x1b[1;_F", key::end}, {"\x1bO_F", key::end},
    // F1 to F4 as SS3 P Q R S, and with modifiers.
    {"\x1bOP", F1}, {"\x1b[1;_P", F1}, {"\x1bO_P", F1},
    {"\x1bOQ", F2}, {"\x1b[1;_Q", F2}, {"\x1bO_Q", F2},
    {"\x1bOR", F3}, {"\x1b[1;_R", F3}, {"\x1bO_R", F3},
    {"\x1bOS", F4}, {"\x1b[1;_S", F4}, {"\x1bO_S", F4},
    // The vt220 keys CSI n ~, and with modifiers CSI n ; m ~. rxvt and the Linux console send 7
    // and 8 for Home and End, others 1 and 4; 25 and on are F13 to F20, which are Shift+F-keys
    // on most keyboards.
    {"\x1b[1~", key::home}, {"\x1b[1;_~", key::home}, {"\x1b[2~", key::ins},
    {"\x1b[2;_~", key::ins},
    {"\x1b[3~", key::del}, {"\x1b[3;_~", key::del}, {"\x1b[4~", key::end}, {"\x1b[4;_~", key::end},
    {"\x1b[5~", key::pg_up}, {"\x1b[5;_~", key::pg_up}, {"\x1b[6~", key::pg_dn},
    {"\x1b[6;_~", key::pg_dn},
    {"\x1b[7~", key::home}, {"\x1b[7;_~", key::home}, {"\x1b[8~", key::end},
    {"\x1b[8;_~", key::end},
    {"\x1b[11~", F1}, {"\x1b[11;_~", F1}, {"\x1b[12~", F2}, {"\x1b[12;_~", F2},
    {"\x1b[13~", F3}, {"\x1b[13;_~", F3}, {"\x1b[14~", F4}, {"\x1b[14;_~", F4},
    {"\x1b[15~", F5}, {"\x1b[15;_~", F5}, {"\x1b[17~", F6}, {"\x1b[17;_~", F6},
    {"\x1b[18~", F7}, {"\x1b[18;_~", F7}, {"\x1b[19~", F8}, {"\x1b[19;_~", F8},
    {"\x1b[20~", F9}, {"\x1b[20;_~", F9}, {"\x1b[21~", F10}, {"\x1b[21;_~", F10},
    {"\x1b[23~", F11}, {"\x1b[23;_~", F11}, {"\x1b[24~", F12}, {"\x1b[24;_~", F12},
    {"\x1b[25~", Fmod}, {"\x1b[25;_~", Fmod}, {"\x1b[26~", Fmod}, {"\x1b[26;_~", Fmod},
    {"\x1b[28~", Fmod}, {"\x1b[28;_~", Fmod}, {"\x1b[29~", Fmod}, {"\x1b[29;_~", Fmod},
    {"\x1b[31~", Fmod}, {"\x1b[31;_~", Fmod}, {"\x1b[32~", Fmod}, {"\x1b[32;_~", Fmod},
    {"\x1b[33~", Fmod}, {"\x1b[33;_~", Fmod}, {"\x1b[34~", Fmod}, {"\x1b[34;_~", Fmod},
    // rxvt: the vt220 keys ended by $ (Shift), ^ (Ctrl) or @ (Ctrl+Shift) instead of ~.
    {"\x1b[1$", key::home, kShift}, {"\x1b[1^", key::home, kCtrl},
    {"\x1b[1@", key::home, kCtrlShift},
    {"\x1b[2$", key::ins, kShift}, {"\x1b[2^", key::ins, kCtrl}, {"\x1b[2@", key::ins, kCtrlShift},
    {"\x1b[3$", key::del, kShift}, {"\x1b[3^", key::del, kCtrl}, {"\x1b[3@", key::del, kCtrlShift},
    {"\x1b[4$", key::end, kShift}, {"\x1b[4^", key::end, kCtrl}, {"\x1b[4@", key::end, kCtrlShift},
    {"\x1b[5$", key::pg_up, kShift}, {"\x1b[5^", key::pg_up, kCtrl},
    {"\x1b[5@", key::pg_up, kCtrlShift},
    {"\x1b[6$", key::pg_dn, kShift}, {"\x1b[6^", key::pg_dn, kCtrl},
    {"\x1b[6@", key::pg_dn, kCtrlShift},
    {"\x1b[7$", key::home, kShift}, {"\x1b[7^", key::home, kCtrl},
    {"\x1b[7@", key::home, kCtrlShift},
    {"\x1b[8$", key::end, kShift}, {"\x1b[8^", key::end, kCtrl}, {"\x1b[8@", key::end, kCtrlShift},
    {"\x1b[11$", F1, kShift}, {"\x1b[11^", F1, kCtrl}, {"\x1b[11@", F1, kCtrlShift},
    {"\x1b[12$", F2, kShift}, {"\x1b[12^", F2, kCtrl}, {"\x1b[12@", F2, kCtrlShift},
    {"\x1b[13$", F3, kShift}, {"\x1b[13^", F3, kCtrl}, {"\x1b[13@", F3, kCtrlShift},
    {"\x1b[14$", F4, kShift}, {"\x1b[14^", F4, kCtrl}, {"\x1b[14@", F4, kCtrlShift},
    {"\x1b[15$", F5, kShift}, {"\x1b[15^", F5, kCtrl}, {"\x1b[15@", F5, kCtrlShift},
    {"\x1b[17$", F6, kShift}, {"\x1b[17^", F6, kCtrl}, {"\x1b[17@", F6, kCtrlShift},
    {"\x1b[18$", F7, kShift}, {"\x1b[18^", F7, kCtrl}, {"\x1b[18@", F7, kCtrlShift},
    {"\x1b[19$", F8, kShift}, {"\x1b[19^", F8, kCtrl}, {"\x1b[19@", F8, kCtrlShift},
    {"\x1b[20$", F9, kShift}, {"\x1b[20^", F9, kCtrl}, {"\x1b[20@", F9, kCtrlShift},
    {"\x1b[21$", F10, kShift}, {"\x1b[21^", F10, kCtrl}, {"\x1b[21@", F10, kCtrlShift},
    {"\x1b[23$", F11, kShift}, {"\x1b[23^", F11, kCtrl}, {"\x1b[23@", F11, kCtrlShift},
    {"\x1b[24$", F12, kShift}, {"\x1b[24^", F12, kCtrl}, {"\x1b[24@", F12, kCtrlShift},
    {"\x1b[25$", Fmod, kShift}, {"\x1b[25^", Fmod, kCtrl}, {"\x1b[25@", Fmod, kCtrlShift},
    {"\x1b[26$", Fmod, kShift}, {"\x1b[26^", Fmod, kCtrl}, {"\x1b[26@", Fmod, kCtrlShift},
    {"\x1b[28$", Fmod, kShift}, {"\x1b[28^", Fmod, kCtrl}, {"\x1b[28@", Fmod, kCtrlShift},
    {"\x1b[29$", Fmod, kShift}, {"\x1b[29^", Fmod, kCtrl}, {"\x1b[29@", Fmod, kCtrlShift},
    {"\x1b[31$", Fmod, kShift}, {"\x1b[31^", Fmod, kCtrl}, {"\x1b[31@", Fmod, kCtrlShift},
    {"\x1b[32$", Fmod, kShift}, {"\x1b[32^", Fmod, kCtrl}, {"\x1b[32@", Fmod, kCtrlShift},
    {"\x1b[33$", Fmod, kShift}, {"\x1b[33^", Fmod, kCtrl}, {"\x1b[33@", Fmod, kCtrlShift},
    {"\x1b[34$", Fmod, kShift}, {"\x1b[34^", Fmod, kCtrl}, {"\x1b[34@", Fmod, kCtrlShift},
    // The Linux console's F1 to F5, and Shift+Tab.
    {"\x1b[[A", F1}, {"\x1b[[B", F2}, {"\x1b[[C", F3}, {"\x1b[[D", F4}, {"\x1b[[E", F5},
    {"\x1b[Z", key::shift_tab},
    // rxvt: Shift+arrows as CSI a..d, Ctrl+arrows as SS3 a..d.
    {"\x1b[a", key::up, kShift}, {"\x1bOa", key::up, kCtrl}, {"\x1b[b", key::down, kShift},
    {"\x1bOb", key::down, kCtrl},
    {"\x1b[c", key::right, kShift}, {"\x1bOc", key::right, kCtrl}, {"\x1b[d", key::left, kShift},
    {"\x1bOd", key::left, kCtrl},
    // The application keypad: SS3 p..y are the digits, and the keys around them.
    {"\x1bOp", '0'}, {"\x1bOq", '1'}, {"\x1bOr", '2'}, {"\x1bOs", '3'}, {"\x1bOt", '4'},
    {"\x1bOu", '5'}, {"\x1bOv", '6'}, {"\x1bOw", '7'}, {"\x1bOx", '8'}, {"\x1bOy", '9'},
    {"\x1bOj", '*'}, {"\x1bOk", '+'}, {"\x1bOl", ','}, {"\x1bOm", '-'}, {"\x1bOn", '.'},
    {"\x1bOo", '/'}, {"\x1bOX", '='}, {"\x1bOM", ascii::carriage_return}, {"\x1bOI", ascii::tab},
};
// clang-format on

// The key capabilities the decoder asks the terminal description for. '_' in a name is the
// modifier parameter 3 to 8 of the extended capabilities (the plain shifted key, kLFT, is a row
// of its own).
struct CapabilityRow {
  std::string_view name;
  std::uint16_t code;  // the key without modifiers
};

// clang-format off
constexpr CapabilityRow kCapabilityRows[] = {
    {"kcub1", key::left}, {"kcuf1", key::right}, {"kcuu1", key::up}, {"kcud1", key::down},
    {"khome", key::home}, {"kend", key::end}, {"kdch1", key::del}, {"kich1", key::ins},
    {"kpp", key::pg_up}, {"knp", key::pg_dn}, {"kbs", ascii::backspace}, {"kcbt", key::shift_tab},
    {"kent", ascii::carriage_return},
    // The keypad's corners and centre (application keypad with Num Lock off).
    {"ka1", key::home}, {"ka3", key::pg_up}, {"kc1", key::end}, {"kc3", key::pg_dn},
    {"kb2", key::other}, {"kbeg", key::other},
    // Shifted keys: the same as the keys themselves.
    {"kri", key::up}, {"kind", key::down}, {"kLFT", key::left}, {"kRIT", key::right},
    {"kHOM", key::home}, {"kEND", key::end}, {"kDC", key::del}, {"kIC", key::ins},
    {"kPRV", key::pg_up}, {"kNXT", key::pg_dn}, {"kUP", key::up}, {"kDN", key::down},
    // The function keys F1 to F12.
    {"kf1", F1}, {"kf2", F2}, {"kf3", F3}, {"kf4", F4}, {"kf5", F5}, {"kf6", F6}, {"kf7", F7},
    {"kf8", F8}, {"kf9", F9}, {"kf10", F10}, {"kf11", F11}, {"kf12", F12},
    // F13 and on: the function keys with Shift, Ctrl, Alt and their combinations.
    {"kf13", Fmod}, {"kf14", Fmod}, {"kf15", Fmod}, {"kf16", Fmod}, {"kf17", Fmod}, {"kf18", Fmod},
    {"kf19", Fmod}, {"kf20", Fmod}, {"kf21", Fmod}, {"kf22", Fmod}, {"kf23", Fmod}, {"kf24", Fmod},
    {"kf25", Fmod}, {"kf26", Fmod}, {"kf27", Fmod}, {"kf28", Fmod}, {"kf29", Fmod}, {"kf30", Fmod},
    {"kf31", Fmod}, {"kf32", Fmod}, {"kf33", Fmod}, {"kf34", Fmod}, {"kf35", Fmod}, {"kf36", Fmod},
    {"kf37", Fmod}, {"kf38", Fmod}, {"kf39", Fmod}, {"kf40", Fmod}, {"kf41", Fmod}, {"kf42", Fmod},
    {"kf43", Fmod}, {"kf44", Fmod}, {"kf45", Fmod}, {"kf46", Fmod}, {"kf47", Fmod}, {"kf48", Fmod},
    {"kf49", Fmod}, {"kf50", Fmod}, {"kf51", Fmod}, {"kf52", Fmod}, {"kf53", Fmod}, {"kf54", Fmod},
    {"kf55", Fmod}, {"kf56", Fmod}, {"kf57", Fmod}, {"kf58", Fmod}, {"kf59", Fmod}, {"kf60", Fmod},
    {"kf61", Fmod}, {"kf62", Fmod}, {"kf63", Fmod},
    // The extended capabilities of modified keys (kLFT5 is Ctrl+Left, kUP3 Alt+Up ...).
    {"kUP_", key::up}, {"kDN_", key::down}, {"kLFT_", key::left}, {"kRIT_", key::right},
    {"kHOM_", key::home}, {"kEND_", key::end}, {"kPRV_", key::pg_up}, {"kNXT_", key::pg_dn},
    {"kDC_", key::del}, {"kIC_", key::ins},
};
// clang-format on

// A row expanded: a sequence of the built-in table or the name of a key capability, and its
// key. The tables of these are worked out by the compiler: nothing of them is left to the
// program's start.
struct Expanded {
  static constexpr std::size_t kCapacity = 12;  // with the NUL that always ends the text
  std::array<char, kCapacity> bytes{};
  std::uint8_t length = 0;
  Key key{};

  constexpr std::string_view text() const { return {bytes.data(), length}; }
  constexpr const char* c_str() const { return bytes.data(); }
};

constexpr bool by_text(const Expanded& a, const Expanded& b) { return a.text() < b.text(); }
constexpr bool same_text(const Expanded& a, const Expanded& b) { return a.text() == b.text(); }

// How many entries a row stands for: one for each modifier parameter from first to last where
// it holds the placeholder, otherwise one.
constexpr std::size_t expanded_count(std::string_view text, int first, int last) {
  return text.find(kModifierPlaceholder) == std::string_view::npos
             ? 1
             : static_cast<std::size_t>(last - first + 1);
}

// A row expanded: each modifier parameter from first to last in the placeholder's place, with
// the key modified by it; a row without the placeholder is its key with the row's modifier,
// if any (modified() would make a modified function key of a plain one). The entries go to
// `out`; returns the place after them.
constexpr Expanded* expand(std::string_view text, Key key, int modifier, int first, int last,
                           Expanded* out) {
  auto entry = [](std::string_view before, std::string_view parameter, std::string_view after,
                  Key k) {
    Expanded e;
    for (std::string_view part : {before, parameter, after}) {
      for (char c : part) {
        // Not a constant expression: a row too long for an entry does not compile.
        if (e.length + 1u >= Expanded::kCapacity) throw "a row longer than an entry holds";
        e.bytes[e.length++] = c;
      }
    }
    e.key = k;
    return e;
  };
  const std::size_t at = text.find(kModifierPlaceholder);
  if (at == std::string_view::npos) {
    *out++ = entry(text, {}, {}, modifier == kPlain ? key : modified(key, modifier));
    return out;
  }
  for (int m = first; m <= last; ++m) {
    const char digits[2] = {static_cast<char>('0' + (m < 10 ? m : m / 10)),
                            static_cast<char>('0' + m % 10)};
    const std::string_view parameter(digits, m < 10 ? 1 : 2);
    *out++ = entry(text.substr(0, at), parameter, text.substr(at + 1), modified(key, m));
  }
  return out;
}

// The modifier parameters of the built-in rows and of the capability names.
constexpr int kFirstSequenceModifier = 2, kLastSequenceModifier = 16;
constexpr int kFirstNameModifier = 3, kLastNameModifier = 8;

constexpr std::size_t kBuiltinCount = [] {
  std::size_t n = 0;
  for (const KeyRow& row : kKeyRows) {
    n += expanded_count(row.sequence, kFirstSequenceModifier, kLastSequenceModifier);
  }
  return n;
}();

// The built-in table, in byte order.
constexpr std::array<Expanded, kBuiltinCount> kBuiltin = [] {
  std::array<Expanded, kBuiltinCount> out{};
  Expanded* at = out.data();
  for (const KeyRow& row : kKeyRows) {
    at = expand(row.sequence, Key{row.code}, row.modifier, kFirstSequenceModifier,
                kLastSequenceModifier, at);
  }
  std::sort(out.begin(), out.end(), by_text);
  return out;
}();
static_assert(std::adjacent_find(kBuiltin.begin(), kBuiltin.end(), same_text) == kBuiltin.end(),
              "a sequence stands twice in the built-in table");

constexpr std::size_t kBuiltinLongest = [] {
  std::size_t longest = 0;
  for (const Expanded& e : kBuiltin) longest = std::max<std::size_t>(longest, e.length);
  return longest;
}();

constexpr std::size_t kCapabilityCount = [] {
  std::size_t n = 0;
  for (const CapabilityRow& row : kCapabilityRows) {
    n += expanded_count(row.name, kFirstNameModifier, kLastNameModifier);
  }
  return n;
}();

// The capability names in the order of their rows: the keyboard asks for them in this order,
// and where two capabilities of a terminal send the same bytes the first one's key stands.
constexpr std::array<Expanded, kCapabilityCount> kCapabilities = [] {
  std::array<Expanded, kCapabilityCount> out{};
  Expanded* at = out.data();
  for (const CapabilityRow& row : kCapabilityRows) {
    at = expand(row.name, Key{row.code}, kPlain, kFirstNameModifier, kLastNameModifier, at);
  }
  return out;
}();

// The same, by name.
constexpr std::array<Expanded, kCapabilityCount> kCapabilitiesByName = [] {
  std::array<Expanded, kCapabilityCount> out = kCapabilities;
  std::sort(out.begin(), out.end(), by_text);
  return out;
}();
static_assert(std::adjacent_find(kCapabilitiesByName.begin(), kCapabilitiesByName.end(),
                                 same_text) == kCapabilitiesByName.end(),
              "a capability name stands twice");

constexpr std::array<const char*, kCapabilityCount> kCapabilityNames = [] {
  std::array<const char*, kCapabilityCount> out{};
  for (std::size_t i = 0; i < kCapabilityCount; ++i) out[i] = kCapabilities[i].c_str();
  return out;
}();

// The entry of a table in byte order that is exactly `text`, or the end.
const Expanded* find_entry(std::span<const Expanded> table, std::string_view text) {
  const auto it =
      std::lower_bound(table.begin(), table.end(), text,
                       [](const Expanded& e, std::string_view t) { return e.text() < t; });
  return it != table.end() && it->text() == text ? &*it : nullptr;
}

// Whether an entry of a table in byte order is longer than `text` and begins with it (such
// entries sort right after `text`).
template <typename Table, typename TextOf>
bool extends(const Table& table, std::string_view text, TextOf text_of) {
  auto it = std::lower_bound(table.begin(), table.end(), text,
                             [&](const auto& e, std::string_view t) { return text_of(e) < t; });
  if (it != table.end() && text_of(*it) == text) ++it;
  return it != table.end() && text_of(*it).starts_with(text);
}

}  // namespace

std::span<const char* const> key_capability_names() { return kCapabilityNames; }

std::optional<Key> key_for_capability(std::string_view name) {
  if (const Expanded* e = find_entry(kCapabilitiesByName, name)) return e->key;
  return std::nullopt;
}

// ---- KeyTable ----

KeyTable KeyTable::built_in() {
  KeyTable table;
  table.built_in_ = true;
  table.longest_ = kBuiltinLongest;
  return table;
}

void KeyTable::add(std::string_view sequence, Key key) {
  const std::pair<std::string_view, Key> entry(sequence, key);
  add(std::span(&entry, 1));
}

void KeyTable::add(std::span<const std::pair<std::string_view, Key>> entries) {
  // In byte order, each sequence with the first of its keys.
  std::vector<std::pair<std::string_view, Key>> sorted(entries.begin(), entries.end());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::pair<std::string, Key>> more;
  more.reserve(sorted.size());
  for (const auto& [sequence, key] : sorted) {
    if (sequence.empty() || (!more.empty() && more.back().first == sequence)) continue;
    more.emplace_back(sequence, key);
    if (sequence.size() > longest_) longest_ = sequence.size();
  }
  if (added_.empty()) {
    added_ = std::move(more);
    return;
  }
  // Merged with those already there, which keep their keys.
  std::vector<std::pair<std::string, Key>> merged;
  merged.reserve(added_.size() + more.size());
  auto old = added_.begin();
  auto next = more.begin();
  while (old != added_.end() || next != more.end()) {
    if (next == more.end() || (old != added_.end() && old->first <= next->first)) {
      if (next != more.end() && old->first == next->first) ++next;
      merged.push_back(std::move(*old++));
    } else {
      merged.push_back(std::move(*next++));
    }
  }
  added_ = std::move(merged);
}

std::optional<Key> KeyTable::find(std::string_view sequence) const {
  const auto it = std::lower_bound(
      added_.begin(), added_.end(), sequence,
      [](const std::pair<std::string, Key>& e, std::string_view t) { return e.first < t; });
  if (it != added_.end() && it->first == sequence) return it->second;
  if (built_in_) {
    if (const Expanded* e = find_entry(kBuiltin, sequence)) return e->key;
  }
  return std::nullopt;
}

KeyTable::Match KeyTable::match(std::span<const std::uint8_t> bytes) const {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  Match found;
  // The longest entry that the bytes begin with.
  for (std::size_t n = std::min(text.size(), longest_); n > 0; --n) {
    if (const std::optional<Key> k = find(text.substr(0, n))) {
      found.key = *k;
      found.length = n;
      found.result = Result::complete;
      break;
    }
  }
  // Entries that begin with all the bytes and are longer.
  if (text.size() < longest_ &&
      (extends(added_, text, [](const auto& e) { return std::string_view(e.first); }) ||
       (built_in_ && extends(kBuiltin, text, [](const Expanded& e) { return e.text(); })))) {
    if (found.result == Result::complete) {
      found.settled_key = found.key;
      found.settled_length = found.length;
    }
    found.result = Result::partial;
  }
  return found;
}

// ---- typed characters ----

Key typed_character_key(char32_t code_point) {
  const std::optional<std::uint8_t> code = unicode_to_cp437(code_point);
  if (!code || *code == 0) return Key{key::unmappable};
  if (*code < 32) return Key{static_cast<std::uint16_t>(key::typed_control + *code)};
  return Key{*code};
}

// ---- KeyDecoder ----

KeyDecoder::KeyDecoder(const Charset* charset)
    : table_(KeyTable::built_in()), charset_(charset ? charset : &shared_utf8_charset()) {}

KeyDecoder::KeyDecoder(const std::vector<KeyCapability>& capabilities, const Charset* charset)
    : KeyDecoder(charset) {
  std::vector<std::pair<std::string_view, Key>> own;
  own.reserve(capabilities.size());
  for (const auto& cap : capabilities) {
    const std::optional<Key> k = key_for_capability(cap.name);
    if (!k || cap.sequence.size() < 2 || static_cast<std::uint8_t>(cap.sequence[0]) != kEsc) {
      continue;
    }
    own.emplace_back(cap.sequence, *k);
  }
  table_.add(own);
}

void KeyDecoder::feed(std::uint8_t byte) {
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
  buffer_.push_back(byte);
  skip_swallowed();
}

void KeyDecoder::feed(std::span<const std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) feed(b);
}

void KeyDecoder::feed(std::string_view bytes) {
  for (char c : bytes) feed(static_cast<std::uint8_t>(c));
}

std::span<const std::uint8_t> KeyDecoder::buffered() const {
  return std::span<const std::uint8_t>(buffer_).subspan(start_);
}

bool KeyDecoder::skip_swallowed() {
  while (swallowing_ && !empty()) {
    const std::uint8_t c = buffer_[start_];
    if (c >= 0x20 && c <= 0x3F) {
      ++start_;
    } else if (c >= 0x40 && c <= 0x7E) {
      ++start_;
      swallowing_ = false;
    } else {
      swallowing_ = false;
    }
  }
  return swallowing_;
}

KeyDecoder::Step KeyDecoder::take(const Step& step) {
  start_ += step.length;
  swallowing_ = step.overlong;
  skip_swallowed();
  // Keep the buffer from growing while bytes keep arriving faster than they are taken.
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  } else if (start_ >= 4096) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
  return step;
}

std::optional<Key> KeyDecoder::next() {
  if (empty()) return std::nullopt;
  const Step step = decode(buffered(), false);
  if (!step.complete) return std::nullopt;
  return take(step).key;
}

bool KeyDecoder::pending() const { return !empty() && !decode(buffered(), false).complete; }

std::optional<Key> KeyDecoder::settle() {
  if (empty()) return std::nullopt;
  return take(decode(buffered(), true)).key;
}

void KeyDecoder::clear() {
  buffer_.clear();
  start_ = 0;
  swallowing_ = false;
}

KeyDecoder::Step KeyDecoder::decode(std::span<const std::uint8_t> bytes, bool settling) const {
  const std::uint8_t b = bytes[0];
  if (b == kEsc) return decode_escape(bytes, settling);
  // Terminals send DEL for the Backspace key, some send BS.
  if (b == ascii::del || b == ascii::backspace) return {true, Key{ascii::backspace}, 1};
  // NUL is what Ctrl+2 (Ctrl+Space, Ctrl+@) sends.
  if (b == 0x00) return {true, Key{key::ctrl_2}, 1};
  if (b < 0x80) return {true, Key{b}, 1};
  const CharStep u = charset_->decode(bytes);
  switch (u.result) {
    case CharStep::Result::complete: return {true, typed_character_key(u.code_point), u.length};
    case CharStep::Result::invalid: return {true, Key{key::unmappable}, u.length};
    case CharStep::Result::partial: break;
  }
  if (!settling) return {};
  return {true, Key{key::unmappable}, bytes.size()};
}

KeyDecoder::Step KeyDecoder::decode_escape(std::span<const std::uint8_t> bytes,
                                           bool settling) const {
  const KeyTable::Match m = table_.match(bytes);
  if (m.result == KeyTable::Result::complete) return {true, m.key, m.length};
  if (m.result == KeyTable::Result::partial) {
    if (!settling) return {};
    if (m.settled_key) return {true, *m.settled_key, m.settled_length};
  }
  // Not in the table: the syntax of escape and control sequences decides how many bytes
  // belong to the key.
  if (bytes.size() == 1) {
    if (!settling) return {};
    return {true, Key{kEsc}, 1};
  }
  const std::uint8_t c = bytes[1];
  if (c == '[' || c == 'O') {
    // CSI: parameter and intermediate bytes 0x20..0x3F, then a final byte 0x40..0x7E.
    // SS3: the same (older terminals put a modifier before the final byte).
    std::size_t i = 2;
    if (c == '[' && bytes.size() > 2 && bytes[2] == '[') {
      // The Linux console's ESC [ [ and one more byte.
      if (bytes.size() == 3) {
        if (!settling) return {};
        return {true, Key{key::other}, 3};
      }
      const bool printable = !ascii::is_control(bytes[3]) && bytes[3] < 0x80;
      return {true, Key{key::other}, printable ? std::size_t{4} : std::size_t{3}};
    }
    for (; i < bytes.size(); ++i) {
      const std::uint8_t p = bytes[i];
      if (p >= 0x40 && p <= 0x7E) return {true, Key{key::other}, i + 1};
      // A byte that cannot be part of a sequence cuts it off and stands on its own.
      if (p < 0x20 || p > 0x7E) return {true, Key{key::other}, i};
      if (i + 1 >= kMaxSequence) return {true, Key{key::other}, i + 1, true};
    }
    if (!settling) return {};
    // ESC [ or ESC O with nothing after it: Alt+[ or Alt+O.
    if (bytes.size() == 2) return {true, alt_character(c), 2};
    return {true, Key{key::other}, bytes.size()};
  }
  if (c == kEsc) {
    // ESC ESC [ ... and ESC ESC O ...: a named key with Alt (rxvt); otherwise the first ESC
    // is the Esc key and the second starts afresh.
    if (bytes.size() == 2) {
      if (!settling) return {};
      return {true, Key{kEsc}, 1};
    }
    if (bytes[2] != '[' && bytes[2] != 'O') return {true, Key{kEsc}, 1};
    const Step inner = decode_escape(bytes.subspan(1), settling);
    if (!inner.complete) return inner;
    return {true, with_alt(inner.key), inner.length + 1, inner.overlong};
  }
  if (!ascii::is_control(c) && c < 0x80) return {true, alt_character(c), 2};
  // Alt with a control key (Alt+Enter, Alt+Backspace ...).
  if (c < 0x80) return {true, Key{key::other}, 2};
  // Alt with a typed non-ASCII character.
  const CharStep u = charset_->decode(bytes.subspan(1));
  if (u.result == CharStep::Result::partial) {
    if (!settling) return {};
    return {true, Key{key::other}, bytes.size()};
  }
  return {true, Key{key::other}, 1 + u.length};
}

}  // namespace dipolo
