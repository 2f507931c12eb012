#include "platform/terminal_render.h"

#include <algorithm>
#include <vector>

#include "platform/terminal_moves.h"

namespace dipolo {

namespace {

constexpr std::size_t kCells = kScreenRows * kScreenColumns;

// ---------------------------------------------------------------------------------------------
// Frames

bool is_blank(std::uint32_t key) { return (key & 0xFFu) == ' '; }
std::uint8_t key_attribute(std::uint32_t key) { return static_cast<std::uint8_t>(key >> 8); }
std::uint8_t key_character(std::uint32_t key) { return static_cast<std::uint8_t>(key & 0xFFu); }

// The window of the screen that a terminal of the view's size shows: it follows the cursor. A
// terminal with no rows or columns keeps the window where it was.
struct Window {
  int rows, columns;              // at most the screen's
  int top, left;                  // 0-based, on the screen
  int cursor_row, cursor_column;  // in the window
};

Window window_of(const TerminalView& view, const DisplayMemory& memory) {
  Window window{std::clamp(view.rows, 0, kScreenRows),
                std::clamp(view.columns, 0, kScreenColumns),
                view.top,
                view.left,
                0,
                0};
  const int cursor_row = std::clamp(memory.cursor_row - 1, 0, kScreenRows - 1);
  const int cursor_column = std::clamp(memory.cursor_column - 1, 0, kScreenColumns - 1);
  if (window.rows > 0 && window.columns > 0) {
    window.top = window_start(view.top, window.rows, kScreenRows, cursor_row);
    window.left = window_start(view.left, window.columns, kScreenColumns, cursor_column);
  }
  window.cursor_row = cursor_row - window.top;
  window.cursor_column = cursor_column - window.left;
  return window;
}

// The row after the last of the window that shows a character, not above the cursor's line
// (Frame::row_below_written); `key(row, column)` is a cell's key in the window.
template <typename Key>
int row_below_text(int rows, int columns, int cursor_row, int cursor_column, Key key) {
  const int below = cursor_column == 0 ? cursor_row : cursor_row + 1;
  for (int row = rows - 1; row >= below; --row) {
    for (int column = 0; column < columns; ++column) {
      if (!is_blank(key(row, column))) return row + 1;
    }
  }
  return std::min(below, rows);
}

class Frame {
 public:
  Frame(const TerminalCapabilities& caps, TerminalView& view, const DisplayMemory& memory,
        std::string& out)
      : caps_(caps), view_(view), out_(out) {
    const Window window = window_of(view, memory);
    rows_ = window.rows;
    columns_ = window.columns;
    window_moved_down_ = window.top - view.top;
    view.top = window.top;
    view.left = window.left;
    for (int row = 0; row < rows_; ++row) {
      for (int column = 0; column < columns_; ++column) {
        const Cell& cell = memory.at(row + view.top + 1, column + view.left + 1);
        target_[row * kScreenColumns + column] = cell_key(cell);
        colours_[row * kScreenColumns + column] = cell.attr;
      }
    }
    cursor_row_ = window.cursor_row;
    cursor_column_ = window.cursor_column;
    cursor_shape_ = memory.cursor_shape;
    cleared_ = std::all_of(memory.cells.begin(), memory.cells.end(),
                           [](const Cell& cell) { return cell_key(cell) == kClearedKey; });
    // The scrolls the terminal has not been given yet, as runs of equal scrolls; none when more
    // were made than the memory keeps.
    std::uint64_t new_scrolls = memory.scroll_count - view.scrolls_drawn;
    if (new_scrolls <= DisplayMemory::kRecentScrolls) {
      for (std::uint64_t n = view.scrolls_drawn; n < memory.scroll_count; ++n) {
        const RowScroll& scroll = memory.recent_scrolls[n % DisplayMemory::kRecentScrolls];
        if (!scrolls_.empty() && scrolls_.back().scroll == scroll) {
          ++scrolls_.back().times;
        } else {
          scrolls_.push_back({scroll, 1});
        }
      }
    }
    view.scrolls_drawn = memory.scroll_count;
  }

