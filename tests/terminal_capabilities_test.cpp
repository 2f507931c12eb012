// Reading a terminal's description: the capabilities that the renderer expands itself (cursor
// addresses, moves by n, erases, repeats) equal terminfo's own expansion, on the common
// terminals.
#include "platform/terminal_capabilities.h"

#include <gtest/gtest.h>
#include <term.h>
// term.h names capabilities as macros; these are the fields' names here.
#undef cursor_address
#undef row_address

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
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

// A description that is there but cannot be read is not a missing one: the load says which file
// and why; a type that has no description anywhere says nothing.
TEST(TerminalCapabilities, AnUnreadableDescriptionSaysWhy) {
  char pattern[] = "/tmp/dipolo-terminfo-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path folder = pattern;
  // Where the description of "dipolo-unreadable" would be, a directory: read() fails (EISDIR).
  std::filesystem::create_directories(folder / "d" / "dipolo-unreadable");
  const char* previous = std::getenv("TERMINFO");
  const std::string saved = previous != nullptr ? previous : "";
  ::setenv("TERMINFO", folder.c_str(), 1);
  std::string unreadable;
  EXPECT_FALSE(TerminalCapabilities::load("dipolo-unreadable", -1, false, &unreadable));
  EXPECT_EQ(unreadable, (folder / "d" / "dipolo-unreadable").string() + ": Is a directory");
  std::string missing;
  EXPECT_FALSE(TerminalCapabilities::load("dipolo-no-such-terminal", -1, false, &missing));
  EXPECT_EQ(missing, "");
  if (previous != nullptr) {
    ::setenv("TERMINFO", saved.c_str(), 1);
  } else {
    ::unsetenv("TERMINFO");
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace dipolo
