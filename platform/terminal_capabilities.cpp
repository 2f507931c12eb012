#include "platform/terminal_capabilities.h"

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

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/cp437.h"

namespace dipolo {

namespace {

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

// The plain forms of terminfo's parameter language, as most cursor, erase and repeat
// capabilities are written ("\e[%i%p1%d;%p2%dH", "%p1%c\e[%p2%{1}%-%db"): literal text, %i,
// %p1 and %p2, constants, + and -, %d and %c, %%. Expanding these here is the bulk of reading a
// terminal's description (thousands of cursor addresses); nullopt for anything else, which
// tiparm expands.
std::optional<std::string> expand_plain(std::string_view format, int first, int second) {
  std::string out;  // most expansions are short enough to need no allocation
  int parameters[2] = {first, second};
  int stack[8];
  int depth = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    if (++i >= format.size()) return std::nullopt;
    char op = format[i];
    if (op == '%') {
      out += '%';
    } else if (op == 'i') {
      ++parameters[0];
      ++parameters[1];
    } else if (op == 'p' && i + 1 < format.size() &&
               (format[i + 1] == '1' || format[i + 1] == '2')) {
      if (depth == 8) return std::nullopt;
      stack[depth++] = parameters[format[++i] - '1'];
    } else if (op == '{') {
      std::size_t end = format.find('}', i);
      if (end == std::string_view::npos || depth == 8) return std::nullopt;
      int value = 0;
      for (std::size_t k = i + 1; k < end; ++k) {
        if (format[k] < '0' || format[k] > '9') return std::nullopt;
        value = value * 10 + (format[k] - '0');
      }
      stack[depth++] = value;
      i = end;
    } else if ((op == '+' || op == '-') && depth >= 2) {
      int b = stack[--depth], a = stack[--depth];
      stack[depth++] = op == '+' ? a + b : a - b;
    } else if (op == 'd' && depth >= 1) {
      char digits[12];
      auto end = std::to_chars(digits, digits + sizeof digits, stack[--depth]).ptr;
      out.append(digits, end);
    } else if (op == 'c' && depth >= 1) {
      int ch = stack[--depth];
      if (ch == 0) return std::nullopt;  // terminfo's own rule for a NUL: left to tiparm
      out += static_cast<char>(ch);
    } else {
      return std::nullopt;
    }
  }
  return out;
}

std::string expand(const std::string& format, int first, int second = 0) {
  if (format.empty()) return {};
  if (auto plain = expand_plain(format, first, second)) {
    return plain->find("$<") == std::string::npos ? std::move(*plain) : without_padding(*plain);
  }
  const char* text = tiparm(format.c_str(), first, second);
  return text == nullptr ? std::string{} : without_padding(text);
}

// A format expanded for many parameters, read once. The plain forms compute nothing but sums
// of the parameters and constants, so each number they print is first * parameter 1 + second *
// parameter 2 + constant; the format is read into its literal text and these numbers, and each
// expansion only prints them. The same text as expand(), which it falls back on where
// expand_plain() would.
class Expansion {
 public:
  explicit Expansion(const std::string& format) : format_(format) { plain_ = read(format_); }
  Expansion(const Expansion&) = delete;  // its pieces point into its own copy of the format
  Expansion& operator=(const Expansion&) = delete;

  std::string operator()(int first, int second = 0) const {
    if (format_.empty()) return {};
    if (plain_) {
      std::string out;
      bool done = true;
      for (const Piece& piece : pieces_) {
        const int value = piece.value.first * first + piece.value.second * second +
                          piece.value.constant;
        if (piece.print == 'd') {
          char digits[12];
          auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
          out.append(digits, end);
        } else if (piece.print == 'c') {
          if (value == 0) {  // terminfo's own rule for a NUL: left to tiparm
            done = false;
            break;
          }
          out += static_cast<char>(value);
        } else {
          out.append(piece.text);
        }
      }
      if (done) return out.find("$<") == std::string::npos ? out : without_padding(out);
    }
    return expand(format_, first, second);
  }

 private:
  struct Value {
    int first = 0, second = 0, constant = 0;
  };
  struct Piece {
    std::string_view text;  // printed as it is when print is 0
    char print = 0;         // 'd' or 'c': the value, as a number or as a character
    Value value;
  };

