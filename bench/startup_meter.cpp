// The start-up meter: starts two programs in turn on new 80 x 25 pseudo-terminals, each until
// its output shows a marker, and prints the median times in milliseconds. The runs of the two
// alternate, so that the machine's load falls on both alike.
//
//   startup_meter RUNS PROGRAM MARKER OTHER_PROGRAM OTHER_MARKER   ->   "<ms> <other ms>"
//
// A compiled meter, so that the time measured is the programs' own and not a script's fork.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

double seconds_now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Seconds from the start of `program` until its output holds `marker`; negative if it never
// does within a few seconds.
double time_until(const char* program, const std::string& marker) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int terminal = -1;
  const double start = seconds_now();
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, &size);
  if (pid < 0) return -1;
  if (pid == 0) {
    execl(program, program, static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string seen;
  double elapsed = -1;
  char buffer[65536];
  while (true) {
    pollfd ready{terminal, POLLIN, 0};
    if (poll(&ready, 1, 5000) <= 0) break;
    const ssize_t n = read(terminal, buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(n));
    if (seen.find(marker) != std::string::npos) {
      elapsed = seconds_now() - start;
      break;
    }
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(terminal);
  return elapsed;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: startup_meter RUNS PROGRAM MARKER OTHER_PROGRAM OTHER_MARKER\n");
    return 2;
  }
  const int runs = std::max(1, std::atoi(argv[1]));
  std::vector<double> first, second;
  for (int i = 0; i < runs; ++i) {
    first.push_back(time_until(argv[2], argv[3]));
    second.push_back(time_until(argv[4], argv[5]));
  }
  if (*std::min_element(first.begin(), first.end()) < 0 ||
      *std::min_element(second.begin(), second.end()) < 0) {
    std::fprintf(stderr, "startup_meter: a program never showed its marker\n");
    return 1;
  }
  std::printf("%.3f %.3f\n", median(first) * 1e3, median(second) * 1e3);
  return 0;
}
