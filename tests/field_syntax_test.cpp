// The field syntaxes of keyboard entry: numbers and texts read from whole lines.

#include "services/field_syntax.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "services/errors.h"
#include "tests/support/single_bits.h"

namespace dipolo {
namespace {

using Status = FieldResult::Status;

using test::bits_of;

// ---------------------------------------------------------------------------------------------
// Number field syntax

struct NumberCase {
  const char* typed;
  Status status;
  Single value;  // compared bit for bit when the status is ok (so the sign of a zero counts)
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << '"' << c.typed << '"'; }

class NumberField : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberField, ReadsTheLine) {
  const NumberCase& c = GetParam();
  const FieldResult result = read_number_field(c.typed);
  ASSERT_EQ(result.status, c.status) << '"' << c.typed << '"';
  if (c.status == Status::ok) {
    EXPECT_EQ(bits_of(result.number), bits_of(c.value))
        << '"' << c.typed << "\" gave " << result.number << ", wanted " << c.value;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Decimal, NumberField,
    ::testing::Values(
        NumberCase{"", Status::ok, 0.0f}, NumberCase{"    ", Status::ok, 0.0f},
        NumberCase{"7", Status::ok, 7.0f}, NumberCase{"  0.5  ", Status::ok, 0.5f},
        NumberCase{"12 34", Status::ok, 1234.0f}, NumberCase{"1 E 5", Status::ok, 100000.0f},
        NumberCase{"- 5", Status::ok, -5.0f}, NumberCase{"1E+ 2", Status::ok, 100.0f},
        NumberCase{".5", Status::ok, 0.5f}, NumberCase{"-.5E1", Status::ok, -5.0f},
        NumberCase{"1D2", Status::ok, 100.0f}, NumberCase{"1d-2", Status::ok, 0.01f},
        NumberCase{"2.5e+1", Status::ok, 25.0f},
        // An exponent letter without digits leaves the value as it is.
        NumberCase{"1E", Status::ok, 1.0f}, NumberCase{"1E-", Status::ok, 1.0f},
        // No mantissa digit at all: 0 with the sign dropped.
        NumberCase{"+", Status::ok, 0.0f}, NumberCase{"-", Status::ok, 0.0f},
        NumberCase{".", Status::ok, 0.0f}, NumberCase{"-.", Status::ok, 0.0f},
        // A written zero keeps its sign, as any rounded value does.
        NumberCase{"-0", Status::ok, -0.0f}, NumberCase{"12,34", Status::malformed, 0},
        NumberCase{"12abc", Status::malformed, 0}, NumberCase{"1.2.3", Status::malformed, 0},
        NumberCase{"5-3", Status::malformed, 0}, NumberCase{"1E5E5", Status::malformed, 0},
        NumberCase{"abc", Status::malformed, 0},
        // An exponent after an empty mantissa: still no mantissa digit, so 0.
        NumberCase{"E5", Status::ok, 0.0f}, NumberCase{"-d2", Status::ok, 0.0f},
        NumberCase{"E5x", Status::malformed, 0}));

INSTANTIATE_TEST_SUITE_P(
    Range, NumberField,
    ::testing::Values(
        NumberCase{"1E39", Status::overflow, 0}, NumberCase{"-1E39", Status::overflow, 0},
        NumberCase{"1E400", Status::overflow, 0}, NumberCase{"3.5E38", Status::overflow, 0},
        NumberCase{"1e99999999999999999999", Status::overflow, 0},
        NumberCase{"3.4E38", Status::ok, 3.4e38f},
        NumberCase{"1E-40", Status::ok, 1e-40f},  // a subnormal Single, no message
        NumberCase{"1E-50", Status::ok, 0.0f}, NumberCase{"-1E-50", Status::ok, -0.0f},
        NumberCase{"1E-400", Status::ok, 0.0f},
        NumberCase{"1e-99999999999999999", Status::ok, 0.0f},
        // A fault of the conversion is reported even when the rest of the line is bad.
        NumberCase{"1E39abc", Status::overflow, 0}));

INSTANTIATE_TEST_SUITE_P(
    SignificantDigits, NumberField,
    ::testing::Values(
        // 1 + 2^-24 lies halfway between two Singles. The 18 digits kept here round to the
        // double 1 + 2^-24 exactly, and that tie goes to the even Single 1; the full text lies
        // above the halfway point and would give the next Single up.
        NumberCase{"1.0000000596046448864129275", Status::ok, 1.0f},
        // Exactly 18 digits, above the halfway point: the double in between decides.
        NumberCase{"1.00000005960464488", Status::ok, 1.0f},
        NumberCase{"1.0000000596046448865", Status::ok, 1.0f},
        NumberCase{"1.000000059604645", Status::ok, 1.00000011920928955f},
        // Dropped digits still count for the magnitude; leading zeros are not significant.
        NumberCase{"123456789012345678999", Status::ok, 1.23456789012345678e20f},
        NumberCase{"0000000000000000000000000000000012", Status::ok, 12.0f},
        NumberCase{"0.0000000000000000000000000000001234", Status::ok, 1.234e-31f}));

INSTANTIATE_TEST_SUITE_P(Suffix, NumberField,
                         ::testing::Values(NumberCase{"5%", Status::ok, 5.0f},
                                           NumberCase{" 5 %  ", Status::ok, 5.0f},
                                           NumberCase{"-32768%", Status::ok, -32768.0f},
                                           NumberCase{"32767%", Status::ok, 32767.0f},
                                           NumberCase{"5!", Status::ok, 5.0f},
                                           NumberCase{"2.5#", Status::ok, 2.5f},
                                           NumberCase{"2147483647&", Status::ok, 2147483647.0f},
                                           NumberCase{"-2147483648&", Status::ok, -2147483648.0f},
                                           NumberCase{"1.5%", Status::type_mismatch, 0},
                                           NumberCase{"100000%", Status::type_mismatch, 0},
                                           NumberCase{"32768%", Status::type_mismatch, 0},
                                           NumberCase{"5E0%", Status::type_mismatch, 0},
                                           NumberCase{"1E39%", Status::type_mismatch, 0},
                                           NumberCase{".%", Status::type_mismatch, 0},
                                           NumberCase{"2147483648&", Status::type_mismatch, 0},
                                           NumberCase{"5%%", Status::malformed, 0},
                                           NumberCase{"5% 3", Status::malformed, 0}));

INSTANTIATE_TEST_SUITE_P(
    HexAndOctal, NumberField,
    ::testing::Values(
        NumberCase{"&H1F", Status::ok, 31.0f}, NumberCase{"&h1f", Status::ok, 31.0f},
        NumberCase{"&17", Status::ok, 15.0f}, NumberCase{"&O17", Status::ok, 15.0f},
        NumberCase{"&o17", Status::ok, 15.0f}, NumberCase{"  &H1F  ", Status::ok, 31.0f},
        NumberCase{"&HFFFF", Status::ok, -1.0f}, NumberCase{"&H8000", Status::ok, -32768.0f},
        NumberCase{"&H7FFF", Status::ok, 32767.0f}, NumberCase{"&HFFFF&", Status::ok, 65535.0f},
        NumberCase{"&H10000", Status::ok, 65536.0f}, NumberCase{"&HFFFFFFFF", Status::ok, -1.0f},
        NumberCase{"&H80000000", Status::ok, -2147483648.0f}, NumberCase{"&H", Status::ok, 0.0f},
        NumberCase{"&", Status::ok, 0.0f}, NumberCase{"&H-1F", Status::ok, -31.0f},
        NumberCase{"&HFFFF%", Status::ok, -1.0f}, NumberCase{"&H1F!", Status::ok, 31.0f},
        NumberCase{"&H10000%", Status::type_mismatch, 0},
        // More than 32 bits of digits: an overflow, not a truncated value.
        NumberCase{"&H100000000", Status::overflow, 0},
        NumberCase{"&O77777777777", Status::overflow, 0}, NumberCase{"&18", Status::malformed, 0},
        NumberCase{"&HG", Status::malformed, 0}, NumberCase{"&H1 F", Status::malformed, 0},
        NumberCase{"&H1F !", Status::malformed, 0}, NumberCase{"-&H1", Status::malformed, 0}));

// ---------------------------------------------------------------------------------------------
// Text field syntax

struct TextCase {
  const char* typed;
  Status status;
  const char* text;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << '"' << c.typed << '"'; }

class TextField : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextField, ReadsTheLine) {
  const TextCase& c = GetParam();
  const FieldResult result = read_text_field(c.typed);
  ASSERT_EQ(result.status, c.status) << '"' << c.typed << '"';
  if (c.status == Status::ok) {
    EXPECT_EQ(result.text, c.text);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextField,
    ::testing::Values(TextCase{"", Status::ok, ""}, TextCase{"    ", Status::ok, ""},
                      TextCase{"  Dipolo V   ", Status::ok, "Dipolo V"},
                      TextCase{"Dipolo, 40 m", Status::malformed, ""},
                      TextCase{"\"Dipolo, 40 m\"", Status::ok, "Dipolo, 40 m"},
                      TextCase{"  \" a, b \"   ", Status::ok, " a, b "},
                      TextCase{"\"open to the end, ", Status::ok, "open to the end, "},
                      TextCase{"\"a\" b", Status::malformed, ""}, TextCase{"\"\"", Status::ok, ""},
                      TextCase{",", Status::malformed, ""},
                      TextCase{"ab\"c", Status::ok, "ab\"c"}));

// ---------------------------------------------------------------------------------------------
// The line editor

}  // namespace
}  // namespace dipolo
