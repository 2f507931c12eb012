#include "services/text_screen.h"

#include "platform/ascii.h"
#include "services/screen_colours.h"

#include <algorithm>
#include <array>
#include <string>

#include "services/errors.h"

namespace dipolo {

namespace {

constexpr int kTextAreaRows = 24;
constexpr int kTabStop = 8;

// Control codes that act instead of showing a glyph.
constexpr std::uint8_t kBell = ascii::bell;
constexpr std::uint8_t kBackspace = ascii::backspace;  // teletype output only
constexpr std::uint8_t kTab = ascii::tab;
constexpr std::uint8_t kLineFeed = ascii::line_feed;
constexpr std::uint8_t kHome = ascii::vertical_tab;
constexpr std::uint8_t kFormFeed = ascii::form_feed;
constexpr std::uint8_t kCarriageReturn = ascii::carriage_return;
constexpr std::uint8_t kCursorRight = ascii::control('\\');
constexpr std::uint8_t kCursorLeft = ascii::control(']');
constexpr std::uint8_t kCursorUp = ascii::control('^');
constexpr std::uint8_t kCursorDown = ascii::control('_');

constexpr bool acts_as_control(std::uint8_t ch) {
  switch (ch) {
    case kBell:
    case kTab:
    case kLineFeed:
    case kHome:
    case kFormFeed:
    case kCarriageReturn:
    case kCursorRight:
    case kCursorLeft:
    case kCursorUp:
    case kCursorDown: return true;
    default: return false;
  }
}

// The soft keys' texts, shown on the function-key line. This program gives them none.
constexpr int kSoftKeys = 10;
constexpr int kKeyFieldWidth = 8;
const std::array<std::string_view, kSoftKeys> kSoftKeyTexts{};

void check_byte_argument(int value) {
  if (value < 0 || value > 255) raise_error(err::illegal_function_call);
}

}  // namespace

TextScreen::TextScreen(Display& display) : display_(display), memory_(display.memory()) {
  cursor_row_ = std::clamp(memory_.cursor_row, 1, kScreenRows);
  cursor_column_ = std::clamp(memory_.cursor_column, 1, kScreenColumns);
  if (cursor_row_ == kKeyLineRow) {
    // Row 25 belongs to the function-key line: make room in the text area and start above it.
    scroll_text_area();
    cursor_row_ = kTextAreaRows;
  }
  sync_cursor();
}

void TextScreen::clear_screen() {
  clear_cells();
  sync_cursor();
}

void TextScreen::clear_cells() {
  for (int row = 1; row <= kTextAreaRows; ++row) blank_row(row);
  if (key_line_on_) {
    draw_key_line();
  } else {
    blank_row(kKeyLineRow);
  }
  cursor_row_ = 1;
  cursor_column_ = 1;
}

void TextScreen::set_colour(std::optional<int> foreground, std::optional<int> background) {
  if (!foreground && !background) raise_error(err::illegal_function_call);
  if (foreground) {
    check_byte_argument(*foreground);
    if (*foreground > 31) raise_error(err::illegal_function_call);
  }
  if (background) {
    check_byte_argument(*background);
    if (*background > 15) raise_error(err::illegal_function_call);
  }
  if (foreground) foreground_ = *foreground;
  if (background) background_ = *background;
  // Foregrounds 16..31 blink; backgrounds 8..15 show as 0..7.
  attribute_ = attribute::make(foreground_ % 16, background_ % 8, foreground_ >= 16);
}

void TextScreen::move_cursor(std::optional<int> row, std::optional<int> column) {
  if (row) {
    check_byte_argument(*row);
    const bool text_row = *row >= 1 && *row <= kTextAreaRows;
    const bool key_row = *row == kKeyLineRow && !key_line_on_;
    if (!text_row && !key_row) raise_error(err::illegal_function_call);
  }
  if (column) {
    check_byte_argument(*column);
    if (*column < 1 || *column > kScreenColumns) raise_error(err::illegal_function_call);
  }
  if (row) cursor_row_ = *row;
  if (column) cursor_column_ = *column;
  sync_cursor();
}

void TextScreen::write_text(std::string_view text) {
  const bool fits = cursor_column_ + static_cast<long long>(text.size()) <= kFullRowColumn;
  const bool plain = std::none_of(text.begin(), text.end(), [](char c) {
    return acts_as_control(static_cast<std::uint8_t>(c));
  });
  if (text.empty()) {
    // Nothing to write (and the cursor may stand past the last cell of the row).
  } else if (fits && plain) {
    // The common case: the whole text lands on the current row as one block.
    Cell* cell = &memory_.at(cursor_row_, cursor_column_);
    for (char c : text) *cell++ = Cell{static_cast<std::uint8_t>(c), attribute_};
    cursor_column_ += static_cast<int>(text.size());
  } else {
    for (char c : text) {
      const auto ch = static_cast<std::uint8_t>(c);
      if (acts_as_control(ch)) {
        apply_control(ch);
      } else {
        store_glyph(ch);
      }
    }
  }
  sync_cursor();
}

void TextScreen::write_teletype(std::string_view bytes) {
  cursor_row_ = std::clamp(cursor_row_, 1, kScreenRows);
  cursor_column_ = std::clamp(cursor_column_, 1, kScreenColumns);
  for (const char byte : bytes) {
    const auto ch = static_cast<std::uint8_t>(byte);
    switch (ch) {
      case kBell: ring_bell(); break;
      case kBackspace:
        if (cursor_column_ > 1) --cursor_column_;
        break;
      case kLineFeed: teletype_line_feed(); break;
      case kCarriageReturn: cursor_column_ = 1; break;
      default:
        memory_.at(cursor_row_, cursor_column_).ch = ch;
        if (++cursor_column_ > kScreenColumns) {
          cursor_column_ = 1;
          teletype_line_feed();
        }
        break;
    }
  }
  sync_cursor();
  display_.present();
}

void TextScreen::ring_bell() {
  sync_cursor();
  display_.present();
  display_.beep();
}

void TextScreen::teletype_line_feed() {
  if (cursor_row_ < kScreenRows) {
    ++cursor_row_;
  } else {
    const std::uint8_t under_cursor = memory_.at(cursor_row_, cursor_column_).attr;
    memory_.scroll_up(1, kScreenRows, Cell{' ', under_cursor});
  }
}

void TextScreen::apply_control(std::uint8_t ch) {
  switch (ch) {
    case kBell: display_.beep(); break;
    case kTab: write_tab_blanks(); break;
    case kLineFeed:
    case kCarriageReturn: new_line(); break;
    case kHome:
      cursor_row_ = 1;
      cursor_column_ = 1;
      break;
    case kFormFeed: clear_cells(); break;
    case kCursorRight: cursor_right(); break;
    case kCursorLeft: cursor_left(); break;
    case kCursorUp:
      if (cursor_row_ != 1 && cursor_row_ != kKeyLineRow) --cursor_row_;
      break;
    case kCursorDown:
      if (cursor_row_ < kTextAreaRows) ++cursor_row_;
      break;
    default: store_glyph(ch); break;
  }
}

// At least one blank, then up to the next column of the form 8k + 1. A full row (column 81)
// wraps with the first blank and continues to column 9 of the new row.
void TextScreen::write_tab_blanks() {
  do {
    store_glyph(' ');
  } while ((cursor_column_ - 1) % kTabStop != 0);
}

// One column right; past the end of the row (column 80, or a full row) to column 1 of the next
// row, except on rows 24 and 25, where the cursor stays.
void TextScreen::cursor_right() {
  if (cursor_column_ < kScreenColumns) {
    ++cursor_column_;
  } else if (cursor_row_ < kTextAreaRows) {
    ++cursor_row_;
    cursor_column_ = 1;
  }
}

// One column left (a full row counts as standing after column 80); from column 1 to column 80
// of the previous row, except on rows 1 and 25, where the cursor stays.
void TextScreen::cursor_left() {
  if (cursor_column_ > 1) {
    --cursor_column_;
  } else if (cursor_row_ != 1 && cursor_row_ != kKeyLineRow) {
    --cursor_row_;
    cursor_column_ = kScreenColumns;
  }
}

void TextScreen::store_glyph(std::uint8_t ch) {
  if (cursor_column_ >= kFullRowColumn) new_line();
  memory_.at(cursor_row_, cursor_column_) = Cell{ch, attribute_};
  ++cursor_column_;
}

void TextScreen::put_glyph(std::uint8_t ch) {
  store_glyph(ch);
  sync_cursor();
}

void TextScreen::new_line() {
  cursor_column_ = 1;
  if (cursor_row_ >= kKeyLineRow) cursor_row_ = kTextAreaRows;
  if (cursor_row_ == kTextAreaRows) {
    scroll_text_area();
  } else {
    ++cursor_row_;
  }
  sync_cursor();
}

void TextScreen::place_cursor(int row, int column) {
  // Clamped so that no later write can fall outside the display memory.
  cursor_row_ = std::clamp(row, 1, kScreenRows);
  cursor_column_ = std::clamp(column, 1, kFullRowColumn);
  sync_cursor();
}

void TextScreen::set_cursor_shape(CursorShape shape) { memory_.cursor_shape = shape; }

void TextScreen::set_key_line(bool on) {
  if (on == key_line_on_) return;
  key_line_on_ = on;
  // Row 25 is written directly; the cursor never moves, so it is where it was.
  if (on) {
    draw_key_line();
  } else {
    blank_row(kKeyLineRow);
  }
  sync_cursor();
}

void TextScreen::toggle_key_line() { set_key_line(!key_line_on_); }

std::string TextScreen::dump() const {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(kScreenRows * (3 * kScreenColumns + 2) + 16);
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const std::uint8_t ch = memory_.at(row, column).ch;
      out.push_back(ascii::is_control(ch) ? '.' : static_cast<char>(ch));
    }
    out.push_back('\n');
  }
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const std::uint8_t attr = memory_.at(row, column).attr;
      out.push_back(kHex[attr >> 4]);  // the byte in hexadecimal: blink and background, foreground
      out.push_back(kHex[attribute::foreground(attr)]);
    }
    out.push_back('\n');
  }
  out += "cursor " + std::to_string(cursor_row_) + "," + std::to_string(cursor_column_) + "\n";
  return out;
}