  void draw() {
    if (rows_ == 0 || columns_ == 0) return;
    bool was_painted = view_.painted;
    if (!was_painted) start_afresh();
    if (cursor_shape_ == CursorShape::hidden) hide_cursor();
    if (was_painted) {
      // The window moved down the screen: what the terminal shows moves up, as in a scroll of
      // all its rows.
      if (window_moved_down_ > 0 && window_moved_down_ < rows_) {
        scroll_rows(view_.top, view_.top + rows_ - 1, window_moved_down_, 0);
      }
      for (std::size_t i = 0; i < scrolls_.size(); ++i) {
        scroll_rows(scrolls_[i].scroll.first - 1, scrolls_[i].scroll.last - 1, scrolls_[i].times,
                    i + 1);
      }
    }
    clear_if_cheaper();
    for (int row = 0; row < rows_; ++row) draw_row(row);
    if (cursor_shape_ != CursorShape::hidden) show_cursor();
  }

  // The last frame: a screen cleared to light grey on black (the PC's own colours) is cleared in
  // the terminal's own colours instead; anything else is drawn as it is. Then the terminal is
  // given back.
  void close() {
    if (rows_ == 0 || columns_ == 0) return;
    if (cleared_ && !caps_.clear_screen.empty() && !caps_.reset_attributes.empty()) {
      reset_to_terminal_default();
      out_ += caps_.clear_screen;
      std::fill(view_.cells.begin(), view_.cells.end(), kClearedKey);
      view_.cursor_row = view_.cursor_column = 0;
    } else {
      draw();
    }
    restore();
  }

  // The terminal's own attributes, and the cursor at the start of the line below what the
  // screen shows (scrolled up by one line where that is the terminal's last), visible.
  void restore() {
    if (rows_ == 0 || columns_ == 0) return;
    reset_to_terminal_default();
    const int below = row_below_written();
    if (below < rows_) {
      move_to(below, 0);
    } else {
      move_to(rows_ - 1, 0);
      out_ += caps_.scroll_forward.empty() ? std::string("\n") : caps_.scroll_forward;
      forget_cursor();
    }
    out_ += caps_.cursor_normal;
    if (view_.cursor_style_changed) out_ += caps_.cursor_style_default;
    view_.cursor_style_changed = false;
    view_.cursor_shape_known = false;
  }

  // The terminal's row after the last one that shows a character (a blank shows none, whatever
  // its colours) and not above the cursor's line: the cursor's own row where it stands at the
  // row's start, the next one otherwise. A fatal report's key prompt, which ends with a line end,
  // is followed at once; a break while typing goes below the form's text. 0 when nothing shows
  // and the cursor is home; rows_ when the last row shows something.
  int row_below_written() const {
    return row_below_text(rows_, columns_, cursor_row_, cursor_column_,
                          [this](int row, int column) { return wanted(row, column); });
  }

 private:
  // A blank on black: a cell of the closing clear.
  static constexpr std::uint32_t kClearedKey = ' ';

  std::uint32_t& shown(int row, int column) { return view_.cells[row * kScreenColumns + column]; }
  std::uint32_t wanted(int row, int column) const { return target_[row * kScreenColumns + column]; }
  bool cursor_known() const { return view_.cursor_row >= 0 && view_.cursor_column >= 0; }
  void forget_cursor() { view_.cursor_row = view_.cursor_column = -1; }
  AttributeState attributes() const { return {view_.attributes, view_.attribute}; }

  // The attribute to write cell `key` with when the pen is `state`: a visible character's own;
  // for a blank only its background counts, so the pen keeps its foreground and blink where it
  // has them, and otherwise takes the memory's whole attribute of the cell (`colours`).
  static std::uint8_t pen_for(std::uint32_t key, AttributeState state, std::uint8_t colours) {
    if (!is_blank(key)) return key_attribute(key);
    if (state.kind != TerminalView::Attributes::pc) return colours;
    return static_cast<std::uint8_t>(
        (state.attribute & (attribute::foreground_bits | attribute::blink_bit)) |
        (key_attribute(key) & attribute::background_bits));
  }

  void set_attribute_for(int row, int column) {
    std::uint32_t key = wanted(row, column);
    std::uint8_t pen = pen_for(key, attributes(), colours_[row * kScreenColumns + column]);
    // A blank that needs a new background: where the next character written on the row has
    // that background, its colours come in the same sequence, and it then needs none.
    if (is_blank(key) && change_attribute(attributes(), pen, nullptr) > 0) {
      for (int c = column + 1; c < columns_; ++c) {
        std::uint32_t next = wanted(row, c);
        if (next == key || shown(row, c) == next) continue;
        if (!is_blank(next) && attribute::background(key_attribute(next)) ==
                                   attribute::background(key_attribute(key))) {
          pen = key_attribute(next);
        }
        break;
      }
    }
    set_attribute(pen);
  }

