// The Linux process's own rules: the signal dispositions every run starts with, the ending when
// memory runs out, and the one writer of standard output and standard error.
#include "platform/linux/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <new>
#include <string>
#include <thread>

#include "platform/machine.h"

namespace dipolo {
namespace {

bool disposition_is(int signal_number, void (*handler)(int)) {
  struct sigaction now {};
  return ::sigaction(signal_number, nullptr, &now) == 0 && now.sa_handler == handler;
}

// Whatever the parent left: SIGCHLD at its default (a print command's status can be waited
// for), SIGXFSZ and SIGPIPE ignored (writes fail with EFBIG and EPIPE instead of killing).
TEST(ProcessDeathTest, SignalsAtStartWhateverTheParentLeft) {
  EXPECT_EXIT(
      {
        ::signal(SIGCHLD, SIG_IGN);
        ::signal(SIGXFSZ, SIG_DFL);
        set_process_signals();
        const bool right = disposition_is(SIGCHLD, SIG_DFL) && disposition_is(SIGXFSZ, SIG_IGN) &&
                           disposition_is(SIGPIPE, SIG_IGN);
        ::_exit(right ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// An allocation that fails ends the run: one line, status 1, from the handler that main puts in
// place before anything else.
TEST(ProcessDeathTest, MemoryThatRunsOutEndsWithOneLine) {
  EXPECT_EXIT(
      {
        end_when_memory_runs_out();
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) ::_exit(2);
        handler();
      },
      // The number the README documents for memory that ran out (2 is a wrong command line).
      ::testing::ExitedWithCode(1), "^dipolo: out of memory\n$");
}

// The pause before the key prompt sleeps its whole tenth of a second, whatever signals arrive
// meanwhile (a resize, say): the keys typed within it are the ones it discards.
TEST(LinuxProcessPause, SleepsOnThroughSignals) {
  struct sigaction wake {};
  struct sigaction previous {};
  wake.sa_handler = [](int) {};
  sigemptyset(&wake.sa_mask);  // no SA_RESTART: the sleep is interrupted
  ASSERT_EQ(::sigaction(SIGALRM, &wake, &previous), 0);
  // A signal every 15 ms while the pause lasts.
  itimerval every{{0, 15'000}, {0, 15'000}};
  ASSERT_EQ(::setitimer(ITIMER_REAL, &every, nullptr), 0);
  LinuxProcess process([] {}, true);
  const auto start = std::chrono::steady_clock::now();
  process.pause();
  const auto slept = std::chrono::steady_clock::now() - start;
  const itimerval stop{};
  ::setitimer(ITIMER_REAL, &stop, nullptr);
  ::sigaction(SIGALRM, &previous, nullptr);
  EXPECT_GE(slept, std::chrono::milliseconds(100));
}

// A full non-blocking standard error is waited for: every byte arrives once the reader is back.
TEST(StandardStreams, AFullNonBlockingStreamIsWaitedFor) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
  const std::string text(200'000, 'x');
  std::string got;
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
      if (n > 0) {
        got.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0) {
        break;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  });
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(ends[1], STDERR_FILENO);
  ::close(ends[1]);
  write_standard_error(text);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  reader.join();
  ::close(ends[0]);
  EXPECT_EQ(got.size(), text.size());
}

}  // namespace
}  // namespace dipolo
