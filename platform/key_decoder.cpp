#include "platform/key_decoder.h"

#include <string>
#include <utility>

#include "platform/cp437.h"

namespace dipolo {

namespace {

constexpr std::uint8_t kEsc = 0x1B;
// A control sequence longer than this is no key: it is cut off here and the rest of it is
// dropped up to its final byte, so that the buffer stays small whatever arrives.
constexpr std::size_t kMaxSequence = 32;

constexpr Key function_key(int n) {
  return Key{static_cast<std::uint16_t>(key::function_1 + n - 1)};
}
constexpr bool is_function_key(Key k) {
  return (k.code >= key::function_1 && k.code < key::function_1 + 12) ||
         k.code == key::modified_function;
}

// A named key pressed with modifiers, given as the xterm parameter: 1 + (1 Shift, 2 Alt,
// 4 Ctrl, 8 Meta). Like the PC keyboard: Shift leaves the cursor and editing keys as they
// are; Ctrl makes the Ctrl keys of the editor where the key has one, and a key without
// effect otherwise; Alt (or Meta) always makes a key without effect; any modifier on a
// function key makes a modified function key.
Key modified(Key base, int modifier) {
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

struct CapabilityKey {
  std::string name;
  Key key;
};

std::vector<CapabilityKey> make_capability_keys() {
  std::vector<CapabilityKey> caps = {
      {"kcub1", Key{key::left}},   {"kcuf1", Key{key::right}},   {"kcuu1", Key{key::up}},
      {"kcud1", Key{key::down}},   {"khome", Key{key::home}},    {"kend", Key{key::end}},
      {"kdch1", Key{key::del}},    {"kich1", Key{key::ins}},     {"kpp", Key{key::pg_up}},
      {"knp", Key{key::pg_dn}},    {"kbs", Key{8}},              {"kcbt", Key{key::shift_tab}},
      {"kent", Key{13}},
      // The keypad's corners and centre (application keypad with Num Lock off).
      {"ka1", Key{key::home}},     {"ka3", Key{key::pg_up}},     {"kc1", Key{key::end}},
      {"kc3", Key{key::pg_dn}},    {"kb2", Key{key::other}},     {"kbeg", Key{key::other}},
      // Shifted keys: the same as the keys themselves.
      {"kri", Key{key::up}},       {"kind", Key{key::down}},     {"kLFT", Key{key::left}},
      {"kRIT", Key{key::right}},   {"kHOM", Key{key::home}},     {"kEND", Key{key::end}},
      {"kDC", Key{key::del}},      {"kIC", Key{key::ins}},       {"kPRV", Key{key::pg_up}},
      {"kNXT", Key{key::pg_dn}},   {"kUP", Key{key::up}},        {"kDN", Key{key::down}},
  };
  for (int n = 1; n <= 12; ++n) caps.push_back({"kf" + std::to_string(n), function_key(n)});
  // F13 and on: the function keys with Shift, Ctrl, Alt and their combinations.
  for (int n = 13; n <= 63; ++n) {
    caps.push_back({"kf" + std::to_string(n), Key{key::modified_function}});
  }
  // The extended capabilities of modified keys: kLFT5 is Ctrl+Left, kUP3 Alt+Up ... (the
  // digit is the xterm modifier parameter).
  const std::pair<const char*, std::uint16_t> bases[] = {
      {"kUP", key::up},    {"kDN", key::down},   {"kLFT", key::left}, {"kRIT", key::right},
      {"kHOM", key::home}, {"kEND", key::end},   {"kPRV", key::pg_up}, {"kNXT", key::pg_dn},
      {"kDC", key::del},   {"kIC", key::ins},
  };
  for (const auto& [name, code] : bases) {
    for (int m = 3; m <= 8; ++m) {
      caps.push_back({std::string(name) + std::to_string(m), modified(Key{code}, m)});
    }
  }
  return caps;
}

const std::vector<CapabilityKey>& capability_keys() {
  static const std::vector<CapabilityKey> caps = make_capability_keys();
  return caps;
}

struct FinalKey {
  char final;
  std::uint16_t code;
};
struct NumberedKey {
  int number;
  std::uint16_t code;
};

// Cursor and Home/End keys by the final byte of CSI (normal) or SS3 (application) form.
constexpr FinalKey kCursorFinals[] = {
    {'A', key::up},   {'B', key::down}, {'C', key::right},
    {'D', key::left}, {'H', key::home}, {'F', key::end},
};
// F1 to F4 as SS3 P Q R S (and with modifiers as CSI 1 ; m P ...).
constexpr FinalKey kPfFinals[] = {
    {'P', key::function_1},
    {'Q', key::function_1 + 1},
    {'R', key::function_1 + 2},
    {'S', key::function_1 + 3},
};
// The vt220 keys ESC [ n ~ (rxvt and the Linux console use 7 and 8 for Home and End, and
// 1 and 4 elsewhere; 25 and on are F13 to F20, which are Shift+F-keys on most keyboards).
constexpr NumberedKey kNumbered[] = {
    {1, key::home},
    {2, key::ins},
    {3, key::del},
    {4, key::end},
    {5, key::pg_up},
    {6, key::pg_dn},
    {7, key::home},
    {8, key::end},
    {11, key::function_1},
    {12, key::function_1 + 1},
    {13, key::function_1 + 2},
    {14, key::function_1 + 3},
    {15, key::function_1 + 4},
    {17, key::function_1 + 5},
    {18, key::function_1 + 6},
    {19, key::function_1 + 7},
    {20, key::function_1 + 8},
    {21, key::function_1 + 9},
    {23, key::function_1 + 10},
    {24, key::function_1 + 11},
    {25, key::modified_function},
    {26, key::modified_function},
    {28, key::modified_function},
    {29, key::modified_function},
    {31, key::modified_function},
    {32, key::modified_function},
    {33, key::modified_function},
    {34, key::modified_function},
};

void add_builtin_sequences(KeyTable& table) {
  const std::string csi = "\x1b[";
  const std::string ss3 = "\x1bO";
  for (const auto& [final, code] : kCursorFinals) {
    table.add(csi + final, Key{code});
    table.add(ss3 + final, Key{code});
  }
  for (const auto& [final, code] : kPfFinals) table.add(ss3 + final, Key{code});
  for (const auto& [number, code] : kNumbered) {
    table.add(csi + std::to_string(number) + "~", Key{code});
  }
  // The Linux console's F1 to F5.
  for (int n = 0; n < 5; ++n) {
    table.add(csi + "[" + static_cast<char>('A' + n), function_key(n + 1));
  }
  table.add(csi + "Z", Key{key::shift_tab});

  // xterm modifiers: CSI 1 ; m D, CSI n ; m ~, and the older SS3 m D.
  for (int m = 2; m <= 16; ++m) {
    const std::string ms = std::to_string(m);
    auto add_final = [&](char final, std::uint16_t code) {
      table.add(csi + "1;" + ms + final, modified(Key{code}, m));
      table.add(ss3 + ms + final, modified(Key{code}, m));
    };
    for (const auto& [final, code] : kCursorFinals) add_final(final, code);
    for (const auto& [final, code] : kPfFinals) add_final(final, code);
    for (const auto& [number, code] : kNumbered) {
      table.add(csi + std::to_string(number) + ";" + ms + "~", modified(Key{code}, m));
    }
  }

  // rxvt: Shift+arrows CSI a..d, Ctrl+arrows SS3 a..d, and the vt220 keys ended by $ (Shift),
  // ^ (Ctrl) or @ (Ctrl+Shift) instead of ~.
  const FinalKey rxvt_arrows[] = {
      {'a', key::up}, {'b', key::down}, {'c', key::right}, {'d', key::left}};
  for (const auto& [final, code] : rxvt_arrows) {
    table.add(csi + final, modified(Key{code}, 2));
    table.add(ss3 + final, modified(Key{code}, 5));
  }
  for (const auto& [number, code] : kNumbered) {
    const std::string n = std::to_string(number);
    table.add(csi + n + "$", modified(Key{code}, 2));
    table.add(csi + n + "^", modified(Key{code}, 5));
    table.add(csi + n + "@", modified(Key{code}, 6));
  }

  // The application keypad: SS3 p..y are the digits, and the keys around them.
  for (int d = 0; d <= 9; ++d) {
    table.add(ss3 + static_cast<char>('p' + d), Key{static_cast<std::uint16_t>('0' + d)});
  }
  const std::pair<char, std::uint16_t> keypad[] = {
      {'j', '*'}, {'k', '+'}, {'l', ','}, {'m', '-'}, {'n', '.'},
      {'o', '/'}, {'X', '='}, {'M', 13},  {'I', 9},
  };
  for (const auto& [final, code] : keypad) table.add(ss3 + final, Key{code});
}

}  // namespace

const std::vector<std::string>& key_capability_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const auto& cap : capability_keys()) out.push_back(cap.name);
    return out;
  }();
  return names;
}

