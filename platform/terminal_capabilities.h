// A terminal's capabilities as the renderer uses them: its terminfo description read once into
// ready-made byte strings (cursor moves for every cell, colours for every PC colour, erases,
// scrolls, cursor shapes; those with a number or a place filled in when first asked for, so
// that a start draws its first frame sooner), and how the PC's colours map onto the terminal's.
// Pure: the description comes in through TerminalDescription (on Linux read from the terminfo
// database by platform/linux/terminfo.h), and the parameters are filled in by
// terminfo_expansion.h.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/charset.h"
#include "platform/interfaces.h"

namespace dipolo {

// How many colours the terminal can show, as the renderer uses them.
enum class ColourDepth : std::uint8_t {
  none,     // no colour: characters and blink only
  eight,    // 8 colours; a bright foreground is the colour in bold
  sixteen,  // the 16 ANSI colours
  full,     // the xterm 256-colour palette: its fixed colours 16..255, independent of the theme
};

// The terminal's palette index for PC colour `pc` (0..15) at the given depth. At depth eight a
// bright colour gives the index of its dark version (it is shown in bold). At depth full it is
// the palette entry nearest to the PC's colour, e.g. 1 (blue, 0/0/170) -> 19 (0/0/175).
int terminal_colour(int pc, ColourDepth depth);

// A terminal's description as terminfo names its capabilities: the strings (parameterised
// ones as formats, padding included), the numbers and the flags.
class TerminalDescription {
 public:
  virtual ~TerminalDescription() = default;
  // The terminal type's name ("xterm-256color").
  virtual std::string name() const = 0;
  // "" when the description lacks it.
  virtual std::string string(const char* capability) const = 0;
  // -1 when the description lacks it.
  virtual int number(const char* capability) const = 0;
  virtual bool flag(const char* capability) const = 0;
};

// A sequence with one number parameter, for every number from `First` below `N`: each expanded
// from its format when first asked for, as the cursor addresses are (a frame asks for a few).
// The room for them is made by the first one asked for.
template <std::size_t N, std::size_t First = 0>
class SequencesByNumber {
 public:
  // How a number fills the format in.
  using Expansion = std::function<std::string(const std::string& format, int n)>;

  void set_format(std::string format, Expansion expansion) {
    format_ = std::move(format);
    expansion_ = std::move(expansion);
    expanded_.reset();
  }
  // The sequence for n; "" where the terminal lacks it, and below First.
  const std::string& operator[](std::size_t n) const {
    if (!sequences_) sequences_ = std::make_unique<Sequences>();
    if (!expanded_[n]) {
      if (n >= First && !format_.empty()) {
        (*sequences_)[n] = expansion_(format_, static_cast<int>(n));
      }
      expanded_[n] = true;
    }
    return (*sequences_)[n];
  }
  // For a terminal described by hand.
  std::string& operator[](std::size_t n) {
    static_cast<const SequencesByNumber&>(*this)[n];
    return (*sequences_)[n];
  }

 private:
  using Sequences = std::array<std::string, N>;
  std::string format_;
  Expansion expansion_;
  mutable std::unique_ptr<Sequences> sequences_;
  mutable std::bitset<N> expanded_;
};

struct TerminalCapabilities {
  TerminalCapabilities() = default;
  // What the renderer needs of the description, read once; the screen's characters as they are
  // drawn in `glyphs` (the locale's character set; UTF-8 unless given).
  explicit TerminalCapabilities(const TerminalDescription& description,
                                const Charset& glyphs = shared_utf8_charset());

  std::string name;
  bool auto_margins = false;           // writing the last column moves the cursor on
  bool deferred_wrap = false;          // ... but only when the next character comes
  bool erase_uses_background = false;  // erasing fills cells with the background in effect
  // Whether the renderer may blank cells by erasing them (in the background colour) where
  // that costs less than writing blank characters: where the terminal erases in colour.
  bool erase_blanks = false;
  ColourDepth depth = ColourDepth::none;
  int lines = kScreenRows;  // the size terminfo states, for a terminal that reports none
  int columns = kScreenColumns;

  // Attributes, by PC colour: the foreground sequence, the palette index it selects (equal
  // indices need no new sequence), and whether the colour also needs bold. Each sequence is
  // expanded when first asked for.
  SequencesByNumber<16> foreground;
  std::array<int, 16> foreground_index{};
  std::array<bool, 16> foreground_bold{};
  SequencesByNumber<8> background;
  std::string reset_attributes;  // sgr0: also the terminal's own default colours
  std::string bold;
  std::string blink;

  // The bytes of each code page 437 character in the terminal's set: glyph_table (charset.h).
  std::array<std::string, 256> glyph;

  // Cursor motion. Indexed by 0-based row and column within the 25 x 80 screen; an empty
  // string is a capability the terminal lacks.
  // The sequence that puts the cursor at row, column; "" when the terminal cannot place it.
  // Expanded when first asked for.
  const std::string& cursor_address(int row, int column) const;
  std::string cursor_address_format;  // cup; empty: cannot place the cursor
  // By row and column, "" until asked for; a row's room is made at its first address.
  mutable std::array<std::vector<std::string>, kScreenRows> cursor_addresses;
  std::string cursor_home;
  std::string carriage_return;
  std::string cursor_up, cursor_down, cursor_right, cursor_left;  // by one
  SequencesByNumber<kScreenRows + 1, 1> up_by, down_by;           // by n
  SequencesByNumber<kScreenColumns + 2, 1> right_by, left_by;     // by n
  SequencesByNumber<kScreenRows> row_address;
  SequencesByNumber<kScreenColumns> column_address;

  // Erasing and scrolling.
  std::string clear_screen;  // erases the whole terminal and homes the cursor
  std::string clear_to_end_of_line;
  SequencesByNumber<kScreenColumns + 1, 1> erase_characters;  // n from the cursor
  std::string scroll_region_format;                           // raw, for any terminal height
  std::string scroll_forward;                                 // at the bottom of the region
  SequencesByNumber<kScreenRows, 1> scroll_forward_by;
  std::string auto_margins_off, auto_margins_on;
  // Repeating the character just written n more times ("rep"), by n; empty when the terminal
  // cannot.
  SequencesByNumber<kScreenColumns + 1, 1> repeat_previous;

  // The cursor's visibility and shape.
  std::string cursor_invisible, cursor_normal, cursor_very_visible;
  // The blinking underline and block of the PC, and the shape to give back at the end: the
  // user's configured one (DECSCUSR 0) where the style has that form. Empty: no cursor style.
  std::string cursor_style_underline, cursor_style_block, cursor_style_default;

  std::string bell;

  bool can_address_cursor() const { return !cursor_address_format.empty(); }
  // The sequence that limits scrolling to rows top..bottom (0-based), or "".
  std::string scroll_region(int top, int bottom) const;
};

}  // namespace dipolo
