// The renderer's frames, checked by their bytes and by their effect: each frame is played on
// emulated terminals, whose screens must then equal the display memory. Two emulators play
// them: libvterm, a terminal emulator the project did not write, and a small model of the
// VT100/xterm family written here. The model plays every frame; libvterm every frame on a
// terminal it can stand for (see libvterm_plays), which takes in xterm, screen and the Linux
// console at 80 x 25 and 80 x 24. The model stays for what libvterm cannot see: libvterm always
// wraps late and always erases in the background colour in effect, so it cannot play a terminal
// that wraps at once (ansi) nor one larger than the screen that erases in the default colour
// (screen, tmux, vt100 at 100 x 30); and, like a real terminal, it passes over a sequence it
// does not know, where the model fails on any sequence the renderer should never send.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/cp437.h"
#include "platform/linux/terminfo.h"
#include "platform/terminal_render.h"
#include "tests/support/attributes.h"
#include "tests/support/worked_dialogue.h"

#if DIPOLO_LIBVTERM
#include <vterm.h>
#endif

namespace dipolo {
namespace {

// The terminfo description of `term`, loaded once; null when the database lacks it.
const TerminalCapabilities* capabilities(const char* term) {
  static std::map<std::string, std::optional<TerminalCapabilities>> loaded;
  auto it = loaded.find(term);
  if (it == loaded.end()) it = loaded.emplace(term, load_terminal_capabilities(term)).first;
  return it->second ? &*it->second : nullptr;
}

#define LOAD_OR_SKIP(caps, term)                         \
  const TerminalCapabilities* caps = capabilities(term); \
  if (caps == nullptr) GTEST_SKIP() << "no terminfo description of " << term

// ---------------------------------------------------------------------------------------------
// A terminal of the VT100 family, as far as the renderer's sequences go.

struct EmulatedCell {
  char32_t ch = U'?';
  int fg = 3, bg = 5;  // -1: the terminal's default colour
  bool bold = false, blink = false;
};

class Emulator {
 public:
  Emulator(int rows, int columns, const TerminalCapabilities& caps)
      : rows_(rows),
        columns_(columns),
        am_(caps.auto_margins),
        xenl_(caps.deferred_wrap),
        bce_(caps.erase_uses_background),
        bottom_(rows - 1),
        cells_(static_cast<std::size_t>(rows * columns)) {}

  void feed(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
      unsigned char b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1B) {
        i = escape(bytes, i + 1);
      } else if (b < 0x20 || b == 0x7F) {
        control(b);
        ++i;
      } else {
        i = character(bytes, i);
      }
    }
  }

  const EmulatedCell& at(int row, int column) const { return cells_[index(row, column)]; }
  int row() const { return row_; }
  int column() const { return column_; }
  bool cursor_visible() const { return visible_; }

 private:
  std::size_t index(int row, int column) const {
    return static_cast<std::size_t>(row * columns_ + column);
  }
  EmulatedCell blank() const {
    EmulatedCell cell;
    cell.ch = U' ';
    cell.fg = -1;
    cell.bg = bce_ ? pen_.bg : -1;
    return cell;
  }

