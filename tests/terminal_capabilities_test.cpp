// Reading a terminal's description: the capabilities that the renderer expands itself (cursor
// addresses, moves by n, erases, repeats) equal terminfo's own expansion, on the common
// terminals.
#include "platform/terminal_capabilities.h"

#include <gtest/gtest.h>
#include <term.h>
// term.h names capabilities as macros; these are the fields' names here.
#undef cursor_address
#undef row_address

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace dipolo {
namespace {

// terminfo's expansion of capability `name` of the current terminal, padding removed.
std::string reference(const char* name, int first, int second = 0) {
  const char* format = tigetstr(name);
  if (format == nullptr || format == reinterpret_cast<const char*>(-1)) return "";
  std::string text = tiparm(format, first, second);
  for (std::size_t at; (at = text.find("$<")) != std::string::npos;) {
    text.erase(at, text.find('>', at) - at + 1);
  }
  return text;
}

TEST(TerminalCapabilities, ExpansionsEqualTerminfosOwn) {
  int checked = 0;
  for (const char* term : {"xterm-256color", "linux", "screen-256color", "tmux-256color", "vt100",
                           "ansi", "rxvt-unicode", "vt220"}) {
    auto caps = TerminalCapabilities::load(term, -1, true);
    if (!caps) continue;
    ++checked;
    SCOPED_TRACE(term);
    for (int row = 0; row < kScreenRows; ++row) {
      for (int column = 0; column < kScreenColumns; ++column) {
        ASSERT_EQ(caps->cursor_address(row, column),
                  reference("cup", row, column));
      }
      EXPECT_EQ(caps->row_address[row], reference("vpa", row));
    }
    for (int n = 1; n <= kScreenColumns; ++n) {
      EXPECT_EQ(caps->right_by[n], reference("cuf", n));
      EXPECT_EQ(caps->erase_characters[n], reference("ech", n));
      std::string rep = reference("rep", 'x', n + 1);
      EXPECT_EQ(caps->repeat_previous[n], rep.empty() ? "" : rep.substr(1));
    }
    for (int n = 1; n < kScreenRows; ++n) {
      EXPECT_EQ(caps->scroll_forward_by[n], reference("indn", n));
    }
    del_curterm(cur_term);
  }
  if (checked == 0) GTEST_SKIP() << "no terminfo description of the common terminals";
}

// A terminal of our own whose plain formats subtract as well as add: every cursor address,
// scroll region and move by n equals terminfo's expansion of the same description.
TEST(TerminalCapabilities, PlainFormatsThatSubtract) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("dipolo-terminfo-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "minus.src")
      << "dipolo-minus|a terminal whose formats subtract,\n"
         "\tam, cols#80, lines#25,\n"
         "\tcup=\\E[%i%p1%{30}%+%{7}%-%d;%p2%{2}%-%{9}%+%dH,\n"
         "\tcsr=\\E[%p2%p1%-%d;%p1%{1}%-%dr,\n"
         "\tcuf=\\E[%p1%{1}%-%dC,\n";
  const std::string compile =
      "tic -o '" + dir.string() + "' '" + (dir / "minus.src").string() + "' 2>/dev/null";
  if (std::system(compile.c_str()) != 0) {
    fs::remove_all(dir);
    GTEST_SKIP() << "tic cannot compile a terminal description here";
  }
  ::setenv("TERMINFO", dir.c_str(), 1);
  auto caps = TerminalCapabilities::load("dipolo-minus", -1, true);
  ::unsetenv("TERMINFO");
  fs::remove_all(dir);
  ASSERT_TRUE(caps);
  EXPECT_EQ(caps->cursor_address(0, 0), "\x1b[24;8H");
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      ASSERT_EQ(caps->cursor_address(row, column), reference("cup", row, column));
    }
    EXPECT_EQ(caps->scroll_region(row, 24), reference("csr", row, 24));
  }
  for (int n = 1; n <= kScreenColumns; ++n) EXPECT_EQ(caps->right_by[n], reference("cuf", n));
  del_curterm(cur_term);
}

}  // namespace
}  // namespace dipolo
