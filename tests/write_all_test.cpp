// The platform's one write of a run of bytes: partial writes, interruptions, a full
// non-blocking descriptor waited for, other errors reported; and the console, which writes
// standard output with it.
#include "platform/linux/write_all.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/linux/console.h"

namespace dipolo {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A pipe whose writing end is non-blocking and already full, so that the next write of a byte
// fails with EAGAIN.
struct FullPipe {
  int read_end = -1, write_end = -1;
  std::size_t held = 0;  // the bytes that filled it, all 'f'
  FullPipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    read_end = ends[0];
    write_end = ends[1];
    ::fcntl(write_end, F_SETFL, ::fcntl(write_end, F_GETFL) | O_NONBLOCK);
    const std::string chunk(4096, 'f');
    for (ssize_t n; (n = ::write(write_end, chunk.data(), chunk.size())) > 0;) held += n;
    const std::string one(1, 'f');
    for (ssize_t n; (n = ::write(write_end, one.data(), 1)) > 0;) held += n;
  }
  ~FullPipe() {
    if (read_end >= 0) ::close(read_end);
    close_writing_end();
  }
  void close_writing_end() {
    if (write_end >= 0) ::close(write_end);
    write_end = -1;
  }
  // Reads everything until the writing end is closed or `until` bytes have come.
  std::string drain(std::size_t until) {
    std::string got;
    char buffer[8192];
    while (got.size() < until) {
      const ssize_t n = ::read(read_end, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
};

// The bytes of a report: different at every place, so that a lost or repeated piece shows.
std::string numbered_bytes(std::size_t size) {
  std::string bytes;
  for (std::size_t i = 0; bytes.size() < size; ++i) bytes += std::to_string(i) + ',';
  bytes.resize(size);
  return bytes;
}

TEST(WriteAll, AFullNonBlockingDescriptorIsWaitedForUntilItTakesEverything) {
  FullPipe pipe;
  ASSERT_GT(pipe.held, 0u);
  const std::string report = numbered_bytes(300'000);  // several pipes' worth
  std::string received;
  std::thread reader([&] {
    ::poll(nullptr, 0, 200);  // the writer finds the pipe full for a while
    received = pipe.drain(pipe.held + report.size());
  });
  const auto start = Clock::now();
  errno = 0;
  const bool written = write_all(pipe.write_end, report, kWaitWithoutLimit);
  const double waited = seconds_since(start);
  pipe.close_writing_end();  // the reader sees the end even when bytes went missing
  reader.join();
  EXPECT_TRUE(written) << std::strerror(errno);
  EXPECT_GE(waited, 0.15);
  EXPECT_EQ(received, std::string(pipe.held, 'f') + report) << "every byte, in order, once";
}

TEST(WriteAll, AStallLimitEndsTheWaitAndSaysSo) {
  FullPipe pipe;
  ASSERT_GT(pipe.held, 0u);
  const auto start = Clock::now();
  EXPECT_FALSE(write_all(pipe.write_end, "late", 150));
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_GE(seconds_since(start), 0.15);
  EXPECT_LT(seconds_since(start), 3.0);

  // A reader that takes a little within each limit keeps the writing going: the limit is on a
  // stall, not on the whole write.
  const std::string report = numbered_bytes(200'000);
  std::string received;
  std::thread reader([&] {
    char buffer[4096];
    while (received.size() < pipe.held + report.size()) {
      ::poll(nullptr, 0, 20);
      const ssize_t n = ::read(pipe.read_end, buffer, sizeof buffer);
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
    }
  });
  EXPECT_TRUE(write_all(pipe.write_end, report, 150)) << std::strerror(errno);
  pipe.close_writing_end();
  reader.join();
  EXPECT_EQ(received, std::string(pipe.held, 'f') + report);
}

TEST(WriteAll, OtherErrorsAreReported) {
  auto* previous = ::signal(SIGPIPE, SIG_IGN);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  EXPECT_FALSE(write_all(ends[1], "nobody reads this", kWaitWithoutLimit));
  EXPECT_EQ(errno, EPIPE);
  ::close(ends[1]);
  ::signal(SIGPIPE, previous);

  EXPECT_FALSE(write_all(-1, "x", kWaitWithoutLimit));
  EXPECT_EQ(errno, EBADF);
  EXPECT_TRUE(write_all(-1, "", kWaitWithoutLimit)) << "nothing to write";
}

std::atomic<int> g_interruptions{0};
extern "C" void count_interruption(int) { ++g_interruptions; }

TEST(WriteAll, InterruptedAndPartialWritesGoOn) {
  // A blocking pipe, full, written by this thread while another interrupts it with a signal
  // that does not restart calls, then reads everything.
#if defined(__i386__)
  // qemu-user's i386 emulation aborts or crashes when a thread's signal interrupts a blocked
  // write (a real i386 machine runs this test; arm64, armhf and s390x under qemu do too).
  if (std::getenv("DIPOLO_EMULATED") != nullptr) {
    GTEST_SKIP() << "a signal interrupting a blocked write is not emulated faithfully here";
  }
#endif
  struct sigaction action {};
  action.sa_handler = count_interruption;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: write() fails with EINTR or returns a partial count
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
  FullPipe pipe;
  ASSERT_GT(pipe.held, 0u);
  ::fcntl(pipe.write_end, F_SETFL, ::fcntl(pipe.write_end, F_GETFL) & ~O_NONBLOCK);
  const std::string report = numbered_bytes(250'000);
  const pthread_t writer = ::pthread_self();
  std::string received;
  g_interruptions = 0;
  std::thread reader([&] {
    for (int i = 0; i < 5; ++i) {
      ::poll(nullptr, 0, 30);
      ::pthread_kill(writer, SIGUSR1);
    }
    ::poll(nullptr, 0, 30);
    received = pipe.drain(pipe.held + report.size());
  });
  const bool written = write_all(pipe.write_end, report, kWaitWithoutLimit);
  pipe.close_writing_end();
  reader.join();
  ::sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_TRUE(written) << std::strerror(errno);
  EXPECT_EQ(g_interruptions, 5);
  EXPECT_EQ(received, std::string(pipe.held, 'f') + report);
}

// The console's output on a standard output that someone made non-blocking: a full one is
// waited for while it takes bytes, and given up after the stall limit when it takes none.
TEST(WriteAll, TheConsoleWaitsOnAFullNonBlockingStandardOutput) {
  FullPipe pipe;
  ASSERT_GT(pipe.held, 0u);
  const std::string report = numbered_bytes(150'000);
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  ::dup2(pipe.write_end, STDOUT_FILENO);

  std::string received;
  std::thread reader([&] {
    ::poll(nullptr, 0, 300);
    received = pipe.drain(pipe.held + report.size());
  });
  LinuxConsole console;
  console.write(report);
  ::dup2(saved, STDOUT_FILENO);
  pipe.close_writing_end();
  reader.join();

  // Nobody reads any more: the console gives up after its stall limit, quietly.
  FullPipe stalled;
  ::dup2(stalled.write_end, STDOUT_FILENO);
  const auto start = Clock::now();
  console.write("lost");
  const double waited = seconds_since(start);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);

  EXPECT_EQ(received, std::string(pipe.held, 'f') + report);
  EXPECT_GE(waited, kStandardStreamStallMs / 1000.0);
  EXPECT_LT(waited, kStandardStreamStallMs / 1000.0 + 3.0);
}

}  // namespace
}  // namespace dipolo
