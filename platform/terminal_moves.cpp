/*
 * Works out short byte sequences for moving the cursor and for changing colours and blink.
 * plan_cursor_move builds candidate moves from pieces and lets consider keep the cheapest;
 * append_to then writes the chosen one. Pieces point at strings inside the TerminalCapabilities,
 * so that object must outlive the move and stay unchanged until it is written.
 * attribute_transition sends only what differs from the known state.
 */
#include "platform/terminal_moves.h"

#include <initializer_list>
#include <optional>
#include <string_view>

namespace dipolo {

namespace {

using Piece = CursorMove::Piece;

constexpr Piece kImpossible{nullptr, -1};

Piece cheapest(std::initializer_list<Piece> pieces) {
  Piece best = kImpossible;
  for (const Piece& piece : pieces) {
    // The comparison is strict, so on equal cost the piece listed first wins.
    if (piece.possible() && (!best.possible() || piece.cost() < best.cost())) best = piece;
  }
  return best;
}

Piece vertical(const TerminalCapabilities& caps, int from, int to) {
  if (from == to) return {};
  if (to > from) {
    int n = to - from;
    // Relative and absolute ways compete: from row 3 to row 5, n is 2, and the choice is
    // down_by[2] once, cursor_down twice or row_address[5] once.
    return cheapest({{&caps.down_by[n], 1}, {&caps.cursor_down, n}, {&caps.row_address[to], 1}});
  }
  int n = from - to;
  return cheapest({{&caps.up_by[n], 1}, {&caps.cursor_up, n}, {&caps.row_address[to], 1}});
}

Piece horizontal(const TerminalCapabilities& caps, int from, int to) {
  if (from == to) return {};
  if (to > from) {
    int n = to - from;
    return cheapest(
        {{&caps.right_by[n], 1}, {&caps.cursor_right, n}, {&caps.column_address[to], 1}});
  }
  int n = from - to;
  return cheapest({{&caps.left_by[n], 1}, {&caps.cursor_left, n}, {&caps.column_address[to], 1}});
}

void consider(CursorMove& best, std::initializer_list<Piece> pieces) {
  CursorMove move;
  move.possible = true;
  move.cost = 0;
  std::size_t i = 0;
  for (const Piece& piece : pieces) {
    // One missing capability rules out the whole candidate, since the remaining pieces would end
    // in the wrong place.
    if (!piece.possible()) return;
    move.pieces[i++] = piece;
    move.cost += piece.cost();
  }
  if (!best.possible || move.cost < best.cost) best = move;
}

// The parameters of a plain rendition sequence ("\e[1;31m" -> "1;31"), or nullopt.
std::optional<std::string_view> rendition_parameters(std::string_view text) {
  if (text.size() < 3 || text.substr(0, 2) != "\x1b[" || text.back() != 'm') return std::nullopt;
  std::string_view parameters = text.substr(2, text.size() - 3);
  if (parameters.find_first_not_of("0123456789;") != std::string_view::npos) return std::nullopt;
  return parameters;
}

// Appends `text` to `out`; two rendition sequences in a row become one ("\e[31m" "\e[46m" ->
// "\e[31;46m"), which the terminal takes as the same.
void append_merged(std::string& out, const std::string& text) {
  auto next = rendition_parameters(text);
  if (next) {
    // The last escape sequence can be joined only if it reaches the end of out; with other text
    // after it, rendition_parameters refuses the tail and the new sequence is appended as it is.
    std::size_t start = out.rfind("\x1b[");
    if (start != std::string::npos) {
      auto previous = rendition_parameters(std::string_view(out).substr(start));
      // An empty parameter list means 0; joined, it must say so.
      if (previous) {
        std::string joined = (previous->empty() ? std::string("0") : std::string(*previous)) + ";" +
                             (next->empty() ? std::string("0") : std::string(*next));
        out.resize(start);
        out += "\x1b[" + joined + "m";
        return;
      }
    }
  }
  out += text;
}

}  // namespace

void CursorMove::append_to(std::string& out) const {
  for (const Piece& piece : pieces) {
    for (int i = 0; i < piece.times; ++i) out += *piece.text;
  }
}

CursorMove plan_cursor_move(const TerminalCapabilities& caps, int from_row, int from_column,
                            int row, int column) {
  CursorMove best;
  if (row < 0 || row >= kScreenRows || column < 0 || column >= kScreenColumns) return best;
  const bool known = from_row >= 0 && from_column >= 0;
  if (known && from_row == row && from_column == column) {
    best.possible = true;
    best.cost = 0;
    return best;
  }
  if (caps.can_address_cursor()) consider(best, {{&caps.cursor_address(row, column), 1}});
  if (row == 0 && column == 0) consider(best, {{&caps.cursor_home, 1}});
  // A negative row or column means the position is unknown, which leaves only the absolute moves
  // above.
  if (known) {
    Piece down_or_up = vertical(caps, from_row, row);
    consider(best, {down_or_up, horizontal(caps, from_column, column)});
    // After the carriage return the column is 0, so the horizontal part is counted from there:
    // from column 70 to column 2 it goes 2 right instead of 68 left.
    consider(best, {{&caps.carriage_return, 1}, down_or_up, horizontal(caps, 0, column)});
  }
  return best;
}

std::size_t attribute_transition(const TerminalCapabilities& caps, AttributeState from,
                                 std::uint8_t to, std::string& sequence) {
  using Kind = TerminalView::Attributes;
  sequence.clear();
  if (from.kind == Kind::pc && from.attribute == to) return 0;
  int fg = attribute::foreground(to), bg = attribute::background(to);
  bool blink = attribute::blinks(to);
  int old_fg = attribute::foreground(from.attribute),
      old_bg = attribute::background(from.attribute);
  bool old_blink = attribute::blinks(from.attribute);
  bool reset = from.kind == Kind::unknown;
  if (from.kind == Kind::pc) {
    // Blink and bold are ended here only by a full reset, so losing either one forces it.
    reset = (old_blink && !blink) || (caps.foreground_bold[old_fg] && !caps.foreground_bold[fg]);
  }
  if (caps.reset_attributes.empty()) reset = false;
  // A reset also drops the colours, so everything is sent again after it. An unknown state gets
  // the full set even when the terminal has no reset string.
  bool everything = reset || from.kind != Kind::pc;
  auto add = [&](const std::string& text) { append_merged(sequence, text); };
  if (reset) add(caps.reset_attributes);
  // Palette indices are compared, not PC colours: at depth eight, colours 1 and 9 both have index
  // 4, so going from 1 to 9 adds only bold.
  if (everything || caps.foreground_index[old_fg] != caps.foreground_index[fg]) {
    add(caps.foreground[fg]);
  }
  if (caps.foreground_bold[fg] && (everything || !caps.foreground_bold[old_fg])) add(caps.bold);
  if (everything || old_bg != bg) add(caps.background[bg]);
  if (blink && (everything || !old_blink)) add(caps.blink);
  return sequence.size();
}

}  // namespace dipolo
