#include "services/number_text.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace dipolo {

namespace {

// ---------------------------------------------------------------------------------------------
// Digit generation.
//
// A positive finite Single is m x 2^e with an integer m below 2^24. Its sixteen digits are
// N = floor(value / 10^q) for the q that leaves N with 16 digits, rounded by the rest of the
// division. Both cases are exact integer arithmetic:
//   q >= 0 (values from 10^15 on, so e > q):  N = floor(m x 2^(e-q) / 5^q)
//   q <  0:                                    N = floor(m x 5^-q x 2^(e-q))
// The widest intermediate is m x 5^60 (below 2^164, for the smallest subnormals), so a fixed
// unsigned integer of six 32-bit limbs holds every one of them.
// ---------------------------------------------------------------------------------------------

struct Wide {
  static constexpr int kLimbs = 6;
  std::array<std::uint32_t, kLimbs> limb{};  // least significant first

  constexpr void multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (auto& l : limb) {
      const std::uint64_t product = std::uint64_t{l} * factor + carry;
      l = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
  }

  // Divides in place and returns the remainder.
  std::uint32_t divide(std::uint32_t divisor) {
    std::uint64_t rest = 0;
    for (int i = kLimbs - 1; i >= 0; --i) {
      const std::uint64_t part = (rest << 32) | limb[i];
      limb[i] = static_cast<std::uint32_t>(part / divisor);
      rest = part % divisor;
    }
    return static_cast<std::uint32_t>(rest);
  }

  bool bit(int i) const { return (limb[i / 32] >> (i % 32)) & 1u; }

  bool any_bit_below(int count) const {
    for (int i = 0; i < count / 32; ++i) {
      if (limb[i] != 0) return true;
    }
    const int partial = count % 32;
    return partial != 0 && (limb[count / 32] & ((1u << partial) - 1u)) != 0;
  }

