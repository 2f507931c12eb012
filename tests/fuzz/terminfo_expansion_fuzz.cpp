// Fuzz target: the expansion of terminfo's parameter strings, whose formats come from the
// terminal's description (TERMINFO and ~/.terminfo are the user's to write).
//
// The input: bytes 0-1 and 2-3 are the two parameters (little-endian, 0 to 65535: rows,
// columns, colours and counts are all far smaller), the rest is the format.
//
// Any format expands without a crash or a sanitizer's report, and gives the bytes terminfo's
// own expansion (tiparm) gives, where tiparm can be asked: not for formats that print or
// measure a text (%s, %l: tiparm would take the parameter for a text the target never passes),
// that use variables (tiparm keeps its static ones from call to call), that divide (tiparm
// itself traps on the one quotient that does not fit), or that end inside a character
// constant (tiparm reads beyond the format's end).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <term.h>

#include "platform/terminfo_expansion.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

bool tiparm_can_be_asked(const std::string& format) {
  if (format.find_first_of("slPg/m") != std::string::npos) return false;
  const std::size_t quote = format.rfind('\'');
  return quote == std::string::npos || quote + 2 < format.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const int first = data[0] | data[1] << 8;
  const int second = data[2] | data[3] << 8;
  const std::string format(reinterpret_cast<const char*>(data) + 4, size - 4);

  const std::string ours = dipolo::expand_terminfo(format, {first, second});
  // A capability's text ends at its first NUL: the expansion too.
  const std::string text = format.substr(0, format.find('\0'));
  check(ours == dipolo::expand_terminfo(text, {first, second}));
  if (!tiparm_can_be_asked(text)) return 0;
  const char* terminfo = tiparm(text.c_str(), first, second, 0, 0, 0, 0, 0, 0, 0);
  // tiparm's answer ends at a NUL that %c sent (a value of 256, say): so far, the same bytes.
  if (terminfo != nullptr) check(std::string_view(ours).substr(0, ours.find('\0')) == terminfo);
  return 0;
}
