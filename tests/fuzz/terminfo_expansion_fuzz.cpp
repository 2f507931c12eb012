// Fuzz target: the expansion of terminfo's parameter strings, whose formats come from the
// terminal's description (TERMINFO and ~/.terminfo are the user's to write).
//
// The input: bytes 0-1 and 2-3 are the two parameters (little-endian, 0 to 65535: rows,
// columns, colours and counts are all far smaller), the rest is the format.
//
// The plain forms, which the program expands itself, must give the bytes terminfo's own
// expansion (tiparm) gives, and the expansion read once for many parameters the same bytes as
// the one-off expansion. Formats that are not plain are terminfo's to expand, and tiparm is not
// asked about them: it would take a format's %s for a text the target never passes.
//
// The expanders are still private to terminal_capabilities.cpp, so the target compiles that
// file into itself (and with it terminfo's header, for tiparm).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/terminal_capabilities.cpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const int first = data[0] | data[1] << 8;
  const int second = data[2] | data[3] << 8;
  const std::string format(reinterpret_cast<const char*>(data) + 4, size - 4);
  // A capability's text ends at its first NUL.
  if (format.find('\0') != std::string::npos) return 0;

  const auto plain = dipolo::expand_plain(format, first, second);
  if (!plain) return 0;
  const char* terminfo = tiparm(format.c_str(), first, second);
  check(terminfo != nullptr && *plain == terminfo);

  const dipolo::Expansion expansion(format);
  check(expansion(first, second) == dipolo::expand(format, first, second));
  check(dipolo::expand(format, first, second) == dipolo::without_padding(*plain));
  return 0;
}