  void scroll_up(int n) {
    for (int k = 0; k < n; ++k) {
      for (int r = top_; r < bottom_; ++r) {
        for (int c = 0; c < columns_; ++c) cells_[index(r, c)] = cells_[index(r + 1, c)];
      }
      for (int c = 0; c < columns_; ++c) cells_[index(bottom_, c)] = blank();
    }
  }
  void line_feed() {
    if (row_ == bottom_) {
      scroll_up(1);
    } else if (row_ < rows_ - 1) {
      ++row_;
    }
  }
  void put(char32_t ch) {
    if (pending_wrap_) {
      pending_wrap_ = false;
      column_ = 0;
      line_feed();
    }
    EmulatedCell cell = pen_;
    cell.ch = ch;
    last_ = ch;
    cells_[index(row_, column_)] = cell;
    if (column_ < columns_ - 1) {
      ++column_;
    } else if (am_ && xenl_) {
      pending_wrap_ = true;
    } else if (am_) {
      column_ = 0;
      line_feed();
    }
  }
  std::size_t character(std::string_view bytes, std::size_t i) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t cp = length == 1 ? b : b & (0x3F >> (length - 1));
    for (int k = 1; k < length; ++k) cp = (cp << 6) | (bytes[i + k] & 0x3F);
    put(cp);
    return i + static_cast<std::size_t>(length);
  }
  void control(unsigned char b) {
    switch (b) {
      case '\r':
        column_ = 0;
        pending_wrap_ = false;
        break;
      case '\n':
        pending_wrap_ = false;
        line_feed();
        break;
      case '\b':
        if (column_ > 0) --column_;
        pending_wrap_ = false;
        break;
      default: break;  // BEL, SI, SO, CAN
    }
  }
  void move(int row, int column) {
    row_ = std::clamp(row, 0, rows_ - 1);
    column_ = std::clamp(column, 0, columns_ - 1);
    pending_wrap_ = false;
  }
  void erase(int row, int from, int to) {
    for (int c = from; c < to && c < columns_; ++c) cells_[index(row, c)] = blank();
  }
  std::size_t escape(std::string_view bytes, std::size_t i) {
    char kind = bytes[i];
    if (kind == '[') return control_sequence(bytes, i + 1);
    if (kind == '(') return i + 2;  // character set: ignored
    if (kind == 'M') {
      if (row_ == top_) {
        ADD_FAILURE() << "reverse index at the top would scroll down";
      } else if (row_ > 0) {
        --row_;
      }
    } else if (kind == 'E') {
      column_ = 0;
      line_feed();
    } else {
      ADD_FAILURE() << "unexpected escape " << kind;
    }
    return i + 1;
  }
  std::size_t control_sequence(std::string_view bytes, std::size_t i) {
    char prefix = 0;
    if (bytes[i] == '?' || bytes[i] == '>') prefix = bytes[i++];
    std::vector<int> p;
    int value = -1;
    for (; bytes[i] >= '0' && bytes[i] <= ';'; ++i) {
      if (bytes[i] == ';') {
        p.push_back(value);
        value = -1;
      } else {
        value = (value < 0 ? 0 : value * 10) + (bytes[i] - '0');
      }
    }
    p.push_back(value);
    char intermediate = 0;
    while (bytes[i] >= 0x20 && bytes[i] <= 0x2F) intermediate = bytes[i++];
    char final = bytes[i];
    auto arg = [&](std::size_t k, int fallback) {
      return k < p.size() && p[k] > 0 ? p[k] : fallback;
    };
    if (prefix == '?') {
      if (final == 'h' || final == 'l') {
        for (int mode : p) {
          if (mode == 25) visible_ = final == 'h';
        }
      }
      return i + 1;
    }
    if (intermediate == ' ' && final == 'q') return i + 1;  // cursor style
    switch (final) {
      case 'H': move(arg(0, 1) - 1, arg(1, 1) - 1); break;
      case 'A': move(row_ - arg(0, 1), column_); break;
      case 'B': move(row_ + arg(0, 1), column_); break;
      case 'C': move(row_, column_ + arg(0, 1)); break;
      case 'D': move(row_, column_ - arg(0, 1)); break;
      case 'G': move(row_, arg(0, 1) - 1); break;
      case 'd': move(arg(0, 1) - 1, column_); break;
      case 'r':
        top_ = arg(0, 1) - 1;
        bottom_ = arg(1, rows_) - 1;
        move(0, 0);
        break;
      case 'S': scroll_up(arg(0, 1)); break;
      case 'J':
        if (p[0] == 2) {
          for (int r = 0; r < rows_; ++r) erase(r, 0, columns_);
        } else {
          erase(row_, column_, columns_);
          for (int r = row_ + 1; r < rows_; ++r) erase(r, 0, columns_);
        }
        break;
      case 'K': erase(row_, column_, columns_); break;
      case 'X': erase(row_, column_, column_ + arg(0, 1)); break;
      case 'm': select_graphic_rendition(p); break;
      case 'b':  // repeat the last character written
        for (int k = arg(0, 1); k > 0; --k) put(last_);
        break;
      case 'h':
      case 'l': break;  // ANSI modes (tmux's cursor blink)
      default: ADD_FAILURE() << "unexpected control sequence ending " << final;
    }
    return i + 1;
  }
  void select_graphic_rendition(const std::vector<int>& p) {
    for (std::size_t k = 0; k < p.size(); ++k) {
      int n = std::max(p[k], 0);
      if (n == 0) {
        pen_ = EmulatedCell{};
        pen_.fg = pen_.bg = -1;
      } else if (n == 1) {
        pen_.bold = true;
      } else if (n == 5) {
        pen_.blink = true;
      } else if (n == 10) {
        // primary font
      } else if (n >= 30 && n <= 37) {
        pen_.fg = n - 30;
      } else if (n >= 40 && n <= 47) {
        pen_.bg = n - 40;
      } else if (n >= 90 && n <= 97) {
        pen_.fg = n - 90 + 8;
      } else if (n >= 100 && n <= 107) {
        pen_.bg = n - 100 + 8;
      } else if ((n == 38 || n == 48) && k + 2 < p.size() && p[k + 1] == 5) {
        (n == 38 ? pen_.fg : pen_.bg) = p[k + 2];
        k += 2;
      } else {
        ADD_FAILURE() << "unexpected rendition " << n;
      }
    }
  }

  int rows_, columns_;
  bool am_, xenl_, bce_;
  int row_ = 0, column_ = 0;
  int top_ = 0, bottom_;
  bool pending_wrap_ = false;
  char32_t last_ = U' ';
  bool visible_ = true;
  EmulatedCell pen_{U' ', -1, -1, false, false};
  std::vector<EmulatedCell> cells_;
};

// ---------------------------------------------------------------------------------------------
// libvterm, as the same kind of screen of cells.

#if DIPOLO_LIBVTERM
constexpr bool kLibvterm = true;

// Which cursor shape libvterm was last told to show (0: none told).
enum class LibvtermShape { untold, block, underline, other };

class Libvterm {
 public:
  Libvterm(int rows, int columns) : vt_(vterm_new(rows, columns)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    static const VTermScreenCallbacks callbacks = [] {
      VTermScreenCallbacks c{};
      c.settermprop = &Libvterm::property;
      return c;
    }();
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    vterm_screen_reset(screen_, 1);
  }
  ~Libvterm() { vterm_free(vt_); }
  Libvterm(const Libvterm&) = delete;
  Libvterm& operator=(const Libvterm&) = delete;

  void feed(std::string_view bytes) {
    vterm_input_write(vt_, bytes.data(), bytes.size());
    ++frames_played;
  }