std::optional<Key> key_for_capability(std::string_view name) {
  for (const auto& cap : capability_keys()) {
    if (cap.name == name) return cap.key;
  }
  return std::nullopt;
}

// ---- KeyTable ----

void KeyTable::add(std::string_view sequence, Key key) {
  if (sequence.empty()) return;
  entries_.emplace(std::string(sequence), key);
  if (sequence.size() > longest_) longest_ = sequence.size();
}

KeyTable::Match KeyTable::match(std::span<const std::uint8_t> bytes) const {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  Match found;
  // The longest entry that the bytes begin with.
  for (std::size_t n = std::min(text.size(), longest_); n > 0; --n) {
    auto it = entries_.find(text.substr(0, n));
    if (it != entries_.end()) {
      found.key = it->second;
      found.length = n;
      found.result = Result::complete;
      break;
    }
  }
  // Entries that begin with all the bytes sort right after them.
  if (text.size() < longest_) {
    auto it = entries_.lower_bound(text);
    if (it != entries_.end() && it->first == text) ++it;
    if (it != entries_.end() && it->first.starts_with(text)) {
      if (found.result == Result::complete) {
        found.settled_key = found.key;
        found.settled_length = found.length;
      }
      found.result = Result::partial;
    }
  }
  return found;
}

// ---- UTF-8 ----

