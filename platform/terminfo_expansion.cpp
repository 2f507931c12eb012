#include "platform/terminfo_expansion.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>

namespace dipolo {

namespace {

constexpr std::size_t kStackSize = 20;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }

// Arithmetic as the machine's int does it, without the undefined cases: results wrap.
int wrap(std::uint32_t value) { return static_cast<int>(value); }
int add(int a, int b) {
  return wrap(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
int subtract(int a, int b) {
  return wrap(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
int multiply(int a, int b) {
  return wrap(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
int divide(int a, int b) {
  if (b == 0) return 0;
  if (b == -1) return subtract(0, a);  // the one quotient that does not fit
  return a / b;
}
int remainder(int a, int b) {
  if (b == 0 || b == -1) return 0;
  return a % b;
}

// A value on the stack: trivial, so that the stack costs nothing to set up.
struct Value {
  int number;
  bool is_text;
  bool marked;  // at the stack's bottom when %i came, which termcap's style would change
  const char* text_data;
  std::size_t text_size;
  std::string_view text() const { return {text_data, text_size}; }
};

Value number_value(int number) { return Value{number, false, false, nullptr, 0}; }

class Stack {
 public:
  void push(Value value) {
    if (depth_ < kStackSize) values_[depth_++] = value;
  }
  void push_number(int number) { push(number_value(number)); }
  int pop_number() {
    if (depth_ == 0) {
      underflowed_ = true;
      return 0;
    }
    const Value& value = values_[--depth_];
    marked_popped_ = marked_popped_ || value.marked;
    return value.is_text ? 0 : value.number;
  }
  std::string_view pop_text() {
    if (depth_ == 0) {
      underflowed_ = true;
      return {};
    }
    const Value& value = values_[--depth_];
    marked_popped_ = marked_popped_ || value.marked;
    return value.is_text ? value.text() : std::string_view();
  }
  // Whether a pop has found the stack empty, or taken a marked value.
  bool underflowed() const { return underflowed_; }
  bool marked_popped() const { return marked_popped_; }
  // Marks the values at the bottom, positions 0 and 1, that the stack holds.
  void mark_bottom() {
    for (std::size_t i = 0; i < 2 && i < depth_; ++i) values_[i].marked = true;
  }
  // The value `index` places from the bottom (for %i after termcap's style of loading).
  Value& at(std::size_t index) { return values_[index]; }
  std::size_t depth() const { return depth_; }

 private:
  Value values_[kStackSize];  // below depth_ only: nothing else is read
  std::size_t depth_ = 0;
  bool underflowed_ = false;
  bool marked_popped_ = false;
};

// The variables a-z and A-Z of one expansion, each 0 until set (most formats set none).
class Variables {
 public:
  void set(char name, int value) {
    const int slot = index(name);
    values_[slot] = value;
    set_ |= std::uint64_t{1} << slot;
  }
  int get(char name) const {
    const int slot = index(name);
    return (set_ >> slot & 1) != 0 ? values_[slot] : 0;
  }

 private:
  static int index(char name) { return is_upper(name) ? name - 'A' : 26 + (name - 'a'); }
  int values_[52];  // read only where set_ has the bit
  std::uint64_t set_ = 0;
};

// What comes between a '%' and its operation: printf's flags, width and precision.
struct Conversion {
  std::size_t first = 0, last = 0;  // where they are written in the format (":" included)
  bool plain = true;                // none of them: a bare "%d"
  int width = 0;
  int precision = -1;  // -1: none
  bool left = false;
};

// Reads the flags, width and precision at `at`; returns the index of the operation character
// (or the format's end). A width or precision above 10000, or a second '.', drops them all.
std::size_t read_conversion(std::string_view format, std::size_t at, Conversion& conversion) {
  conversion.first = conversion.last = at;
  if (at < format.size()) {
    const char c = format[at];
    if (!is_digit(c) && c != '.' && c != '#' && c != ' ' && c != ':') return at;  // the most
  }
  bool minus_allowed = false, dot = false, error = false;
  int value = 0;
  for (; at < format.size(); ++at) {
    const char c = format[at];
    if (c == '.') {
      if (dot) {
        error = true;
      } else {
        dot = true;
        conversion.width = value;
      }
      value = 0;
    } else if (c == '#' || c == ' ' || c == ':') {
      minus_allowed = minus_allowed || c == ':';
    } else if (c == '-' && minus_allowed) {
      conversion.left = true;
    } else if (is_digit(c)) {
      if (value <= 10000) value = value * 10 + (c - '0');
      if (value > 10000) error = true;
    } else {
      break;  // the operation, printed or not
    }
  }
  if (error || at == conversion.first) {
    conversion = Conversion{at, at};
    return at;
  }
  conversion.plain = false;
  conversion.last = at;
  if (dot) {
    conversion.precision = value;
  } else {
    conversion.width = value;
  }
  return at;
}

// A number with printf's flags, width or precision, as printf writes it.
void print_formatted_number(std::string_view format, const Conversion& conversion, char letter,
                            int number, std::string& out) {
  std::string printf_format = "%";
  for (std::size_t at = conversion.first; at < conversion.last; ++at) {
    if (format[at] != ':') printf_format += format[at];
  }
  printf_format += letter;
  const int length = std::snprintf(nullptr, 0, printf_format.c_str(), number);
  if (length <= 0) return;
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), printf_format.c_str(), number);
  out.append(text.data(), static_cast<std::size_t>(length));
}

void print_number(std::string_view format, const Conversion& conversion, char letter, int number,
                  std::string& out) {
  if (conversion.plain && letter == 'd') {
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out.append(digits, end);
    return;
  }
  print_formatted_number(format, conversion, letter, number, out);
}

void print_text(const Conversion& conversion, std::string_view text, std::string& out) {
  if (conversion.precision >= 0) {
    text = text.substr(0, std::min<std::size_t>(text.size(), conversion.precision));
  }
  const std::size_t pad =
      conversion.width > static_cast<int>(text.size()) ? conversion.width - text.size() : 0;
  if (!conversion.left) out.append(pad, ' ');
  out.append(text);
  if (conversion.left) out.append(pad, ' ');
}

// How many parameters a format in termcap's style (no %p) pops in turn, as the terminfo library
// counts them: the pops of nothing pushed before, two at the most. Whether the format names a
// parameter (%p1 .. %p9) at all is `named`.
std::size_t termcap_pops(std::string_view format, bool& named) {
  named = false;
  int level = -1;  // values pushed, less one
  int last_pushed = -1;
  std::size_t pops = 0;
  auto bump = [&] {
    if (level < 0 && pops < 2) ++pops;
  };
  for (std::size_t at = 0; at < format.size(); ++at) {
    if (format[at] != '%') continue;
    Conversion ignored;
    at = read_conversion(format, at + 1, ignored);
    if (at >= format.size()) break;
    switch (format[at]) {
      case 'd':
      case 'o':
      case 'x':
      case 'X':
      case 'c':
        if (last_pushed <= 0) bump();
        --level;
        last_pushed = -1;
        break;
      case 'l':
      case 's':
        if (last_pushed > 0) --level;
        bump();
        break;
      case 'p':
        if (++at < format.size() && is_digit(format[at])) {
          ++level;
          last_pushed = format[at] - '0';
          if (last_pushed > 0) named = true;
        }
        break;
      case 'P': ++at; break;
      case 'g':
        ++level;
        ++at;
        break;
      case '\'':
        ++level;
        at += 2;
        last_pushed = -1;
        break;
      case '{':
        ++level;
        ++at;
        while (at < format.size() && is_digit(format[at])) ++at;
        break;
      case '+':
      case '-':
      case '*':
      case '/':
      case 'm':
      case 'A':
      case 'O':
      case '&':
      case '|':
      case '^':
      case '=':
      case '<':
      case '>':
        bump();
        --level;
        last_pushed = -1;
        break;
      case '!':
      case '~':
        bump();
        last_pushed = -1;
        break;
      default: break;
    }
  }
  return pops;
}

// From just after a %t whose condition is false: the index of the 'e' of the %e or the ';' of
// the %; that ends the then-part (of `stop_at_else` false: only a %;), or the format's end.
std::size_t skip_branch(std::string_view format, std::size_t at, bool stop_at_else) {
  int level = 0;
  while (at < format.size()) {
    if (format[at] == '%') {
      if (++at >= format.size()) break;
      const char c = format[at];
      if (c == '?') {
        ++level;
      } else if (c == ';') {
        if (level == 0) return at;
        --level;
      } else if (c == 'e' && level == 0 && stop_at_else) {
        return at;
      }
    }
    if (at < format.size()) ++at;
  }
  return at;
}

// Whether a format is in termcap's style (it names no parameter, and its pops take the
// parameters in turn from a stack loaded with them) is only asked where it makes a difference:
// at a pop from an empty stack, near the stack's depth (the values loaded take room), and at a
// pop of a value that was at the stack's bottom when %i came (in termcap's style %i also sets
// the two values there). Most formats never get there.
enum class Style { unknown, terminfo, termcap };

// One expansion of the format (termcap's style known or not); false when it has found that the
// format is in termcap's style and must be expanded again as one.
bool expand_as(std::string_view format, std::span<const TerminfoParameter> parameters, Style style,
               std::string& out) {
  // termcap's style takes only the parameters its pops count (the others are 0), and has them
  // on the stack already, the first on top.
  std::size_t loaded = kTerminfoParameters;
  if (style == Style::termcap) {
    bool named = false;
    loaded = termcap_pops(format, named);
  }
  // Parameter i (0-based), as %i has left it: those not given are 0.
  int increment = 0;  // 1 after %i, for the first two
  auto parameter = [&parameters, &increment, loaded](std::size_t i) {
    if (i < parameters.size() && i < loaded && parameters[i].is_text()) {
      const std::string_view text = parameters[i].text();
      return Value{0, true, false, text.data(), text.size()};
    }
    const int number = i < parameters.size() && i < loaded ? parameters[i].number() : 0;
    return number_value(i < 2 ? add(number, increment) : number);
  };
  Variables variables;
  Stack stack;
  if (style == Style::termcap) {
    for (std::size_t i = loaded; i-- > 0;) stack.push(parameter(i));
  }
  // Settles the style where it matters; false when the expansion must start again.
  auto settle = [&]() {
    if (style != Style::unknown) return true;
    bool named = false;
    termcap_pops(format, named);
    style = named ? Style::terminfo : Style::termcap;
    return style == Style::terminfo;
  };

  for (std::size_t at = 0; at < format.size(); ++at) {
    if (format[at] != '%') {
      std::size_t next = at + 1;
      while (next < format.size() && format[next] != '%') ++next;
      out.append(format.substr(at, next - at));
      at = next - 1;
      continue;
    }
    Conversion conversion;
    at = read_conversion(format, at + 1, conversion);
    if (at >= format.size()) break;
    const char op = format[at];
    switch (op) {
      case '%': out += '%'; break;
      case 'd':
      case 'o':
      case 'x':
      case 'X': print_number(format, conversion, op, stack.pop_number(), out); break;
      case 'c': {
        const int c = stack.pop_number();
        out += c == 0 ? '\x80' : static_cast<char>(c);  // a NUL would end the capability
        break;
      }
      case 's': print_text(conversion, stack.pop_text(), out); break;
      case 'l': stack.push_number(static_cast<int>(stack.pop_text().size())); break;
      case 'p':
        if (++at < format.size()) {
          const int index = format[at] - '1';
          if (index >= 0 && index < static_cast<int>(kTerminfoParameters)) {
            stack.push(parameter(static_cast<std::size_t>(index)));
          }
        }
        break;
      case 'P':
        if (++at < format.size()) {
          const char name = format[at];
          if (is_upper(name) || is_lower(name)) variables.set(name, stack.pop_number());
        }
        break;
      case 'g':
        if (++at < format.size()) {
          const char name = format[at];
          if (is_upper(name) || is_lower(name)) stack.push_number(variables.get(name));
        }
        break;
      case '\'':
        stack.push_number(at + 1 < format.size() ? static_cast<unsigned char>(format[at + 1]) : 0);
        at += 2;  // the character and the closing quote
        break;
      case '{': {
        std::uint32_t number = 0;
        while (++at < format.size() && is_digit(format[at])) {
          number = number * 10 + static_cast<std::uint32_t>(format[at] - '0');
        }
        stack.push_number(wrap(number));
        break;  // at is on the '}'
      }
      case '+':
      case '-':
      case '*':
      case '/':
      case 'm':
      case 'A':
      case 'O':
      case '&':
      case '|':
      case '^':
      case '=':
      case '<':
      case '>': {
        const int b = stack.pop_number();
        const int a = stack.pop_number();
        int result = 0;
        switch (op) {
          case '+': result = add(a, b); break;
          case '-': result = subtract(a, b); break;
          case '*': result = multiply(a, b); break;
          case '/': result = divide(a, b); break;
          case 'm': result = remainder(a, b); break;
          case 'A': result = a && b; break;
          case 'O': result = a || b; break;
          case '&': result = a & b; break;
          case '|': result = a | b; break;
          case '^': result = a ^ b; break;
          case '=': result = a == b; break;
          case '<': result = a < b; break;
          default: result = a > b; break;
        }
        stack.push_number(result);
        break;
      }
      case '!': stack.push_number(!stack.pop_number()); break;
      case '~': stack.push_number(~stack.pop_number()); break;
      case 'i':
        if (increment == 0) {
          if (style == Style::unknown) stack.mark_bottom();  // termcap's style changes them
          increment = 1;
          for (std::size_t i = 0; i < 2; ++i) {
            // In termcap's style the parameters are on the stack already: there too.
            const Value incremented = parameter(i);
            if (style == Style::termcap && !incremented.is_text) {
              stack.at(i).number = incremented.number;
            }
          }
        }
        break;
      case 't':
        if (stack.pop_number() == 0) at = skip_branch(format, at + 1, true);
        break;
      case 'e': at = skip_branch(format, at + 1, false); break;
      default:  // '?', ';' and what is no operation
        break;
    }
    if ((stack.underflowed() || stack.marked_popped() || stack.depth() + 2 >= kStackSize) &&
        !settle()) {
      return false;
    }
    if (at >= format.size()) break;
  }
  return true;
}

}  // namespace

void expand_terminfo(std::string_view format, std::span<const TerminfoParameter> parameters,
                     std::string& out) {
  std::size_t length = 0;  // up to the first NUL (formats are short: no library call)
  while (length < format.size() && format[length] != '\0') ++length;
  format = format.substr(0, length);
  parameters = parameters.first(std::min(parameters.size(), kTerminfoParameters));
  const std::size_t start = out.size();
  if (!expand_as(format, parameters, Style::unknown, out)) {
    out.resize(start);
    expand_as(format, parameters, Style::termcap, out);
  }
}

}  // namespace dipolo