  EmulatedCell at(int row, int column) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
    EmulatedCell got;
    got.ch = cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
    got.fg = colour(cell.fg);
    got.bg = colour(cell.bg);
    got.bold = cell.attrs.bold != 0;
    got.blink = cell.attrs.blink != 0;
    return got;
  }
  int row() const { return cursor().row; }
  int column() const { return cursor().col; }
  bool cursor_visible() const { return visible_; }
  LibvtermShape cursor_shape() const { return shape_; }

  static inline long frames_played = 0;  // by every instance: the verdict's count

 private:
  // A colour as the model's numbers: -1 the terminal's default, else the palette index (an RGB
  // colour, which the renderer never sends, as an index no palette has).
  static int colour(const VTermColor& c) {
    if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
    return VTERM_COLOR_IS_INDEXED(&c) ? c.indexed.idx : 1000;
  }
  VTermPos cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos;
  }
  static int property(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<Libvterm*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) self->visible_ = value->boolean != 0;
    if (prop == VTERM_PROP_CURSORSHAPE) {
      self->shape_ = value->number == VTERM_PROP_CURSORSHAPE_BLOCK       ? LibvtermShape::block
                     : value->number == VTERM_PROP_CURSORSHAPE_UNDERLINE ? LibvtermShape::underline
                                                                         : LibvtermShape::other;
    }
    return 1;
  }

  VTerm* vt_;
  VTermScreen* screen_;
  bool visible_ = true;
  LibvtermShape shape_ = LibvtermShape::untold;
};
long libvterm_frames() { return Libvterm::frames_played; }
#else
constexpr bool kLibvterm = false;
long libvterm_frames() { return 0; }

// Never made: it stands in where libvterm is not installed, so that the code reads the same.
struct Libvterm {
  Libvterm(int, int) {}
  void feed(std::string_view) {}
  EmulatedCell at(int, int) const { return {}; }
  int row() const { return 0; }
  int column() const { return 0; }
  bool cursor_visible() const { return true; }
};
#endif

#define SKIP_WITHOUT_LIBVTERM()                                                                 \
  do {                                                                                          \
    if (!kLibvterm) {                                                                           \
      GTEST_SKIP() << "libvterm is not installed (tools/deps test installs libvterm-dev): the " \
                      "frames were judged by the model written here only";                      \
    }                                                                                           \
  } while (false)

// Whether libvterm plays this terminal: one that wraps late, as libvterm does, and erases in
// the background colour in effect, as libvterm does, or, erasing in the default colour, is no
// larger than the screen: no cell it shows may then be erased in colour, and none is blank in
// the default colour for an erase to leave (the model, which erases as the terminal does, holds
// the renderer to that).
bool libvterm_plays(const TerminalCapabilities& caps, int rows, int columns) {
  return caps.auto_margins && caps.deferred_wrap &&
         (caps.erase_uses_background || (rows <= kScreenRows && columns <= kScreenColumns));
}

// Whether the emulated terminal shows the memory: every glyph, its colours and blink, the
// cursor; and outside the screen's 80 x 25, nothing but blanks. On a terminal smaller than the
// screen, the window of it whose top-left is screen row top + 1, column left + 1.
template <typename Terminal>
::testing::AssertionResult shows(const Terminal& terminal, const TerminalCapabilities& caps,
                                 const DisplayMemory& memory, int rows, int columns, int top = 0,
                                 int left = 0) {
  int shown_rows = std::min(rows, kScreenRows), shown_columns = std::min(columns, kScreenColumns);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const EmulatedCell got = terminal.at(r, c);
      auto where = [&] {
        return "row " + std::to_string(r + 1) + " column " + std::to_string(c + 1);
      };
      if (r >= shown_rows || c >= shown_columns) {
        if (got.ch != U' ' || got.bg != -1) {
          return ::testing::AssertionFailure() << "not blank outside the screen at " << where();
        }
        continue;
      }
      // The last cell of an auto-wrapping terminal without margin control is left alone.
      if (r == rows - 1 && c == columns - 1 && caps.auto_margins && !caps.deferred_wrap &&
          caps.auto_margins_off.empty()) {
        continue;
      }
      Cell want = memory.at(r + top + 1, c + left + 1);
      if (got.ch != cp437_to_unicode(want.ch)) {
        return ::testing::AssertionFailure()
               << "character " << static_cast<unsigned>(got.ch) << " instead of code "
               << int{want.ch} << " at " << where();
      }
      if (caps.depth == ColourDepth::none) continue;
      int bg = terminal_colour((want.attr >> 4) & 7, caps.depth);
      if (got.bg != bg) {
        return ::testing::AssertionFailure()
               << "background " << got.bg << " instead of " << bg << " at " << where();
      }
      // A blank shows its background only: neither its foreground nor blink can be seen.
      if (want.ch == 0 || want.ch == ' ') continue;
      int fg = terminal_colour(want.attr & 15, caps.depth);
      bool bold = caps.depth == ColourDepth::eight && (want.attr & 15) >= 8;
      bool blink = (want.attr & 0x80) != 0;
      if (got.fg != fg || got.bold != bold || got.blink != blink) {
        return ::testing::AssertionFailure()
               << "foreground " << got.fg << (got.bold ? " bold" : "")
               << (got.blink ? " blinking" : "") << " instead of " << fg << (bold ? " bold" : "")
               << (blink ? " blinking" : "") << " at " << where();
      }
    }
  }
  bool visible = memory.cursor_shape != CursorShape::hidden;
  bool can_hide = !caps.cursor_invisible.empty();
  if (can_hide && terminal.cursor_visible() != visible) {
    return ::testing::AssertionFailure() << "cursor visibility wrong";
  }
#if DIPOLO_LIBVTERM
  // The cursor's shape, where the terminal can be told it: libvterm keeps it, the model not.
  if constexpr (std::is_same_v<Terminal, Libvterm>) {
    if (visible && !caps.cursor_style_underline.empty() && !caps.cursor_style_block.empty()) {
      const LibvtermShape want = memory.cursor_shape == CursorShape::block
                                     ? LibvtermShape::block
                                     : LibvtermShape::underline;
      if (terminal.cursor_shape() != want) {
        return ::testing::AssertionFailure() << "cursor shape wrong";
      }
    }
  }
