// The number text: worked values and edge cases, the digit generation and the layout on their
// own, the print item, and the fast digit generation held against a slow exact reference: on
// every Single of the ranges where the rules change (about a million values) in make test, and
// on a large random sample in make soak.
#include "services/number_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/recording_output.h"
#include "tests/support/single_bits.h"

namespace dipolo {

void PrintTo(const DecimalDigits& d, std::ostream* out) {
  *out << '"' << d.digits << "\" p=" << d.exponent;
}

namespace {

using test::bits_of;
using test::single_of_bits;

Single largest_single_below(double x) {
  auto f = static_cast<Single>(x);
  if (static_cast<double>(f) >= x) f = std::nextafter(f, 0.0f);
  return f;
}

struct TextCase {
  Single value;
  const char* text;
};

TEST(NumberText, WorkedValuesAndEdgeCases) {
  // clang-format off
  const TextCase cases[] = {
      {20.1234f, " 20.1234"},
      {-20.1234f, "-20.1234"},
      {0.0046f, " .0046"},
      {1234567.0f, " 1234567"},
      {12345678.0f, " 1.234568E+07"},
      {1.5E-07f, " 1.5E-07"},
      {0.0f, " 0"},
      {-0.0f, " 0"},
      {0.5f, " .5"},
      {-0.5f, "-.5"},
      {100.0f, " 100"},
      {1E+07f, " 1E+07"},
      {9999999.0f, " 9999999"},
      {1E-07f, " .0000001"},
      {1E-08f, " 1E-08"},
      {0.0123f, " .0123"},
      {0.1234567f, " .1234567"},
      {0.01234567f, " 1.234567E-02"},
      // Ties at the 8th digit round up, not to the even neighbour.
      {12345685.0f, " 1.234569E+07"},
      {1234568.5f, " 1234569"},
      {2.0f / 3.0f, " .6666667"},
      {std::numeric_limits<Single>::max(), " 3.402823E+38"},
      {std::numeric_limits<Single>::denorm_min(), " 1.401298E-45"},
      {std::numeric_limits<Single>::min(), " 1.175494E-38"},
      // A carry through all seven digits moves the exponent and can change the form.
      {largest_single_below(1e-6), " .000001"},
      {largest_single_below(1e11), " 1E+11"},
      {largest_single_below(1e8), " 9.999999E+07"},
      {-1.234567E-12f, "-1.234567E-12"},  // the longest text, 13 characters
      {1.0f, " 1"},
      {-3.0f, "-3"},
      {1.5f, " 1.5"},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(format_single(c.value), c.text) << "value " << c.value;
  }
}

TEST(NumberText, SixteenDigitsAreTheExactValueRounded) {
  struct Case {
    Single magnitude;
    DecimalDigits digits;
  };
  // clang-format off
  const Case cases[] = {
      {20.1234f, {"2012339973449707", -14}},
      {1234568.5f, {"12345685", -1}},
      {1E+07f, {"1", 7}},
      {std::numeric_limits<Single>::max(), {"3402823466385289", 23}},
      {std::numeric_limits<Single>::denorm_min(), {"1401298464324817", -60}},
      // Exact ties at the 16th digit (the value has 17 digits, the last a 5) go to the even
      // digit: 1024.0001220703125 and 1024.0003662109375.
      {1024.0f + 0x1p-13f, {"1024000122070312", -12}},
      {1024.0f + 3 * 0x1p-13f, {"1024000366210938", -12}},
      {0.0f, {"0", 0}},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(sixteen_digits(c.magnitude), c.digits) << "value " << c.magnitude;
  }
}

TEST(NumberText, SevenDigitsRoundHalfUpOnTheSixteen) {
  struct Case {
    DecimalDigits sixteen;
    DecimalDigits seven;
  };
  // clang-format off
  const Case cases[] = {
      {{"1234567", 0}, {"1234567", 0}},
      {{"12345685", 0}, {"1234569", 1}},
      {{"12345665", 0}, {"1234567", 1}},  // half up, not half even
      {{"1234566499999999", -15}, {"1234566", -6}},
      {{"1200000049999999", -15}, {"12", -1}},
      {{"99999995", 0}, {"1", 8}},        // carry through all seven digits
      {{"99999994", 0}, {"9999999", 1}},
      {{"1999999500000001", -20}, {"2", -5}},
      {{"0", 0}, {"0", 0}},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(seven_digits(c.sixteen), c.seven) << "digits " << c.sixteen.digits;
  }
}

TEST(NumberText, LayoutFormsAndTheirBoundaries) {
  struct Case {
    bool negative;
    DecimalDigits digits;
    const char* text;
  };
  // clang-format off
  const Case cases[] = {
      {false, {"1234567", 0}, " 1234567"},      // integer, 7 digits before the point
      {false, {"12", 5}, " 1200000"},
      {false, {"12", 6}, " 1.2E+07"},           // 8 digits before the point: scientific
      {false, {"1", 7}, " 1E+07"},
      {false, {"15", -1}, " 1.5"},              // point inside
      {false, {"1234567", -6}, " 1.234567"},
      {false, {"1234567", -7}, " .1234567"},    // point first, 7 digits after the point
      {false, {"1234567", -8}, " 1.234567E-02"},
      {false, {"1", -7}, " .0000001"},
      {false, {"1", -8}, " 1E-08"},
      {false, {"123", -10}, " 1.23E-08"},
      {true, {"5", -1}, "-.5"},
      {true, {"1234567", -18}, "-1.234567E-12"},
      {false, {"1", 100}, " 1E+100"},           // wider than any Single needs
      {true, {"1234567890123456", 40}, "-1.234567890123456E+55"},  // more digits than 7
      {false, {"1", 1234}, " 1E+1234"},
      {true, {"0", 0}, " 0"},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(layout_number(c.negative, c.digits), c.text)
        << c.digits.digits << " p=" << c.digits.exponent;
  }
}

TEST(NumberText, PrintItemIsTheTextAndOneBlank) {
  struct Case {
    Single value;
    ItemEnding ending;
    int column;
    const char* log;
  };
  // clang-format off
  const Case cases[] = {
      {0.0f, ItemEnding::continue_line, 1, " 0 "},
      {-0.0f, ItemEnding::continue_line, 1, " 0 "},
      {-0.5f, ItemEnding::continue_line, 1, "-.5 "},
      {17.5f, ItemEnding::end_of_line, 1, " 17.5 |"},
      // 14 characters with the blank: at column 67 they end in column 80, at 68 they move down.
      {-1.234567E-12f, ItemEnding::continue_line, 67, "-1.234567E-12 "},
      {-1.234567E-12f, ItemEnding::continue_line, 68, "|-1.234567E-12 "},
      {-1.234567E-12f, ItemEnding::end_of_line, 68, "|-1.234567E-12 |"},
  };
  // clang-format on
  for (const auto& c : cases) {
    test::RecordingOutput out(80, c.column);  // the screen's line
    print_single(out, c.value, c.ending);
    EXPECT_EQ(out.log, c.log) << "value " << c.value << " at column " << c.column;
  }
}

// ---------------------------------------------------------------------------------------------
// The slow exact reference.
//
// Every Single is m x 2^e with e from -149 to 104, and 2^e x 10^149 is an integer. The reference
// holds those integers in decimal (limbs of nine decimal digits), multiplies by m, and so has
// the exact decimal expansion of the value with the point 149 digits from the right. The two
// roundings and the layout are then done on digit strings, written apart from the program's own.
// ---------------------------------------------------------------------------------------------

constexpr std::uint32_t kLimbBase = 1000000000;
constexpr int kPointDigits = 149;
using DecimalNumber = std::vector<std::uint32_t>;  // base 10^9, least significant limb first

void multiply_decimal(DecimalNumber& x, std::uint32_t factor) {
  std::uint64_t carry = 0;
  for (auto& limb : x) {
    const std::uint64_t product = std::uint64_t{limb} * factor + carry;
    limb = static_cast<std::uint32_t>(product % kLimbBase);
    carry = product / kLimbBase;
  }
  while (carry != 0) {
    x.push_back(static_cast<std::uint32_t>(carry % kLimbBase));
    carry /= kLimbBase;
  }
}

// 2^e x 10^149 for e = -149 .. 104, indexed by e + 149.
const std::vector<DecimalNumber>& scaled_powers_of_two() {
  static const std::vector<DecimalNumber> table = [] {
    std::vector<DecimalNumber> powers;
    DecimalNumber x{1};
    for (int i = 0; i < kPointDigits; ++i) multiply_decimal(x, 5);  // 2^-149 x 10^149 = 5^149
    for (int e = -149; e <= 104; ++e) {
      powers.push_back(x);
      multiply_decimal(x, 2);
    }
    return powers;
  }();
  return table;
}

struct ExactDigits {
  std::string lead;  // the leading digits, at least 17 of them
  int last_power;    // the power of ten of the last digit of lead
  bool more;         // whether any non-zero digit follows lead
};

ExactDigits exact_digits(Single magnitude) {
  const auto bits = bits_of(magnitude);
  const auto biased = static_cast<int>(bits >> 23);
  std::uint32_t m = bits & 0x7FFFFFu;
  int e = -149;
  if (biased != 0) {
    m += 0x800000u;
    e = biased - 150;
  }
  // The exact value times 10^149: the scaled power of two times m.
  const DecimalNumber& power = scaled_powers_of_two()[static_cast<std::size_t>(e + kPointDigits)];
  std::array<std::uint32_t, 24> x{};
  std::size_t size = power.size();
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint64_t product = std::uint64_t{power[i]} * m + carry;
    x[i] = static_cast<std::uint32_t>(product % kLimbBase);
    carry = product / kLimbBase;
  }
  for (; carry != 0; carry /= kLimbBase) x[size++] = static_cast<std::uint32_t>(carry % kLimbBase);
  while (x[size - 1] == 0) --size;
  // The top three limbs give at least 19 digits; every value has more than three limbs.
  const std::size_t lowest_used = size - 3;
  char lead[32];
  std::snprintf(lead, sizeof lead, "%u%09u%09u", x[size - 1], x[size - 2], x[size - 3]);
  ExactDigits d;
  d.lead = lead;
  d.last_power = static_cast<int>(lowest_used) * 9 - kPointDigits;
  d.more = false;
  for (std::size_t i = 0; i < lowest_used; ++i) d.more = d.more || x[i] != 0;
  return d;
}

struct DigitString {
  std::string digits;
  int p;  // power of ten of the last digit
};

void strip_trailing_zeros(DigitString& d) {
  while (d.digits.size() > 1 && d.digits.back() == '0') {
    d.digits.pop_back();
    ++d.p;
  }
}

// Adds one at the last digit; returns true when the carry ran out of digits (all were 9).
bool increment(std::string& digits) {
  for (std::size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return false;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
  return true;
}

enum class TieRule { half_even, half_up };

DigitString reference_sixteen(const ExactDigits& exact, TieRule rule, bool* tie) {
  DigitString d{exact.lead, exact.last_power};
  *tie = false;
  if (d.digits.size() > 16) {
    const char next = d.digits[16];
    bool beyond = exact.more;
    for (std::size_t i = 17; i < d.digits.size(); ++i) beyond = beyond || d.digits[i] != '0';
    d.p += static_cast<int>(d.digits.size()) - 16;
    d.digits.resize(16);
    *tie = next == '5' && !beyond;
    bool up = next > '5' || (next == '5' && beyond);
    if (*tie) up = rule == TieRule::half_up || (d.digits[15] - '0') % 2 == 1;
    if (up && increment(d.digits)) {
      d.digits.pop_back();
      ++d.p;
    }
  }
  strip_trailing_zeros(d);
  return d;
}

DigitString reference_seven(DigitString d, bool* carried_out) {
  *carried_out = false;
  if (d.digits.size() > 7) {
    const bool up = d.digits[7] >= '5';
    d.p += static_cast<int>(d.digits.size()) - 7;
    d.digits.resize(7);
    if (up && increment(d.digits)) {
      *carried_out = true;
      d.digits.pop_back();
      ++d.p;
    }
  }
  strip_trailing_zeros(d);
  return d;
}

enum Form { integer_form, point_inside_form, point_first_form, scientific_form, form_count };

Form reference_form(const DigitString& d) {
  const int n = static_cast<int>(d.digits.size());
  if (d.p < -7 || n + d.p > 7) return scientific_form;
  if (d.p >= 0) return integer_form;
  return n + d.p > 0 ? point_inside_form : point_first_form;
}

std::string reference_text(bool negative, const DigitString& d) {
  const int n = static_cast<int>(d.digits.size());
  std::string text(1, negative ? '-' : ' ');
  text.reserve(16);
  switch (reference_form(d)) {
    case integer_form: text.append(d.digits).append(static_cast<std::size_t>(d.p), '0'); break;
    case point_inside_form:
      text.append(d.digits, 0, static_cast<std::size_t>(n + d.p)).append(1, '.');
      text.append(d.digits, static_cast<std::size_t>(n + d.p));
      break;
    case point_first_form:
      text.append(1, '.').append(static_cast<std::size_t>(-(n + d.p)), '0').append(d.digits);
      break;
    default: {
      text.append(1, d.digits[0]);
      if (n > 1) text.append(1, '.').append(d.digits, 1);
      const int power = n + d.p - 1;
      const int size = std::abs(power);
      text.append(power < 0 ? "E-" : "E+");
      if (size >= 100) text.append(1, static_cast<char>('0' + size / 100));
      text.append(1, static_cast<char>('0' + size / 10 % 10));
      text.append(1, static_cast<char>('0' + size % 10));
    }
  }
  return text;
}

// What the sample reached, so that the test can show it covered the cases that matter.
struct Coverage {
  long values = 0;
  long subnormals = 0;
  long sixteen_ties = 0;
  long eighth_digit_ties = 0;
  long full_carries = 0;
  long forms[form_count] = {};
  long p_minus_7 = 0;          // plain, last digit at 10^-7
  long p_minus_8 = 0;          // scientific for that reason alone
  long seven_before = 0;       // plain, 7 digits before the point
  long eight_before = 0;       // scientific for that reason alone
  long point_first_edge = 0;   // n + p = 0
  long point_inside_edge = 0;  // n + p = 1 with p < 0
};

// Checks one magnitude and its negative.
void check_against_reference(Single magnitude, Coverage& seen) {
  seen.values += 2;
  if (magnitude == 0) {
    ASSERT_EQ(format_single(magnitude), " 0");
    ASSERT_EQ(format_single(-magnitude), " 0");
    return;
  }
  if (magnitude < std::numeric_limits<Single>::min()) seen.subnormals += 2;

  const ExactDigits exact = exact_digits(magnitude);
  bool tie = false;
  const DigitString sixteen = reference_sixteen(exact, TieRule::half_even, &tie);
  bool carried = false;
  const DigitString seven = reference_seven(sixteen, &carried);
  const std::string expected = reference_text(false, seven);

  const DecimalDigits fast = sixteen_digits(magnitude);
  ASSERT_EQ(fast.digits, sixteen.digits) << "value " << exact.lead << "E" << exact.last_power;
  ASSERT_EQ(fast.exponent, sixteen.p) << "value " << exact.lead << "E" << exact.last_power;
  ASSERT_EQ(format_single(magnitude), expected)
      << "value " << exact.lead << "E" << exact.last_power;
  ASSERT_EQ(format_single(-magnitude), "-" + expected.substr(1)) << "value -" << exact.lead;

  if (tie) {
    // The tie rule of the 16th digit never shows in the number text: on a tie the two rules
    // differ only in an even 16th digit, which cannot carry.
    ++seen.sixteen_ties;
    bool ignored = false;
    bool carried_up = false;
    const DigitString up = reference_sixteen(exact, TieRule::half_up, &ignored);
    ASSERT_EQ(reference_text(false, reference_seven(up, &carried_up)), expected);
  }
  if (sixteen.digits.size() == 8 && sixteen.digits[7] == '5') ++seen.eighth_digit_ties;
  if (carried) ++seen.full_carries;
  const int n = static_cast<int>(seven.digits.size());
  ++seen.forms[reference_form(seven)];
  if (seven.p == -7 && n + seven.p <= 7) ++seen.p_minus_7;
  if (seven.p == -8 && n + seven.p <= 7) ++seen.p_minus_8;
  if (n + seven.p == 7 && seven.p >= -7) ++seen.seven_before;
  if (n + seven.p == 8 && seven.p >= -7) ++seen.eight_before;
  if (n + seven.p == 0 && seven.p >= -7) ++seen.point_first_edge;
  if (n + seven.p == 1 && seven.p < 0) ++seen.point_inside_edge;
}

// Every magnitude whose bit pattern lies in [first, last).
void check_range(std::uint32_t first, std::uint32_t last, Coverage& seen) {
  for (std::uint32_t bits = first; bits < last; ++bits) {
    check_against_reference(single_of_bits(bits), seen);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// Every magnitude within `spread` steps of the given one.
void check_around(Single centre, std::uint32_t spread, Coverage& seen) {
  const std::uint32_t bits = bits_of(centre);
  check_range(bits > spread ? bits - spread : 0,
              std::min(bits + spread, bits_of(std::numeric_limits<Single>::max()) + 1), seen);
}

std::ostream& operator<<(std::ostream& out, const Coverage& seen) {
  return out << "values " << seen.values << ", subnormals " << seen.subnormals
             << ", 16th-digit ties " << seen.sixteen_ties << ", 8th-digit ties "
             << seen.eighth_digit_ties << ", full carries " << seen.full_carries << ", forms "
             << seen.forms[0] << "/" << seen.forms[1] << "/" << seen.forms[2] << "/"
             << seen.forms[3] << ", edges " << seen.p_minus_7 << "/" << seen.p_minus_8 << "/"
             << seen.seven_before << "/" << seen.eight_before << "/" << seen.point_first_edge << "/"
             << seen.point_inside_edge;
}

// Every Single near each power of ten from first to last: the carries through all seven
// digits, and the values on both sides of every change of form.
Coverage check_powers_of_ten(int first, int last) {
  Coverage seen;
  for (int k = first; k <= last; ++k) {
    check_around(static_cast<Single>(std::pow(10.0L, k)), 1500, seen);
    if (::testing::Test::HasFatalFailure()) break;
  }
  std::cout << seen << "\n";
  return seen;
}

TEST(NumberText, ExactReferenceAroundTheSmallPowersOfTen) {
  const Coverage seen = check_powers_of_ten(-45, -1);
  EXPECT_GE(seen.full_carries, 15);
  EXPECT_GT(seen.subnormals, 1000);
  EXPECT_GT(seen.forms[point_first_form], 1000);
  EXPECT_GT(seen.forms[scientific_form], 1000);
  EXPECT_GT(seen.p_minus_7, 0);
  EXPECT_GT(seen.p_minus_8, 0);
  EXPECT_GT(seen.point_first_edge, 0);
}

TEST(NumberText, ExactReferenceAroundTheLargePowersOfTen) {
  const Coverage seen = check_powers_of_ten(0, 38);
  EXPECT_GE(seen.full_carries, 15);
  EXPECT_GT(seen.forms[integer_form], 1000);
  EXPECT_GT(seen.forms[point_inside_form], 1000);
  EXPECT_GT(seen.forms[scientific_form], 1000);
  EXPECT_GT(seen.seven_before, 0);
  EXPECT_GT(seen.eight_before, 0);
  EXPECT_GT(seen.point_inside_edge, 0);
  EXPECT_GT(seen.sixteen_ties, 0);
}

// The smallest subnormals, the edge of the normal range and the top of the range.
TEST(NumberText, ExactReferenceAtTheEndsOfTheRange) {
  Coverage seen;
  const std::uint32_t max_bits = bits_of(std::numeric_limits<Single>::max());
  check_range(0, 40000, seen);
  check_around(std::numeric_limits<Single>::min(), 20000, seen);
  check_range(max_bits - 20000, max_bits + 1, seen);
  std::cout << seen << "\n";
  EXPECT_GT(seen.subnormals, 10000);
}

// Eight-digit integers and halves with seven-digit integer parts: ties at the 8th digit.
TEST(NumberText, ExactReferenceOnTiesAtTheEighthDigit) {
  Coverage seen;
  check_around(12345685.0f, 20000, seen);
  check_around(1234568.5f, 20000, seen);
  std::cout << seen << "\n";
  EXPECT_GT(seen.eighth_digit_ties, 1000);
}

// Part of the soak (make soak), not of make test: a million magnitudes drawn evenly over the bit
// patterns of all finite Singles, every binade, the subnormals among them; two million values
// with their negatives, some 20 s in the sanitizer build. Tests whose suite starts with Soak
// are left out of CTest (tests/CMakeLists.txt).
constexpr int kRandomMagnitudes = 1000000;

TEST(SoakNumberText, ExactReferenceOnARandomSample) {
  Coverage seen;
  constexpr std::uint32_t kInfinityBits = 0x7F800000u;
  std::mt19937 random(20240611u);
  std::uniform_int_distribution<std::uint32_t> pattern(0, kInfinityBits - 1);
  for (int i = 0; i < kRandomMagnitudes; ++i) {
    check_against_reference(single_of_bits(pattern(random)), seen);
    if (HasFatalFailure()) return;
  }
  std::cout << seen << "\n";
  EXPECT_GT(seen.subnormals, 5000);
  EXPECT_GT(seen.sixteen_ties, 1000);
  EXPECT_GT(seen.eighth_digit_ties, 1000);
  for (long count : seen.forms) EXPECT_GT(count, 1000);
}

}  // namespace
}  // namespace dipolo
