// The Linux console: teletype output into the display memory (colours kept, CR, LF, BS, BEL,
// wrap and scroll), the bytes as written when standard output is not the terminal, and which
// terminal counts as the console.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fakes.h"
#include "platform/console.h"

namespace dipolo {
namespace {

using testing::FakeDisplay;

// A display that logs presents and bells in order, with what the cell (1,1) held at each.
struct LoggingDisplay : FakeDisplay {
  void present() override {
    FakeDisplay::present();
    log += "present ";
  }
  void beep() override {
    FakeDisplay::beep();
    log += "beep ";
  }
  std::string log;
};

std::string row_text(const DisplayMemory& m, int row) {
  std::string s;
  for (int c = 1; c <= kScreenColumns; ++c) s += static_cast<char>(m.at(row, c).ch);
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

// Every cell gets its own attribute, so a test sees any cell whose colour was changed.
void paint(DisplayMemory& m) {
  for (int r = 1; r <= kScreenRows; ++r) {
    for (int c = 1; c <= kScreenColumns; ++c) {
      m.at(r, c).attr = static_cast<std::uint8_t>((r * 7 + c) & 0x7F);
    }
  }
}

std::uint8_t painted(int r, int c) { return static_cast<std::uint8_t>((r * 7 + c) & 0x7F); }

TEST(Teletype, CharactersTakeTheCellsColours) {
  FakeDisplay d;
  paint(d.memory_);
  d.memory_.cursor_row = 3;
  d.memory_.cursor_column = 5;
  write_teletype(d, "Hola");
  EXPECT_EQ(row_text(d.memory_, 3), "    Hola");
  for (int r = 1; r <= kScreenRows; ++r) {
    for (int c = 1; c <= kScreenColumns; ++c) ASSERT_EQ(d.memory_.at(r, c).attr, painted(r, c));
  }
  EXPECT_EQ(d.memory_.cursor_row, 3);
  EXPECT_EQ(d.memory_.cursor_column, 9);
  EXPECT_EQ(d.presents, 1);
}

TEST(Teletype, ControlCodesMoveTheCursor) {
  struct Case {
    const char* name;
    int row, column;
    std::string bytes;
    std::vector<std::string> rows;  // rows 1.. as expected
    int end_row, end_column;
  };
  const Case cases[] = {
      {"CR goes to column 1", 1, 1, "abc\rX", {"Xbc"}, 1, 2},
      {"LF keeps the column", 1, 1, "ab\ncd", {"ab", "  cd"}, 2, 5},
      {"CR LF starts the next line", 1, 4, "\r\nok", {"", "ok"}, 2, 3},
      {"BS steps left and erases nothing", 1, 1, "abc\b\bX", {"aXc"}, 1, 3},
      {"BS stops at column 1", 2, 2, "\b\b\bY", {"", "Y"}, 2, 2},
      {"the right edge wraps at once", 1, 79, "xyz", {std::string(78, ' ') + "xy", "z"}, 2, 2},
      {"a full row leaves the cursor on the next", 4, 80, "!",
       {"", "", "", std::string(79, ' ') + "!"}, 5, 1},
      {"other control codes are characters", 1, 1, "\t\x1b\x01", {"\t\x1b\x01"}, 1, 4},
  };
  for (const auto& c : cases) {
    FakeDisplay d;
    paint(d.memory_);
    d.memory_.cursor_row = c.row;
    d.memory_.cursor_column = c.column;
    write_teletype(d, c.bytes);
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(row_text(d.memory_, static_cast<int>(i) + 1), c.rows[i]) << c.name;
    }
    EXPECT_EQ(d.memory_.cursor_row, c.end_row) << c.name;
    EXPECT_EQ(d.memory_.cursor_column, c.end_column) << c.name;
    EXPECT_EQ(d.memory_.at(1, 1).attr, painted(1, 1)) << c.name;
    EXPECT_EQ(d.beeps, 0) << c.name;
  }
}

TEST(Teletype, BelowTheLastRowTheWholeScreenScrolls) {
  struct Case {
    const char* name;
    int column;
    std::string bytes;
    int blank_attr_column;  // the cell of row 25 whose attribute the new row takes
    int end_column;
  };
  const Case cases[] = {
      {"line feed", 10, "\n", 10, 10},
      {"wrap", 80, "W", 1, 1},
  };
  for (const auto& c : cases) {
    FakeDisplay d;
    paint(d.memory_);
    for (int r = 1; r <= kScreenRows; ++r) {
      d.memory_.at(r, 1).ch = static_cast<std::uint8_t>('A' + r);
    }
    d.memory_.at(25, 30).ch = 'k';  // the key line's row moves up like every other
    d.memory_.cursor_row = 25;
    d.memory_.cursor_column = c.column;
    write_teletype(d, c.bytes);
    const DisplayMemory& m = d.memory_;
    for (int r = 1; r <= 24; ++r) {
      EXPECT_EQ(m.at(r, 1).ch, 'A' + r + 1) << c.name << " row " << r;
      EXPECT_EQ(m.at(r, 2).attr, painted(r + 1, 2)) << c.name << " row " << r;
    }
    EXPECT_EQ(m.at(24, 30).ch, 'k') << c.name;
    for (int col = 1; col <= kScreenColumns; ++col) {
      EXPECT_EQ(m.at(25, col), (Cell{' ', painted(25, c.blank_attr_column)})) << c.name << col;
    }
    if (c.bytes == "W") {
      EXPECT_EQ(m.at(24, 80).ch, 'W');
    }
    EXPECT_EQ(m.cursor_row, 25) << c.name;
    EXPECT_EQ(m.cursor_column, c.end_column) << c.name;
    // A whole-screen scroll is not a scroll of the text area.
    EXPECT_EQ(m.text_area_scrolls, 0u) << c.name;
  }
}

TEST(Teletype, BellIsSoundedAfterWhatCameBeforeIsShown) {
  LoggingDisplay d;
  write_teletype(d, "a\x07z");
  EXPECT_EQ(d.log, "present beep present ");
  EXPECT_EQ(row_text(d.memory_, 1), "az");
  EXPECT_EQ(d.memory_.cursor_column, 3);
}

TEST(Teletype, ACursorOutsideTheScreenIsBroughtBackFirst) {
  FakeDisplay d;
  d.memory_.cursor_row = 3;
  d.memory_.cursor_column = 81;  // a full row as the text screen may leave it
  write_teletype(d, "Q");
  EXPECT_EQ(d.memory_.at(3, 80).ch, 'Q');
  EXPECT_EQ(d.memory_.cursor_row, 4);
  EXPECT_EQ(d.memory_.cursor_column, 1);
}

// Runs `body` with standard output sent into a pipe, and answers what reached the pipe.
template <typename Body>
std::string with_stdout_in_pipe(Body body) {
  int ends[2];
  if (::pipe(ends) != 0) return "(no pipe)";
  const int saved = ::dup(STDOUT_FILENO);
  ::dup2(ends[1], STDOUT_FILENO);
  ::close(ends[1]);
  body();
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  std::string got;
  char buffer[256];
  for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
    got.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(ends[0]);
  return got;
}

TEST(LinuxConsole, RedirectedOutputIsTheBytesAsWritten) {
  FakeDisplay d;
  bool stdout_console = true;
  const std::string got = with_stdout_in_pipe([&] {
    LinuxConsole console(d);
    stdout_console = console.stdout_is_console();
    console.write("\r\nDivision by zero\r\n");
    console.write("\x07*Break*");
  });
  EXPECT_FALSE(stdout_console);
  EXPECT_EQ(got, "\r\nDivision by zero\r\n\x07*Break*");
  EXPECT_EQ(d.presents, 0);
  EXPECT_EQ(d.beeps, 0);
  EXPECT_EQ(row_text(d.memory_, 1), "");
}

TEST(LinuxConsole, AClosedPipeIsIgnoredQuietly) {
  FakeDisplay d;
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  const int saved = ::dup(STDOUT_FILENO);
  ::dup2(ends[1], STDOUT_FILENO);
  ::close(ends[1]);
  // SIGPIPE is ignored for the run, so the write fails with EPIPE and is dropped.
  auto* previous = ::signal(SIGPIPE, SIG_IGN);
  LinuxConsole console(d);
  console.write("nadie lee esto");
  ::signal(SIGPIPE, previous);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  SUCCEED();
}

// Opens a new pseudo-terminal and answers its terminal side's descriptor (or -1).
int open_terminal(int& controller, bool make_controlling) {
  controller = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (controller < 0 || ::grantpt(controller) != 0 || ::unlockpt(controller) != 0) return -1;
  const char* name = ::ptsname(controller);
  if (name == nullptr) return -1;
  return ::open(name, O_RDWR | (make_controlling ? 0 : O_NOCTTY));
}

TEST(ConsoleCheck, FilesPipesAndOtherTerminalsAreNotTheConsole) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  EXPECT_FALSE(is_controlling_terminal(ends[0]));
  EXPECT_FALSE(is_controlling_terminal(ends[1]));
  ::close(ends[0]);
  ::close(ends[1]);