void TextScreen::sync_cursor() {
  memory_.cursor_row = cursor_row_;
  memory_.cursor_column = std::min(cursor_column_, kScreenColumns);
}

void TextScreen::scroll_text_area() { memory_.scroll_up(1, kTextAreaRows, Cell{' ', attribute_}); }

// Ten fields of 8 columns: the key's number, the start of its text padded to the field (the
// text in reverse video, the rest in the current attribute), and one blank.
void TextScreen::draw_key_line() {
  const bool black_background = attribute::background(attribute_) == colour::black;
  const std::uint8_t reverse =
      black_background ? attribute::black_on_light_grey : attribute::light_grey_on_black;
  int column = 1;
  for (int key = 1; key <= kSoftKeys; ++key) {
    const std::string number = std::to_string(key);
    const int field_end = column + kKeyFieldWidth - 1;  // the field's last column stays blank
    for (char c : number) {
      memory_.at(kKeyLineRow, column++) = Cell{static_cast<std::uint8_t>(c), attribute_};
    }
    const std::string_view text = kSoftKeyTexts[static_cast<std::size_t>(key - 1)];
    for (std::size_t i = 0; column < field_end; ++i, ++column) {
      memory_.at(kKeyLineRow, column) = i < text.size()
                                            ? Cell{static_cast<std::uint8_t>(text[i]), reverse}
                                            : Cell{' ', attribute_};
    }
    memory_.at(kKeyLineRow, column++) = Cell{' ', attribute_};
  }
}

void TextScreen::blank_row(int row) {
  Cell* first = &memory_.at(row, 1);
  std::fill(first, first + kScreenColumns, Cell{' ', attribute_});
}

}  // namespace dipolo