  // The first frame, and the first after a resize. A terminal larger than the screen is cleared
  // in its own colours so that only the screen's cells show; otherwise every cell is painted.
  void start_afresh() {
    std::fill(view_.cells.begin(), view_.cells.end(), TerminalView::kUnknown);
    forget_cursor();
    view_.attributes = TerminalView::Attributes::unknown;
    view_.cursor_shape_known = false;
    if (view_.rows > kScreenRows || view_.columns > kScreenColumns) {
      reset_to_terminal_default();
      if (!caps_.clear_screen.empty()) {
        out_ += caps_.clear_screen;
        view_.cursor_row = view_.cursor_column = 0;
      }
    }
    view_.painted = true;
  }

  // --- attributes

  // Bytes needed to go from `from` to PC attribute `to`, appended to `out` when given.
  std::size_t change_attribute(AttributeState from, std::uint8_t to, std::string* out) const {
    const std::size_t bytes = attribute_transition(caps_, from, to, scratch_);
    if (out != nullptr) *out += scratch_;
    return bytes;
  }

  // The terminal's own colours and no attributes (always, where the terminal has no way back
  // to them but no attributes were set either).
  void reset_to_terminal_default() {
    if (caps_.reset_attributes.empty()) return;
    if (view_.attributes == TerminalView::Attributes::terminal_default) return;
    out_ += caps_.reset_attributes;
    view_.attributes = TerminalView::Attributes::terminal_default;
  }

  void set_attribute(std::uint8_t attribute) {
    change_attribute(attributes(), attribute, &out_);
    view_.attributes = TerminalView::Attributes::pc;
    view_.attribute = attribute;
  }

  // --- cursor motion

  CursorMove plan_move(int row, int column) const {
    return plan_cursor_move(caps_, view_.cursor_row, view_.cursor_column, row, column);
  }

  void move_to(int row, int column) {
    CursorMove move = plan_move(row, column);
    if (!move.possible) return;  // not reached: every terminal we drive can address the cursor
    move.append_to(out_);
    view_.cursor_row = row;
    view_.cursor_column = column;
  }

  // --- cells

  // On a terminal that wraps at once, writing the last cell of its last row scrolls the whole
  // terminal.
  bool write_scrolls_terminal(int row, int column) const {
    return row == view_.rows - 1 && column == view_.columns - 1 && caps_.auto_margins &&
           !caps_.deferred_wrap;
  }

  void write_cell(int row, int column, std::uint32_t key) {
    bool last_column = column == view_.columns - 1;
    // The cell that would scroll the terminal is written with the margins off, or left.
    bool scrolls_terminal = write_scrolls_terminal(row, column);
    bool can_guard = !caps_.auto_margins_off.empty() && !caps_.auto_margins_on.empty();
    if (scrolls_terminal && !can_guard) {
      shown(row, column) = TerminalView::kUnknown;  // not written: whatever was there stays
      return;
    }
    move_to(row, column);
    set_attribute_for(row, column);
    if (scrolls_terminal) out_ += caps_.auto_margins_off;
    out_ += caps_.glyph[key_character(key)];
    if (scrolls_terminal) out_ += caps_.auto_margins_on;
    shown(row, column) = key;
    // After the last column the terminal's cursor is in a state terminals disagree on.
    if (last_column) {
      forget_cursor();
    } else {
      view_.cursor_column = column + 1;
    }
  }

  // Before changed cell `column`, the cursor stands a few cells to its left on the same row:
  // writing those unchanged cells again may cost less than moving over them.
  void bridge_to(int row, int column) {
    if (!cursor_known() || view_.cursor_row != row) return;
    int from = view_.cursor_column;
    constexpr int kLongestBridge = 8;
    if (from >= column || column - from > kLongestBridge) return;
    auto pen = [&](AttributeState state, int c) {
      return pen_for(wanted(row, c), state, colours_[row * kScreenColumns + c]);
    };
    AttributeState state = attributes();
    std::size_t rewrite = 0;
    for (int c = from; c < column; ++c) {
      std::uint8_t attribute = pen(state, c);
      rewrite += change_attribute(state, attribute, nullptr);
      rewrite += caps_.glyph[key_character(wanted(row, c))].size();
      state = {TerminalView::Attributes::pc, attribute};
    }
    rewrite += change_attribute(state, pen(state, column), nullptr);
    std::size_t move = plan_move(row, column).cost +
                       change_attribute(attributes(), pen(attributes(), column), nullptr);
    if (rewrite > move) return;
    for (int c = from; c < column; ++c) write_cell(row, c, wanted(row, c));
  }

