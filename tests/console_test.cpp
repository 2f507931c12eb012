// The Linux console: where its output goes (the display when standard output is the terminal
// it is drawn on, else standard output as the bytes written), and which terminal counts as the
// console.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/linux/console.h"
#include "tests/support/pseudo_terminal.h"

namespace dipolo {
namespace {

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
  bool stdout_console = true, on_display = true;
  const std::string got = with_stdout_in_pipe([&] {
    LinuxConsole console;
    stdout_console = console.stdout_is_console();
    on_display = console.output_on_display();
    console.write("\r\nDivision by zero\r\n");
    console.write("\x07*Break*");
  });
  EXPECT_FALSE(stdout_console);
  EXPECT_FALSE(on_display);
  EXPECT_EQ(got, "\r\nDivision by zero\r\n\x07*Break*");
}

// A reader that has gone is no failure of the run: the bytes are dropped without a word on
// standard error, and the console writes on as before once standard output takes bytes again.
TEST(LinuxConsole, AClosedPipeIsIgnoredQuietly) {
  int gone[2], errors[2];
  ASSERT_EQ(::pipe(gone), 0);
  ASSERT_EQ(::pipe(errors), 0);
  ::close(gone[0]);
  const int saved_out = ::dup(STDOUT_FILENO), saved_err = ::dup(STDERR_FILENO);
  ::dup2(errors[1], STDERR_FILENO);
  ::close(errors[1]);
  // SIGPIPE is ignored for the run, so the write fails with EPIPE and is dropped.
  auto* previous = ::signal(SIGPIPE, SIG_IGN);
  LinuxConsole console;
  const std::string got = with_stdout_in_pipe([&] {
    const int working = ::dup(STDOUT_FILENO);
    ::dup2(gone[1], STDOUT_FILENO);
    console.write("nadie lee esto");
    ::dup2(working, STDOUT_FILENO);
    ::close(working);
    console.write("*Break*");
  });
  ::signal(SIGPIPE, previous);
  ::close(gone[1]);
  ::dup2(saved_err, STDERR_FILENO);
  ::close(saved_err);
  ::close(saved_out);
  ASSERT_EQ(::fcntl(errors[0], F_SETFL, O_NONBLOCK), 0);
  char said[256];
  const ssize_t n = ::read(errors[0], said, sizeof said);
  ::close(errors[0]);
  EXPECT_LE(n, 0) << "on standard error: " << std::string(said, n > 0 ? n : 0);
  EXPECT_EQ(got, "*Break*");
}

// Standard output left non-blocking (by whoever shares the pipe) and full: the console waits
// until its reader takes bytes again, and nothing is lost.
TEST(LinuxConsole, AFullNonBlockingOutputIsWaitedFor) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK), 0);
  std::size_t received = 0;
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the pipe fills meanwhile
    char buffer[4096];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
      received += static_cast<std::size_t>(n);
    }
  });
  const int saved = ::dup(STDOUT_FILENO);
  ::dup2(ends[1], STDOUT_FILENO);
  ::close(ends[1]);
  const std::string report(300000, 'x');  // several times what a pipe holds
  LinuxConsole console;
  console.write(report);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  reader.join();
  ::close(ends[0]);
  EXPECT_EQ(received, report.size());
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

  test::PseudoTerminal other;
  if (!other.ok()) GTEST_SKIP() << "no pseudo-terminals here";
  EXPECT_TRUE(::isatty(other.terminal()));
  // a terminal, but not the one we run in
  EXPECT_FALSE(is_controlling_terminal(other.terminal()));
}

TEST(ConsoleCheck, TheControllingTerminalIsTheConsole) {
  // In a child with a session of its own, so that a new pseudo-terminal becomes its terminal.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setsid() < 0) ::_exit(100);
    test::PseudoTerminal own(true);
    if (!own.ok()) ::_exit(101);
    const int mine = own.terminal();
    test::PseudoTerminal another;
    if (!another.ok()) ::_exit(102);
    const int other = another.terminal();
    const int alias = ::open("/dev/tty", O_RDWR);
    int result = 0;
    if (!is_controlling_terminal(mine)) result |= 1;
    if (is_controlling_terminal(other)) result |= 2;
    if (alias < 0 || !is_controlling_terminal(alias)) result |= 4;
    // With standard output on that terminal, output is the display's; when the display is
    // never drawn it goes to the terminal as bytes instead.
    ::dup2(mine, STDOUT_FILENO);
    if (!LinuxConsole().output_on_display()) result |= 8;
    LinuxConsole undrawn(false);
    if (undrawn.output_on_display()) result |= 8;
    undrawn.write("x");
    char seen[8] = {};
    pollfd ready{own.controller(), POLLIN, 0};
    const bool arrived =
        ::poll(&ready, 1, 1000) > 0 && ::read(own.controller(), seen, sizeof seen) == 1;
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
