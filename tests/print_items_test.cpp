// The fit and tab rules as plain functions, with the widths a printer also uses, and as an
// output applies them with its own width, column and writer.
#include "services/print_items.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "tests/support/recording_output.h"

namespace dipolo {
namespace {

TEST(PrintRules, FitRule) {
  struct Case {
    int width, column;
    std::size_t length;
    bool moves;
    // clang-format off
  } cases[] = {
      {80, 68, 13, false},  {80, 68, 14, true},  // 13 columns left
      {80, 1, 80, false},   {80, 1, 200, false},  // column 1 never moves
      {80, 1, 300, false},  {80, 2, 79, false},   {80, 2, 80, true},
      {80, 81, 1, true},    {80, 81, 0, false},   // a full row; an empty item never moves
      {80, 40, 0, false},   {40, 30, 11, false},  {40, 30, 12, true},
      {40, 41, 1, true},    {40, 2, 39, false},   {40, 2, 40, true},
      {132, 60, 73, false}, {132, 60, 74, true},
      {255, 200, 100, false}, {255, 2, 300, false},  // unlimited: never
      {255, 1, 0, false},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(item_needs_new_line(c.width, c.column, c.length), c.moves)
        << "width " << c.width << " column " << c.column << " length " << c.length;
  }
}

TEST(PrintRules, FitRuleLongItemsAlwaysMoveOffColumnOne) {
  // 256 characters or more start a new line wherever the column is, unless it is 1 already:
  // longer than the widest limited line.
  EXPECT_TRUE(item_needs_new_line(254, 2, 256));
  EXPECT_FALSE(item_needs_new_line(254, 2, 253));
  EXPECT_FALSE(item_needs_new_line(254, 1, 256));
}

TEST(PrintRules, TabTarget) {
  struct Case {
    int width, n, target;
    // clang-format off
  } cases[] = {
      {80, 0, 1},    {80, 1, 1},    {80, -5, 1},    {80, -32768, 1}, {80, 20, 20},
      {80, 80, 80},  {80, 81, 1},   {80, 90, 10},   {80, 32767, 47},
      {40, 40, 40},  {40, 41, 1},   {40, 50, 10},   {40, 0, 1},
      {255, 90, 90}, {255, 255, 255}, {255, 256, 1},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(tab_target(c.width, c.n), c.target) << "width " << c.width << " n " << c.n;
  }
}

// The rules implemented on ItemOutput reach any output through its own width, column and
// writer: a recording output 40 columns wide stands for a printer.
TEST(PrintRules, ItemOutputAppliesTheRulesWithItsOwnWidth) {
  struct Case {
    const char* name;
    int start_column;
    std::function<void(ItemOutput&)> run;
    std::string log;
    // clang-format off
  } cases[] = {
      {"item that fits", 30, [](ItemOutput& o) { o.write_item("abcdefghijk"); }, "abcdefghijk"},
      {"item one too long", 30, [](ItemOutput& o) { o.write_item("abcdefghijkl"); },
       "|abcdefghijkl"},
      {"empty item", 41, [](ItemOutput& o) { o.write_item(""); }, ""},
      {"tab right", 5, [](ItemOutput& o) { o.tab_to(10); }, "     "},
      {"tab wraps the width", 1, [](ItemOutput& o) { o.tab_to(50); }, "         "},
      {"tab left", 20, [](ItemOutput& o) { o.tab_to(10); }, "|         "},
      {"tab to the column", 10, [](ItemOutput& o) { o.tab_to(10); }, ""},
      {"tab 0 off column 1", 3, [](ItemOutput& o) { o.tab_to(0); }, "|"},
  };
  // clang-format on
  for (const auto& c : cases) {
    test::RecordingOutput out(40, c.start_column);
    c.run(out);
    EXPECT_EQ(out.log, c.log) << c.name;
  }
}

}  // namespace
}  // namespace dipolo