#endif
  if (visible) {
    int row = memory.cursor_row - 1 - top;
    int column = memory.cursor_column - 1 - left;
    if (row < 0 || row >= shown_rows || column < 0 || column >= shown_columns) {
      return ::testing::AssertionFailure() << "the cursor's cell is out of the terminal";
    }
    if (terminal.row() != row || terminal.column() != column) {
      return ::testing::AssertionFailure()
             << "cursor at " << terminal.row() + 1 << "," << terminal.column() + 1 << " instead of "
             << row + 1 << "," << column + 1;
    }
  }
  return ::testing::AssertionSuccess();
}

// The terminals a test plays its frames on: the model always, and libvterm too where it plays
// that kind of terminal; each must show the memory.
class Terminals {
 public:
  Terminals(int rows, int columns, const TerminalCapabilities& caps) : model_(rows, columns, caps) {
    if (kLibvterm && libvterm_plays(caps, rows, columns)) libvterm_.emplace(rows, columns);
  }
  void feed(std::string_view bytes) {
    model_.feed(bytes);
    if (libvterm_) libvterm_->feed(bytes);
  }
  ::testing::AssertionResult show(const TerminalCapabilities& caps, const DisplayMemory& memory,
                                  int rows, int columns, int top = 0, int left = 0) const {
    auto result = shows(model_, caps, memory, rows, columns, top, left);
    if (!result) return ::testing::AssertionFailure() << "the model: " << result.message();
    if (libvterm_) {
      result = shows(*libvterm_, caps, memory, rows, columns, top, left);
      if (!result) return ::testing::AssertionFailure() << "libvterm: " << result.message();
    }
    return ::testing::AssertionSuccess();
  }

 private:
  Emulator model_;
  std::optional<Libvterm> libvterm_;
};

// ---------------------------------------------------------------------------------------------
// Screens

void write_text(DisplayMemory& memory, int row, int column, std::string_view text,
                std::uint8_t attr) {
  for (unsigned char ch : text) {
    if (column > kScreenColumns) break;
    memory.at(row, column++) = Cell{ch, attr};
  }
}

void scroll_text_area(DisplayMemory& memory, std::uint8_t attr) {
  memory.scroll_up(1, kScreenRows - 1, Cell{' ', attr});
}

void clear(DisplayMemory& memory, std::uint8_t attr) { memory.cells.fill(Cell{' ', attr}); }

// A screen like the calculator's entry form: a cleared screen in one colour, a heading, prompts.
DisplayMemory form_screen() {
  DisplayMemory memory;
  clear(memory, 0x3E);
  write_text(memory, 2, 1, " CALCULO DE ANTENA DIPOLO Y SUS PARAMETROS", 0x3F);
  write_text(memory, 4, 27, "***********************************", 0x3F);
  write_text(memory, 5, 6, " TIPO DE ANTENA A CALCULAR:? ", test::attr::white_on_red);
  memory.cursor_row = 5;
  memory.cursor_column = 35;
  memory.cursor_shape = CursorShape::underline;
  return memory;
}

std::string frame(const TerminalCapabilities& caps, TerminalView& view, DisplayMemory& memory) {
  std::string out;
  render_frame(caps, view, memory, out);
  return out;
}

// ---------------------------------------------------------------------------------------------

TEST(TerminalColour, PcColoursOnEachDepth) {
  // The fixed palette entries nearest to the VGA's colours, and the ANSI numbers (whose order
  // differs from the PC's).
  const int full[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};
  const int sixteen[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int pc = 0; pc < 16; ++pc) {
    EXPECT_EQ(terminal_colour(pc, ColourDepth::full), full[pc]) << pc;
    EXPECT_EQ(terminal_colour(pc, ColourDepth::sixteen), sixteen[pc]) << pc;
    EXPECT_EQ(terminal_colour(pc, ColourDepth::eight), sixteen[pc] & 7) << pc;
  }
}

TEST(Renderer, CapabilitiesOfTheCommonTerminals) {
  LOAD_OR_SKIP(xterm, "xterm-256color");
  EXPECT_EQ(xterm->depth, ColourDepth::full);
  EXPECT_EQ(xterm->foreground[1], "\x1b[38;5;19m");
  EXPECT_EQ(xterm->cursor_address(0, 0), "\x1b[1;1H");
  EXPECT_EQ(xterm->cursor_style_underline, "\x1b[3 q");
  EXPECT_EQ(xterm->cursor_style_default, "\x1b[0 q") << "the user's own shape, not Se's block";
  EXPECT_EQ(xterm->glyph[1], "\u263A");
  LOAD_OR_SKIP(console, "linux");
  EXPECT_EQ(console->depth, ColourDepth::eight);
  EXPECT_EQ(console->foreground[9], "\x1b[34m");  // light blue: blue in bold
  EXPECT_TRUE(console->foreground_bold[9]);
  EXPECT_TRUE(console->cursor_style_block.empty());
  EXPECT_TRUE(console->cursor_style_default.empty());
  LOAD_OR_SKIP(vt100, "vt100");
  EXPECT_EQ(vt100->cursor_address(0, 0), "\x1b[1;1H") << "padding is dropped";
}

TEST(Renderer, FirstFramePaintsAndAnUnchangedScreenSendsNothing) {
  for (const char* term : {"xterm-256color", "linux", "tmux-256color", "screen", "vt100"}) {
    LOAD_OR_SKIP(caps, term);
    DisplayMemory memory = form_screen();
    TerminalView view;
    Terminals terminal(25, 80, *caps);
    std::string first = frame(*caps, view, memory);
    terminal.feed(first);
    EXPECT_TRUE(terminal.show(*caps, memory, 25, 80)) << term;
    EXPECT_EQ(frame(*caps, view, memory), "") << term;
    EXPECT_EQ(frame(*caps, view, memory), "") << term;
  }
}

