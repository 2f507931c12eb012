// The two field syntaxes of keyboard entry: one number or one text read from a whole line.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "services/errors.h"
#include "services/field_syntax.h"
#include "services/real.h"

namespace dipolo {

namespace {

using Status = FieldResult::Status;

constexpr std::size_t kSignificantDigits = 18;
// Exponents are summed only up to this size: far beyond every double, and far from int's limits.
constexpr long kExponentCap = 100000;

constexpr std::int64_t kSixteenBitMin = -32768;
constexpr std::int64_t kSixteenBitMax = 32767;
constexpr std::int64_t kThirtyTwoBitMin = -2147483648LL;
constexpr std::int64_t kThirtyTwoBitMax = 2147483647LL;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The value of a digit in base 8 or 16, or -1.
int digit_value(char c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9') value = c - '0';
  if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  return value < base ? value : -1;
}

std::size_t skip_spaces(std::string_view line, std::size_t pos) {
  while (pos < line.size() && line[pos] == ' ') ++pos;
  return pos;
}

bool only_spaces_from(std::string_view line, std::size_t pos) {
  return skip_spaces(line, pos) == line.size();
}

bool is_suffix(char c) { return c == '!' || c == '#' || c == '%' || c == '&'; }

// What the "%" and "&" suffixes demand of a whole number's value.
bool fits_suffix(char suffix, double value) {
  if (suffix == '%') return value >= kSixteenBitMin && value <= kSixteenBitMax;
  if (suffix == '&') return value >= kThirtyTwoBitMin && value <= kThirtyTwoBitMax;
  return true;
}

FieldResult with_status(Status status) {
  FieldResult result;
  result.status = status;
  return result;
}

// Rounds to Single with the overflow test of the real arithmetic. Its fault is this entry's own
// to report, so it becomes a status here instead of ending the run.
FieldResult stored(double value) {
  FieldResult result;
  try {
    result.number = store_single(static_cast<Extended>(value));
  } catch (const RaisedError& error) {
    if (error_number(error.message_id) != err::overflow) throw;
    result.status = Status::overflow;
  }
  return result;
}

// The rest of the line after a well-converted field must be blank.
FieldResult finished(FieldResult result, std::string_view line, std::size_t pos) {
  if (result.status == Status::ok && !only_spaces_from(line, pos)) {
    result.status = Status::malformed;
  }
  return result;
}

// "&H..", "&O.." or "&..": the ampersand at `pos`.
FieldResult read_radix_constant(std::string_view line, std::size_t pos) {
  ++pos;
  int base = 8;
  if (pos < line.size() && (line[pos] == 'H' || line[pos] == 'h')) {
    base = 16;
    ++pos;
  } else if (pos < line.size() && (line[pos] == 'O' || line[pos] == 'o')) {
    ++pos;
  }
  bool negative = false;
  if (pos < line.size() && (line[pos] == '+' || line[pos] == '-')) {
    negative = line[pos] == '-';
    ++pos;
  }
  std::uint64_t digits = 0;
  bool beyond_32_bits = false;
  for (int d; pos < line.size() && (d = digit_value(line[pos], base)) >= 0; ++pos) {
    if (!beyond_32_bits) digits = digits * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    if (digits > 0xFFFFFFFFu) beyond_32_bits = true;
  }
  char suffix = 0;
  if (pos < line.size() && is_suffix(line[pos])) suffix = line[pos++];

  // A constant that needs more than 32 bits has no two's-complement reading: it is an overflow,
  // like a decimal number beyond the range, rather than a silently truncated value.
  if (beyond_32_bits) return with_status(Status::overflow);
  // Read as 32 bits, then as 16 bits when that lies in 0..65535 and the field is not marked
  // long with "&": &HFFFF is -1, &HFFFF& is 65535, &HFFFFFFFF is -1 either way.
  std::int64_t value = digits >= 0x80000000u ? static_cast<std::int64_t>(digits) - 0x100000000LL
                                             : static_cast<std::int64_t>(digits);
  if (suffix != '&' && value >= 0 && value <= 0xFFFF && value > kSixteenBitMax) value -= 0x10000;
  if (negative) value = -value;
  if (!fits_suffix(suffix, static_cast<double>(value))) return with_status(Status::type_mismatch);
  return finished(stored(static_cast<double>(value)), line, pos);
}

// The decimal value of the significant digits times ten to `exponent`, rounded to the nearest
// double; nullopt beyond the double range. A value below the range is a zero.
std::optional<double> decimal_value(const std::string& significant, long exponent) {
  if (significant.empty()) return 0.0;
  const std::string text = significant + "e" + std::to_string(exponent);
  double value = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  (void)end;
  if (ec == std::errc::result_out_of_range) {
    // The decimal exponent of the leading digit tells overflow from underflow.
    const long leading = static_cast<long>(significant.size()) - 1 + exponent;
    if (leading > 0) return std::nullopt;
    return 0.0;
  }
  if (ec != std::errc{} || !(value - value == 0.0)) return std::nullopt;
  return value;
}

FieldResult read_decimal(std::string_view line, std::size_t pos) {
  bool negative = false;
  if (pos < line.size() && (line[pos] == '+' || line[pos] == '-')) {
    negative = line[pos] == '-';
    ++pos;
  }
  // The value is significant x 10^scale (+ the exponent); leading zeros are not significant and
  // digits past the 18th are dropped, those before the point still counting for the magnitude.
  std::string significant;
  long scale = 0;
  bool any_digit = false;
  bool point = false;
  bool exponent_written = false;
  long exponent = 0;
  for (; pos < line.size(); ++pos) {
    const char c = line[pos];
    if (c == ' ') continue;
    if (is_digit(c)) {
      any_digit = true;
      if (significant.empty() && c == '0') {
        if (point) --scale;
      } else if (significant.size() < kSignificantDigits) {
        significant.push_back(c);
        if (point) --scale;
      } else if (!point) {
        ++scale;
      }
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  // The exponent may follow an empty mantissa: "E5" is a field with no mantissa digit, whose
  // value is 0.
  if (pos < line.size() &&
      (line[pos] == 'E' || line[pos] == 'e' || line[pos] == 'D' || line[pos] == 'd')) {
    exponent_written = true;
    pos = skip_spaces(line, pos + 1);
    bool exponent_negative = false;
    if (pos < line.size() && (line[pos] == '+' || line[pos] == '-')) {
      exponent_negative = line[pos] == '-';
      ++pos;
    }
    for (; pos < line.size() && (is_digit(line[pos]) || line[pos] == ' '); ++pos) {
      if (line[pos] == ' ') continue;
      exponent = std::min(exponent * 10 + (line[pos] - '0'), kExponentCap);
    }
    if (exponent_negative) exponent = -exponent;
  }
  char suffix = 0;
  if (pos < line.size() && is_suffix(line[pos])) suffix = line[pos++];

  std::optional<double> value = decimal_value(significant, scale + exponent);
  // No mantissa digit at all: the value is 0 and the sign is dropped.
  if (value && negative && any_digit) value = -*value;
  if (suffix == '%' || suffix == '&') {
    if (point || exponent_written || !value || !fits_suffix(suffix, *value)) {
      return with_status(Status::type_mismatch);
    }
  }
  if (!value) return with_status(Status::overflow);
  return finished(stored(*value), line, pos);
}

}  // namespace

FieldResult read_number_field(std::string_view line) {
  const std::size_t pos = skip_spaces(line, 0);
  if (pos < line.size() && line[pos] == '&') return read_radix_constant(line, pos);
  return read_decimal(line, pos);
}

FieldResult read_text_field(std::string_view line) {
  std::size_t pos = skip_spaces(line, 0);
  FieldResult result;
  if (pos < line.size() && line[pos] == '"') {
    const std::size_t close = line.find('"', pos + 1);
    const std::size_t end = close == std::string_view::npos ? line.size() : close;
    result.text = std::string(line.substr(pos + 1, end - pos - 1));
    pos = close == std::string_view::npos ? line.size() : close + 1;
  } else {
    const std::size_t comma = line.find(',', pos);
    const std::size_t end = comma == std::string_view::npos ? line.size() : comma;
    std::string_view text = line.substr(pos, end - pos);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    result.text = std::string(text);
    pos = end;
  }
  return finished(std::move(result), line, pos);
}

}  // namespace dipolo