  // The low 64 bits of the value shifted right by `shift` bits.
  std::uint64_t low64_after_shift(int shift) const {
    std::uint64_t result = 0;
    for (int i = 0; i < 64; i += 32) {
      const int from = shift + i;
      const int index = from / 32;
      const int offset = from % 32;
      std::uint64_t piece = index < kLimbs ? limb[index] >> offset : 0;
      if (offset != 0 && index + 1 < kLimbs) {
        piece |= std::uint64_t{limb[index + 1]} << (32 - offset);
      }
      result |= (piece & 0xFFFFFFFFu) << i;
    }
    return result;
  }
};

constexpr int kMaxPowerOfFive = 60;

constexpr std::array<Wide, kMaxPowerOfFive + 1> make_powers_of_five() {
  std::array<Wide, kMaxPowerOfFive + 1> powers{};
  powers[0].limb[0] = 1;
  for (int s = 1; s <= kMaxPowerOfFive; ++s) {
    powers[s] = powers[s - 1];
    powers[s].multiply(5);
  }
  return powers;
}

constexpr std::array<Wide, kMaxPowerOfFive + 1> kPowersOfFive = make_powers_of_five();

// 5^0 to 5^13, the powers of five that fit a limb.
constexpr std::array<std::uint32_t, 14> kSmallPowersOfFive = {
    1,     5,      25,      125,     625,      3125,      15625,
    78125, 390625, 1953125, 9765625, 48828125, 244140625, 1220703125};

constexpr std::array<std::uint64_t, 20> make_powers_of_ten() {
  std::array<std::uint64_t, 20> powers{};
  powers[0] = 1;
  for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10;
  return powers;
}

constexpr std::array<std::uint64_t, 20> kPowersOfTen = make_powers_of_ten();

// What the division left over, measured against one half of a unit of N.
enum class Rest { zero, below_half, half, above_half };

struct Truncated {
  std::uint64_t n;  // 16 or 17 digits
  int exponent;     // of the last digit of n
  Rest rest;
};

// floor(E x log10 2) for the binary exponents of a Single (E from -149 to 127): the integer
// approximation of log10 2 is exact over that range, since no power of two there comes closer
// to a power of ten than 0.004 in the logarithm.
int floor_log10_of_power_of_two(int e) { return (e * 78913) >> 18; }

Truncated truncate_to_digits(std::uint32_t m, int e) {
  const int binary_exponent = static_cast<int>(std::bit_width(m)) - 1 + e;
  // 10^k <= value < 10^(k+2): dividing by 10^(k-15) leaves 16 or 17 digits.
  const int q = floor_log10_of_power_of_two(binary_exponent) - 15;

  if (q >= 0) {
    // An integer from 10^15 on: divide m x 2^(e-q) by 5^q, in steps that fit a limb.
    const int shift = e - q;
    Wide x;
    const std::uint64_t shifted = std::uint64_t{m} << (shift % 32);
    x.limb[shift / 32] = static_cast<std::uint32_t>(shifted);
    x.limb[shift / 32 + 1] = static_cast<std::uint32_t>(shifted >> 32);
    std::uint64_t divisor = 1;
    std::uint64_t rest = 0;  // x mod 5^q, gathered step by step
    for (int left = q; left > 0; left -= 13) {
      const std::uint32_t step = kSmallPowersOfFive[left < 13 ? left : 13];
      rest += divisor * x.divide(step);
      divisor *= step;
    }
    // divisor is 5^q, odd for q > 0, so the rest is never exactly one half.
    Rest kind = Rest::zero;
    if (rest != 0) kind = 2 * rest < divisor ? Rest::below_half : Rest::above_half;
    return {x.low64_after_shift(0), q, kind};
  }

  // A value below 10^15: m x 5^s x 2^(e+s) with s = -q.
  const int s = -q;
  Wide x = kPowersOfFive[s];
  x.multiply(m);
  const int t = e + s;
  if (t >= 0) return {x.low64_after_shift(0) << t, q, Rest::zero};
  const int shift = -t;
  Rest kind = Rest::zero;
  if (x.bit(shift - 1)) {
    kind = x.any_bit_below(shift - 1) ? Rest::above_half : Rest::half;
  } else if (x.any_bit_below(shift - 1)) {
    kind = Rest::below_half;
  }
  return {x.low64_after_shift(shift), q, kind};
}

// Removes trailing zeros of a non-zero digit string held as an integer.
void strip_zeros(std::uint64_t& digits, int& exponent) {
  while (digits % 10 == 0) {
    digits /= 10;
    ++exponent;
  }
}

struct Digits {
  std::uint64_t value;  // the digits as an integer, no trailing zeros
  int exponent;         // of the last digit
};

// The 16 most significant digits of the exact value, rounded to nearest; an exact tie goes to
// the even 16th digit, the rounding of every other operation of the run.
Digits sixteen_of_magnitude(Single magnitude) {
  const auto bits = std::bit_cast<std::uint32_t>(magnitude) & 0x7FFFFFFFu;
  const auto biased = static_cast<int>(bits >> 23);
  std::uint32_t m = bits & 0x7FFFFFu;
  int e = -149;
  if (biased != 0) {
    m |= 0x800000u;
    e = biased - 150;
  }
  Truncated cut = truncate_to_digits(m, e);
  if (cut.n >= kPowersOfTen[16]) {
    // Seventeen digits: the last one joins the rest.
    const auto last = cut.n % 10;
    cut.n /= 10;
    ++cut.exponent;
    if (last > 5 || (last == 5 && cut.rest != Rest::zero)) {
      cut.rest = Rest::above_half;
    } else if (last == 5) {
      cut.rest = Rest::half;
    } else if (last != 0 || cut.rest != Rest::zero) {
      cut.rest = Rest::below_half;
    }
  }
  if (cut.rest == Rest::above_half || (cut.rest == Rest::half && cut.n % 2 == 1)) ++cut.n;
  Digits d{cut.n, cut.exponent};
  strip_zeros(d.value, d.exponent);  // also turns a carry to 10^16 into 1
  return d;
}

int digit_count(std::uint64_t value) {
  int n = 1;
  while (n < 20 && value >= kPowersOfTen[n]) ++n;
  return n;
}

// Half up at the 8th digit: the dropped digits are compared with 5 followed by zeros.
Digits seven_of_sixteen(Digits d) {
  const int n = digit_count(d.value);
  if (n <= 7) return d;
  const std::uint64_t unit = kPowersOfTen[n - 7];
  const bool up = d.value % unit >= unit / 2;
  d.value = d.value / unit + (up ? 1 : 0);
  d.exponent += n - 7;
  strip_zeros(d.value, d.exponent);  // a carry through all seven digits leaves the digit 1
  return d;
}

// ---------------------------------------------------------------------------------------------
// Layout.
// ---------------------------------------------------------------------------------------------

constexpr std::size_t kMaxText = 16;

// Writes the sign and the body into `out` and returns the length.
std::size_t layout_into(char* out, bool negative, std::string_view digits, int p) {
  char* o = out;
  if (digits == "0") {
    *o++ = ' ';
    *o++ = '0';
    return 2;
  }
  *o++ = negative ? '-' : ' ';
  const int n = static_cast<int>(digits.size());
  const auto put = [&o](std::string_view text) {
    for (char c : text) *o++ = c;
  };
  const auto zeros = [&o](int count) {
    for (int i = 0; i < count; ++i) *o++ = '0';
  };
  if (p < -7 || n + p > 7) {
    *o++ = digits[0];
    if (n > 1) {
      *o++ = '.';
      put(digits.substr(1));
    }
    const int power = n + p - 1;
    *o++ = 'E';
    *o++ = power < 0 ? '-' : '+';
    const int size = power < 0 ? -power : power;
    if (size < 10) *o++ = '0';
    o = std::to_chars(o, o + 10, size).ptr;
  } else if (p >= 0) {
    put(digits);
    zeros(p);
  } else if (n + p > 0) {
    put(digits.substr(0, static_cast<std::size_t>(n + p)));
    *o++ = '.';
    put(digits.substr(static_cast<std::size_t>(n + p)));
  } else {
    *o++ = '.';
    zeros(-(n + p));
    put(digits);
  }
  return static_cast<std::size_t>(o - out);
}

std::string_view digits_text(std::uint64_t value, std::array<char, 20>& buffer) {
  const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
  return {buffer.data(), static_cast<std::size_t>(end - buffer.data())};
}

}  // namespace