  // Whether the format is a plain one (as expand_plain() reads it), its pieces into pieces_.
  bool read(std::string_view format) {
    Value parameters[2] = {{1, 0, 0}, {0, 1, 0}};
    Value stack[8];
    int depth = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
      if (format[i] != '%') {
        std::size_t next = i + 1;
        while (next < format.size() && format[next] != '%') ++next;
        pieces_.push_back({format.substr(i, next - i), 0, {}});
        i = next - 1;
        continue;
      }
      if (++i >= format.size()) return false;
      char op = format[i];
      if (op == '%') {
        pieces_.push_back({format.substr(i, 1), 0, {}});
      } else if (op == 'i') {
        ++parameters[0].constant;
        ++parameters[1].constant;
      } else if (op == 'p' && i + 1 < format.size() &&
                 (format[i + 1] == '1' || format[i + 1] == '2')) {
        if (depth == 8) return false;
        stack[depth++] = parameters[format[++i] - '1'];
      } else if (op == '{') {
        std::size_t end = format.find('}', i);
        if (end == std::string_view::npos || depth == 8) return false;
        int value = 0;
        for (std::size_t k = i + 1; k < end; ++k) {
          if (format[k] < '0' || format[k] > '9') return false;
          value = value * 10 + (format[k] - '0');
        }
        stack[depth++] = {0, 0, value};
        i = end;
      } else if ((op == '+' || op == '-') && depth >= 2) {
        Value b = stack[--depth], a = stack[--depth];
        const int sign = op == '+' ? 1 : -1;
        stack[depth++] = {a.first + sign * b.first, a.second + sign * b.second,
                          a.constant + sign * b.constant};
      } else if ((op == 'd' || op == 'c') && depth >= 1) {
        pieces_.push_back({{}, op, stack[--depth]});
      } else {
        return false;
      }
    }
    return true;
  }

  std::string format_;
  std::vector<Piece> pieces_;
  bool plain_ = false;
};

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
    caps.cursor_address_format = cup;
    caps.cursor_addresses.resize(kCells);
    // A form that only terminfo expands is expanded now, while the description is current.
    if (!expand_plain(cup, 0, 0)) {
      for (int row = 0; row < kScreenRows; ++row) {
        for (int column = 0; column < kScreenColumns; ++column) {
          caps.cursor_addresses[row * kScreenColumns + column] = expand(cup, row, column);
        }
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
  const Expansion up(cuu), down(cud), right(cuf), left(cub), to_row(vpa), to_column(hpa);
  for (int n = 1; n <= kScreenRows; ++n) {
    caps.up_by[n] = up(n);
    caps.down_by[n] = down(n);
  }
  for (int n = 1; n <= kScreenColumns + 1; ++n) {
    caps.right_by[n] = right(n);
    caps.left_by[n] = left(n);
  }
  for (int row = 0; row < kScreenRows; ++row) caps.row_address[row] = to_row(row);
  for (int column = 0; column < kScreenColumns; ++column) {
    caps.column_address[column] = to_column(column);
  }
}

void load_erase_and_scroll(TerminalCapabilities& caps) {
  std::string clear = string_capability("clear"), ed = string_capability("ed");
  if (!clear.empty()) {
    caps.clear_screen = clear;
  } else if (!ed.empty()) {
    std::string home = !caps.cursor_home.empty()      ? caps.cursor_home
                       : caps.can_address_cursor() ? caps.cursor_address(0, 0)
                                                      : std::string{};
    if (!home.empty()) caps.clear_screen = home + ed;
  }
  caps.clear_to_end_of_line = string_capability("el");
  std::string ech = string_capability("ech");
  const Expansion erase(ech);
  for (int n = 1; n <= kScreenColumns; ++n) caps.erase_characters[n] = erase(n);
  caps.scroll_region_format = string_capability("csr");
  caps.scroll_forward = string_capability("ind");
  std::string indn = string_capability("indn");
  const Expansion scroll(indn);
  for (int n = 1; n < kScreenRows; ++n) caps.scroll_forward_by[n] = scroll(n);
  caps.auto_margins_off = string_capability("rmam");
  caps.auto_margins_on = string_capability("smam");
  const Expansion repeat(string_capability("rep"));
  for (int n = 1; n <= kScreenColumns; ++n) {
    std::string once_and_more = repeat('x', n + 1);
    if (once_and_more.size() > 1 && once_and_more[0] == 'x') {
      caps.repeat_previous[n] = once_and_more.substr(1);
    }
  }
  // A terminal that erases in the background colour shows an erased cell as a blank in that
  // colour: the renderer erases runs of blanks where that is cheaper than writing them.
  caps.erase_blanks = caps.erase_uses_background;
}

void load_cursor_shapes(TerminalCapabilities& caps) {
  caps.cursor_invisible = string_capability("civis");
  caps.cursor_normal = string_capability("cnorm");
  caps.cursor_very_visible = string_capability("cvvis");
  // The cursor-style extension: 1 blinking block, 3 blinking underline (the PC's cursor
  // blinks). In its usual form (DECSCUSR, "\e[N q") style 0 is the shape the user configured;
  // Se is often a fixed shape instead (a steady block on xterm), so it serves only where the
  // style has another form.
  std::string style = string_capability("Ss");
  if (!style.empty()) {
    caps.cursor_style_underline = expand(style, 3);
    caps.cursor_style_block = expand(style, 1);
    std::string user_shape = expand(style, 0);
    std::string reset = string_capability("Se");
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
    case ColourDepth::sixteen:
      return kPcToAnsi[pc & 7] + (pc >= 8 ? 8 : 0);
    case ColourDepth::eight:
      return kPcToAnsi[pc & 7];
    case ColourDepth::none:
      break;
  }
  return 0;
}

const std::string& TerminalCapabilities::cursor_address(int row, int column) const {
  static const std::string kNone;
  if (!can_address_cursor() || row < 0 || row >= kScreenRows || column < 0 ||
      column >= kScreenColumns) {
    return kNone;
  }
  std::string& address = cursor_addresses[static_cast<std::size_t>(row * kScreenColumns + column)];
  if (address.empty()) {
    if (auto plain = expand_plain(cursor_address_format, row, column)) {
      address = without_padding(*plain);
    }
  }
  return address;
}

std::string TerminalCapabilities::scroll_region(int top, int bottom) const {
  return expand(scroll_region_format, top, bottom);
}

namespace {

// Where terminfo finds the description of a terminal type: a file named after the type, in a
// folder named after its first letter (or that letter's hex code), in each of the terminfo
// folders in turn.
struct DescriptionFile {
  std::string path;  // empty: no description anywhere
  int error = 0;     // why it cannot be read, 0 when it can
};

DescriptionFile find_description(const std::string& type) {
  std::vector<std::string> folders;
  auto from_variable = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
  };
  const std::vector<std::string> system = {"/etc/terminfo", "/lib/terminfo",
                                           "/usr/share/terminfo"};
  if (!from_variable("TERMINFO").empty()) folders.push_back(from_variable("TERMINFO"));
  if (!from_variable("HOME").empty()) folders.push_back(from_variable("HOME") + "/.terminfo");
  const std::string dirs = from_variable("TERMINFO_DIRS");
  for (std::size_t start = 0; !dirs.empty() && start <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    if (end == start) {
      folders.insert(folders.end(), system.begin(), system.end());
    } else {
      folders.push_back(dirs.substr(start, end - start));
    }
    start = end + 1;
  }
  folders.insert(folders.end(), system.begin(), system.end());
  static constexpr char kHex[] = "0123456789abcdef";
  const auto first = static_cast<unsigned char>(type[0]);
  for (const std::string& folder : folders) {
    for (const std::string& letter : {std::string(1, type[0]),
                                     std::string{kHex[first >> 4], kHex[first & 0xF]}}) {
      DescriptionFile file{folder + "/" + letter + "/" + type, 0};
      int fd;
      do {
        fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
      } while (fd < 0 && errno == EINTR);
      if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) continue;
      if (fd < 0) {
        file.error = errno;
        return file;
      }
      char byte;
      ssize_t got;
      do {
        got = ::read(fd, &byte, 1);
      } while (got < 0 && errno == EINTR);
      if (got < 0) file.error = errno;
      ::close(fd);
      return file;
    }
  }
  return {};
}

}  // namespace

