// The Windows console's key table: key events, as ReadConsoleInputW gives them, to the editor's
// keys. Pure code: these run on every system.
#include "platform/windows/console_keys.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace dipolo {
namespace {

namespace state = console_state;
constexpr std::uint32_t kLeftCtrl = state::left_ctrl;
constexpr std::uint32_t kRightCtrl = state::right_ctrl;
constexpr std::uint32_t kAlt = state::left_alt;
constexpr std::uint32_t kShift = state::shift;
constexpr std::uint32_t kAltGr = state::right_alt | state::left_ctrl;
// Locks and the enhanced-key flag, which change no key.
constexpr std::uint32_t kLocks = state::num_lock | state::caps_lock | state::enhanced;

struct Case {
  const char* what;
  std::uint16_t virtual_key;
  char16_t character;
  std::uint32_t control_state;
  std::optional<std::uint16_t> key;  // nullopt: no key
};

constexpr std::uint16_t F1 = key::function_1;

// clang-format off
const Case kCases[] = {
    // The cursor and editing keys: Shift changes nothing, Ctrl gives the editor's Ctrl keys
    // where it has them, Alt a key without effect.
    {"Left", 0x25, 0, 0, key::left},
    {"Left on the keypad's arrows, Num Lock on", 0x25, 0, kLocks, key::left},
    {"Shift+Left", 0x25, 0, kShift, key::left},
    {"Ctrl+Left", 0x25, 0, kLeftCtrl, key::ctrl_left},
    {"right Ctrl+Left", 0x25, 0, kRightCtrl, key::ctrl_left},
    {"Alt+Left", 0x25, 0, kAlt, key::other},
    {"Right", 0x27, 0, 0, key::right},
    {"Ctrl+Right", 0x27, 0, kLeftCtrl, key::ctrl_right},
    {"Up", 0x26, 0, 0, key::up},
    {"Ctrl+Up", 0x26, 0, kLeftCtrl, key::other},
    {"Down", 0x28, 0, kShift, key::down},
    {"Home", 0x24, 0, 0, key::home},
    {"Ctrl+Home", 0x24, 0, kLeftCtrl, key::ctrl_home},
    {"End", 0x23, 0, 0, key::end},
    {"Ctrl+End", 0x23, 0, kLeftCtrl, key::ctrl_end},
    {"Page Up", 0x21, 0, 0, key::pg_up},
    {"Ctrl+Page Up", 0x21, 0, kLeftCtrl, key::ctrl_pg_up},
    {"Ctrl+Page Down", 0x22, 0, kLeftCtrl, key::ctrl_pg_dn},
    {"Insert", 0x2D, 0, 0, key::ins},
    {"Ctrl+Insert", 0x2D, 0, kLeftCtrl, key::other},
    {"Delete", 0x2E, 0, 0, key::del},
    {"Delete with its character 127", 0x2E, 0x7F, 0, key::del},
    {"Ctrl+Delete", 0x2E, 0, kLeftCtrl, key::other},
    // The control keys.
    {"Enter", 0x0D, 13, 0, 13},
    {"Ctrl+Enter: Ctrl+J, as on the PC", 0x0D, 10, kLeftCtrl, 10},
    {"Alt+Enter", 0x0D, 13, kAlt, key::other},
    {"Backspace", 0x08, 8, 0, 8},
    {"Ctrl+Backspace (character 127)", 0x08, 0x7F, kLeftCtrl, 8},
    {"Tab", 0x09, 9, 0, 9},
    {"Shift+Tab", 0x09, 9, kShift, key::shift_tab},
    {"Ctrl+Tab", 0x09, 0, kLeftCtrl, key::other},
    {"Esc", 0x1B, 27, 0, 27},
    {"Ctrl+C: the editor's break", 0x43, 3, kLeftCtrl, 3},
    {"Ctrl+A", 0x41, 1, kLeftCtrl, 1},
    {"Ctrl+2", 0x32, 0, kLeftCtrl, key::ctrl_2},
    {"Ctrl+Print Screen", 0x2C, 0, kLeftCtrl, key::ctrl_prtsc},
    {"Ctrl+Break: the control handler's, not a key", 0x03, 3, kLeftCtrl, std::nullopt},
    // The function keys.
    {"F1", 0x70, 0, 0, F1},
    {"F10", 0x79, 0, 0, F1 + 9},
    {"F12", 0x7B, 0, 0, F1 + 11},
    {"Shift+F1", 0x70, 0, kShift, key::modified_function},
    {"Ctrl+F5", 0x74, 0, kLeftCtrl, key::modified_function},
    {"Alt+F4", 0x73, 0, kAlt, key::modified_function},
    {"F13", 0x7C, 0, 0, key::modified_function},
    {"F24", 0x87, 0, 0, key::modified_function},
    // Characters, whatever the console's code page.
    {"a", 0x41, u'a', 0, 'a'},
    {"Shift+A", 0x41, u'A', kShift, 'A'},
    {"2 above the letters", 0x32, u'2', 0, '2'},
    {"5 on the keypad", 0x65, u'5', state::num_lock, '5'},
    {"é", 0xDE, u'\u00E9', 0, 0x82},
    {"ñ", 0xC0, u'\u00F1', 0, 0xA4},
    {"☺: the symbol, not Ctrl+A", 0x00, u'\u263A', 0, key::typed_control + 1},
    {"€: code page 437 lacks it", 0x45, u'\u20AC', kAltGr, key::unmappable},
    {"AltGr+Q types @", 0x51, u'@', kAltGr, '@'},
    {"Alt+X", 0x58, u'x', kAlt, key::alt_character},
    {"Alt+5", 0x35, u'5', kAlt, key::alt_character},
    {"Alt+=", 0xBB, u'=', kAlt, key::alt_character},
    {"Alt+;", 0xBA, u';', kAlt, key::other},
    // No key.
    {"Shift alone", 0x10, 0, kShift, std::nullopt},
    {"Ctrl alone", 0x11, 0, kLeftCtrl, std::nullopt},
    {"Alt alone", 0x12, 0, kAlt, std::nullopt},
    {"Caps Lock", 0x14, 0, 0, std::nullopt},
    {"the Windows key", 0x5B, 0, 0, std::nullopt},
    // A key that types nothing and has no row.
    {"the keypad's 5, Num Lock off", 0x0C, 0, 0, key::other},
    {"the menu key", 0x5D, 0, 0, key::other},
};
// clang-format on

TEST(ConsoleKeys, TheTableByVirtualKeyAndModifiers) {
  for (const Case& c : kCases) {
    ConsoleKeyTranslator translator;
    const std::optional<Key> got =
        translator.translate({true, c.virtual_key, c.character, c.control_state});
    const std::optional<Key> want = c.key ? std::optional<Key>(Key{*c.key}) : std::nullopt;
    EXPECT_EQ(got.has_value(), want.has_value()) << c.what;
    if (got && want) {
      EXPECT_EQ(got->code, want->code) << c.what;
    }
  }
}

// Only key presses are keys (a held key repeats as presses); a release is none, but for Alt's
// when it carries the character that Alt and the keypad's digits typed (Alt+130 is é).
TEST(ConsoleKeys, AReleaseIsNoKeyButAltsWithItsCharacter) {
  ConsoleKeyTranslator translator;
  EXPECT_FALSE(translator.translate({false, 0x41, u'a', 0}));
  EXPECT_FALSE(translator.translate({false, 0x25, 0, 0}));
  EXPECT_FALSE(translator.translate({false, 0x12, 0, 0}));
  EXPECT_EQ(translator.translate({false, 0x12, u'\u00E9', 0}), Key{0x82});
}

// A character beyond UTF-16's basic plane comes as two events: the first is no key, the pair
// one character (which code page 437 lacks); a second half alone is no character either.
TEST(ConsoleKeys, SurrogatePairsAreOneCharacter) {
  ConsoleKeyTranslator translator;
  EXPECT_FALSE(translator.translate({true, 0, u'\xD83D', 0}));
  EXPECT_EQ(translator.translate({true, 0, u'\xDE00', 0}), Key{key::unmappable});
  EXPECT_EQ(translator.translate({true, 0, u'\xDE00', 0}), Key{key::unmappable});
  EXPECT_EQ(translator.translate({true, 0x41, u'a', 0}), Key{'a'});
}

}  // namespace
}  // namespace dipolo