DecimalDigits sixteen_digits(Single magnitude) {
  if (magnitude == 0) return {"0", 0};
  const Digits d = sixteen_of_magnitude(magnitude);
  std::array<char, 20> buffer;
  return {std::string(digits_text(d.value, buffer)), d.exponent};
}

DecimalDigits seven_digits(const DecimalDigits& sixteen) {
  std::uint64_t value = 0;
  std::from_chars(sixteen.digits.data(), sixteen.digits.data() + sixteen.digits.size(), value);
  if (value == 0) return {"0", 0};
  const Digits d = seven_of_sixteen({value, sixteen.exponent});
  std::array<char, 20> buffer;
  return {std::string(digits_text(d.value, buffer)), d.exponent};
}

std::string layout_number(bool negative, const DecimalDigits& digits) {
  // Room for any digits and exponent, not only the seven digits of a number text.
  std::string text(digits.digits.size() + static_cast<std::size_t>(std::abs(digits.exponent)) + 16,
                   '\0');
  text.resize(layout_into(text.data(), negative, digits.digits, digits.exponent));
  return text;
}

std::string format_single(Single value) {
  if (value == 0) return " 0";
  const Digits d = seven_of_sixteen(sixteen_of_magnitude(value));
  std::array<char, 20> buffer;
  char text[kMaxText];
  return {text, layout_into(text, value < 0, digits_text(d.value, buffer), d.exponent)};
}

void print_single(ItemOutput& output, Single value, ItemEnding ending) {
  std::string item = format_single(value);
  item += ' ';
  output.write_item(item);
  if (ending == ItemEnding::end_of_line) output.end_line();
}

}  // namespace dipolo
