// The pure parts of the web platform, on this machine: xterm.js's description as the renderer
// reads it, the printer job's file name, the blink, the catalogue's languages, and the stand-in
// for std::from_chars of double against this system's own std::from_chars.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/terminfo.h"
#include "platform/terminal_capabilities.h"
#include "platform/web/blink.h"
#include "platform/web/compat/decimal_reading.h"
#include "platform/web/job_name.h"
#include "platform/web/xterm_description.h"

namespace dipolo {
namespace {

// ---- xterm.js's description ----

// Notes every capability asked for.
class Recording : public TerminalDescription {
 public:
  std::string name() const override { return inner.name(); }
  std::string string(const char* c) const override {
    asked.insert(c);
    return inner.string(c);
  }
  int number(const char* c) const override {
    asked.insert(c);
    return inner.number(c);
  }
  bool flag(const char* c) const override {
    asked.insert(c);
    return inner.flag(c);
  }
  XtermJsDescription inner;
  mutable std::set<std::string> asked;
};

// What the renderer asks of a description, the page terminal answers as xterm does, except what
// xterm.js lacks on purpose: blink (its renderer shows none) and the old colour forms.
TEST(XtermJsDescription, AnswersAsXtermDoesBarWhatXtermJsLacks) {
  const Recording recording;
  const TerminalCapabilities caps(recording);
  ASSERT_FALSE(recording.asked.empty());
  const auto xterm = TerminfoDescription::load("xterm-256color", -1);
  if (!xterm) GTEST_SKIP() << "terminfo has no xterm-256color here";
  const std::set<std::string> left_out = {"blink", "setf", "setb"};
  for (const std::string& name : recording.asked) {
    const char* c = name.c_str();
    SCOPED_TRACE(name);
    if (left_out.contains(name)) {
      EXPECT_EQ(recording.inner.string(c), "");
    } else if (name == "lines") {
      EXPECT_EQ(recording.inner.number(c), 25);  // the page terminal's rows, not xterm's 24
    } else {
      EXPECT_EQ(recording.inner.string(c), xterm->string(c));
      EXPECT_EQ(recording.inner.number(c), xterm->number(c));
      EXPECT_EQ(recording.inner.flag(c), xterm->flag(c));
    }
  }
}

TEST(XtermJsDescription, TheRendererGetsColoursCursorShapesAndUtf8Glyphs) {
  const TerminalCapabilities caps = xterm_js_capabilities();
  EXPECT_EQ(caps.depth, ColourDepth::full);
  EXPECT_EQ(caps.cursor_address(0, 0), "\x1b[1;1H");
  EXPECT_EQ(caps.cursor_address(24, 79), "\x1b[25;80H");
  EXPECT_EQ(caps.cursor_style_block, "\x1b[1 q");
  EXPECT_EQ(caps.cursor_style_underline, "\x1b[3 q");
  EXPECT_EQ(caps.cursor_style_default, "\x1b[0 q");
  EXPECT_EQ(caps.cursor_invisible, "\x1b[?25l");
  EXPECT_EQ(caps.blink, "");
  EXPECT_TRUE(caps.auto_margins && caps.deferred_wrap && caps.erase_uses_background);
  EXPECT_EQ(caps.glyph[0xC9], "\xE2\x95\x94");  // ╔
  EXPECT_EQ(caps.glyph[0xDB], "\xE2\x96\x88");  // █
  EXPECT_EQ(caps.glyph[0x82], "\xC3\xA9");      // é
}

// ---- the printer job's file name ----

TEST(JobFileName, OnlyCharactersSafeOnEverySystemNeverAPathNeverEmpty) {
  const struct {
    std::string title;
    std::string name;
  } cases[] = {
      {"dipolo: Dipolo 40 m", "Dipolo_40_m.txt"},
      {"dipolo: ../../etc/passwd", "etc_passwd.txt"},
      {"dipolo: C:\\Windows\\win.ini", "C_Windows_win_ini.txt"},
      {"dipolo: Antena \xA4"
       "and\xA3",
       "Antena_nandu.txt"},  // ñandú in code page 437
      {"dipolo: prn", "prn_.txt"},
      {"dipolo: Lpt1", "Lpt1_.txt"},
      {"dipolo: COM10", "COM10.txt"},
      {"dipolo: nul.txt", "nul_txt.txt"},
      {"dipolo: ***", "dipolo.txt"},
      {"dipolo: ", "dipolo.txt"},
      {"dipolo:   ..  ", "dipolo.txt"},
      {"", "dipolo.txt"},  // no title given
      {"dipolo: dipolo: x", "dipolo_x.txt"},
      {"Antena", "Antena.txt"},  // a title of another form: all of it
      {"dipolo: a:b*c?d\"e<f>g|h\x01i\x7Fj", "a_b_c_d_e_f_g_h_i_j.txt"},
      {"dipolo: -_-lead_and_trail-", "lead_and_trail.txt"},
      {"dipolo: " + std::string(100, 'a'), std::string(60, 'a') + ".txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const std::string name = printer_job_file_name(c.title);
    EXPECT_EQ(name, c.name);
    for (char ch : name) {
      EXPECT_TRUE((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                  (ch >= '0' && ch <= '9') || ch == '_' || ch == '-' || ch == '.')
          << ch;
    }
  }
  // Every byte a name may hold: never a separator, never a dot but the extension's.
  for (int b = 0; b < 256; ++b) {
    const std::string name = safe_file_stem(std::string(3, static_cast<char>(b)));
    EXPECT_EQ(name.find_first_of("/\\:.*?\"<>| "), std::string::npos) << b;
    EXPECT_FALSE(name.empty());
  }
}

// ---- the blink ----

TEST(Blink, BlinkingCharactersHideAtThePcsRateAndNothingElseChanges) {
  DisplayMemory memory;
  memory.at(24, 1) = Cell{'O', attribute::make(10, 1, true)};
  memory.at(24, 2) = Cell{' ', attribute::make(10, 1, true)};
  memory.at(1, 1) = Cell{'X', attribute::make(14, 1)};
  EXPECT_TRUE(has_blinking_characters(memory));
  const DisplayMemory shown = blink_phase(memory, true);
  const DisplayMemory hidden = blink_phase(memory, false);
  EXPECT_EQ(shown.cells, memory.cells);
  EXPECT_EQ(hidden.at(24, 1), (Cell{' ', attribute::make(10, 1, true)}));
  EXPECT_EQ(hidden.at(1, 1), memory.at(1, 1));
  memory.at(24, 1).attr = attribute::make(10, 1);
  EXPECT_FALSE(has_blinking_characters(memory));  // a blinking blank shows nothing to blink

  // 16 frames of 70 Hz shown, 16 hidden.
  EXPECT_NEAR(kBlinkHalfPeriodMs, 228.571, 0.001);
  EXPECT_TRUE(blink_shown_at(0));
  EXPECT_TRUE(blink_shown_at(228));
  EXPECT_FALSE(blink_shown_at(229));
  EXPECT_FALSE(blink_shown_at(457));
  EXPECT_TRUE(blink_shown_at(458));
  EXPECT_NEAR(until_blink_change(100), 128.571, 0.001);
}

// ---- the stand-in for std::from_chars of double ----

struct Read {
  std::errc ec;
  std::ptrdiff_t used;
  std::uint64_t bits;
  bool operator==(const Read&) const = default;
};

Read system_reading(const std::string& text) {
  double value = -1.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return {ec, end - text.data(), std::bit_cast<std::uint64_t>(value)};
}

Read stand_in_reading(const std::string& text) {
  double value = -1.0;
  const DecimalReading r = read_decimal_double(text.data(), text.data() + text.size());
  std::errc ec{};
  const char* end = r.end;
  if (r.status == DecimalReading::Status::invalid) {
    ec = std::errc::invalid_argument;
    end = text.data();
  } else if (r.status == DecimalReading::Status::out_of_range) {
    ec = std::errc::result_out_of_range;
  } else {
    value = r.value;
  }
  return {ec, end - text.data(), std::bit_cast<std::uint64_t>(value)};
}

// The inputs where reading goes wrong most easily: the ends of the range (the largest double
// and its rounding edge, the smallest normal, the subnormals and half the smallest one, which
// rounds to even), the 16- and 17-digit forms, every exponent form, and what is not a number.
const char* const kBoundaries[] = {
    "1.7976931348623157e308",
    "1.7976931348623158e308",
    "1.7976931348623159e308",
    "1e308",
    "1e309",
    "179769313486231570000000000000000000000000000000000000000000000000000000000000000"
    "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "000000000000000000000000000000000000000000000000000000000000000000000",
    "2.2250738585072014e-308",
    "2.2250738585072011e-308",
    "2.225073858507201e-308",
    "4.9406564584124654e-324",
    "4.9e-324",
    "5e-324",
    "2.4703282292062328e-324",
    "2.4703282292062327e-324",
    "2.4703282292062327e-324000",
    "1e-310",
    "1e-320",
    "1e-323",
    "1e-400",
    "0e-400",
    "0e400",
    "0.000000000000000000000000000000000000001e-300",
    "1234567890123456",
    "12345678901234567",
    "9007199254740993",
    "9007199254740992.5",
    "0.1234567890123456",
    "3.4028234663852886e38",
    "3.4028235677973366e38",
    "1.401298464324817e-45",
    "7.0000000000000000001",
    "1e0",
    "1E5",
    "1e+5",
    "1e-5",
    "1e",
    "1e+",
    "1e-",
    "1E+0x",
    "-0",
    "0",
    "-0.0e-5",
    ".5",
    "5.",
    ".",
    "-",
    "",
    "+1",
    " 1",
    "-.5e3",
    "00012",
    "1.2.3",
    "inf",
    "-INFINITY",
    "infinit",
    "nan",
    "NaN(123)",
    "nan(",
    "0x1p3",
    "1d5",
    "1,5",
};

TEST(DecimalReading, ReadsTheBoundariesAsTheSystemsFromChars) {
  for (const char* text : kBoundaries) {
    SCOPED_TRACE(text);
    const Read want = system_reading(text);
    const Read got = stand_in_reading(text);
    EXPECT_EQ(got.ec, want.ec);
    EXPECT_EQ(got.used, want.used);
    // NaN's payload is the library's own; every other value to the bit.
    if (std::string(text).find("an") == std::string::npos &&
        std::string(text).find("aN") == std::string::npos) {
      EXPECT_EQ(got.bits, want.bits);
    }
  }
}

// Random numbers in the forms the number field hands over ("digits" "e" exponent, up to 18
// significant digits) and in any other decimal form, across the whole range and beyond it.
TEST(DecimalReading, ReadsRandomNumbersAsTheSystemsFromChars) {
  std::mt19937_64 rng(25);
  auto digits = [&rng](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>('0' + rng() % 10));
    return s;
  };
  for (int i = 0; i < 200000; ++i) {
    std::string text;
    if (rng() % 2) text = "-";
    const int form = static_cast<int>(rng() % 3);
    if (form == 0) {
      text += digits(1 + static_cast<int>(rng() % 18)) + "e" +
              std::to_string(static_cast<int>(rng() % 700) - 350);
    } else if (form == 1) {
      text += digits(static_cast<int>(rng() % 20)) + "." + digits(static_cast<int>(rng() % 20));
      if (rng() % 2)
        text += (rng() % 2 ? "E" : "e") + std::string(rng() % 2 ? "-" : "+") +
                std::to_string(rng() % 400);
    } else {
      text += digits(1 + static_cast<int>(rng() % 40));
    }
    ASSERT_EQ(stand_in_reading(text), system_reading(text)) << text;
  }
}

}  // namespace
}  // namespace dipolo
