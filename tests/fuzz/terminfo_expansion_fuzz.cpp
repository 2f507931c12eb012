// Fuzz target: the expansion of terminfo's parameter strings, whose formats come from the
// terminal's description (TERMINFO and ~/.terminfo are the user's to write).
//
// The input: byte 0 gives how many parameters there are (0 to 9), then each parameter as two
// bytes (little-endian, 0 to 65535: rows, columns, colours and counts are all far smaller);
// the rest is the format.
//
// Any format expands without a crash or undefined behaviour, and where terminfo's own
// expansion (tiparm) takes the format, the bytes are terminfo's, up to the first NUL byte
// (terminfo's answer is a C string). Not given to tiparm: formats that print or measure a text
// (%s, %l: given numbers, it would take one for a text's address), that use variables (tiparm
// keeps its static ones from one call to the next), that divide (tiparm itself traps on the one
// quotient that does not fit), or that end inside a character constant (tiparm reads on beyond
// the format's end).

#include <term.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "platform/terminfo_expansion.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

bool tiparm_takes(const std::string& text) {
  if (text.find_first_of("slPg/m") != std::string::npos) return false;
  const std::size_t quote = text.rfind('\'');
  return quote == std::string::npos || quote + 2 < text.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::size_t i = 0;
  const std::size_t count = data[i++] % (dipolo::kTerminfoParameters + 1);
  std::array<int, dipolo::kTerminfoParameters> numbers{};
  std::array<dipolo::TerminfoParameter, dipolo::kTerminfoParameters> parameters{};
  for (std::size_t p = 0; p < count; ++p) {
    const int low = i < size ? data[i++] : 0;
    const int high = i < size ? data[i++] : 0;
    numbers[p] = low | high << 8;
    parameters[p] = numbers[p];
  }
  const std::string format(reinterpret_cast<const char*>(data) + i, size - i);

  std::string out;
  dipolo::expand_terminfo(format, std::span(parameters.data(), count), out);

  // A capability's text ends at its first NUL.
  const std::string text = format.substr(0, format.find('\0'));
  if (!tiparm_takes(text)) return 0;
  const char* terminfo = tiparm(text.c_str(), numbers[0], numbers[1], numbers[2], numbers[3],
                                numbers[4], numbers[5], numbers[6], numbers[7], numbers[8]);
  if (terminfo == nullptr) return 0;
  check(out.substr(0, out.find('\0')) == terminfo);
  return 0;
}
