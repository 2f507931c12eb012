// Print commands: started by /bin/sh -c in a session of their own, their output captured, waited
// for and stopped.
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/linux/end_of_run.h"
#include "platform/linux/locale.h"
#include "platform/linux/printer.h"
#include "platform/linux/printer_failures.h"
#include "platform/linux/printer_job.h"
#include "platform/printer_settings.h"

namespace dipolo {

namespace {

// The command's side of the fork: a session of its own, the pipes as standard input, output and
// error, no other descriptor of ours, default signals. Async-signal-safe calls only.
[[noreturn]] void become_command(const char* command, int input, int output, int report) {
  ::setsid();
  // Ignored signals stay ignored across an exec, so without this the command would inherit the
  // program's ignored SIGPIPE. The calls for SIGKILL and SIGSTOP fail, which does no harm.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  for (int s = 1; s < NSIG; ++s) ::sigaction(s, &default_action, nullptr);
  // The signal mask survives an exec as well, so a signal blocked in the program would stay
  // blocked in the command.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::dup2(input, STDIN_FILENO);
  ::dup2(output, STDOUT_FILENO);
  ::dup2(output, STDERR_FILENO);
  // The descriptors are marked rather than closed because report must stay usable until the exec
  // succeeds. The copies that dup2 made at 0, 1 and 2 do not carry the mark and stay open. Where
  // close_range fails, the loop marks descriptors 3 to 1023.
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = 3; fd < 1024; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  ::execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
  // Reached when the exec has failed. The number sent here is what start_command reads as
  // exec_error.
  const int error = errno;
  if (::write(report, &error, sizeof error) < 0) {
    // The program learns of the failure from the command's status instead.
  }
  ::_exit(127);
}

}  // namespace

// Forks the shell and returns the write end of its input pipe, which also becomes the port's
// handle. The call blocks until the exec has succeeded or failed, so a shell that cannot be run is
// reported at open and not at the first write.
std::optional<int> start_command(OpenPrinter& printer) {
  const std::string& command = printer.path;
  // The shell would run a blank command successfully and the report would vanish, so a command of
  // spaces and tabs is refused before anything is forked.
  if (command.find_first_not_of(" \t") == std::string::npos) {
    say_printer_problem(printer.printer,
                        translate("the print command is empty (%s='|lp' prints on the default "
                                  "printer)",
                                  {printer_variable(printer.printer)}));
    return std::nullopt;
  }
  // -1 marks an end that is not open, so cannot_start can run after any of the three pipe2 calls
  // has failed.
  int input[2] = {-1, -1}, output[2] = {-1, -1}, report[2] = {-1, -1};
  // The error comes in as a value because the closes below may change errno before the text is
  // made.
  auto cannot_start = [&](int error) {
    for (int* fds : {input, output, report}) {
      close_if_open(fds[0]);
      close_if_open(fds[1]);
    }
    say_printer_problem(
        printer.printer,
        translate("%s could not be started: %s", {quoted_command(command), std::strerror(error)}));
    return std::nullopt;
  };
  if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0 ||
      ::pipe2(report, O_CLOEXEC) != 0) {
    return cannot_start(errno);
  }
  const pid_t pid = ::fork();
  if (pid < 0) return cannot_start(errno);
  if (pid == 0) become_command(command.c_str(), input[0], output[1], report[1]);
  // From here until the command has been reaped its group stays registered, so each path that
  // reaps it must also unregister it.
  register_command_group(pid);
  CommandProcess& process = printer.command;
  process.pid = pid;
  // The parent must drop its copies of the child's ends. With input[0] open, a write would not
  // fail with EPIPE once the command is gone; with output[1] or report[1] open, the reads would
  // not see the end of the pipe.
  close_if_open(input[0]);
  close_if_open(output[1]);
  close_if_open(report[1]);

  // The report pipe closes when the shell has started; an error number on it means it could not.
  int exec_error = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &exec_error, sizeof exec_error);
  } while (got < 0 && errno == EINTR);
  close_if_open(report[0]);
  // A successful exec closes the pipe and gives 0 bytes. A failed one gives a whole int, as so
  // small a pipe write is not split. The child is then about to exit with 127 and is reaped here,
  // because no OpenPrinter will be kept to do it later.
  if (got == static_cast<ssize_t>(sizeof exec_error)) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    unregister_command_group(pid);
    return cannot_start(exec_error);
  }

  printer.fd = input[1];
  process.capture = output[0];
  // Both ends are non-blocking so that a full input pipe shows up as EAGAIN in write_one and an
  // empty capture ends take_output. These are the parent's ends; the command's own ends still
  // block.
  make_non_blocking(printer.fd);
  make_non_blocking(process.capture);
  // Where the call fails, pidfd is -1 and wait_on_command looks for the end at short intervals
  // instead.
  process.pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));  // close-on-exec
  return printer.fd;
}

