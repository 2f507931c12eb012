// The expansion of terminfo's parameter language against the terminfo library's own (tiparm),
// on formats written to use every operator, and the rules of its own where a format is
// malformed.
#include "platform/terminfo_expansion.h"

#include <gtest/gtest.h>
#include <term.h>

#include <array>
#include <string>
#include <vector>

namespace dipolo {
namespace {

struct Case {
  const char* format;
  std::vector<int> numbers;  // %p1 .. %p9; those not given are 0
};

// Every operator at least once, with the printf flags and widths, the conditionals with
// else-ifs and nesting, and the subtraction `%-` beside the `%:-` flag.
// clang-format off
const Case kCases[] = {
    {"\x1b[%i%p1%d;%p2%dH", {3, 4}},                           // cursor address
    {"\x1b[%p1%{1}%-%dX", {1}},                                // %- (a count less one)
    {"%p1%{30}%+%{7}%-%d;%p2%{2}%-%{9}%+%d", {5, 70}},         // sums and differences
    {"%p1%c%p2%c", {65, 0}},                                   // a NUL is sent as 0x80
    {"%p1%o|%p1%x|%p1%X|%p1%d", {255}},
    {"[%p1%:-5d|%p1%05d|%p1%5d|%p1%:-5x]", {42}},              // %:- is the left-justify flag
    {"%p1%#o|%p1%#x|%p1%#X|%p1% d|%p2% d", {8, -8}},
    {"%p1%.3d|%p1%8.3x|%p1%.d|%p2%.d", {7, 0}},                // precision 0 prints no 0
    {"%p1%10001d|%p1%5.2.1d", {5}},                            // bad widths are dropped
    {"%p1%5c", {66}},                                          // %c takes no width
    {"%{42}%d%'x'%c%'%'%c%{0}%d", {}},                         // constants
    {"%p1%PA%p2%Pz%gA%gz%+%d%gy%d", {5, 7}},                   // variables, unset ones 0
    {"%p1%p2%+%d,%p1%p2%-%d,%p1%p2%*%d,%p1%p2%/%d,%p1%p2%m%d", {17, 5}},
    {"%p1%p2%+%d,%p1%p2%-%d,%p1%p2%*%d,%p1%p2%/%d,%p1%p2%m%d", {-17, 5}},
    {"%p1%p2%/%d,%p1%p2%m%d", {7, 0}},                         // division by 0 gives 0
    {"%p1%p2%&%d,%p1%p2%|%d,%p1%p2%^%d,%p1%~%d,%p1%!%d,%p2%!%d", {12, 10}},
    {"%p1%p2%=%d%p1%p2%<%d%p1%p2%>%d%p1%p2%A%d%p1%p2%O%d", {2, 5}},
    {"%p1%p2%=%d%p1%p2%<%d%p1%p2%>%d%p1%p2%A%d%p1%p2%O%d", {3, 3}},
    {"%p1%p2%=%d%p1%p2%<%d%p1%p2%>%d%p1%p2%A%d%p1%p2%O%d", {0, 0}},
    {"%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%e%p1%{3}%=%tthree%eother%;!", {1}},
    {"%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%e%p1%{3}%=%tthree%eother%;!", {3}},
    {"%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%e%p1%{3}%=%tthree%eother%;!", {4}},
    {"%?%p1%t[%?%p2%ta%eb%;]%e<%?%p2%tc%;>%;", {0, 0}},
    {"%?%p1%t[%?%p2%ta%eb%;]%e<%?%p2%tc%;>%;", {0, 1}},
    {"%?%p1%t[%?%p2%ta%eb%;]%e<%?%p2%tc%;>%;", {1, 0}},
    {"%?%p1%t[%?%p2%ta%eb%;]%e<%?%p2%tc%;>%;", {1, 1}},
    // A 256-colour foreground, as terminals write it.
    {"\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m", {5}},
    {"\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m", {12}},
    {"\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m", {200}},
    {"100%%", {}},
    {"%i%p1%d %p2%d %p3%d", {0, 0, 0}},                        // %i: the first two only
    {"%i%i%p1%d", {0}},                                        // ... and once
    {"%p9%d%p8%d%p1%d", {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {"\x1b[%i%d;%dH", {3, 4}},                                 // termcap's style: no %p
    {"%'x'%p1%+%+%d", {5, 7}},                                 // a %p right after a %'c'
    {"%'0'%p1%+%+%c", {5, 7}},
    {"%{5}%{7}%i%d,%d", {3, 4}},                               // ... its %i on the stack
    {"%p1%p1%*%d|%p1%{2147483647}%+%d", {65536}},               // arithmetic wraps
    {"%p1%d%d", {5}},                                          // a pop of nothing gives 0
    {"%p1%:+d|%p0%d|%p1%pad", {5}},                            // no such flag or parameter
    {"%p1%{-1}%/%d", {-2147483647 - 1}},
    {"%p1%d%", {5}},                                           // a '%' at the end is nothing
};
// clang-format on

std::string visible(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c < 0x20 || c > 0x7e) {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02x", c);
      out += code;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

TEST(TerminfoExpansion, EqualsTerminfosOwnOnEveryOperator) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(visible(c.format));
    std::array<int, 9> p{};
    std::copy(c.numbers.begin(), c.numbers.end(), p.begin());
    const char* theirs = tiparm(c.format, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8]);
    ASSERT_NE(theirs, nullptr);
    const std::vector<TerminfoParameter> parameters(c.numbers.begin(), c.numbers.end());
    std::string ours;
    expand_terminfo(c.format, parameters, ours);
    EXPECT_EQ(visible(ours), visible(theirs));
  }
}

TEST(TerminfoExpansion, TextParameters) {
  const char* format = "%p1%s|%p1%10s|%p1%:-10s|%p1%.2s|%p1%l%d|%p2%d|%p3%s%p3%l%d";
  const char* theirs = tiparm(format, "hello", 7, "");
  ASSERT_NE(theirs, nullptr);
  EXPECT_EQ(expand_terminfo(format, {"hello", 7, ""}), theirs);
  EXPECT_EQ(expand_terminfo("%p1%d%p2%s", {"text", 3}), "0") << "a text is no number, and "
                                                                "a number no text";
}

// Formats cut short anywhere, and stacks filled beyond their depth: never a crash, and within
// the format's own bytes.
TEST(TerminfoExpansion, MalformedFormatsEndQuietly) {
  const std::string full = "%?%p1%{12}%'a'%t%:-5.3x%e%PA%gA%;%l%s%c%i%p9";
  for (std::size_t length = 0; length <= full.size(); ++length) {
    SCOPED_TRACE(full.substr(0, length));
    expand_terminfo(full.substr(0, length), {1, 2});
  }
  std::string deep;
  for (int i = 0; i < 30; ++i) deep += "%p1";
  for (int i = 0; i < 30; ++i) deep += "%d";
  EXPECT_EQ(expand_terminfo(deep, {7}), std::string(20, '7') + std::string(10, '0'))
      << "20 values deep; the pushes beyond are lost";
  EXPECT_EQ(expand_terminfo(std::string_view("a%p1%d\0b", 8), {4}), "a4") << "ends at a NUL";
}

}  // namespace
}  // namespace dipolo