  const int null_device = ::open("/dev/null", O_RDWR);
  ASSERT_GE(null_device, 0);
  EXPECT_FALSE(is_controlling_terminal(null_device));  // a character device, not a terminal
  ::close(null_device);

  int controller = -1;
  const int other = open_terminal(controller, false);
  if (other < 0) GTEST_SKIP() << "no pseudo-terminals here";
  EXPECT_TRUE(::isatty(other));
  EXPECT_FALSE(is_controlling_terminal(other));  // a terminal, but not the one we run in
  ::close(other);
  ::close(controller);
}

TEST(ConsoleCheck, TheControllingTerminalIsTheConsole) {
  // In a child with a session of its own, so that a new pseudo-terminal becomes its terminal.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setsid() < 0) ::_exit(100);
    int controller = -1;
    const int mine = open_terminal(controller, true);
    if (mine < 0) ::_exit(101);
    int other_controller = -1;
    const int other = open_terminal(other_controller, false);
    if (other < 0) ::_exit(102);
    const int alias = ::open("/dev/tty", O_RDWR);
    int result = 0;
    if (!is_controlling_terminal(mine)) result |= 1;
    if (is_controlling_terminal(other)) result |= 2;
    if (alias < 0 || !is_controlling_terminal(alias)) result |= 4;
    // With standard output on that terminal, output lands in the display memory; when the
    // display is never drawn it goes to the terminal as bytes instead.
    ::dup2(mine, STDOUT_FILENO);
    FakeDisplay d;
    LinuxConsole(d).write("y");
    LinuxConsole(d, false).write("x");
    char seen[8] = {};
    pollfd ready{controller, POLLIN, 0};
    const bool arrived = ::poll(&ready, 1, 1000) > 0 && ::read(controller, seen, sizeof seen) == 1;
    if (d.memory_.at(1, 1).ch != 'y' || d.memory_.cursor_column != 2) result |= 8;
    if (!arrived || seen[0] != 'x') result |= 16;
    ::_exit(result);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) >= 100) GTEST_SKIP() << "no pseudo-terminals here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: own terminal refused, 2: other accepted, "
                                        "4: /dev/tty refused, 8: not on the display, "
                                        "16: not on the terminal";
}

}  // namespace
}  // namespace dipolo