  // A run of equal blanks starting at changed cell `column`, on a terminal that erases in the
  // background colour: one erase instead of the blanks when it is cheaper. Advances `column`
  // past what it erased.
  bool erase_run(int row, int& column) {
    std::uint32_t blank = wanted(row, column);
    if (!caps_.erase_blanks || !is_blank(blank)) return false;
    int end = column, last_changed = column;
    for (; end < columns_ && wanted(row, end) == blank; ++end) {
      if (shown(row, end) != blank) last_changed = end;
    }
    int span = last_changed - column + 1;
    std::size_t best = static_cast<std::size_t>(span);  // writing the blanks, a byte each
    // ... or a blank and a repeat, where the terminal repeats (repeat_run)
    if (span > 1 && !caps_.repeat_previous[span - 1].empty() &&
        !write_scrolls_terminal(row, last_changed)) {
      best = std::min(best, 1 + caps_.repeat_previous[span - 1].size());
    }
    const std::string* erase = nullptr;
    int erased_to = column;
    // The line's end is only ours to erase when the terminal is no wider than the screen.
    if (end == columns_ && columns_ == view_.columns && !caps_.clear_to_end_of_line.empty() &&
        caps_.clear_to_end_of_line.size() < best) {
      erase = &caps_.clear_to_end_of_line;
      best = erase->size();
      erased_to = columns_;
    }
    const std::string& erase_span = caps_.erase_characters[span];
    constexpr std::size_t kMoveAfter = 4;  // the cursor stays: moving on costs a few bytes
    std::size_t after = last_changed + 1 == columns_ ? 0 : kMoveAfter;
    if (!erase_span.empty() && erase_span.size() + after < best) {
      erase = &erase_span;
      erased_to = column + span;
    }
    if (erase == nullptr) return false;
    move_to(row, column);
    set_attribute_for(row, column);
    out_ += *erase;
    for (int c = column; c < erased_to; ++c) shown(row, c) = blank;
    column = erased_to;
    return true;
  }

  // A run of equal cells starting at changed cell `column`, on a terminal that repeats
  // characters: the first cell and one repeat instead of every cell when that is cheaper.
  // Only for characters of one byte (the repeat takes the character as one byte). Advances
  // `column` past the run.
  bool repeat_run(int row, int& column) {
    if (caps_.repeat_previous[1].empty()) return false;
    std::uint32_t key = wanted(row, column);
    if (caps_.glyph[key_character(key)].size() != 1) return false;
    int end = column + 1, last_changed = column;
    for (; end < columns_ && wanted(row, end) == key; ++end) {
      if (shown(row, end) != key) last_changed = end;
    }
    // The repeat stops short of the cell that would scroll the terminal; write_cell takes it.
    if (write_scrolls_terminal(row, last_changed)) --last_changed;
    int more = last_changed - column;
    if (more < 1 || caps_.repeat_previous[more].size() >= static_cast<std::size_t>(more)) {
      return false;
    }
    write_cell(row, column, key);
    out_ += caps_.repeat_previous[more];
    for (int c = column + 1; c <= last_changed; ++c) shown(row, c) = key;
    if (last_changed == view_.columns - 1) {
      forget_cursor();
    } else {
      view_.cursor_column = last_changed + 1;
    }
    column = last_changed + 1;
    return true;
  }

  void draw_row(int row) {
    int column = 0;
    while (column < columns_) {
      std::uint32_t key = wanted(row, column);
      if (shown(row, column) == key) {
        ++column;
        continue;
      }
      if (erase_run(row, column)) continue;
      if (repeat_run(row, column)) continue;
      bridge_to(row, column);
      write_cell(row, column, key);
      ++column;
    }
  }

  // --- whole-screen operations