TEST(Renderer, TypingAtTheCursorSendsOnlyTheGlyph) {
  struct Case {
    const char* term;
    std::uint8_t ch;
    const char* bytes;
  };
  for (Case c : {Case{"xterm-256color", 'A', "A"}, Case{"xterm-256color", 164, "\u00F1"},
                 Case{"linux", '7', "7"}, Case{"linux", 1, "\u263A"}, Case{"screen", 'x', "x"}}) {
    LOAD_OR_SKIP(caps, c.term);
    DisplayMemory memory = form_screen();
    write_text(memory, 5, 6, std::string(29, ' '), 0x3E);
    TerminalView view;
    frame(*caps, view, memory);
    write_text(memory, 5, 6, " TIPO DE ANTENA A CALCULAR:? ", test::attr::white_on_red);
    frame(*caps, view, memory);
    memory.at(5, 35) =
        Cell{c.ch, test::attr::white_on_red};  // in the colour of the prompt just written
    memory.cursor_column = 36;
    EXPECT_EQ(frame(*caps, view, memory), c.bytes) << c.term;
  }
}

TEST(Renderer, ScrollIsOneTerminalScrollAndTheNewRow) {
  for (const char* term : {"xterm-256color", "linux", "tmux-256color"}) {
    LOAD_OR_SKIP(caps, term);
    DisplayMemory memory = form_screen();
    for (int row = 6; row <= 24; ++row) {
      write_text(memory, row, 1, "line " + std::to_string(row) + " of the report", 0x30);
    }
    write_text(memory, 25, 1, "1       2       3", 0x3E);
    TerminalView view;
    Terminals terminal(25, 80, *caps);
    terminal.feed(frame(*caps, view, memory));
    scroll_text_area(memory, 0x30);
    write_text(memory, 24, 1, "the new last line", 0x30);
    memory.cursor_row = 24;
    memory.cursor_column = 18;
    std::string bytes = frame(*caps, view, memory);
    terminal.feed(bytes);
    EXPECT_TRUE(terminal.show(*caps, memory, 25, 80)) << term;
    EXPECT_NE(bytes.find(caps->scroll_region(0, 23)), std::string::npos) << term;
    EXPECT_NE(bytes.find("the new last line"), std::string::npos) << term;
    // Nothing but the scroll and that row's text: where erasing fills with the colour, well
    // under a row of text; elsewhere the scrolled-in row is painted whole.
    EXPECT_LT(bytes.size(), caps->erase_blanks ? 80u : 140u) << term << ": " << bytes;
  }
}

// The memory's scrolls since the last frame, whatever their rows and however many, and frames
// that drew nothing meanwhile: the terminal shows the memory, and a scroll of all 25 rows of an
// 80 x 25 terminal needs no scroll region.
TEST(Renderer, EveryScrollOfTheMemoryReachesTheTerminal) {
  struct Case {
    const char* name;
    std::vector<RowScroll> scrolls;
    bool region;  // a scroll region is set
  };
  // clang-format off
  const Case cases[] = {
      {"whole screen", {{1, 25}}, false},
      {"text area twice", {{1, 24}, {1, 24}}, true},
      {"text area, then whole screen", {{1, 24}, {1, 25}}, true},
      {"more than the memory keeps", std::vector<RowScroll>(40, RowScroll{1, 24}), false},
  };
  // clang-format on
  for (const char* term : {"xterm-256color", "linux"}) {
    LOAD_OR_SKIP(caps, term);
    for (const Case& c : cases) {
      DisplayMemory memory = form_screen();
      for (int row = 6; row <= 25; ++row) {
        write_text(memory, row, 1, "line " + std::to_string(row) + " of the report", 0x30);
      }
      TerminalView view;
      Terminals terminal(25, 80, *caps);
      terminal.feed(frame(*caps, view, memory));
      for (const RowScroll& scroll : c.scrolls) {
        memory.scroll_up(scroll.first, scroll.last, Cell{' ', 0x30});
      }
      std::string bytes = frame(*caps, view, memory);
      terminal.feed(bytes);
      EXPECT_TRUE(terminal.show(*caps, memory, 25, 80)) << term << ", " << c.name;
      EXPECT_EQ(bytes.find("\x1b[1;24r") != std::string::npos, c.region) << term << ", " << c.name;
      EXPECT_EQ(view.scrolls_drawn, memory.scroll_count) << c.name;
    }
  }
}

