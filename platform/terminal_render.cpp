#include "platform/terminal_render.h"

#include <term.h>
// term.h names every capability as a macro; we ask for capabilities by their short names and
// keep the long ones for our own fields.
#undef bell
#undef carriage_return
#undef clear_screen
#undef column_address
#undef columns
#undef cursor_address
#undef cursor_down
#undef cursor_home
#undef cursor_invisible
#undef cursor_left
#undef cursor_normal
#undef cursor_right
#undef cursor_up
#undef lines
#undef row_address
#undef scroll_forward

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <string_view>

#include "platform/cp437.h"

namespace dipolo {

namespace {

constexpr int kTextRows = kScreenRows - 1;  // rows 1..24 scroll; row 25 never does
constexpr std::size_t kCells = kScreenRows * kScreenColumns;

// ---------------------------------------------------------------------------------------------
// Colours

struct Rgb {
  int r, g, b;
};

// The PC text palette as the VGA shows it.
constexpr std::array<Rgb, 16> kPcPalette = {{
    {0, 0, 0},
    {0, 0, 170},
    {0, 170, 0},
    {0, 170, 170},
    {170, 0, 0},
    {170, 0, 170},
    {170, 85, 0},
    {170, 170, 170},
    {85, 85, 85},
    {85, 85, 255},
    {85, 255, 85},
    {85, 255, 255},
    {255, 85, 85},
    {255, 85, 255},
    {255, 255, 85},
    {255, 255, 255},
}};

// ANSI colour number of PC colours 0..7: the two orders differ in where blue/red and
// cyan/brown stand.
constexpr std::array<int, 8> kPcToAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

// Entry 16..255 of the xterm palette: a 6 x 6 x 6 colour cube, then 24 greys.
Rgb palette_entry(int index) {
  static constexpr std::array<int, 6> kLevels = {0, 95, 135, 175, 215, 255};
  if (index >= 232) {
    int grey = 8 + 10 * (index - 232);
    return {grey, grey, grey};
  }
  int cube = index - 16;
  return {kLevels[cube / 36], kLevels[(cube / 6) % 6], kLevels[cube % 6]};
}

int nearest_palette_entry(Rgb want) {
  int best = 16;
  int best_distance = std::numeric_limits<int>::max();
  for (int index = 16; index < 256; ++index) {
    Rgb have = palette_entry(index);
    int dr = have.r - want.r, dg = have.g - want.g, db = have.b - want.b;
    int distance = dr * dr + dg * dg + db * db;
    if (distance < best_distance) {
      best = index;
      best_distance = distance;
    }
  }
  return best;
}

// ---------------------------------------------------------------------------------------------
// Reading terminfo

// Padding ("$<5>", "$<2*/>") is for terminals that need time; nothing we drive wants it, and
// sent as text it would show.
std::string without_padding(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '$' && i + 1 < text.size() && text[i + 1] == '<') {
      std::size_t end = text.find('>', i + 2);
      if (end != std::string_view::npos &&
          text.substr(i + 2, end - i - 2).find_first_not_of("0123456789.*/") ==
              std::string_view::npos) {
        i = end;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string string_capability(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return without_padding(value);
}

bool flag_capability(const char* name) { return tigetflag(name) > 0; }

std::string expand(const std::string& format, int first, int second = 0) {
  if (format.empty()) return {};
  const char* text = tiparm(format.c_str(), first, second);
  return text == nullptr ? std::string{} : without_padding(text);
}

void load_colours(TerminalCapabilities& caps) {
  std::string setaf = string_capability("setaf"), setab = string_capability("setab");
  std::string setf = string_capability("setf"), setb = string_capability("setb");
  int colours = tigetnum("colors");
  bool ansi = !setaf.empty() && !setab.empty();
  // The older sequences number the colours as the PC does (1 blue, 4 red).
  bool pc_order = !ansi && !setf.empty() && !setb.empty();
  if ((!ansi && !pc_order) || colours < 8) {
    caps.depth = ColourDepth::none;
  } else if (pc_order || colours < 16) {
    caps.depth = ColourDepth::eight;
  } else {
    caps.depth = colours >= 256 ? ColourDepth::full : ColourDepth::sixteen;
  }
  if (caps.depth == ColourDepth::none) return;
  const std::string& fg_format = pc_order ? setf : setaf;
  const std::string& bg_format = pc_order ? setb : setab;
  for (int pc = 0; pc < 16; ++pc) {
    int index = pc_order ? (pc & 7) : terminal_colour(pc, caps.depth);
    caps.foreground[pc] = expand(fg_format, index);
    caps.foreground_index[pc] = index;
    caps.foreground_bold[pc] = caps.depth == ColourDepth::eight && pc >= 8 && !caps.bold.empty();
  }
  for (int pc = 0; pc < 8; ++pc) {
    caps.background[pc] = expand(bg_format, pc_order ? pc : terminal_colour(pc, caps.depth));
  }
}

void load_motion(TerminalCapabilities& caps) {
  std::string cup = string_capability("cup");
  if (!cup.empty()) {
    caps.cursor_address.resize(kCells);
    for (int row = 0; row < kScreenRows; ++row) {
      for (int column = 0; column < kScreenColumns; ++column) {
        caps.cursor_address[row * kScreenColumns + column] = expand(cup, row, column);
      }
    }
  }
  caps.cursor_home = string_capability("home");
  caps.carriage_return = string_capability("cr");
  caps.cursor_up = string_capability("cuu1");
  caps.cursor_down = string_capability("cud1");
  caps.cursor_right = string_capability("cuf1");
  caps.cursor_left = string_capability("cub1");
  std::string cuu = string_capability("cuu"), cud = string_capability("cud");
  std::string cuf = string_capability("cuf"), cub = string_capability("cub");
  std::string vpa = string_capability("vpa"), hpa = string_capability("hpa");
  for (int n = 1; n <= kScreenRows; ++n) {
    caps.up_by[n] = expand(cuu, n);
    caps.down_by[n] = expand(cud, n);
  }
  for (int n = 1; n <= kScreenColumns + 1; ++n) {
    caps.right_by[n] = expand(cuf, n);
    caps.left_by[n] = expand(cub, n);
  }
  for (int row = 0; row < kScreenRows; ++row) caps.row_address[row] = expand(vpa, row);
  for (int column = 0; column < kScreenColumns; ++column) {
    caps.column_address[column] = expand(hpa, column);
  }
}

void load_erase_and_scroll(TerminalCapabilities& caps) {
  std::string clear = string_capability("clear"), ed = string_capability("ed");
  if (!clear.empty()) {
    caps.clear_screen = clear;
  } else if (!ed.empty()) {
    std::string home = !caps.cursor_home.empty()      ? caps.cursor_home
                       : !caps.cursor_address.empty() ? caps.cursor_address[0]
                                                      : std::string{};
    if (!home.empty()) caps.clear_screen = home + ed;
  }
  caps.clear_to_end_of_line = string_capability("el");
  std::string ech = string_capability("ech");
  for (int n = 1; n <= kScreenColumns; ++n) caps.erase_characters[n] = expand(ech, n);
  caps.scroll_region_format = string_capability("csr");
  caps.scroll_forward = string_capability("ind");
  std::string indn = string_capability("indn");
  for (int n = 1; n < kScreenRows; ++n) caps.scroll_forward_by[n] = expand(indn, n);
  caps.auto_margins_off = string_capability("rmam");
  caps.auto_margins_on = string_capability("smam");
  std::string rep = string_capability("rep");
  for (int n = 1; n <= kScreenColumns; ++n) {
    std::string once_and_more = expand(rep, 'x', n + 1);
    if (once_and_more.size() > 1 && once_and_more[0] == 'x') {
      caps.repeat_previous[n] = once_and_more.substr(1);
    }
  }
  // Cells that a terminal erases in the background colour hold no character: a copy of the
  // screen taken from the terminal (a multiplexer's capture, a screen reader) sees them as
  // empty, without their colour. Where the terminal can repeat a character, a run of blanks is
  // written as one blank and a repeat instead, which costs about as little and leaves real cells.
  caps.erase_blanks = caps.erase_uses_background && caps.repeat_previous[1].empty();
}

void load_cursor_shapes(TerminalCapabilities& caps) {
  caps.cursor_invisible = string_capability("civis");
  caps.cursor_normal = string_capability("cnorm");
  caps.cursor_very_visible = string_capability("cvvis");
  // The cursor-style extension: 1 blinking block, 3 blinking underline (the PC's cursor
  // blinks); Se, or style 0, gives back the terminal's own.
  std::string style = string_capability("Ss");
  if (!style.empty()) {
    caps.cursor_style_underline = expand(style, 3);
    caps.cursor_style_block = expand(style, 1);
    std::string reset = string_capability("Se");
    caps.cursor_style_default = reset.empty() ? expand(style, 0) : reset;
  }
}

// ---------------------------------------------------------------------------------------------
// Frames

bool is_blank(std::uint32_t key) { return (key & 0xFFu) == ' '; }
std::uint8_t key_attribute(std::uint32_t key) { return static_cast<std::uint8_t>(key >> 8); }
std::uint8_t key_character(std::uint32_t key) { return static_cast<std::uint8_t>(key & 0xFFu); }

// A piece of a cursor move: one capability sent `times` times. times < 0: not possible.
struct Piece {
  const std::string* text = nullptr;
  int times = 0;
  bool possible() const { return times == 0 || (times > 0 && text != nullptr && !text->empty()); }
  std::size_t cost() const {
    return times > 0 ? text->size() * static_cast<std::size_t>(times) : 0;
  }
};

constexpr Piece kImpossible{nullptr, -1};

Piece cheapest(std::initializer_list<Piece> pieces) {
  Piece best = kImpossible;
  for (const Piece& piece : pieces) {
    if (piece.possible() && (!best.possible() || piece.cost() < best.cost())) best = piece;
  }
  return best;
}

struct Move {
  std::array<Piece, 3> pieces{};
  bool possible = false;
  std::size_t cost = std::numeric_limits<std::size_t>::max();
};

struct AttributeState {
  TerminalView::Attributes kind;
  std::uint8_t attribute;
};

class Frame {
 public:
  Frame(const TerminalCapabilities& caps, TerminalView& view, const DisplayMemory& memory,
        std::string& out)
      : caps_(caps), view_(view), out_(out) {
    for (std::size_t i = 0; i < kCells; ++i) target_[i] = cell_key(memory.cells[i]);
    rows_ = std::clamp(view.rows, 0, kScreenRows);
    columns_ = std::clamp(view.columns, 0, kScreenColumns);
    cursor_row_ = std::clamp(memory.cursor_row - 1, 0, std::max(rows_ - 1, 0));
    cursor_column_ = std::clamp(memory.cursor_column - 1, 0, std::max(columns_ - 1, 0));
    cursor_shape_ = memory.cursor_shape;
    // A cursor whose cell lies beyond a smaller terminal is not shown on some other cell.
    if (memory.cursor_row > rows_ || memory.cursor_column > columns_) {
      cursor_shape_ = CursorShape::hidden;
    }
    scrolls_ = memory.text_area_scrolls;
  }

  void draw() {
    if (rows_ == 0 || columns_ == 0) return;
    bool was_painted = view_.painted;
    if (!was_painted) start_afresh();
    if (cursor_shape_ == CursorShape::hidden) hide_cursor();
    if (was_painted && scrolls_ > 0) scroll_text_area(scrolls_);
    clear_if_cheaper();
    for (int row = 0; row < rows_; ++row) draw_row(row);
    if (cursor_shape_ != CursorShape::hidden) show_cursor();
  }

  void restore() {
    if (rows_ == 0 || columns_ == 0) return;
    if (!caps_.reset_attributes.empty()) {
      out_ += caps_.reset_attributes;
      view_.attributes = TerminalView::Attributes::terminal_default;
    }
    move_to(cursor_row_, cursor_column_);
    out_ += caps_.cursor_normal;
    if (view_.cursor_style_changed) out_ += caps_.cursor_style_default;
    view_.cursor_style_changed = false;
    view_.cursor_shape_known = false;
  }

 private:
  std::uint32_t& shown(int row, int column) { return view_.cells[row * kScreenColumns + column]; }
  std::uint32_t wanted(int row, int column) const { return target_[row * kScreenColumns + column]; }
  bool cursor_known() const { return view_.cursor_row >= 0 && view_.cursor_column >= 0; }
  void forget_cursor() { view_.cursor_row = view_.cursor_column = -1; }
  AttributeState attributes() const { return {view_.attributes, view_.attribute}; }

  void set_attribute_for(std::uint32_t key) { set_attribute(key_attribute(key)); }

  // The first frame, and the first after a resize. A terminal larger than the screen is cleared
  // in its own colours so that only the screen's cells show; otherwise every cell is painted.
  void start_afresh() {
    std::fill(view_.cells.begin(), view_.cells.end(), TerminalView::kUnknown);
    forget_cursor();
    view_.attributes = TerminalView::Attributes::unknown;
    view_.cursor_shape_known = false;
    if (view_.rows > kScreenRows || view_.columns > kScreenColumns) {
      if (!caps_.reset_attributes.empty()) {
        out_ += caps_.reset_attributes;
        view_.attributes = TerminalView::Attributes::terminal_default;
      }
      if (!caps_.clear_screen.empty()) {
        out_ += caps_.clear_screen;
        view_.cursor_row = view_.cursor_column = 0;
      }
    }
    view_.painted = true;
  }

  // --- attributes

  // Bytes needed to go from `from` to PC attribute `to`, appended to `out` when given. Blink and
  // bold can only be taken away by resetting everything.
  std::size_t change_attribute(AttributeState from, std::uint8_t to, std::string* out) const {
    using Kind = TerminalView::Attributes;
    if (from.kind == Kind::pc && from.attribute == to) return 0;
    int fg = to & 0x0F, bg = (to >> 4) & 0x07;
    bool blink = (to & 0x80) != 0;
    int old_fg = from.attribute & 0x0F, old_bg = (from.attribute >> 4) & 0x07;
    bool old_blink = (from.attribute & 0x80) != 0;
    bool reset = from.kind == Kind::unknown;
    if (from.kind == Kind::pc) {
      reset =
          (old_blink && !blink) || (caps_.foreground_bold[old_fg] && !caps_.foreground_bold[fg]);
    }
    if (caps_.reset_attributes.empty()) reset = false;
    bool everything = reset || from.kind != Kind::pc;
    std::size_t cost = 0;
    auto add = [&](const std::string& text) {
      cost += text.size();
      if (out != nullptr) *out += text;
    };
    if (reset) add(caps_.reset_attributes);
    if (everything || caps_.foreground_index[old_fg] != caps_.foreground_index[fg]) {
      add(caps_.foreground[fg]);
    }
    if (caps_.foreground_bold[fg] && (everything || !caps_.foreground_bold[old_fg]))
      add(caps_.bold);
    if (everything || old_bg != bg) add(caps_.background[bg]);
    if (blink && (everything || !old_blink)) add(caps_.blink);
    return cost;
  }

  void set_attribute(std::uint8_t attribute) {
    change_attribute(attributes(), attribute, &out_);
    view_.attributes = TerminalView::Attributes::pc;
    view_.attribute = attribute;
  }

  // --- cursor motion

  Piece vertical(int from, int to) const {
    if (from == to) return {};
    if (to > from) {
      int n = to - from;
      return cheapest(
          {{&caps_.down_by[n], 1}, {&caps_.cursor_down, n}, {&caps_.row_address[to], 1}});
    }
    int n = from - to;
    return cheapest({{&caps_.up_by[n], 1}, {&caps_.cursor_up, n}, {&caps_.row_address[to], 1}});
  }

  Piece horizontal(int from, int to) const {
    if (from == to) return {};
    if (to > from) {
      int n = to - from;
      return cheapest(
          {{&caps_.right_by[n], 1}, {&caps_.cursor_right, n}, {&caps_.column_address[to], 1}});
    }
    int n = from - to;
    return cheapest(
        {{&caps_.left_by[n], 1}, {&caps_.cursor_left, n}, {&caps_.column_address[to], 1}});
  }

  static void consider(Move& best, std::initializer_list<Piece> pieces) {
    Move move;
    move.possible = true;
    move.cost = 0;
    std::size_t i = 0;
    for (const Piece& piece : pieces) {
      if (!piece.possible()) return;
      move.pieces[i++] = piece;
      move.cost += piece.cost();
    }
    if (!best.possible || move.cost < best.cost) best = move;
  }

  // The cheapest way from where the cursor is to row, column: an absolute address, home, or
  // relative moves from the cursor or from the start of its row.
  Move plan_move(int row, int column) const {
    Move best;
    if (row < 0 || row >= kScreenRows || column < 0 || column >= kScreenColumns) return best;
    if (cursor_known() && view_.cursor_row == row && view_.cursor_column == column) {
      best.possible = true;
      best.cost = 0;
      return best;
    }
    if (caps_.can_address_cursor()) {
      consider(best, {{&caps_.cursor_address[row * kScreenColumns + column], 1}});
    }
    if (row == 0 && column == 0) consider(best, {{&caps_.cursor_home, 1}});
    if (cursor_known()) {
      Piece down_or_up = vertical(view_.cursor_row, row);
      consider(best, {down_or_up, horizontal(view_.cursor_column, column)});
      consider(best, {{&caps_.carriage_return, 1}, down_or_up, horizontal(0, column)});
    }
    return best;
  }

  void move_to(int row, int column) {
    Move move = plan_move(row, column);
    if (!move.possible) return;  // not reached: every terminal we drive can address the cursor
    for (const Piece& piece : move.pieces) {
      for (int i = 0; i < piece.times; ++i) out_ += *piece.text;
    }
    view_.cursor_row = row;
    view_.cursor_column = column;
  }

  // --- cells

  void write_cell(int row, int column, std::uint32_t key) {
    bool last_column = column == view_.columns - 1;
    // On a terminal that wraps at once, the last cell of its last row would scroll the whole
    // terminal: write it with the margins off, or leave it.
    bool scrolls_terminal =
        last_column && row == view_.rows - 1 && caps_.auto_margins && !caps_.deferred_wrap;
    bool can_guard = !caps_.auto_margins_off.empty() && !caps_.auto_margins_on.empty();
    if (scrolls_terminal && !can_guard) {
      shown(row, column) = TerminalView::kUnknown;  // not written: whatever was there stays
      return;
    }
    move_to(row, column);
    set_attribute_for(key);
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
    std::uint32_t next = wanted(row, column);
    AttributeState state = attributes();
    std::size_t rewrite = 0;
    for (int c = from; c < column; ++c) {
      std::uint32_t key = wanted(row, c);
      std::uint8_t attribute = key_attribute(key);
      rewrite += change_attribute(state, attribute, nullptr);
      rewrite += caps_.glyph[key_character(key)].size();
      state = {TerminalView::Attributes::pc, attribute};
    }
    rewrite += change_attribute(state, key_attribute(next), nullptr);
    std::size_t move = plan_move(row, column).cost +
                       change_attribute(attributes(), key_attribute(next), nullptr);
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
    set_attribute_for(blank);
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
    // The last cell of the terminal's last row would scroll a terminal that wraps at once.
    if (last_changed == view_.columns - 1 && row == view_.rows - 1 && caps_.auto_margins &&
        !caps_.deferred_wrap) {
      --last_changed;
    }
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
    std::size_t changed = 0;
    for (int row = 0; row < rows_; ++row) {
      for (int column = 0; column < columns_; ++column) {
        std::uint32_t key = wanted(row, column);
        if (is_blank(key)) ++blanks[key_attribute(key)];
        if (shown(row, column) != key) ++changed;
      }
    }
    auto most = std::max_element(blanks.begin(), blanks.end());
    std::uint32_t blank = ' ' | static_cast<std::uint32_t>(most - blanks.begin()) << 8;
    std::size_t left = static_cast<std::size_t>(rows_ * columns_ - *most);
    constexpr std::size_t kClearCost = 16;  // the clear, its colour and a move afterwards
    if (left + kClearCost >= changed) return;
    set_attribute_for(blank);
    out_ += caps_.clear_screen;
    for (int row = 0; row < rows_; ++row) {
      for (int column = 0; column < columns_; ++column) shown(row, column) = blank;
    }
    view_.cursor_row = view_.cursor_column = 0;
  }

  // The text area scrolled up `n` rows since the last frame: scroll the terminal's copy of it
  // the same way (rows 1..24 only, row 25 stays) so that only the new rows need drawing.
  void scroll_text_area(unsigned n_scrolls) {
    int bottom = std::min(kTextRows, view_.rows);  // rows 0..bottom-1 scroll
    if (n_scrolls >= static_cast<unsigned>(bottom)) return;
    int n = static_cast<int>(n_scrolls);
    bool needs_region = bottom < view_.rows;
    if (needs_region && caps_.scroll_region_format.empty()) return;
    const std::string& by_n = caps_.scroll_forward_by[n];
    if (caps_.scroll_forward.empty() && by_n.empty()) return;
    // Worth it only when the scroll lines up more cells than it costs bytes.
    int kept_now = 0, kept_after = 0;
    for (int row = 0; row < bottom; ++row) {
      for (int column = 0; column < columns_; ++column) {
        if (shown(row, column) == wanted(row, column)) ++kept_now;
        if (row + n < bottom && shown(row + n, column) == wanted(row, column)) ++kept_after;
      }
    }
    constexpr int kScrollCost = 32;
    if (kept_after - kept_now < kScrollCost) return;
    // Rows scrolled in take the background in effect on such terminals: make it the new
    // rows' own. On a terminal wider than the screen they must stay blank beyond it: scroll in
    // the terminal's own colours.
    bool wider = view_.columns > kScreenColumns;
    std::uint32_t new_blank = wanted(bottom - 1, columns_ - 1);
    if (caps_.erase_uses_background && wider) {
      if (caps_.reset_attributes.empty()) return;
      if (view_.attributes != TerminalView::Attributes::terminal_default) {
        out_ += caps_.reset_attributes;
        view_.attributes = TerminalView::Attributes::terminal_default;
      }
    } else if (caps_.erase_blanks && is_blank(new_blank)) {
      set_attribute_for(new_blank);
    }
    if (needs_region) {
      out_ += caps_.scroll_region(0, bottom - 1);
      forget_cursor();  // setting a region homes the cursor on some terminals
    }
    move_to(bottom - 1, 0);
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
    for (int row = 0; row + n < bottom; ++row) {
      for (int column = 0; column < columns_; ++column) {
        shown(row, column) = shown(row + n, column);
      }
    }
    std::uint32_t scrolled_in = TerminalView::kUnknown;
    if (caps_.erase_blanks && view_.attributes == TerminalView::Attributes::pc) {
      scrolled_in = cell_key(Cell{' ', view_.attribute});
    }
    for (int row = bottom - n; row < bottom; ++row) {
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
  int rows_ = 0, columns_ = 0;  // the part of the screen the terminal shows
  int cursor_row_ = 0, cursor_column_ = 0;
  CursorShape cursor_shape_ = CursorShape::hidden;
  unsigned scrolls_ = 0;
};

}  // namespace

int terminal_colour(int pc, ColourDepth depth) {
  pc &= 0x0F;
  switch (depth) {
    case ColourDepth::full: {
      static const std::array<int, 16> kNearest = [] {
        std::array<int, 16> nearest{};
        for (std::size_t i = 0; i < nearest.size(); ++i) {
          nearest[i] = nearest_palette_entry(kPcPalette[i]);
        }
        return nearest;
      }();
      return kNearest[pc];
    }
    case ColourDepth::sixteen:
      return kPcToAnsi[pc & 7] + (pc >= 8 ? 8 : 0);
    case ColourDepth::eight:
      return kPcToAnsi[pc & 7];
    case ColourDepth::none:
      break;
  }
  return 0;
}

std::string TerminalCapabilities::scroll_region(int top, int bottom) const {
  return expand(scroll_region_format, top, bottom);
}

std::optional<TerminalCapabilities> TerminalCapabilities::load(const char* term, int fd,
                                                               bool keep_as_current) {
  TERMINAL* previous = cur_term;
  int error = 0;
  if (setupterm(term, fd, &error) != 0) {
    set_curterm(previous);
    return std::nullopt;
  }
  TerminalCapabilities caps;
  const char* name = term != nullptr ? term : std::getenv("TERM");
  caps.name = name != nullptr ? name : "";
  caps.auto_margins = flag_capability("am");
  caps.deferred_wrap = flag_capability("xenl");
  caps.erase_uses_background = flag_capability("bce");
  int lines = tigetnum("lines"), columns = tigetnum("cols");
  if (lines > 0) caps.lines = lines;
  if (columns > 0) caps.columns = columns;
  caps.reset_attributes = string_capability("sgr0");
  caps.bold = string_capability("bold");
  caps.blink = string_capability("blink");
  load_colours(caps);
  for (int code = 0; code < 256; ++code) {
    caps.glyph[code] = cp437_to_utf8(static_cast<std::uint8_t>(code));
  }
  load_motion(caps);
  load_erase_and_scroll(caps);
  load_cursor_shapes(caps);
  caps.bell = string_capability("bel");
  if (caps.bell.empty()) caps.bell.assign(1, '\a');
  if (!keep_as_current) {
    del_curterm(cur_term);
    set_curterm(previous);
  }
  return caps;
}

void TerminalView::invalidate(int terminal_rows, int terminal_columns) {
  rows = terminal_rows;
  columns = terminal_columns;
  painted = false;
  cells.fill(kUnknown);
  cursor_row = cursor_column = -1;
  attributes = Attributes::unknown;
  cursor_shape_known = false;
}

std::uint32_t cell_key(Cell cell) {
  // Code 0 shows as a blank. A blank keeps its whole attribute although only its background
  // can be seen: a copy of the screen taken from the terminal then holds the colours the
  // program gave every cell.
  const std::uint8_t ch = cell.ch == 0 ? std::uint8_t{' '} : cell.ch;
  return ch | static_cast<std::uint32_t>(cell.attr) << 8;
}

void render_frame(const TerminalCapabilities& caps, TerminalView& view, const DisplayMemory& memory,
                  std::string& out) {
  Frame(caps, view, memory, out).draw();
}

void render_restore(const TerminalCapabilities& caps, TerminalView& view,
                    const DisplayMemory& memory, std::string& out) {
  Frame(caps, view, memory, out).restore();
}

std::string emergency_restore(const TerminalCapabilities& caps, int terminal_rows, int row,
                              int column) {
  std::string out = "\x18";  // CAN: ends an escape sequence that was cut off
  out += caps.scroll_region(0, std::max(terminal_rows, 1) - 1);
  out += caps.reset_attributes;
  if (caps.can_address_cursor()) {
    row = std::clamp(row, 0, kScreenRows - 1);
    column = std::clamp(column, 0, kScreenColumns - 1);
    out += caps.cursor_address[row * kScreenColumns + column];
  }
  out += caps.cursor_normal;
  out += caps.cursor_style_default;
  return out;
}

}  // namespace dipolo
