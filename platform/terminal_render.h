// Drawing the display memory into a terminal, as pure functions over values: with the terminal's
// capabilities (terminal_capabilities.h) and a memory of what the terminal shows, the frame
// function sends only the difference between the two. Nothing here writes to a terminal.
//
// A frame, for example on xterm-256color with the screen already painted:
//   one character typed at the cursor in the colour in effect  ->  the glyph's bytes, nothing else
//   an unchanged screen                                         ->  no bytes at all
//   the screen cleared to light grey on black                   ->  "\e[48;5;16m\e[H\e[2J": the
//                                                                   background (a blank's
//                                                                   foreground cannot be seen)
//                                                                   and one erase
//   the text area scrolled up by one row                        ->  "\e[1;24r\e[24;1H\n\e[1;25r"
//                                                                   and then the new row only
//                                                                   (where that is cheaper than
//                                                                   redrawing the moved rows)
// On an 80 x 24 terminal the frames show rows 1-24 of the screen until the cursor reaches
// row 25, and rows 2-25 from then on (window_start, screen_window.h), the move made as one
// terminal scroll.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/interfaces.h"
#include "platform/screen_window.h"
#include "platform/terminal_capabilities.h"

namespace dipolo {

// What the terminal shows, as far as the renderer knows it.
struct TerminalView {
  // A cell whose content the renderer does not know: it never equals a cell of the memory.
  static constexpr std::uint32_t kUnknown = 0xFFFFFFFFu;

  explicit TerminalView(int terminal_rows = kScreenRows, int terminal_columns = kScreenColumns) {
    invalidate(terminal_rows, terminal_columns);
  }
  // Forgets everything: the next frame repaints the terminal from scratch (at the start and
  // after a resize).
  void invalidate(int rows, int columns);

  int rows = kScreenRows;  // the terminal's size
  int columns = kScreenColumns;
  // The screen's row and column (0-based) at the terminal's top-left: on a terminal smaller
  // than the screen, the window of it that the terminal shows (window_start). Kept through
  // invalidate, so that a resize places the window again from where it was.
  int top = 0;
  int left = 0;
  bool painted = false;
  std::array<std::uint32_t, kScreenRows * kScreenColumns> cells{};
  int cursor_row = -1;  // 0-based; -1 when unknown (also after a write in the last column)
  int cursor_column = -1;
  enum class Attributes : std::uint8_t {
    unknown,
    terminal_default,
    pc
  } attributes = Attributes::unknown;
  std::uint8_t attribute = 0;  // the PC attribute in effect when attributes is pc
  bool cursor_shape_known = false;
  CursorShape cursor_shape = CursorShape::hidden;
  bool cursor_style_changed = false;  // a cursor style was set that the end must undo
  // How many of the memory's scrolls (DisplayMemory::scroll_count) the terminal has been given.
  std::uint64_t scrolls_drawn = 0;
};

// The key under which a cell of the memory is compared with the view: what the cell looks
// like. Code 0 and the blank look alike, and a blank shows its background only (neither its
// foreground nor blink), so recolouring blanks in the same background sends nothing.
inline std::uint32_t cell_key(Cell cell) {
  if (cell.ch == 0 || cell.ch == ' ') {
    return ' ' | static_cast<std::uint32_t>(cell.attr & attribute::background_bits) << 8;
  }
  return cell.ch | static_cast<std::uint32_t>(cell.attr) << 8;
}

// Appends to `out` the bytes that bring the terminal from `view` to `memory` and updates `view`.
// The memory's scrolls made since the view's last frame become terminal scrolls where that
// costs less than redrawing the moved rows. The bytes assume the terminal's output processing
// is off (a line feed only moves down).
void render_frame(const TerminalCapabilities& caps, TerminalView& view, const DisplayMemory& memory,
                  std::string& out);

// Appends the bytes that hand the terminal back at the end of the run: the terminal's default
// attributes (sgr0), the cursor at the start of the line below the last one that shows anything
// (the terminal scrolled up a line where that is its last), the visible cursor and, where a
// cursor style was set, the user's own shape (cursor_style_default).
void render_restore(const TerminalCapabilities& caps, TerminalView& view,
                    const DisplayMemory& memory, std::string& out);

// The last frame and the restore. A screen cleared to light grey on black, as the orderly end
// leaves it, is the PC's own default colours: it is cleared in the terminal's own (sgr0, then
// clear), so that every theme gets its own screen and cursor back. On xterm-256color, after the
// continue question's blinking light green on blue:
//   "\e(B\e[m" "\e[H\e[2J" "\e[?12l\e[?25h" ...     (not "\e[48;5;16m\e[H\e[2J" in that pen)
// Any other screen is drawn as render_frame does, then restored.
void render_close(const TerminalCapabilities& caps, TerminalView& view, const DisplayMemory& memory,
                  std::string& out);

// The terminal row (0-based) where the shell goes on after the run: the row after the last one
// that shows a character of the memory (blanks show none, whatever their colours), in the
// window the view has, and not above the cursor's line (the cursor's row where it stands at the
// row's start, the next otherwise); the terminal's rows (at most 25) when its last row shows a
// character.
int row_below_written(const TerminalCapabilities& caps, const TerminalView& view,
                      const DisplayMemory& memory);

// The restore for an ending by signal, in the middle of anything: cancels a sequence cut short,
// lifts any scroll region, the terminal's default attributes, the cursor at the start of
// terminal row `row` (0-based; past the last row: the last row, scrolled up by one line), the
// visible cursor and the user's cursor shape.
std::string emergency_restore(const TerminalCapabilities& caps, int terminal_rows, int row);

}  // namespace dipolo
