// The display on a Linux terminal that refuses to be set up: the run is refused with one line
// naming /dev/tty and the reason, the terminal is left as it was, and nothing is drawn on it.
#include "platform/linux/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "tests/support/pseudo_terminal.h"

namespace dipolo {
namespace {

// What can be read from fd within `wait_ms`, until its writers have all gone.
std::string read_until_closed(int fd, int wait_ms) {
  std::string got;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          give_up - std::chrono::steady_clock::now())
                          .count();
    pollfd ready{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) <= 0) return got + "(timed out)";
    char buffer[512];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return got;
    got.append(buffer, static_cast<std::size_t>(n));
  }
}

// A process of a background process group that nothing in its session holds (an orphaned
// group) may read the terminal's modes, but every change of them fails with EIO: a terminal
// that takes no set-up, as one does after a hang-up. The display is opened there, as for an
// interactive run, and closed again.
TEST(TerminalDisplay, ATerminalThatTakesNoSetUpIsLeftAsItWasAndUndrawn) {
  test::PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  int result[2], errors[2];
  ASSERT_EQ(::pipe(result), 0);
  ASSERT_EQ(::pipe(errors), 0);
  const pid_t leader = ::fork();
  ASSERT_GE(leader, 0);
  if (leader == 0) {
    // The session's leader, with the terminal as its controlling terminal, stays until killed.
    ::close(result[0]);
    ::close(errors[0]);
    if (::setsid() < 0) ::_exit(1);
    const int terminal = ::open(pty.path().c_str(), O_RDWR);
    if (terminal < 0) ::_exit(1);
    if (::fork() == 0) {
      const pid_t middle = ::getpid();
      if (::fork() != 0) ::_exit(0);  // the middle one goes: its child's group is orphaned
      ::setpgid(0, 0);
      while (::getppid() == middle) ::usleep(1000);
      // A background group's change of the modes is refused only where SIGTTOU is neither
      // ignored nor blocked.
      ::signal(SIGTTOU, SIG_DFL);
      sigset_t stop;
      sigemptyset(&stop);
      sigaddset(&stop, SIGTTOU);
      ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
      ::dup2(errors[1], STDERR_FILENO);
      ::setenv("TERM", "xterm-256color", 1);
      const std::string pid = std::to_string(::getpid()) + "\n";
      if (::write(result[1], pid.data(), pid.size()) < 0) ::_exit(1);
      std::unique_ptr<TerminalDisplay> display = TerminalDisplay::open(true);
      const std::string refused = display->refused() ? "refused\n" : "not refused\n";
      display.reset();
      if (::write(result[1], refused.data(), refused.size()) < 0) ::_exit(1);
      ::_exit(0);
    }
    ::close(result[1]);
    ::close(errors[1]);
    for (;;) ::pause();
  }
  ::close(result[1]);
  ::close(errors[1]);
  pty.close_terminal();
  const std::string said = read_until_closed(result[0], 10000);
  const std::string errors_said = read_until_closed(errors[0], 1000);
  if (said.find('\n') != std::string::npos) ::kill(std::stoi(said), SIGKILL);
  ::kill(leader, SIGKILL);
  ::waitpid(leader, nullptr, 0);
  ::close(result[0]);
  ::close(errors[0]);
  ASSERT_EQ(said.substr(said.find('\n') + 1), "refused\n") << "no endless retry of the set-up";
  EXPECT_EQ(errors_said, "dipolo: /dev/tty: Input/output error (the terminal cannot be set up)\n");
  ASSERT_EQ(::fcntl(pty.controller(), F_SETFL, O_NONBLOCK), 0);
  char drawn[256];
  const ssize_t n = ::read(pty.controller(), drawn, sizeof drawn);
  EXPECT_LE(n, 0) << "drawn on a terminal given back: " << std::string(drawn, n > 0 ? n : 0);
}

}  // namespace
}  // namespace dipolo