Utf8Step decode_utf8(std::span<const std::uint8_t> bytes) {
  Utf8Step step;
  if (bytes.empty()) {
    step.result = Utf8Step::Result::partial;
    return step;
  }
  const std::uint8_t lead = bytes[0];
  if (lead < 0x80) return {Utf8Step::Result::complete, lead, 1};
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
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    more = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {Utf8Step::Result::invalid, 0, 1};
  }
  for (std::size_t i = 1; i <= more; ++i) {
    if (i >= bytes.size()) return {Utf8Step::Result::partial, 0, 0};
    const std::uint8_t c = bytes[i];
    if (c < low || c > high) return {Utf8Step::Result::invalid, 0, i};
    cp = (cp << 6) | (c & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  return {Utf8Step::Result::complete, cp, more + 1};
}

Key typed_character_key(char32_t code_point) {
  const std::optional<std::uint8_t> code = unicode_to_cp437(code_point);
  if (!code || *code == 0) return Key{key::unmappable};
  if (*code < 32) return Key{static_cast<std::uint16_t>(key::typed_control + *code)};
  return Key{*code};
}

// ---- KeyDecoder ----

KeyDecoder::KeyDecoder() { add_builtin_sequences(table_); }

KeyDecoder::KeyDecoder(const std::vector<KeyCapability>& capabilities) {
  for (const auto& cap : capabilities) {
    const std::optional<Key> k = key_for_capability(cap.name);
    if (!k || cap.sequence.size() < 2 || static_cast<std::uint8_t>(cap.sequence[0]) != kEsc) {
      continue;
    }
    table_.add(cap.sequence, *k);
  }
  add_builtin_sequences(table_);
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
  if (b == 0x7F || b == 0x08) return {true, Key{8}, 1};
  // NUL is what Ctrl+2 (Ctrl+Space, Ctrl+@) sends.
  if (b == 0x00) return {true, Key{key::ctrl_2}, 1};
  if (b < 0x80) return {true, Key{b}, 1};
  const Utf8Step u = decode_utf8(bytes);
  switch (u.result) {
    case Utf8Step::Result::complete: return {true, typed_character_key(u.code_point), u.length};
    case Utf8Step::Result::invalid: return {true, Key{key::unmappable}, u.length};
    case Utf8Step::Result::partial: break;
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
    return {true, Key{27}, 1};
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
      const bool printable = bytes[3] >= 0x20 && bytes[3] < 0x7F;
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
      return {true, Key{27}, 1};
    }
    if (bytes[2] != '[' && bytes[2] != 'O') return {true, Key{27}, 1};
    const Step inner = decode_escape(bytes.subspan(1), settling);
    if (!inner.complete) return inner;
    return {true, with_alt(inner.key), inner.length + 1, inner.overlong};
  }
  if (c >= 0x20 && c < 0x7F) return {true, alt_character(c), 2};
  // Alt with a control key (Alt+Enter, Alt+Backspace ...).
  if (c < 0x80) return {true, Key{key::other}, 2};
  // Alt with a typed non-ASCII character.
  const Utf8Step u = decode_utf8(bytes.subspan(1));
  if (u.result == Utf8Step::Result::partial) {
    if (!settling) return {};
    return {true, Key{key::other}, bytes.size()};
  }
  return {true, Key{key::other}, 1 + u.length};
}

}  // namespace dipolo
