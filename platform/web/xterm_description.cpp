/*
 * Answers capability queries by terminfo name from three constant tables, for strings, numbers and
 * flags. Each lookup scans its table and compares the text of the names, and a name that is not
 * there gets the value that stands for absent. No state is kept between calls.
 */
#include "platform/web/xterm_description.h"

#include <cstring>
#include <string_view>
#include <utility>

namespace dipolo {

namespace {

// terminfo's names and xterm.js's sequences (terminfo's parameter forms).
constexpr std::pair<std::string_view, std::string_view> kStrings[] = {
    {"bel", "\x07"},
    {"bold", "\x1b[1m"},
    {"civis", "\x1b[?25l"},
    {"clear", "\x1b[H\x1b[2J"},
    {"cnorm", "\x1b[?12l\x1b[?25h"},
    {"cr", "\r"},
    {"csr", "\x1b[%i%p1%d;%p2%dr"},
    {"cub", "\x1b[%p1%dD"},
    {"cub1", "\x08"},
    {"cud", "\x1b[%p1%dB"},
    {"cud1", "\n"},
    {"cuf", "\x1b[%p1%dC"},
    {"cuf1", "\x1b[C"},
    {"cup", "\x1b[%i%p1%d;%p2%dH"},
    {"cuu", "\x1b[%p1%dA"},
    {"cuu1", "\x1b[A"},
    {"cvvis", "\x1b[?12;25h"},
    {"ech", "\x1b[%p1%dX"},
    {"ed", "\x1b[J"},
    {"el", "\x1b[K"},
    {"home", "\x1b[H"},
    {"hpa", "\x1b[%i%p1%dG"},
    {"ind", "\n"},
    {"indn", "\x1b[%p1%dS"},
    {"rep", "%p1%c\x1b[%p2%{1}%-%db"},
    {"rmam", "\x1b[?7l"},
    {"setab", "\x1b[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m"},
    {"setaf", "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m"},
    {"sgr0", "\x1b(B\x1b[m"},
    {"smam", "\x1b[?7h"},
    {"vpa", "\x1b[%i%p1%dd"},
    // DECSCUSR: 1 blinking block, 3 blinking underline, 0 the terminal's own shape.
    {"Ss", "\x1b[%p1%d q"},
    {"Se", "\x1b[2 q"},
};

// With 256 colours, setaf and setab have three forms: below 8, 8 to 15, and the indexed form from
// 16 up.
constexpr std::pair<std::string_view, int> kNumbers[] = {
    {"colors", 256},
    {"cols", 80},
    {"lines", 25},
};

// Automatic margins with the deferred wrap of xterm; erasing fills in the background colour.
constexpr std::string_view kFlags[] = {"am", "bce", "xenl"};

}  // namespace

// Strings come back with their parameters unexpanded. Once expanded, setaf gives ESC[94m for
// colour 12 and ESC[38;5;200m for 200; rep prints the character once and asks for one repeat
// fewer, so 5 of them end in ESC[4b.
std::string XtermJsDescription::string(const char* capability) const {
  for (const auto& [name, value] : kStrings) {
    if (name == capability) return std::string(value);
  }
  // Empty means the terminal lacks the capability, as for blink.
  return {};
}

int XtermJsDescription::number(const char* capability) const {
  for (const auto& [name, value] : kNumbers) {
    if (name == capability) return value;
  }
  // No number in the table is negative, so -1 cannot be mistaken for a value.
  return -1;
}

bool XtermJsDescription::flag(const char* capability) const {
  for (std::string_view name : kFlags) {
    if (name == capability) return true;
  }
  return false;
}

TerminalCapabilities xterm_js_capabilities() { return TerminalCapabilities{XtermJsDescription()}; }

}  // namespace dipolo
