#include "platform/linux/process.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/linux/end_of_run.h"
#include "platform/linux/terminal.h"
#include "platform/linux/write_all.h"
#include "platform/machine.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>

// What the leak checker of a sanitizer build is not to count: the locale that p11-kit (loaded
// with libcups, through GnuTLS) makes as it is loaded and keeps for the whole process (its
// name's buffer, from glibc's __argz_add_sep, is all the fast unwinder sees of it).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libp11-kit.so\nleak:__argz_add_sep\n";
}
// A suppressed leak is no news on standard error.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

namespace dipolo {

void set_process_signals() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  sigaction(SIGXFSZ, &ignore, nullptr);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(SIGCHLD, &default_action, nullptr);
}

std::vector<std::string> program_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void end_when_memory_runs_out() {
  std::set_new_handler([] { end_out_of_memory(); });
}

void end_at_once(std::string_view line, int status) {
  kill_command_groups_from_signal_handler();
  give_back_terminal_at_once();
  write_all(STDERR_FILENO, line, kStandardStreamStallMs);  // allocates nothing
  ::_exit(status);
}

void end_out_of_memory() { end_at_once("dipolo: out of memory\n", kOutOfMemoryStatus); }

std::string environment_value(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

bool write_standard_output(std::string_view bytes) {
  return write_all(STDOUT_FILENO, bytes, kStandardStreamStallMs);
}
void write_standard_error(std::string_view bytes) {
  write_all(STDERR_FILENO, bytes, kStandardStreamStallMs);
}

std::optional<std::string> LinuxProcess::environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

int LinuxProcess::os_version() { return 1000; }

void LinuxProcess::pause() {
  timespec pause_time{0, 100'000'000};
  while (nanosleep(&pause_time, &pause_time) != 0 && errno == EINTR) {
  }
}

void LinuxProcess::exit(int status) {
  if (before_exit_) before_exit_();
  std::fflush(stdout);
  std::fflush(stderr);
  // With the terminal given back: what the printers had to say.
  write_deferred_standard_error();
#if defined(__SANITIZE_ADDRESS__)
  // The process ends without running destructors or exit handlers, so the leak checker of a
  // sanitizer build would never run: run it here.
  __lsan_do_leak_check();
#endif
  ::_exit(status);
}

}  // namespace dipolo