// A bounded amount at a time, so that a command that writes without end cannot hold the program
// here; at its end the capture is closed.
void take_output(OpenPrinter& printer) {
  CommandProcess& process = printer.command;
  char buffer[4096];
  // At most 16 reads of 4096 bytes, 64 KiB in one call.
  for (int round = 0; round < 16 && process.capture >= 0; ++round) {
    const ssize_t n = ::read(process.capture, buffer, sizeof buffer);
    if (n > 0) {
      const std::size_t got = static_cast<std::size_t>(n);
      // Bytes past the limit are still read, so the command does not block on a full pipe, but
      // they are only counted. With 16000 bytes kept and 4096 read, room is 384: 384 are appended
      // and 3712 counted as left out.
      const std::size_t room =
          kCommandOutputLimit - std::min(kCommandOutputLimit, process.output.size());
      process.output.append(buffer, std::min(room, got));
      process.output_left_out += got - std::min(room, got);
    } else if (n == 0) {
      close_if_open(process.capture);
    } else if (errno != EINTR) {
      return;  // nothing more for now
    }
  }
}

// Hands the kept output over for the end of the run and resets both the text and the count, so a
// second call does not repeat them. The added newline keeps the next message on a line of its own.
void pass_on_output(OpenPrinter& printer) {
  CommandProcess& process = printer.command;
  std::string text = std::move(process.output);
  process.output.clear();
  if (!text.empty() && text.back() != '\n') text.push_back('\n');
  defer_standard_error(text);
  if (process.output_left_out > 0) {
    say_printer_problem(printer.printer, translate("%s: %s more bytes of its output left out",
                                                   {quoted_command(printer.path),
                                                    std::to_string(process.output_left_out)}));
    process.output_left_out = 0;
  }
}

std::string command_end_text(const CommandProcess& process) {
  if (process.wait_error != 0) {
    return translate("could not be waited for: %s (how it ended is unknown)",
                     {std::strerror(process.wait_error)});
  }
  // WIFEXITED and its relatives need a status from waitpid; 0 stands in for a missing one and
  // reads as an exit with status 0.
  return process_end_text(process.wait_status.value_or(0));
}

// A failed wait also leaves a wait_status behind, so wait_error has to be checked as well. Death
// by a signal is not success.
bool command_succeeded(const CommandProcess& process) {
  const int status = process.wait_status.value_or(-1);
  return process.wait_error == 0 && process.wait_status && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// Reaps the command without blocking. Once wait_status is set the answer comes from there: the pid
// is free for reuse by then and must not be waited for or signalled again.
bool has_ended(OpenPrinter& printer) {
  CommandProcess& process = printer.command;
  if (process.wait_status) return true;
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(process.pid, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got == 0) return false;
  // When waitpid itself fails, the command counts as ended so that callers stop waiting, and
  // wait_error records that its real status is unknown.
  if (got != process.pid) process.wait_error = errno;
  process.wait_status = status;
  unregister_command_group(process.pid);
  close_if_open(process.pidfd);
  return true;
}

// Sleeps until the command ends, writes something or wait_ms has passed. It decides nothing about
// the end; the caller asks has_ended again.
void wait_on_command(OpenPrinter& printer, int wait_ms) {
  CommandProcess& process = printer.command;
  pollfd fds[2];
  nfds_t count = 0;
  if (process.pidfd >= 0) fds[count++] = {process.pidfd, POLLIN, 0};
  // The capture's place depends on whether a pidfd was added before it: 1 with one, 0 without.
  const nfds_t capture_slot = count;
  if (process.capture >= 0) fds[count++] = {process.capture, POLLIN, 0};
  // Without a descriptor for its end, the command's end is looked for every few milliseconds.
  if (process.pidfd < 0) wait_ms = std::min(wait_ms, 20);
  if (::poll(count > 0 ? fds : nullptr, count, wait_ms) > 0 && process.capture >= 0 &&
      fds[capture_slot].revents != 0) {
    take_output(printer);
  }
}

// The end is looked for before the deadline, so a command that has already ended counts even when
// no time is left. Output is drained meanwhile, since a command blocked on a full output pipe
// could not end.
bool wait_for_end(OpenPrinter& printer, PrinterClock::time_point deadline) {
  for (;;) {
    if (has_ended(printer)) return true;
    const int wait_ms = milliseconds_until(deadline);
    if (wait_ms == 0) return false;
    wait_on_command(printer, wait_ms);
  }
}

// Kills the group, then the process itself, and reaps it with a blocking wait, which SIGKILL keeps
// short. Call it only while wait_status is unset, as after has_ended returned false; otherwise the
// pid may belong to another process. Output still in the pipe is collected last.
void stop_command(OpenPrinter& printer) {
  CommandProcess& process = printer.command;
  ::kill(-process.pid, SIGKILL);
  ::kill(process.pid, SIGKILL);
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(process.pid, &status, 0);
  } while (got < 0 && errno == EINTR);
  if (got != process.pid) process.wait_error = errno;
  process.wait_status = status;
  unregister_command_group(process.pid);
  close_if_open(process.pidfd);
  take_output(printer);
}

}  // namespace dipolo