// On a terminal smaller than the screen the window follows the cursor: from the top-left at
// the start, moved by the fewest rows and columns that bring the cursor's cell into view, and
// placed again by the same rule after a resize. Each step is a frame on the terminal of that
// size (a new terminal after a resize), which must then show its window of the memory.
TEST(Renderer, TheWindowOfASmallerTerminalFollowsTheCursor) {
  struct Step {
    int rows, columns;      // the terminal
    int row, column;        // the cursor
    int top_row, left_col;  // the screen's cell at the terminal's top-left, 1-based
  };
  // clang-format off
  const std::vector<std::vector<Step>> cases = {
      // 80 x 24: rows 1-24 until the cursor reaches row 25, then rows 2-25
      {{24, 80, 1, 1, 1, 1}, {24, 80, 24, 80, 1, 1}, {24, 80, 25, 1, 2, 1},
       {24, 80, 24, 1, 2, 1}, {24, 80, 2, 1, 2, 1}, {24, 80, 1, 1, 1, 1}},
      // 60 x 20: out at the right, the bottom, the top and the left edge
      {{20, 60, 1, 1, 1, 1}, {20, 60, 10, 60, 1, 1}, {20, 60, 10, 61, 1, 2},
       {20, 60, 25, 80, 6, 21}, {20, 60, 5, 30, 5, 21}, {20, 60, 5, 20, 5, 20},
       {20, 60, 6, 1, 5, 1}},
      // 1 x 1: the cursor's cell only
      {{1, 1, 1, 1, 1, 1}, {1, 1, 13, 40, 13, 40}, {1, 1, 25, 80, 25, 80}},
      // resizes: from where the window stood, by the same rule
      {{24, 80, 25, 5, 2, 1}, {25, 80, 25, 5, 1, 1}, {20, 80, 25, 5, 6, 1},
       {22, 70, 25, 5, 4, 1}, {30, 100, 25, 5, 1, 1}, {20, 60, 12, 75, 1, 16}},
      // larger than the screen, or as large: the top-left always
      {{30, 100, 25, 80, 1, 1}, {25, 81, 25, 80, 1, 1}, {25, 80, 25, 80, 1, 1}},
  };
  // clang-format on
  DisplayMemory memory;
  for (int r = 1; r <= kScreenRows; ++r) {
    for (int c = 1; c <= kScreenColumns; ++c) {
      memory.at(r, c) = Cell{static_cast<std::uint8_t>('A' + (r * 3 + c) % 26),
                             static_cast<std::uint8_t>(0x10 * (r % 8) + (c % 16))};
    }
  }
  memory.cursor_shape = CursorShape::underline;
  for (const char* term : {"xterm-256color", "linux"}) {
    LOAD_OR_SKIP(caps, term);
    for (const auto& steps : cases) {
      TerminalView view(steps[0].rows, steps[0].columns);
      std::optional<Terminals> terminal;
      for (const Step& step : steps) {
        SCOPED_TRACE(std::string(term) + " " + std::to_string(step.columns) + "x" +
                     std::to_string(step.rows) + " cursor " + std::to_string(step.row) + "," +
                     std::to_string(step.column));
        if (!terminal || view.rows != step.rows || view.columns != step.columns) {
          view.invalidate(step.rows, step.columns);
          terminal.emplace(step.rows, step.columns, *caps);
        }
        memory.cursor_row = step.row;
        memory.cursor_column = step.column;
        terminal->feed(frame(*caps, view, memory));
        EXPECT_EQ(view.top + 1, step.top_row);
        EXPECT_EQ(view.left + 1, step.left_col);
        EXPECT_TRUE(terminal->show(*caps, memory, step.rows, step.columns, view.top, view.left));
      }
    }
  }
}

// At 80 x 24, the window's move down by one row when the cursor reaches row 25 is one scroll
// of the terminal and the row that comes into view, not a repaint.
TEST(Renderer, TheWindowMovesDownByAScroll) {
  for (const char* term : {"xterm-256color", "linux", "screen-256color"}) {
    LOAD_OR_SKIP(caps, term);
    DisplayMemory memory = form_screen();
    for (int row = 6; row <= 24; ++row) {
      write_text(memory, row, 1, "line " + std::to_string(row) + " of the report", 0x30);
    }
    memory.cursor_row = 24;
    TerminalView view(24, 80);
    Terminals terminal(24, 80, *caps);
    terminal.feed(frame(*caps, view, memory));
    write_text(memory, 25, 1, "Hit any key to return to system", 0x30);
    memory.cursor_row = 25;
    memory.cursor_column = 32;
    std::string bytes = frame(*caps, view, memory);
    terminal.feed(bytes);
    EXPECT_EQ(view.top, 1) << term;
    EXPECT_TRUE(terminal.show(*caps, memory, 24, 80, view.top, view.left)) << term;
    EXPECT_LT(bytes.size(), 120u) << term << ": " << bytes;
  }
}

TEST(Renderer, ClearOfThePaintedScreenCostsAFewBytes) {
  for (const char* term : {"xterm-256color", "linux"}) {
    LOAD_OR_SKIP(caps, term);
    DisplayMemory memory = form_screen();
    TerminalView view;
    Terminals terminal(25, 80, *caps);
    terminal.feed(frame(*caps, view, memory));
    clear(memory, test::attr::light_grey_on_black);
    memory.cursor_shape = CursorShape::hidden;
    std::string bytes = frame(*caps, view, memory);
    terminal.feed(bytes);
    EXPECT_TRUE(terminal.show(*caps, memory, 25, 80)) << term;
    // One erase in the background colour, with the colour and the cursor's hiding.
    EXPECT_LE(bytes.size(), 45u) << term << ": " << bytes;
  }
}

// The bottom-right cell of an 80 x 25 terminal that wraps at once must not scroll it.
TEST(Renderer, LastCellOfAnAutoWrappingTerminal) {
  LOAD_OR_SKIP(caps, "ansi");
  ASSERT_TRUE(caps->auto_margins && !caps->deferred_wrap);
  DisplayMemory memory = form_screen();
  write_text(memory, 25, 70, "0123456789", test::attr::white_on_blue);
  write_text(memory, 1, 1, "top row stays", test::attr::white_on_blue);
  TerminalView view;
  Terminals terminal(25, 80, *caps);
  terminal.feed(frame(*caps, view, memory));
  EXPECT_TRUE(terminal.show(*caps, memory, 25, 80));
}

