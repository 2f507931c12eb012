// The frame's two choices on a terminal described by hand (an xterm-like one, so that every
// expected byte can be read off the table): the cheapest cursor move, and the attribute change.
#include "platform/terminal_moves.h"

#include <gtest/gtest.h>

#include <string>

namespace dipolo {
namespace {

std::string csi(int n, char final_byte) { return "\x1b[" + std::to_string(n) + final_byte; }

// cup "\e[%i%p1%d;%p2%dH", home, cr, the one-step moves, moves by n, and column addresses;
// sixteen colours (foreground 30-37 and 90-97, background 40-47), sgr0, bold and blink.
TerminalCapabilities xterm_like(bool colour_reset = true) {
  TerminalCapabilities caps;
  caps.cursor_address_format = "\x1b[%i%p1%d;%p2%dH";
  caps.cursor_home = "\x1b[H";
  caps.carriage_return = "\r";
  caps.cursor_up = "\x1b[A";
  caps.cursor_down = "\n";
  caps.cursor_right = "\x1b[C";
  caps.cursor_left = "\b";
  for (int n = 1; n <= kScreenRows; ++n) {
    caps.up_by[n] = csi(n, 'A');
    caps.down_by[n] = csi(n, 'B');
  }
  for (int n = 1; n < kScreenColumns + 2; ++n) {
    caps.right_by[n] = csi(n, 'C');
    caps.left_by[n] = csi(n, 'D');
  }
  for (int c = 0; c < kScreenColumns; ++c) caps.column_address[c] = csi(c + 1, 'G');
  caps.depth = ColourDepth::sixteen;
  const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // PC order to ANSI order
  for (int pc = 0; pc < 16; ++pc) {
    const int index = ansi[pc % 8] + (pc >= 8 ? 8 : 0);
    caps.foreground[pc] = csi(index < 8 ? 30 + index : 90 + index - 8, 'm');
    caps.foreground_index[pc] = index;
  }
  for (int pc = 0; pc < 8; ++pc) caps.background[pc] = csi(40 + ansi[pc], 'm');
  if (colour_reset) caps.reset_attributes = "\x1b[0m";
  caps.bold = "\x1b[1m";
  caps.blink = "\x1b[5m";
  return caps;
}

std::string move_bytes(const TerminalCapabilities& caps, int from_row, int from_column, int row,
                       int column, bool* possible = nullptr) {
  CursorMove move = plan_cursor_move(caps, from_row, from_column, row, column);
  if (possible != nullptr) *possible = move.possible;
  std::string out;
  move.append_to(out);
  EXPECT_EQ(move.possible ? out.size() : move.cost, move.possible ? move.cost : SIZE_MAX);
  return out;
}

TEST(CursorMoves, TheCheapestWayThere) {
  const TerminalCapabilities caps = xterm_like();
  struct Case {
    const char* name;
    int from_row, from_column, row, column;
    std::string bytes;
    // clang-format off
  } cases[] = {
      {"already there", 4, 10, 4, 10, ""},
      {"one right", 4, 10, 4, 11, "\x1b[C"},
      {"three left: three backspaces, not \\e[3D", 4, 10, 4, 7, "\b\b\b"},
      {"five left: \\e[5D", 4, 10, 4, 5, "\x1b[5D"},
      {"the next row's start", 4, 40, 5, 0, "\r\n"},
      {"one down, same column", 4, 40, 5, 40, "\n"},
      {"the start of the row", 4, 40, 4, 0, "\r"},
      {"far: the address", 0, 0, 20, 60, "\x1b[21;61H"},
      {"far back along the row: the column address", 4, 75, 4, 3, "\x1b[4G"},
      {"a tie keeps the move by n", 4, 2, 4, 70, "\x1b[68C"},
      {"unknown: the address", -1, -1, 4, 11, "\x1b[5;12H"},
      {"unknown, to the top left: home", -1, -1, 0, 0, "\x1b[H"},
      {"unknown row, known column: still unknown", -1, 3, 0, 4, "\x1b[1;5H"},
      {"up two rows", 10, 5, 8, 5, "\x1b[2A"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(move_bytes(caps, c.from_row, c.from_column, c.row, c.column), c.bytes);
  }
}

TEST(CursorMoves, WithoutAWayThereNothingIsSent) {
  TerminalCapabilities caps = xterm_like();
  caps.cursor_address_format.clear();  // a terminal that cannot address the cursor
  caps.cursor_home.clear();
  bool possible = true;
  EXPECT_EQ(move_bytes(caps, -1, -1, 4, 4, &possible), "");
  EXPECT_FALSE(possible);
  // Relative moves still reach a place from a known cursor; outside the screen nothing does.
  EXPECT_EQ(move_bytes(caps, 4, 4, 5, 5, &possible), "\n\x1b[C");
  EXPECT_TRUE(possible);
  move_bytes(caps, 4, 4, kScreenRows, 0, &possible);
  EXPECT_FALSE(possible);
}

std::string change(const TerminalCapabilities& caps, AttributeState from, std::uint8_t to) {
  std::string sequence = "left over from before";
  const std::size_t bytes = attribute_transition(caps, from, to, sequence);
  EXPECT_EQ(bytes, sequence.size());
  return sequence;
}

TEST(AttributeTransitions, OnlyWhatChangesIsSent) {
  using Kind = TerminalView::Attributes;
  const TerminalCapabilities caps = xterm_like();
  const AttributeState grey_on_black{Kind::pc, 0x07};
  struct Case {
    const char* name;
    AttributeState from;
    std::uint8_t to;
    std::string bytes;
    // clang-format off
  } cases[] = {
      {"the same", grey_on_black, 0x07, ""},
      {"unknown: reset and both colours, merged", {Kind::unknown, 0}, 0x07, "\x1b[0;37;40m"},
      {"the terminal's default: both colours, no reset", {Kind::terminal_default, 0}, 0x1E,
       "\x1b[93;44m"},
      {"a new foreground", grey_on_black, 0x0F, "\x1b[97m"},
      {"a new background", grey_on_black, 0x17, "\x1b[44m"},
      {"both", grey_on_black, 0x4F, "\x1b[97;41m"},
      {"blink on: only blink", grey_on_black, 0x87, "\x1b[5m"},
      {"blink off: a reset, then everything", {Kind::pc, 0x87}, 0x07, "\x1b[0;37;40m"},
      {"blink kept, a new foreground", {Kind::pc, 0x87}, 0x8E, "\x1b[93m"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(change(caps, c.from, c.to), c.bytes);
  }
}

TEST(AttributeTransitions, BoldForBrightColoursOnEightColours) {
  using Kind = TerminalView::Attributes;
  TerminalCapabilities caps = xterm_like();
  caps.depth = ColourDepth::eight;
  for (int pc = 8; pc < 16; ++pc) {  // a bright colour is its dark one in bold
    caps.foreground[pc] = caps.foreground[pc - 8];
    caps.foreground_index[pc] = caps.foreground_index[pc - 8];
    caps.foreground_bold[pc] = true;
  }
  EXPECT_EQ(change(caps, {Kind::pc, 0x06}, 0x0E), "\x1b[1m");  // brown to yellow: bold only
  // Yellow to brown: bold can only go with a reset, and the colours come again.
  EXPECT_EQ(change(caps, {Kind::pc, 0x0E}, 0x06), "\x1b[0;33;40m");
  // Without sgr0 nothing can be taken away: only what is new is sent.
  caps.reset_attributes.clear();
  EXPECT_EQ(change(caps, {Kind::pc, 0x87}, 0x07), "");
}

}  // namespace
}  // namespace dipolo
