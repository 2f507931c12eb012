#include "platform/terminal_capabilities.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/ascii.h"
#include "platform/terminfo_expansion.h"

namespace dipolo {

namespace {

// ---------------------------------------------------------------------------------------------
// Colours

struct Rgb {
  int r, g, b;
};

// The PC text palette as the VGA shows it.
// clang-format off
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
// clang-format on

// ANSI colour number of PC colours 0..7: the two orders differ in where blue/red and
// cyan/brown stand.
constexpr std::array<int, 8> kPcToAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

// Entry 16..255 of the xterm palette: a 6 x 6 x 6 colour cube, then 24 greys.
constexpr Rgb palette_entry(int index) {
  constexpr std::array<int, 6> kLevels = {0, 95, 135, 175, 215, 255};
  if (index >= 232) {
    int grey = 8 + 10 * (index - 232);
    return {grey, grey, grey};
  }
  int cube = index - 16;
  return {kLevels[cube / 36], kLevels[(cube / 6) % 6], kLevels[cube % 6]};
}

constexpr int nearest_palette_entry(Rgb want) {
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
// Reading the description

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

// The description's capabilities as the loader takes them: padding removed from the strings.
struct Reader {
  const TerminalDescription& description;
  std::string string(const char* name) const { return without_padding(description.string(name)); }
  int number(const char* name) const { return description.number(name); }
  bool flag(const char* name) const { return description.flag(name); }
};

// A format expanded with its parameters, padding removed.
std::string expand(const std::string& format, std::initializer_list<TerminfoParameter> parameters) {
  if (format.empty()) return {};
  std::string out = expand_terminfo(format, parameters);
  if (out.find("$<") != std::string::npos) return without_padding(out);
  return out;
}

// A format of one number parameter, expanded with n.
std::string expand_with(const std::string& format, int n) { return expand(format, {n}); }

// What repeats the character just written n more times: "rep" asked for n + 1 of an 'x', less
// the 'x' itself; "" where that is not its form.
std::string repeat_more(const std::string& rep, int n) {
  std::string once_and_more = expand(rep, {'x', n + 1});
  if (once_and_more.size() > 1 && once_and_more[0] == 'x') return once_and_more.substr(1);
  return {};
}

void load_colours(const Reader& d, TerminalCapabilities& caps) {
  std::string setaf = d.string("setaf"), setab = d.string("setab");
  std::string setf = d.string("setf"), setb = d.string("setb");
  int colours = d.number("colors");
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
  for (int pc = 0; pc < 16; ++pc) {
    caps.foreground_index[pc] = pc_order ? (pc & 7) : terminal_colour(pc, caps.depth);
    caps.foreground_bold[pc] = caps.depth == ColourDepth::eight && pc >= 8 && !caps.bold.empty();
  }
  // A PC colour's sequence is the format given the terminal's number for the colour (a dark
  // background's is its foreground's).
  const auto expansion = [index = caps.foreground_index](const std::string& format, int pc) {
    return expand(format, {index[static_cast<std::size_t>(pc)]});
  };
  caps.foreground.set_format(pc_order ? setf : setaf, expansion);
  caps.background.set_format(pc_order ? setb : setab, expansion);
}

void load_motion(const Reader& d, TerminalCapabilities& caps) {
  caps.cursor_address_format = d.string("cup");
  caps.cursor_home = d.string("home");
  caps.carriage_return = d.string("cr");
  caps.cursor_up = d.string("cuu1");
  caps.cursor_down = d.string("cud1");
  caps.cursor_right = d.string("cuf1");
  caps.cursor_left = d.string("cub1");
  caps.up_by.set_format(d.string("cuu"), expand_with);
  caps.down_by.set_format(d.string("cud"), expand_with);
  caps.right_by.set_format(d.string("cuf"), expand_with);
  caps.left_by.set_format(d.string("cub"), expand_with);
  caps.row_address.set_format(d.string("vpa"), expand_with);
  caps.column_address.set_format(d.string("hpa"), expand_with);
}

void load_erase_and_scroll(const Reader& d, TerminalCapabilities& caps) {
  std::string clear = d.string("clear"), ed = d.string("ed");
  if (!clear.empty()) {
    caps.clear_screen = clear;
  } else if (!ed.empty()) {
    std::string home = !caps.cursor_home.empty()   ? caps.cursor_home
                       : caps.can_address_cursor() ? caps.cursor_address(0, 0)
                                                   : std::string{};
    if (!home.empty()) caps.clear_screen = home + ed;
  }
  caps.clear_to_end_of_line = d.string("el");
  caps.erase_characters.set_format(d.string("ech"), expand_with);
  caps.scroll_region_format = d.string("csr");
  caps.scroll_forward = d.string("ind");
  caps.scroll_forward_by.set_format(d.string("indn"), expand_with);
  caps.auto_margins_off = d.string("rmam");
  caps.auto_margins_on = d.string("smam");
  caps.repeat_previous.set_format(d.string("rep"), repeat_more);
  // A terminal that erases in the background colour shows an erased cell as a blank in that
  // colour: the renderer erases runs of blanks where that is cheaper than writing them.
  caps.erase_blanks = caps.erase_uses_background;
}

void load_cursor_shapes(const Reader& d, TerminalCapabilities& caps) {
  caps.cursor_invisible = d.string("civis");
  caps.cursor_normal = d.string("cnorm");
  caps.cursor_very_visible = d.string("cvvis");
  // The cursor-style extension: 1 blinking block, 3 blinking underline (the PC's cursor
  // blinks). In its usual form (DECSCUSR, "\e[N q") style 0 is the shape the user configured;
  // Se is often a fixed shape instead (a steady block on xterm), so it serves only where the
  // style has another form.
  std::string style = d.string("Ss");
  if (!style.empty()) {
    caps.cursor_style_underline = expand(style, {3});
    caps.cursor_style_block = expand(style, {1});
    std::string user_shape = expand(style, {0});
    std::string reset = d.string("Se");
    caps.cursor_style_default = user_shape == "\x1b[0 q" || reset.empty() ? user_shape : reset;
  }
}

}  // namespace

int terminal_colour(int pc, ColourDepth depth) {
  pc &= 0x0F;
  switch (depth) {
    case ColourDepth::full: {
      // Worked out by the compiler: nothing of it is left to the program's start.
      static constexpr std::array<int, 16> kNearest = [] {
        std::array<int, 16> nearest{};
        for (std::size_t i = 0; i < nearest.size(); ++i) {
          nearest[i] = nearest_palette_entry(kPcPalette[i]);
        }
        return nearest;
      }();
      return kNearest[pc];
    }
    case ColourDepth::sixteen: return kPcToAnsi[pc & 7] + (pc >= 8 ? 8 : 0);
    case ColourDepth::eight: return kPcToAnsi[pc & 7];
    case ColourDepth::none: break;
  }
  return 0;
}

const std::string& TerminalCapabilities::cursor_address(int row, int column) const {
  static const std::string kNone;
  if (!can_address_cursor() || row < 0 || row >= kScreenRows || column < 0 ||
      column >= kScreenColumns) {
    return kNone;
  }
  std::vector<std::string>& in_row = cursor_addresses[static_cast<std::size_t>(row)];
  if (in_row.empty()) in_row.resize(kScreenColumns);
  std::string& address = in_row[static_cast<std::size_t>(column)];
  if (address.empty()) {
    address = expand(cursor_address_format, {row, column});
  }
  return address;
}

std::string TerminalCapabilities::scroll_region(int top, int bottom) const {
  return expand(scroll_region_format, {top, bottom});
}

TerminalCapabilities::TerminalCapabilities(const TerminalDescription& description,
                                           const Charset& glyphs) {
  const Reader d{description};
  TerminalCapabilities& caps = *this;
  caps.name = description.name();
  caps.auto_margins = d.flag("am");
  caps.deferred_wrap = d.flag("xenl");
  caps.erase_uses_background = d.flag("bce");
  const int stated_lines = d.number("lines"), stated_columns = d.number("cols");
  if (stated_lines > 0) caps.lines = stated_lines;
  if (stated_columns > 0) caps.columns = stated_columns;
  caps.reset_attributes = d.string("sgr0");
  caps.bold = d.string("bold");
  caps.blink = d.string("blink");
  load_colours(d, caps);
  caps.glyph = glyph_table(glyphs);
  load_motion(d, caps);
  load_erase_and_scroll(d, caps);
  load_cursor_shapes(d, caps);
  caps.bell = d.string("bel");
  if (caps.bell.empty()) caps.bell.assign(1, static_cast<char>(ascii::bell));
}

}  // namespace dipolo