// Every ending gives the terminal back in its own default rendition, with the cursor at the
// start of a line below what the screen shows: the closing clear in the terminal's own colours
// (not the pen of the continue question), a report above the cursor, a screen written to its
// last row (one line scrolled), and the same from a signal handler.
TEST(Renderer, EveryEndingLeavesTheDefaultRenditionAndALineBelowTheText) {
  for (const char* term : {"xterm-256color", "linux"}) {
    LOAD_OR_SKIP(caps, term);
    SCOPED_TRACE(term);
    struct Case {
      const char* what;
      DisplayMemory memory;
      int row;  // the terminal row the cursor ends on
      bool scrolled;
    };
    DisplayMemory closing = form_screen();
    clear(closing, 0x07);
    closing.cursor_row = closing.cursor_column = 1;
    closing.cursor_shape = CursorShape::hidden;
    DisplayMemory report;
    clear(report, 0x07);
    write_text(report, 1, 1, "Division by zero in module CALCULAT at address 1A2B:0042", 0x07);
    write_text(report, 2, 1, "Hit any key to return to system", 0x07);
    report.cursor_row = 2;
    report.cursor_column = 32;
    DisplayMemory typed = form_screen();  // coloured to the last row, typing on row 5
    DisplayMemory full = form_screen();   // text on the last row too
    write_text(full, 25, 1, "1LIST   2RUN", 0x3E);
    DisplayMemory prompt_answered = report;  // the key prompt's line end: the cursor at row 3
    prompt_answered.cursor_row = 3;
    prompt_answered.cursor_column = 1;
    std::vector<Case> cases;
    cases.push_back({"closing clear", closing, 0, false});
    cases.push_back({"fatal report", report, 2, false});
    cases.push_back({"fatal report, the key pressed", prompt_answered, 2, false});
    // Below the form's text, however far its colours reach: no line scrolls.
    cases.push_back({"break in the form", typed, 5, false});
    cases.push_back({"text on the last row", full, 24, true});
    for (Case& c : cases) {
      SCOPED_TRACE(c.what);
      Emulator terminal(25, 80, *caps);
      TerminalView view;
      // What the screen showed before: the form, with the continue question's pen last.
      DisplayMemory before = form_screen();
      write_text(before, 20, 20, "DESEA CALCULAR OTRA ANTENA? ", 0xAA | 0x80);
      terminal.feed(frame(*caps, view, before));
      terminal.feed(frame(*caps, view, c.memory));
      std::string tail;
      if (std::string_view(c.what) == "closing clear") {
        render_close(*caps, view, c.memory, tail);
        // Nothing of the PC's pen: the terminal's own attributes, then the clear.
        EXPECT_EQ(tail.substr(0, caps->reset_attributes.size() + caps->clear_screen.size()),
                  caps->reset_attributes + caps->clear_screen);
      } else {
        render_restore(*caps, view, c.memory, tail);
        EXPECT_EQ(tail.substr(0, caps->reset_attributes.size()), caps->reset_attributes);
      }
      terminal.feed(tail);
      // The shell's prompt, in the terminal's own pen.
      terminal.feed("$ ");
      EXPECT_EQ(terminal.row(), c.row);
      EXPECT_EQ(terminal.at(c.row, 0).ch, U'$');
      EXPECT_EQ(terminal.at(c.row, 0).fg, -1);
      EXPECT_EQ(terminal.at(c.row, 0).bg, -1);
      EXPECT_FALSE(terminal.at(c.row, 0).blink);
      if (std::string_view(c.what) == "closing clear") {
        for (int row = 0; row < 25; ++row) {
          for (int column = row == 0 ? 2 : 0; column < 80; ++column) {
            ASSERT_EQ(terminal.at(row, column).ch, U' ');
            ASSERT_EQ(terminal.at(row, column).bg, -1) << row << "," << column;
          }
        }
      }
      if (c.scrolled) {
        // The form moved up a line: its last row is now the terminal's last but one.
        EXPECT_EQ(terminal.at(23, 0).bg, terminal.at(22, 0).bg);
      }

      const int row = row_below_written(*caps, view, c.memory);
      EXPECT_EQ(row, c.scrolled ? 25 : c.row);
      const std::string emergency = emergency_restore(*caps, 25, row);
      // Appended, not "\x18" + ...: GCC 12's -Wrestrict takes literal + string for an overlap.
      const std::string start =
          std::string("\x18").append(caps->scroll_region(0, 24)).append(caps->reset_attributes);
      EXPECT_EQ(emergency, start + caps->cursor_address(std::min(row, 24), 0) +
                               (c.scrolled ? caps->scroll_forward : "") + caps->cursor_normal +
                               caps->cursor_style_default);
    }
  }
}

// On a terminal smaller or larger than the screen, the row the emergency restore is prepared
// with is the one the orderly restore goes to: only the text in the terminal's window counts,
// and only below the cursor's line (coloured blanks, as a cleared screen has, show no text).
TEST(Renderer, TheEmergencyRestoreFindsTheTextInTheWindow) {
  struct Case {
    int rows, columns;              // the terminal
    int cursor_row, cursor_column;  // 1-based, on the screen
    int text_row, text_column;      // one character, 1-based, on the screen
    int row;                        // where the shell goes on, 0-based, on the terminal
  };
  // clang-format off
  const Case cases[] = {
      {20, 60, 10, 5, 15, 50, 15},   // the window at the top-left: text below the cursor
      {20, 60, 10, 80, 15, 75, 15},  // the window 20 columns in: text at its right
      {20, 60, 10, 80, 15, 10, 10},  // text left of the window: the line below the cursor
      {20, 60, 25, 1, 22, 1, 19},    // the window 5 rows down: text above the cursor
      {30, 100, 1, 1, 20, 1, 20},    // a larger terminal: the screen at its top-left
      {1, 1, 13, 40, 13, 40, 1},     // one cell, the cursor's, showing text: past its end
  };
  // clang-format on
  for (const char* term : {"xterm-256color", "linux"}) {
    LOAD_OR_SKIP(caps, term);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(term) + " " + std::to_string(c.columns) + "x" +
                   std::to_string(c.rows) + " cursor " + std::to_string(c.cursor_row) + "," +
                   std::to_string(c.cursor_column));
      DisplayMemory memory;
      clear(memory, test::attr::white_on_blue);
      write_text(memory, c.text_row, c.text_column, "T", test::attr::white_on_blue);
      memory.cursor_row = c.cursor_row;
      memory.cursor_column = c.cursor_column;
      TerminalView view(c.rows, c.columns);
      Emulator terminal(c.rows, c.columns, *caps);
      terminal.feed(frame(*caps, view, memory));
      EXPECT_EQ(row_below_written(*caps, view, memory), c.row);
      std::string tail;
      render_restore(*caps, view, memory, tail);
      terminal.feed(tail);
      EXPECT_EQ(terminal.row(), std::min(c.row, c.rows - 1));
    }
  }
}

