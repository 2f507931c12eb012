// Reading a terminal's description: the capabilities that the renderer expands itself (cursor
// addresses, moves by n, erases, repeats) equal terminfo's own expansion, on the common
// terminals; and every capability name the program asks a description for is one terminfo has.
#include "platform/terminal_capabilities.h"

#include <gtest/gtest.h>
#include <term.h>
// term.h names capabilities as macros; these are the fields' names here.
#undef cursor_address
#undef row_address

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>

#include "platform/key_decoder.h"
#include "platform/linux/terminfo.h"

namespace dipolo {
namespace {

// terminfo's expansion of capability `name` of the description, padding removed.
std::string reference(const TerminfoDescription& description, const char* name, int first,
                      int second = 0) {
  const std::string format = description.string(name);
  if (format.empty()) return "";
  std::string text = tiparm(format.c_str(), first, second);
  for (std::size_t at; (at = text.find("$<")) != std::string::npos;) {
    text.erase(at, text.find('>', at) - at + 1);
  }
  return text;
}

TEST(TerminalCapabilities, ExpansionsEqualTerminfosOwn) {
  int checked = 0;
  for (const char* term : {"xterm-256color", "linux", "screen-256color", "tmux-256color", "vt100",
                           "ansi", "rxvt-unicode", "vt220"}) {
    const auto description = TerminfoDescription::load(term, -1);
    if (!description) continue;
    const auto caps = std::make_unique<TerminalCapabilities>(*description);
    auto reference = [&description](const char* name, int first, int second = 0) {
      return dipolo::reference(*description, name, first, second);
    };
    ++checked;
    SCOPED_TRACE(term);
    for (int row = 0; row < kScreenRows; ++row) {
      for (int column = 0; column < kScreenColumns; ++column) {
        ASSERT_EQ(caps->cursor_address(row, column), reference("cup", row, column));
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
    if (caps->depth == ColourDepth::none) continue;
    for (int pc = 0; pc < 16; ++pc) {
      EXPECT_EQ(caps->foreground[pc], reference("setaf", caps->foreground_index[pc])) << pc;
    }
    for (int pc = 0; pc < 8; ++pc) {
      EXPECT_EQ(caps->background[pc], reference("setab", terminal_colour(pc, caps->depth))) << pc;
    }
  }
  if (checked == 0) GTEST_SKIP() << "no terminfo description of the common terminals";
}

// A terminal of our own whose plain formats subtract as well as add: every cursor address,
// scroll region and move by n equals terminfo's expansion of the same description. Its colours
// are the older sequences, which number them in the PC's order: a light colour is its dark one
// in bold.
TEST(TerminalCapabilities, PlainFormatsThatSubtract) {
  namespace fs = std::filesystem;
  const fs::path dir =
      fs::temp_directory_path() / ("dipolo-terminfo-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "minus.src") << "dipolo-minus|a terminal whose formats subtract,\n"
                                      "\tam, cols#80, lines#25,\n"
                                      "\tcup=\\E[%i%p1%{30}%+%{7}%-%d;%p2%{2}%-%{9}%+%dH,\n"
                                      "\tcsr=\\E[%p2%p1%-%d;%p1%{1}%-%dr,\n"
                                      "\tcuf=\\E[%p1%{1}%-%dC,\n"
                                      "\tcolors#8, bold=\\E[1m, setf=\\E[3%p1%dm, "
                                      "setb=\\E[4%p1%dm,\n";
  const std::string compile =
      "tic -o '" + dir.string() + "' '" + (dir / "minus.src").string() + "' 2>/dev/null";
  if (std::system(compile.c_str()) != 0) {
    fs::remove_all(dir);
    GTEST_SKIP() << "tic cannot compile a terminal description here";
  }
  ::setenv("TERMINFO", dir.c_str(), 1);
  const auto description = TerminfoDescription::load("dipolo-minus", -1);
  ::unsetenv("TERMINFO");
  fs::remove_all(dir);
  ASSERT_TRUE(description);
  const auto caps = std::make_unique<TerminalCapabilities>(*description);
  auto reference = [&description](const char* name, int first, int second = 0) {
    return dipolo::reference(*description, name, first, second);
  };
  EXPECT_EQ(caps->cursor_address(0, 0), "\x1b[24;8H");
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      ASSERT_EQ(caps->cursor_address(row, column), reference("cup", row, column));
    }
    EXPECT_EQ(caps->scroll_region(row, 24), reference("csr", row, 24));
  }
  for (int n = 1; n <= kScreenColumns; ++n) EXPECT_EQ(caps->right_by[n], reference("cuf", n));
  ASSERT_EQ(caps->depth, ColourDepth::eight);
  for (int pc = 0; pc < 16; ++pc) {
    EXPECT_EQ(caps->foreground[pc], reference("setf", pc % 8)) << pc;
    EXPECT_EQ(caps->foreground_bold[pc], pc >= 8) << pc;
  }
  for (int pc = 0; pc < 8; ++pc) EXPECT_EQ(caps->background[pc], reference("setb", pc)) << pc;
}

// A description that has every capability it is asked for, and notes the names asked: every
// branch of the reading is taken (a cursor style asks for its reset, and so on).
class EverythingDescription : public TerminalDescription {
 public:
  std::string name() const override { return "everything"; }
  std::string string(const char* capability) const override {
    strings.insert(capability);
    return "\x1b[%p1%dX";
  }
  int number(const char* capability) const override {
    numbers.insert(capability);
    return 256;
  }
  bool flag(const char* capability) const override {
    flags.insert(capability);
    return true;
  }
  mutable std::set<std::string> strings, numbers, flags;
};

bool in_table(NCURSES_CONST char* const* table, std::string_view name) {
  for (; *table != nullptr; ++table) {
    if (name == *table) return true;
  }
  return false;
}

// The extended capabilities the program knows: the cursor style, and the modified cursor and
// editing keys (the key's name, then 3 to 8 for Alt, Shift+Alt, Ctrl, Ctrl+Shift, Ctrl+Alt and
// Ctrl+Shift+Alt; the shifted up and down are kUP and kDN).
bool known_extension(std::string_view name) {
  if (name == "Ss" || name == "Se") return true;
  for (std::string_view key :
       {"kDC", "kDN", "kEND", "kHOM", "kIC", "kLFT", "kNXT", "kPRV", "kRIT", "kUP"}) {
    if (!name.starts_with(key)) continue;
    const std::string_view suffix = name.substr(key.size());
    if (suffix.empty() && (key == "kUP" || key == "kDN")) return true;
    if (suffix.size() == 1 && suffix[0] >= '3' && suffix[0] <= '8') return true;
  }
  return false;
}

// A misspelt capability name compiles, and terminfo only answers that the terminal lacks it:
// every name asked for must be in terminfo's own tables of names, or be a known extension.
TEST(TerminalCapabilities, EveryNameAskedForIsTerminfos) {
  const EverythingDescription description;
  const TerminalCapabilities caps(description);
  EXPECT_FALSE(caps.cursor_style_default.empty()) << "the cursor style was read";
  ASSERT_FALSE(description.strings.empty());
  for (const std::string& name : description.strings) {
    EXPECT_TRUE(in_table(strnames, name) || known_extension(name)) << "string " << name;
  }
  for (const std::string& name : description.numbers) {
    EXPECT_TRUE(in_table(numnames, name)) << "number " << name;
  }
  for (const std::string& name : description.flags) {
    EXPECT_TRUE(in_table(boolnames, name)) << "flag " << name;
  }
  for (const char* name : key_capability_names()) {
    EXPECT_TRUE(in_table(strnames, name) || known_extension(name)) << "key " << name;
  }
  // And the extensions are what the terminals that have them call them.
  if (const auto xterm = TerminfoDescription::load("xterm-256color", -1)) {
    for (const char* name : {"Ss", "Se", "kLFT5", "kUP", "kDC3", "kNXT7"}) {
      EXPECT_FALSE(xterm->string(name).empty()) << name;
    }
  }
}

// A description that is there but cannot be read is not a missing one: the load says which file
// and why; a type that has no description anywhere says nothing.
TEST(TerminfoDescription, AnUnreadableDescriptionSaysWhy) {
  char pattern[] = "/tmp/dipolo-terminfo-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path folder = pattern;
  // Where the description of "dipolo-unreadable" would be, a directory: read() fails (EISDIR).
  std::filesystem::create_directories(folder / "d" / "dipolo-unreadable");
  const char* previous = std::getenv("TERMINFO");
  const std::string saved = previous != nullptr ? previous : "";
  ::setenv("TERMINFO", folder.c_str(), 1);
  std::string unreadable;
  EXPECT_EQ(TerminfoDescription::load("dipolo-unreadable", -1, &unreadable), nullptr);
  EXPECT_EQ(unreadable, (folder / "d" / "dipolo-unreadable").string() + ": Is a directory");
  // A file that reads but is no compiled description: terminfo's refusal, not a system error.
  {
    std::filesystem::create_directories(folder / "d");
    std::ofstream garbage(folder / "d" / "dipolo-garbage");
    garbage << "no terminfo description in here\n";
  }
  std::string refused;
  EXPECT_EQ(TerminfoDescription::load("dipolo-garbage", -1, &refused), nullptr);
  EXPECT_EQ(refused, (folder / "d" / "dipolo-garbage").string() + ": terminfo could not read it");
  std::string missing;
  EXPECT_EQ(TerminfoDescription::load("dipolo-no-such-terminal", -1, &missing), nullptr);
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