  // When most of the screen becomes one blank (a cleared screen, perhaps with a little text),
  // one clear in that colour and the remaining cells cost less than the changes one by one.
  // Only where the clear stays within the screen and fills with the colour.
  void clear_if_cheaper() {
    if (!caps_.erase_blanks || caps_.clear_screen.empty()) return;
    if (view_.rows > kScreenRows || view_.columns > kScreenColumns) return;
    std::array<int, 256> blanks{};
    std::array<int, 256> first_cell{};  // of each kind of blank, row * 80 + column
    std::size_t changed = 0;
    for (int row = 0; row < rows_; ++row) {
      for (int column = 0; column < columns_; ++column) {
        std::uint32_t key = wanted(row, column);
        if (is_blank(key) && blanks[key_attribute(key)]++ == 0) {
          first_cell[key_attribute(key)] = row * kScreenColumns + column;
        }
        if (shown(row, column) != key) ++changed;
      }
    }
    auto most = std::max_element(blanks.begin(), blanks.end());
    std::size_t kind = static_cast<std::size_t>(most - blanks.begin());
    std::uint32_t blank = ' ' | static_cast<std::uint32_t>(kind) << 8;
    std::size_t left = static_cast<std::size_t>(rows_ * columns_ - *most);
    constexpr std::size_t kClearCost = 16;  // the clear, its colour and a move afterwards
    if (left + kClearCost >= changed) return;
    set_attribute_for(first_cell[kind] / kScreenColumns, first_cell[kind] % kScreenColumns);
    out_ += caps_.clear_screen;
    for (int row = 0; row < rows_; ++row) {
      for (int column = 0; column < columns_; ++column) shown(row, column) = blank;
    }
    view_.cursor_row = view_.cursor_column = 0;
  }

  // Where screen row `row` (0-based) ends up after the memory's scrolls from run `run` on; -1
  // when it scrolls off.
  int row_after(int row, std::size_t run) const {
    for (; run < scrolls_.size() && row >= 0; ++run) {
      int first = scrolls_[run].scroll.first - 1, last = scrolls_[run].scroll.last - 1;
      if (row < first || row > last) continue;
      row -= scrolls_[run].times;
      if (row < first) row = -1;
    }
    return row;
  }

  // Screen rows first..last (0-based) scrolled up `n` rows since the last frame, before the
  // scroll runs from `later` on: scroll the terminal's copy of them the same way (the rows
  // outside stay) so that only the new rows need drawing.
  void scroll_rows(int first, int last, int n, std::size_t later) {
    // the terminal rows that show them
    int top = std::max(first - view_.top, 0), bottom = std::min(last - view_.top, rows_ - 1);
    if (bottom - top + 1 <= n) return;
    bool needs_region = top != 0 || bottom != view_.rows - 1;
    if (needs_region && caps_.scroll_region_format.empty()) return;
    const std::string& by_n = caps_.scroll_forward_by[n];
    if (caps_.scroll_forward.empty() && by_n.empty()) return;
    // Worth it only when the scroll lines up more cells than it costs bytes.
    int kept_now = 0, kept_after = 0;
    for (int row = top; row <= bottom; ++row) {
      // the later scrolls move this terminal row on, whether this one is made or not
      int final_row = row_after(row + view_.top, later) - view_.top;
      if (final_row < 0 || final_row >= rows_) continue;
      for (int column = 0; column < columns_; ++column) {
        if (shown(row, column) == wanted(final_row, column)) ++kept_now;
        if (row + n <= bottom && shown(row + n, column) == wanted(final_row, column)) ++kept_after;
      }
    }
    constexpr int kScrollCost = 32;
    if (kept_after - kept_now < kScrollCost) return;
    // Rows scrolled in take the background in effect on such terminals: make it the new
    // rows' own. On a terminal wider than the screen they must stay blank beyond it: scroll in
    // the terminal's own colours.
    bool wider = view_.columns > kScreenColumns;
    std::uint32_t new_blank = wanted(bottom, columns_ - 1);
    if (caps_.erase_uses_background && wider) {
      if (caps_.reset_attributes.empty()) return;
      reset_to_terminal_default();
    } else if (caps_.erase_blanks && is_blank(new_blank)) {
      set_attribute_for(bottom, columns_ - 1);
    }
    if (needs_region) {
      out_ += caps_.scroll_region(top, bottom);
      forget_cursor();  // setting a region homes the cursor on some terminals
    }
    move_to(bottom, 0);
    std::size_t repeated = caps_.scroll_forward.size() * static_cast<std::size_t>(n);
    if (!by_n.empty() && (caps_.scroll_forward.empty() || by_n.size() < repeated)) {
      out_ += by_n;
    } else {
      for (int i = 0; i < n; ++i) out_ += caps_.scroll_forward;
    }
    if (needs_region) {
      out_ += caps_.scroll_region(0, view_.rows - 1);
      forget_cursor();
    }
    for (int row = top; row + n <= bottom; ++row) {
      for (int column = 0; column < columns_; ++column) {
        shown(row, column) = shown(row + n, column);
      }
    }
    std::uint32_t scrolled_in = TerminalView::kUnknown;
    if (caps_.erase_blanks && view_.attributes == TerminalView::Attributes::pc) {
      scrolled_in = cell_key(Cell{' ', view_.attribute});
    }
    for (int row = bottom - n + 1; row <= bottom; ++row) {
      for (int column = 0; column < columns_; ++column) shown(row, column) = scrolled_in;
    }
  }