// Random edits of the kinds the program makes, on terminals of several kinds and sizes; after
// every frame the terminal must show the memory exactly (on libvterm too, for xterm, screen and
// the Linux console).
TEST(Renderer, RandomEditsAlwaysLeaveTheTerminalShowingTheMemory) {
  struct Size {
    int rows, columns;
  };
  const std::uint8_t palette[] = {0x07, 0x3E, 0x3F, 0x4F, 0x20, 0x30, 0x9A, 0x1F};
  for (const char* term : {"xterm-256color", "linux", "screen-256color", "tmux-256color", "screen",
                           "ansi", "vt100", "rxvt-unicode"}) {
    const TerminalCapabilities* caps = capabilities(term);
    if (caps == nullptr) continue;
    for (Size size :
         {Size{25, 80}, Size{24, 80}, Size{30, 100}, Size{20, 60}, Size{25, 81}, Size{1, 1}}) {
      SCOPED_TRACE(std::string(term) + " " + std::to_string(size.columns) + "x" +
                   std::to_string(size.rows));
      std::mt19937 random(12345);
      auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
      };
      DisplayMemory memory;
      TerminalView view(size.rows, size.columns);
      Terminals terminal(size.rows, size.columns, *caps);
      for (int step = 0; step < 200; ++step) {
        std::uint8_t attr =
            pick(0, 9) == 0 ? static_cast<std::uint8_t>(pick(0, 255)) : palette[pick(0, 7)];
        switch (pick(0, 6)) {
          case 0: clear(memory, attr); break;
          case 1:
            for (int k = pick(1, 3); k > 0; --k) scroll_text_area(memory, attr);
            write_text(memory, 24, 1, "scrolled in", attr);
            // now and then the whole screen, as teletype output below the last row does
            if (pick(0, 2) == 0) memory.scroll_up(1, kScreenRows, Cell{' ', attr});
            break;
          case 2: {
            std::string text;
            for (int k = pick(1, 90); k > 0; --k) {
              text += static_cast<char>(pick(0, 3) == 0 ? pick(0, 255) : pick('a', 'z'));
            }
            write_text(memory, pick(1, 25), pick(1, 80), text, attr);
            break;
          }
          case 3:
            write_text(memory, memory.cursor_row, memory.cursor_column, "k", attr);
            memory.cursor_column = std::min(memory.cursor_column + 1, 80);
            break;
          case 4:
            memory.cursor_row = pick(1, 25);
            memory.cursor_column = pick(1, 80);
            memory.cursor_shape = static_cast<CursorShape>(pick(0, 2));
            break;
          case 5: write_text(memory, pick(1, 25), pick(70, 80), std::string(11, '#'), attr); break;
          default: break;  // nothing changed
        }
        if (pick(0, 3) == 0) continue;  // edits pile up for the next frame
        terminal.feed(frame(*caps, view, memory));
        ASSERT_TRUE(terminal.show(*caps, memory, size.rows, size.columns, view.top, view.left))
            << "step " << step;
      }
    }
  }
  SKIP_WITHOUT_LIBVTERM();
}

// The worked example as a person types it, each key its own frame, drawn on terminals of each
// kind and at 80 x 25 and 80 x 24: after every frame the terminal (the model and libvterm)
// shows the memory, cell by cell with colours (erased cells included).
class EmulatedDisplay : public Display {
 public:
  EmulatedDisplay(const TerminalCapabilities& caps, int rows)
      : caps_(caps),
        view_(rows, kScreenColumns),
        terminal_(rows, kScreenColumns, caps),
        rows_(rows) {}
  DisplayMemory& memory() override { return memory_; }
  void present() override {
    std::string out;
    render_frame(caps_, view_, memory_, out);
    terminal_.feed(out);
    ++frames;
    auto result = terminal_.show(caps_, memory_, rows_, kScreenColumns, view_.top, view_.left);
    if (!result) failures.push_back("frame " + std::to_string(frames) + ": " + result.message());
  }
  void beep() override {}

  int frames = 0;
  std::vector<std::string> failures;

 private:
  const TerminalCapabilities& caps_;
  DisplayMemory memory_;
  TerminalView view_;
  Terminals terminal_;
  int rows_;
};

TEST(Renderer, EveryFrameOfTheWorkedExampleShowsTheScreen) {
  for (const char* term : {"xterm-256color", "screen-256color", "linux"}) {
    LOAD_OR_SKIP(caps, term);
    for (int rows : {25, 24}) {
      const long libvterm_before = libvterm_frames();
      EmulatedDisplay display(*caps, rows);
      test::run_worked_dialogue(display);
      EXPECT_GT(display.frames, 30) << term;
      EXPECT_EQ(display.failures, std::vector<std::string>{}) << term << " " << rows << " rows";
      if (kLibvterm) {
        EXPECT_EQ(libvterm_frames() - libvterm_before, display.frames) << term;
      }
    }
  }
  SKIP_WITHOUT_LIBVTERM();
}

}  // namespace
}  // namespace dipolo
