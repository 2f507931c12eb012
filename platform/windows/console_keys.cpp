#include "platform/windows/console_keys.h"

#include "platform/key_decoder.h"

namespace dipolo {

namespace {

// Virtual-key codes, by the names Windows gives them.
constexpr std::uint16_t VK_BACK = 0x08;
constexpr std::uint16_t VK_TAB = 0x09;
constexpr std::uint16_t VK_RETURN = 0x0D;
constexpr std::uint16_t VK_CANCEL = 0x03;  // Break, as Ctrl+Pause delivers it
constexpr std::uint16_t VK_SHIFT = 0x10;
constexpr std::uint16_t VK_CONTROL = 0x11;
constexpr std::uint16_t VK_MENU = 0x12;  // Alt
constexpr std::uint16_t VK_PAUSE = 0x13;
constexpr std::uint16_t VK_CAPITAL = 0x14;
constexpr std::uint16_t VK_ESCAPE = 0x1B;
constexpr std::uint16_t VK_PRIOR = 0x21;  // Page Up
constexpr std::uint16_t VK_NEXT = 0x22;   // Page Down
constexpr std::uint16_t VK_END = 0x23;
constexpr std::uint16_t VK_HOME = 0x24;
constexpr std::uint16_t VK_LEFT = 0x25;
constexpr std::uint16_t VK_UP = 0x26;
constexpr std::uint16_t VK_RIGHT = 0x27;
constexpr std::uint16_t VK_DOWN = 0x28;
constexpr std::uint16_t VK_SNAPSHOT = 0x2C;  // Print Screen
constexpr std::uint16_t VK_INSERT = 0x2D;
constexpr std::uint16_t VK_DELETE = 0x2E;
constexpr std::uint16_t VK_2 = 0x32;
constexpr std::uint16_t VK_LWIN = 0x5B;
constexpr std::uint16_t VK_RWIN = 0x5C;
constexpr std::uint16_t VK_F1 = 0x70;
constexpr std::uint16_t VK_F2 = 0x71;
constexpr std::uint16_t VK_F3 = 0x72;
constexpr std::uint16_t VK_F4 = 0x73;
constexpr std::uint16_t VK_F5 = 0x74;
constexpr std::uint16_t VK_F6 = 0x75;
constexpr std::uint16_t VK_F7 = 0x76;
constexpr std::uint16_t VK_F8 = 0x77;
constexpr std::uint16_t VK_F9 = 0x78;
constexpr std::uint16_t VK_F10 = 0x79;
constexpr std::uint16_t VK_F11 = 0x7A;
constexpr std::uint16_t VK_F12 = 0x7B;
constexpr std::uint16_t VK_F13 = 0x7C;
constexpr std::uint16_t VK_F24 = 0x87;
constexpr std::uint16_t VK_NUMLOCK = 0x90;
constexpr std::uint16_t VK_SCROLL = 0x91;
constexpr std::uint16_t VK_LSHIFT = 0xA0;
constexpr std::uint16_t VK_RMENU = 0xA5;

// The modifiers a row stands for. Alt wins over Ctrl, Ctrl over Shift: a key with Alt is an
// Alt key whatever else is held (AltGr, which is Ctrl+Alt, types characters: those never reach
// the rows).
enum class Held : std::uint8_t { nothing, shift, ctrl, alt };

Held held(std::uint32_t state) {
  using namespace console_state;
  if ((state & (left_alt | right_alt)) != 0) return Held::alt;
  if ((state & (left_ctrl | right_ctrl)) != 0) return Held::ctrl;
  if ((state & shift) != 0) return Held::shift;
  return Held::nothing;
}

constexpr std::uint16_t F1 = key::function_1;
constexpr std::uint16_t Fmod = key::modified_function;
constexpr std::uint16_t kOther = key::other;

struct KeyRow {
  std::uint16_t virtual_key;
  Held held;
  std::uint16_t code;
};

// The named keys, as the PC keyboard delivers them: Shift leaves the cursor and editing keys as
// they are; Ctrl makes the Ctrl keys of the editor where the key has one; Alt makes a key
// without effect; any modifier on a function key makes a modified function key. A named key
// held with modifiers that have no row of their own is key::other.
// clang-format off
constexpr KeyRow kKeyRows[] = {
    {VK_LEFT, Held::nothing, key::left}, {VK_LEFT, Held::shift, key::left},
    {VK_LEFT, Held::ctrl, key::ctrl_left},
    {VK_RIGHT, Held::nothing, key::right}, {VK_RIGHT, Held::shift, key::right},
    {VK_RIGHT, Held::ctrl, key::ctrl_right},
    {VK_UP, Held::nothing, key::up}, {VK_UP, Held::shift, key::up},
    {VK_DOWN, Held::nothing, key::down}, {VK_DOWN, Held::shift, key::down},
    {VK_HOME, Held::nothing, key::home}, {VK_HOME, Held::shift, key::home},
    {VK_HOME, Held::ctrl, key::ctrl_home},
    {VK_END, Held::nothing, key::end}, {VK_END, Held::shift, key::end},
    {VK_END, Held::ctrl, key::ctrl_end},
    {VK_PRIOR, Held::nothing, key::pg_up}, {VK_PRIOR, Held::shift, key::pg_up},
    {VK_PRIOR, Held::ctrl, key::ctrl_pg_up},
    {VK_NEXT, Held::nothing, key::pg_dn}, {VK_NEXT, Held::shift, key::pg_dn},
    {VK_NEXT, Held::ctrl, key::ctrl_pg_dn},
    {VK_INSERT, Held::nothing, key::ins}, {VK_INSERT, Held::shift, key::ins},
    {VK_DELETE, Held::nothing, key::del}, {VK_DELETE, Held::shift, key::del},
    // The control keys deliver their control codes; Ctrl+Enter is Ctrl+J (line feed), as on
    // the PC; Ctrl+Backspace stays Backspace, as on the terminal.
    {VK_BACK, Held::nothing, 8}, {VK_BACK, Held::shift, 8}, {VK_BACK, Held::ctrl, 8},
    {VK_TAB, Held::nothing, 9}, {VK_TAB, Held::shift, key::shift_tab},
    {VK_RETURN, Held::nothing, 13}, {VK_RETURN, Held::shift, 13}, {VK_RETURN, Held::ctrl, 10},
    {VK_ESCAPE, Held::nothing, 27}, {VK_ESCAPE, Held::shift, 27}, {VK_ESCAPE, Held::ctrl, 27},
    {VK_SNAPSHOT, Held::ctrl, key::ctrl_prtsc},
    {VK_2, Held::ctrl, key::ctrl_2},
    // The function keys F1 to F12, alone and with Shift, Ctrl or Alt.
    {VK_F1, Held::nothing, F1 + 0}, {VK_F2, Held::nothing, F1 + 1},
    {VK_F3, Held::nothing, F1 + 2}, {VK_F4, Held::nothing, F1 + 3},
    {VK_F5, Held::nothing, F1 + 4}, {VK_F6, Held::nothing, F1 + 5},
    {VK_F7, Held::nothing, F1 + 6}, {VK_F8, Held::nothing, F1 + 7},
    {VK_F9, Held::nothing, F1 + 8}, {VK_F10, Held::nothing, F1 + 9},
    {VK_F11, Held::nothing, F1 + 10}, {VK_F12, Held::nothing, F1 + 11},
    {VK_F1, Held::shift, Fmod}, {VK_F2, Held::shift, Fmod}, {VK_F3, Held::shift, Fmod},
    {VK_F4, Held::shift, Fmod}, {VK_F5, Held::shift, Fmod}, {VK_F6, Held::shift, Fmod},
    {VK_F7, Held::shift, Fmod}, {VK_F8, Held::shift, Fmod}, {VK_F9, Held::shift, Fmod},
    {VK_F10, Held::shift, Fmod}, {VK_F11, Held::shift, Fmod}, {VK_F12, Held::shift, Fmod},
    {VK_F1, Held::ctrl, Fmod}, {VK_F2, Held::ctrl, Fmod}, {VK_F3, Held::ctrl, Fmod},
    {VK_F4, Held::ctrl, Fmod}, {VK_F5, Held::ctrl, Fmod}, {VK_F6, Held::ctrl, Fmod},
    {VK_F7, Held::ctrl, Fmod}, {VK_F8, Held::ctrl, Fmod}, {VK_F9, Held::ctrl, Fmod},
    {VK_F10, Held::ctrl, Fmod}, {VK_F11, Held::ctrl, Fmod}, {VK_F12, Held::ctrl, Fmod},
    {VK_F1, Held::alt, Fmod}, {VK_F2, Held::alt, Fmod}, {VK_F3, Held::alt, Fmod},
    {VK_F4, Held::alt, Fmod}, {VK_F5, Held::alt, Fmod}, {VK_F6, Held::alt, Fmod},
    {VK_F7, Held::alt, Fmod}, {VK_F8, Held::alt, Fmod}, {VK_F9, Held::alt, Fmod},
    {VK_F10, Held::alt, Fmod}, {VK_F11, Held::alt, Fmod}, {VK_F12, Held::alt, Fmod},
};
// clang-format on

// The named keys: those with a row of their own when pressed alone. Held with modifiers that
// have no row, they are key::other, even when the console gives them a character. (A key with
// rows only for some modifiers, as 2 with Ctrl, is a character key otherwise.)
bool is_named(std::uint16_t virtual_key) {
  for (const KeyRow& row : kKeyRows) {
    if (row.virtual_key == virtual_key && row.held == Held::nothing) return true;
  }
  return false;
}

// Keys that are no key by themselves: the modifiers and the locks; and Break (Ctrl+Pause), which
// the console always hands to the program's control handler, which gives the keyboard its
// break key (console_keyboard.h): as a key event as well it would break twice.
bool is_modifier(std::uint16_t virtual_key) {
  return virtual_key == VK_CANCEL || virtual_key == VK_SHIFT || virtual_key == VK_CONTROL ||
         virtual_key == VK_MENU || virtual_key == VK_CAPITAL || virtual_key == VK_NUMLOCK ||
         virtual_key == VK_SCROLL || virtual_key == VK_LWIN || virtual_key == VK_RWIN ||
         virtual_key == VK_PAUSE || (virtual_key >= VK_LSHIFT && virtual_key <= VK_RMENU);
}

// Alt with a character (ESC and the character on a terminal).
Key alt_character(char16_t c) {
  const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
  const bool digit = c >= u'0' && c <= u'9';
  return Key{(letter || digit || c == u'-' || c == u'=') ? key::alt_character : kOther};
}

bool is_high_surrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

std::optional<Key> ConsoleKeyTranslator::translate(const ConsoleKeyEvent& event) {
  const std::uint16_t vk = event.virtual_key;
  if (!event.key_down) {
    // A character typed as Alt and the keypad's digits arrives when Alt is let go.
    if (vk != VK_MENU || event.character == 0) return std::nullopt;
  } else if (is_modifier(vk)) {
    return std::nullopt;
  }
  const Held modifiers = held(event.control_state);
  const bool alt_gr =
      (event.control_state & (console_state::left_alt | console_state::right_alt)) != 0 &&
      (event.control_state & (console_state::left_ctrl | console_state::right_ctrl)) != 0;
  if (event.key_down && !(alt_gr && event.character != 0 && !is_named(vk))) {
    for (const KeyRow& row : kKeyRows) {
      if (row.virtual_key == vk && row.held == modifiers) return Key{row.code};
    }
    if (is_named(vk)) return Key{kOther};
    if (vk >= VK_F13 && vk <= VK_F24) return Key{Fmod};
  }

  char16_t c = event.character;
  if (c == 0) return event.key_down ? std::optional<Key>(Key{kOther}) : std::nullopt;
  if (is_high_surrogate(c)) {
    high_surrogate_ = c;
    return std::nullopt;
  }
  char32_t code_point = c;
  if (is_low_surrogate(c)) {
    if (high_surrogate_ == 0) return Key{key::unmappable};
    code_point = 0x10000 + ((static_cast<char32_t>(high_surrogate_) - 0xD800) << 10) +
                 (static_cast<char32_t>(c) - 0xDC00);
  }
  high_surrogate_ = 0;
  if (event.key_down && modifiers == Held::alt && !alt_gr) return alt_character(c);
  // A control code that a key with Ctrl typed (Ctrl+A is 1, Ctrl+C is 3); 127 is Backspace.
  if (code_point < 0x20) return Key{static_cast<std::uint16_t>(code_point)};
  if (code_point == 0x7F) return Key{8};
  return typed_character_key(code_point);
}

}  // namespace dipolo
