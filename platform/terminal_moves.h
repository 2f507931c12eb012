// The two choices a frame makes at every changed cell, as pure functions of the terminal's
// capabilities: how to bring the cursor there, and how to change the attributes in effect to
// the cell's. The frame (terminal_render.cpp) keeps what the terminal shows; these only weigh
// the terminal's sequences against each other.
//
// For example, on xterm (cup "\e[%i%p1%d;%p2%dH", cuf1 "\e[C", cud1 "\n", cr "\r"):
//   the cursor at row 4, column 10 (0-based), wanted at 4, 11  ->  "\e[C"
//                                           ... wanted at 5, 0 ->  "\r\n"
//   the cursor unknown, wanted at 4, 11                        ->  "\e[5;12H"
// and with 16 colours, light grey on black in effect, yellow on blue wanted -> "\e[93;44m".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/terminal_capabilities.h"
#include "platform/terminal_render.h"

namespace dipolo {

// The cheapest way to move the cursor: up to three of the terminal's sequences, each sent a
// number of times.
struct CursorMove {
  struct Piece {
    const std::string* text = nullptr;  // a capability of the terminal's; null when unused
    int times = 0;                      // < 0: the terminal cannot make this piece
    bool possible() const { return times == 0 || (times > 0 && text != nullptr && !text->empty()); }
    std::size_t cost() const {
      return times > 0 ? text->size() * static_cast<std::size_t>(times) : 0;
    }
  };
  std::array<Piece, 3> pieces{};
  bool possible = false;  // false: the terminal has no way there from where the cursor is
  std::size_t cost = std::numeric_limits<std::size_t>::max();  // bytes

  void append_to(std::string& out) const;
};

// From row, column `from_row`, `from_column` (0-based; either -1 when the cursor's place is
// unknown) to `row`, `column` within the 25 x 80 screen: an absolute address, home, or relative
// moves from the cursor or from the start of its row, whichever sends the fewest bytes.
CursorMove plan_cursor_move(const TerminalCapabilities& caps, int from_row, int from_column,
                            int row, int column);

// The attributes in effect on the terminal, as far as the renderer knows them.
struct AttributeState {
  TerminalView::Attributes kind = TerminalView::Attributes::unknown;
  std::uint8_t attribute = 0;  // the PC attribute in effect when kind is pc
};

// The bytes that change the terminal's attributes from `from` to PC attribute `to`, written
// into `sequence` (cleared first; the caller's buffer, so that no change allocates); their
// count is returned. Blink and bold can only be taken away by resetting everything, and what
// the reset took away is then set again; consecutive rendition sequences become one.
std::size_t attribute_transition(const TerminalCapabilities& caps, AttributeState from,
                                 std::uint8_t to, std::string& sequence);

}  // namespace dipolo
