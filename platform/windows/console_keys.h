// The keys of the Windows console: the key events that ReadConsoleInputW delivers, turned into
// the PC keys of the line editor (platform/interfaces.h, namespace key). Pure: no Windows header,
// so that the table is built and tested on every system.
//
// A key event carries the virtual-key code of the key, the UTF-16 character it typed (0 for
// none) and the state of the modifier keys. The named keys are literal rows of virtual-key code
// and modifiers (kKeyRows in console_keys.cpp); every other key that types a character is that
// character, whatever the console's code page:
//
//   VK_LEFT                          key::left (Shift changes nothing on the cursor keys)
//   VK_LEFT with Ctrl                key::ctrl_left
//   VK_LEFT with Alt                 key::other
//   VK_F1, VK_F1 with Shift          key::function_1, key::modified_function
//   VK_TAB with Shift                key::shift_tab
//   VK_CANCEL (Ctrl+Break)           no key: the console hands Ctrl+Break to the program's
//                                    control handler, which gives the keyboard key::ctrl_break
//   'C' with Ctrl, character 3       3 (Ctrl+C: the line editor's break)
//   'X' with Alt                     key::alt_character
//   'Q' with Ctrl+Alt (AltGr), '@'   '@' (AltGr types characters)
//   character U+00E9 (é)             0x82, its code page 437 code
//   character U+263A (☺)             key::typed_control + 1 (the symbol, not Ctrl+A)
//   character U+20AC (€)             key::unmappable (the editor sounds the bell)
//   Shift, Ctrl, Alt, Caps Lock ...  no key at all
//   a key released                   no key (but the character that Alt and the keypad's
//                                    digits typed comes with the release of Alt)
#pragma once

#include <cstdint>
#include <optional>

#include "platform/interfaces.h"

namespace dipolo {

// The modifier bits of a key event's control state, as the console gives them.
namespace console_state {
inline constexpr std::uint32_t right_alt = 0x0001;
inline constexpr std::uint32_t left_alt = 0x0002;
inline constexpr std::uint32_t right_ctrl = 0x0004;
inline constexpr std::uint32_t left_ctrl = 0x0008;
inline constexpr std::uint32_t shift = 0x0010;
inline constexpr std::uint32_t num_lock = 0x0020;
inline constexpr std::uint32_t scroll_lock = 0x0040;
inline constexpr std::uint32_t caps_lock = 0x0080;
inline constexpr std::uint32_t enhanced = 0x0100;
}  // namespace console_state

// One key event of the console's input, as ReadConsoleInputW gives it.
struct ConsoleKeyEvent {
  bool key_down = true;
  std::uint16_t virtual_key = 0;
  char16_t character = 0;  // UTF-16; 0 when the key types none
  std::uint32_t control_state = 0;
};

// Key events to keys, one event at a time. It keeps the first half of a character outside
// UTF-16's basic plane until the second half arrives.
class ConsoleKeyTranslator {
 public:
  // The key of the event; nullopt when it is no key (a modifier key alone, a key released, the
  // first half of a surrogate pair).
  std::optional<Key> translate(const ConsoleKeyEvent& event);

 private:
  char16_t high_surrogate_ = 0;
};

}  // namespace dipolo