constexpr std::size_t kTerminfoRoom = 64 * 1024;

std::optional<TerminalCapabilities> TerminalCapabilities::load(const char* term, int fd,
                                                               bool keep_as_current,
                                                               std::string* unreadable) {
  TERMINAL* previous = cur_term;
  constexpr int kTries = 3;
  for (int attempt = 1;; ++attempt) {
    // terminfo does not check all of its allocations: the memory it needs (some 20 KB for a
    // common description) is made sure of first, left in the heap for it, and memory that runs
    // out here is the out-of-memory ending instead of a crash inside the library.
    void* room = std::malloc(kTerminfoRoom);
    if (room == nullptr) throw std::bad_alloc();
    std::free(room);
    int error = 0;
    errno = 0;
    if (setupterm(term, fd, &error) == 0) break;
    const int setup_error = errno;
    set_curterm(previous);
    // The library's memory ran out: an out-of-memory ending, not a missing description.
    if (setup_error == ENOMEM) throw std::bad_alloc();
    const char* type = term != nullptr ? term : std::getenv("TERM");
    if (type == nullptr || *type == '\0') return std::nullopt;
    // terminfo says only that it found nothing: whether there is a description that cannot be
    // read is asked of the files themselves.
    const DescriptionFile file = find_description(type);
    if (file.path.empty()) return std::nullopt;
    const bool passing = file.error == 0 || file.error == EINTR || file.error == EAGAIN;
    if (passing && attempt < kTries) continue;
    if (unreadable != nullptr) {
      *unreadable = file.path + ": " +
                    (file.error != 0 ? std::strerror(file.error) : "terminfo could not read it");
    }
    return std::nullopt;
  }
  // Filled where it is returned: the capabilities are large, and moving them costs.
  std::optional<TerminalCapabilities> loaded(std::in_place);
  TerminalCapabilities& caps = *loaded;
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
  return loaded;
}

}  // namespace dipolo