  // --- the cursor's visibility and shape

  void hide_cursor() {
    if (view_.cursor_shape_known && view_.cursor_shape == CursorShape::hidden) return;
    out_ += caps_.cursor_invisible;
    view_.cursor_shape_known = true;
    view_.cursor_shape = CursorShape::hidden;
  }

  void show_cursor() {
    move_to(cursor_row_, cursor_column_);
    if (view_.cursor_shape_known && view_.cursor_shape == cursor_shape_) return;
    bool was_hidden = !view_.cursor_shape_known || view_.cursor_shape == CursorShape::hidden;
    bool block = cursor_shape_ == CursorShape::block;
    const std::string& style = block ? caps_.cursor_style_block : caps_.cursor_style_underline;
    if (!style.empty()) {
      if (was_hidden) out_ += caps_.cursor_normal;
      out_ += style;
      view_.cursor_style_changed = true;
    } else {
      out_ += caps_.cursor_normal;
      if (block) out_ += caps_.cursor_very_visible;
    }
    view_.cursor_shape_known = true;
    view_.cursor_shape = cursor_shape_;
  }

  const TerminalCapabilities& caps_;
  TerminalView& view_;
  std::string& out_;
  std::array<std::uint32_t, kCells> target_{};
  std::array<std::uint8_t, kCells> colours_{};  // the memory's whole attribute of each cell
  mutable std::string scratch_;                 // change_attribute's sequence
  int rows_ = 0, columns_ = 0;                  // the part of the screen the terminal shows
  int cursor_row_ = 0, cursor_column_ = 0;
  CursorShape cursor_shape_ = CursorShape::hidden;
  bool cleared_ = false;  // the whole memory is blanks on black
  struct ScrollRun {
    RowScroll scroll;
    int times;
  };
  std::vector<ScrollRun> scrolls_;  // the memory's scrolls since the last frame, in order
  int window_moved_down_ = 0;       // rows the window moved down the screen in this frame
};

}  // namespace

void TerminalView::invalidate(int terminal_rows, int terminal_columns) {
  rows = terminal_rows;
  columns = terminal_columns;
  painted = false;
  cells.fill(kUnknown);
  cursor_row = cursor_column = -1;
  attributes = Attributes::unknown;
  cursor_shape_known = false;
}

void render_frame(const TerminalCapabilities& caps, TerminalView& view, const DisplayMemory& memory,
                  std::string& out) {
  Frame(caps, view, memory, out).draw();
}

void render_restore(const TerminalCapabilities& caps, TerminalView& view,
                    const DisplayMemory& memory, std::string& out) {
  Frame(caps, view, memory, out).restore();
}

void render_close(const TerminalCapabilities& caps, TerminalView& view, const DisplayMemory& memory,
                  std::string& out) {
  Frame(caps, view, memory, out).close();
}

// After every frame, for the emergency restore: only the window's cells of the rows it looks at
// are read, not the whole frame's.
int row_below_written(const TerminalCapabilities&, const TerminalView& view,
                      const DisplayMemory& memory) {
  const Window window = window_of(view, memory);
  return row_below_text(
      window.rows, window.columns, window.cursor_row, window.cursor_column,
      [&](int row, int column) {
        return cell_key(memory.at(row + window.top + 1, column + window.left + 1));
      });
}

std::string emergency_restore(const TerminalCapabilities& caps, int terminal_rows, int row) {
  std::string out = "\x18";  // CAN: ends an escape sequence that was cut off
  out += caps.scroll_region(0, std::max(terminal_rows, 1) - 1);
  out += caps.reset_attributes;
  if (caps.can_address_cursor()) {
    const int last = std::clamp(terminal_rows, 1, kScreenRows) - 1;
    if (row <= last) {
      out += caps.cursor_address(std::max(row, 0), 0);
    } else {
      out += caps.cursor_address(last, 0);
      out += caps.scroll_forward.empty() ? std::string("\n") : caps.scroll_forward;
    }
  }
  out += caps.cursor_normal;
  out += caps.cursor_style_default;
  return out;
}

}  // namespace dipolo
