// Reads each line of standard input with std::from_chars as a double and writes what it read:
// the error (ok, invalid or range: the errc's numbers are each library's own), the characters
// used and the value's bits in hexadecimal.
// Built for this machine (its library's std::from_chars) and for the web (the stand-in of
// platform/web/compat), the two outputs must be the same (tests/web/test_decimal_reading.py).
#include <bit>
#include <charconv>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

int main() {
  char line[4096];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    std::size_t length = std::strlen(line);
    if (length > 0 && line[length - 1] == '\n') line[--length] = '\0';
    double value = -1.0;
    const auto [end, ec] = std::from_chars(line, line + length, value);
    // NaN's payload is each library's own: only that it is one.
    const std::uint64_t bits =
        value != value ? 0x7FF8000000000000u : std::bit_cast<std::uint64_t>(value);
    const char* error = ec == std::errc{}                      ? "ok"
                        : ec == std::errc::invalid_argument    ? "invalid"
                        : ec == std::errc::result_out_of_range ? "range"
                                                               : "other";
    std::printf("%s %d %016" PRIx64 "\n", error, static_cast<int>(end - line), bits);
  }
  return 0;
}
