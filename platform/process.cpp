/*
 * Implements the process calls on the C library and Linux system calls.
 */
#include "platform/process.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace dipolo {

std::optional<std::string> LinuxProcess::environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Every Linux passes the services' version check.
int LinuxProcess::os_version() { return 1000; }

void LinuxProcess::pause() {
  timespec pause_time{0, 100'000'000};
  // An interrupted nanosleep stores the time left in pause_time, so the loop sleeps only the rest.
  while (nanosleep(&pause_time, &pause_time) != 0) {
  }
}

void LinuxProcess::exit(int status) {
  if (before_exit_) before_exit_();
  // _exit does not flush stdio buffers.
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(status);
}

}  // namespace dipolo
