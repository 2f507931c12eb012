#include "platform/linux/printer.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/close_range.h>
#include <linux/lp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include "platform/linux/end_of_run.h"

namespace dipolo {

using Clock = std::chrono::steady_clock;

struct LinuxPrinterPort::OpenPrinter {
  int printer = 0;    // 1..3
  std::string path;   // the path, or the print command's text
  bool command = false;
  bool pipe = false;  // a FIFO or a command: the bytes wait in a pipe until they are read
  int fd = -1;        // what the bytes are written to: the device, or the command's input
  bool lp_device = false;
  // The driver's abort-on-error flag was off before we asked for it: put it back at close.
  bool clear_abort_at_close = false;
  std::optional<termios> saved_terminal;  // a terminal used as printer, as it was

  // A print command.
  pid_t pid = -1;
  int pidfd = -1;     // readable when the command has ended; -1 where the system has none
  int capture = -1;   // its standard output and standard error
  std::string output;
  std::size_t output_left_out = 0;
  std::optional<int> wait_status;  // once it has ended

  bool failed = false;  // a failure has been said (and raised): closing then waits for nothing
};

namespace {

constexpr unsigned kParallelPrinterMajor = 6;
constexpr unsigned kUsbMajor = 180;
constexpr unsigned kUsbPrinterMinors = 16;  // minors 0..15 of the USB major are its printers

// Opened without waiting (a FIFO with no reader fails at once, a serial line does not wait for
// its carrier), never becoming our controlling terminal, and appending to a regular file.
constexpr int kOpenFlags = O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// poll() counts int milliseconds; the start-up message names this bound.
constexpr double kLongestTimeoutSeconds = 2147483.0;

// The system's errors of a failed write, by the failure they are. An EIO of an lp device is
// first read through its status byte (printer_failure_for); a write of 0 bytes is unavailable.
struct ErrnoFailure {
  int error;
  PrinterFailure failure;
};
constexpr ErrnoFailure kFailureOfErrno[] = {
    {ENOSPC, PrinterFailure::out_of_paper},
    {EAGAIN, PrinterFailure::not_ready},  // after the printer timeout
    {EBUSY, PrinterFailure::not_ready},
    {ETIMEDOUT, PrinterFailure::not_ready},
    {EPIPE, PrinterFailure::write_fault},
    {ENODEV, PrinterFailure::unavailable},
    {ENXIO, PrinterFailure::unavailable},
    {EACCES, PrinterFailure::write_protect},
    {EPERM, PrinterFailure::write_protect},
    {EROFS, PrinterFailure::write_protect},
};
// Any other errno: PrinterFailure::other.

std::string variable_of(int printer) { return "DIPOLO_LPT" + std::to_string(printer); }

std::optional<std::string> named_value(int printer) {
  const char* value = std::getenv(variable_of(printer).c_str());
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// One line for standard error at the end of the run, about printer n.
void say(int printer, std::string_view text) {
  std::string line = "dipolo: LPT" + std::to_string(printer) + ": ";
  line.append(text).append("\n");
  defer_standard_error(line);
}

std::string any_printer_hint(int printer) {
  return " (" + variable_of(printer) + " may name a file, a FIFO, a printer device or |command)";
}

std::string quoted_command(const std::string& command) {
  return "print command \"" + command + "\"";
}

std::string seconds_text(std::chrono::milliseconds timeout) {
  const auto ms = timeout.count();
  std::string text = std::to_string(ms / 1000);
  if (ms % 1000 != 0) {
    std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
    while (fraction.back() == '0') fraction.pop_back();
    text.append(".").append(fraction);
  }
  return text + (ms == 1000 ? " second" : " seconds");
}

std::string status_text(int status) {
  if (WIFEXITED(status)) return "ended with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    const char* name = ::strsignal(WTERMSIG(status));
    return "was ended by signal " + std::to_string(WTERMSIG(status)) +
           (name != nullptr ? std::string(" (") + name + ")" : std::string());
  }
  return "ended";
}

bool succeeded(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

int open_retrying(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool is_lp_device(const std::string& path, const struct stat& status) {
  if (!S_ISCHR(status.st_mode)) return false;
  const unsigned device_major = major(status.st_rdev);
  const unsigned device_minor = minor(status.st_rdev);
  return device_major == kParallelPrinterMajor ||
         (device_major == kUsbMajor && device_minor < kUsbPrinterMinors) ||
         std::string_view(path).starts_with("/dev/usb/lp");
}

std::string group_name(gid_t group) {
  const struct group* entry = ::getgrgid(group);
  return entry != nullptr ? entry->gr_name : std::to_string(group);
}

// Why opening the path failed, with a hint where one helps.
std::string open_failure_text(int printer, const std::string& path, bool named, int error) {
  std::string text = path + ": " + std::strerror(error);
  struct stat status {};
  const bool exists = ::stat(path.c_str(), &status) == 0;
  if (error == ENOENT && !named) return text + any_printer_hint(printer);
  if (error == ENOENT) {
    const std::string directory = std::filesystem::path(path).parent_path().string();
    return text + " (there is no directory " + (directory.empty() ? "." : directory) + ")";
  }
  if (exists && S_ISFIFO(status.st_mode) && error == ENXIO) {
    return text + " (no program is reading the FIFO)";
  }
  if (exists && S_ISSOCK(status.st_mode)) return text + any_printer_hint(printer);
  if (exists && S_ISCHR(status.st_mode) && (error == EACCES || error == EPERM)) {
    return text + " (is the user in group " + group_name(status.st_gid) + "?)";
  }
  if (exists && is_lp_device(path, status) && (error == ENXIO || error == ENODEV)) {
    return text + " (is the printer connected and switched on?)";
  }
  if (error == EISDIR) return text + any_printer_hint(printer);
  return text;
}

std::string write_failure_text(const std::string& path, int error, std::optional<int> lp_status,
                               bool fifo) {
  std::string text = path + ": " + std::strerror(error);
  if (lp_status) {
    if ((*lp_status & LP_POUTPA) != 0) return text + " (the printer is out of paper)";
    if ((*lp_status & LP_PSELECD) == 0) return text + " (the printer is off line)";
    if ((*lp_status & LP_PERRORP) == 0) return text + " (the printer reports an error)";
  }
  if (error == EPIPE && fifo) return text + " (the program reading the FIFO has ended)";
  return text;
}

// Errors at once instead of the driver waiting for the printer to come back.
void ask_for_prompt_errors(LinuxPrinterPort::OpenPrinter& printer) {
  int flags = 0;
  const bool known = ::ioctl(printer.fd, LPGETFLAGS, &flags) == 0;
  if (::ioctl(printer.fd, LPABORT, 1) == 0 && known && (flags & LP_ABORT) == 0) {
    printer.clear_abort_at_close = true;
  }
}

bool make_terminal_raw(LinuxPrinterPort::OpenPrinter& printer) {
  termios saved{};
  if (::tcgetattr(printer.fd, &saved) != 0) return false;
  termios raw = saved;
  ::cfmakeraw(&raw);
  if (::tcsetattr(printer.fd, TCSANOW, &raw) != 0) return false;
  printer.saved_terminal = saved;
  return true;
}

bool make_non_blocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

void close_if_open(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void release_device(LinuxPrinterPort::OpenPrinter& printer) {
  if (printer.saved_terminal) ::tcsetattr(printer.fd, TCSANOW, &*printer.saved_terminal);
  if (printer.clear_abort_at_close) ::ioctl(printer.fd, LPABORT, 0);
  close_if_open(printer.fd);
}

// The bytes written to a pipe that its reader has not taken yet.
int unread_bytes(int fd) {
  int unread = 0;
  return ::ioctl(fd, FIONREAD, &unread) == 0 ? unread : 0;
}

int milliseconds_until(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// Reads what the command has written so far (a bounded amount at a time, so that a command that
// writes without end cannot hold the program here); at its end the capture is closed.
void take_output(LinuxPrinterPort::OpenPrinter& printer) {
  char buffer[4096];
  for (int round = 0; round < 16 && printer.capture >= 0; ++round) {
    const ssize_t n = ::read(printer.capture, buffer, sizeof buffer);
    if (n > 0) {
      const std::size_t got = static_cast<std::size_t>(n);
      const std::size_t room = kCommandOutputLimit - std::min(kCommandOutputLimit,
                                                              printer.output.size());
      printer.output.append(buffer, std::min(room, got));
      printer.output_left_out += got - std::min(room, got);
    } else if (n == 0) {
      close_if_open(printer.capture);
    } else if (errno != EINTR) {
      return;  // nothing more for now
    }
  }
}

// What the command wrote, for standard error at the end of the run.
void pass_on_output(LinuxPrinterPort::OpenPrinter& printer) {
  std::string text = std::move(printer.output);
  printer.output.clear();
  if (!text.empty() && text.back() != '\n') text.push_back('\n');
  defer_standard_error(text);
  if (printer.output_left_out > 0) {
    say(printer.printer, quoted_command(printer.path) + ": " +
                             std::to_string(printer.output_left_out) +
                             " more bytes of its output left out");
    printer.output_left_out = 0;
  }
}

// True once the command has ended (and is reaped).
bool has_ended(LinuxPrinterPort::OpenPrinter& printer) {
  if (printer.wait_status) return true;
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(printer.pid, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got == 0) return false;
  printer.wait_status = got == printer.pid ? status : 0;
  unregister_command_group(printer.pid);
  close_if_open(printer.pidfd);
  return true;
}

// Waits for at most `wait_ms` for the command to end or write something, taking its output.
void wait_on_command(LinuxPrinterPort::OpenPrinter& printer, int wait_ms) {
  pollfd fds[2];
  nfds_t count = 0;
  if (printer.pidfd >= 0) fds[count++] = {printer.pidfd, POLLIN, 0};
  const nfds_t capture_slot = count;
  if (printer.capture >= 0) fds[count++] = {printer.capture, POLLIN, 0};
  // Without a descriptor for its end, the command's end is looked for every few milliseconds.
  if (printer.pidfd < 0) wait_ms = std::min(wait_ms, 20);
  if (::poll(count > 0 ? fds : nullptr, count, wait_ms) > 0 && printer.capture >= 0 &&
      fds[capture_slot].revents != 0) {
    take_output(printer);
  }
}

// The command's side of the fork: a session of its own, the pipes as standard input, output and
// error, no other descriptor of ours, default signals. Async-signal-safe calls only.
[[noreturn]] void become_command(const char* command, int input, int output, int report) {
  ::setsid();
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  for (int s = 1; s < NSIG; ++s) ::sigaction(s, &default_action, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::dup2(input, STDIN_FILENO);
  ::dup2(output, STDOUT_FILENO);
  ::dup2(output, STDERR_FILENO);
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = 3; fd < 1024; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  ::execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
  const int error = errno;
  if (::write(report, &error, sizeof error) < 0) {
    // The program learns of the failure from the command's status instead.
  }
  ::_exit(127);
}

}  // namespace

PrinterFailure printer_failure_for(int error_number, std::optional<int> lp_status) {
  if (error_number == EIO && lp_status) {
    if ((*lp_status & LP_POUTPA) != 0) return PrinterFailure::out_of_paper;
    if ((*lp_status & LP_PSELECD) == 0) return PrinterFailure::not_ready;
    if ((*lp_status & LP_PERRORP) == 0) return PrinterFailure::write_fault;  // active low
  }
  for (const ErrnoFailure& row : kFailureOfErrno) {
    if (row.error == error_number) return row.failure;
  }
  return PrinterFailure::other;
}

std::optional<std::chrono::milliseconds> parse_printer_timeout(std::string_view text) {
  const bool only_digits_and_point =
      !text.empty() && text.find_first_not_of("0123456789.") == std::string_view::npos &&
      std::count(text.begin(), text.end(), '.') <= 1 &&
      text.find_first_of("0123456789") != std::string_view::npos;
  if (!only_digits_and_point) return std::nullopt;
  double seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (!(seconds > 0) || seconds >= kLongestTimeoutSeconds) return std::nullopt;
  return std::chrono::milliseconds(static_cast<long long>(std::ceil(seconds * 1000)));
}

LinuxPrinterPort::LinuxPrinterPort() : LinuxPrinterPort({"/dev/lp0", "/dev/lp1", "/dev/lp2"}) {}

LinuxPrinterPort::LinuxPrinterPort(std::array<std::string, 3> default_paths)
    : default_paths_(std::move(default_paths)) {
  const char* value = std::getenv("DIPOLO_PRINTER_TIMEOUT");
  if (value == nullptr || *value == '\0') return;
  if (auto timeout = parse_printer_timeout(value)) {
    timeout_ = *timeout;
  } else {
    timeout_problem_ = std::string("dipolo: DIPOLO_PRINTER_TIMEOUT: \"") + value +
                       "\" is not a number of seconds (give a decimal number greater than 0 and "
                       "below 2147483, such as 30 or 2.5)";
  }
}

LinuxPrinterPort::~LinuxPrinterPort() {
  for (auto& [handle, printer] : open_) {
    if (printer->command) {
      close_if_open(printer->fd);
      if (!has_ended(*printer)) stop_command(*printer);
      close_if_open(printer->capture);
    } else {
      release_device(*printer);
    }
  }
}

std::optional<int> LinuxPrinterPort::open(int printer) {
  if (printer < 1 || printer > 3) return std::nullopt;
  const std::optional<std::string> named = named_value(printer);
  auto opened = std::make_unique<OpenPrinter>();
  opened->printer = printer;
  std::optional<int> handle;
  if (named && named->front() == '|') {
    opened->command = true;
    opened->path = named->substr(1);
    handle = start_command(*opened);
  } else {
    opened->path = named ? *named : default_paths_[printer - 1];
    handle = open_path(*opened, named.has_value());
  }
  if (handle) open_[*handle] = std::move(opened);
  return handle;
}

std::optional<int> LinuxPrinterPort::open_path(OpenPrinter& printer, bool named) {
  const std::string& path = printer.path;
  printer.fd = open_retrying(path, kOpenFlags);
  if (printer.fd < 0 && errno == ENOENT && named) {
    printer.fd = open_retrying(path, kOpenFlags | O_CREAT | O_EXCL, 0644);
    if (printer.fd < 0 && errno == EEXIST) printer.fd = open_retrying(path, kOpenFlags);
  }
  if (printer.fd < 0) {
    say(printer.printer, open_failure_text(printer.printer, path, named, errno));
    return std::nullopt;
  }

  struct stat status {};
  std::string problem;
  if (::fstat(printer.fd, &status) != 0) {
    problem = path + ": " + std::strerror(errno);
  } else if (!S_ISCHR(status.st_mode) && !S_ISFIFO(status.st_mode) &&
             !S_ISREG(status.st_mode)) {
    problem = path + ": not a file, a FIFO or a character device" + any_printer_hint(printer.printer);
  }
  printer.pipe = problem.empty() && S_ISFIFO(status.st_mode);
  if (problem.empty() && is_lp_device(path, status)) {
    printer.lp_device = true;
    ask_for_prompt_errors(printer);
  }
  if (problem.empty() && S_ISCHR(status.st_mode) && ::isatty(printer.fd) &&
      !make_terminal_raw(printer)) {
    problem = path + ": the terminal cannot be switched to raw mode: " + std::strerror(errno);
  }
  if (problem.empty() && !make_non_blocking(printer.fd)) {
    problem = path + ": " + std::strerror(errno);
  }
  if (!problem.empty()) {
    say(printer.printer, problem);
    release_device(printer);
    return std::nullopt;
  }
  return printer.fd;
}

std::optional<int> LinuxPrinterPort::start_command(OpenPrinter& printer) {
  const std::string& command = printer.path;
  if (command.find_first_not_of(" \t") == std::string::npos) {
    say(printer.printer, "the print command is empty (" + variable_of(printer.printer) +
                             "='|lp' prints on the default printer)");
    return std::nullopt;
  }
  int input[2] = {-1, -1}, output[2] = {-1, -1}, report[2] = {-1, -1};
  auto cannot_start = [&](int error) {
    for (int* fds : {input, output, report}) {
      close_if_open(fds[0]);
      close_if_open(fds[1]);
    }
    say(printer.printer,
        quoted_command(command) + " could not be started: " + std::strerror(error));
    return std::nullopt;
  };
  if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0 ||
      ::pipe2(report, O_CLOEXEC) != 0) {
    return cannot_start(errno);
  }
  const pid_t pid = ::fork();
  if (pid < 0) return cannot_start(errno);
  if (pid == 0) become_command(command.c_str(), input[0], output[1], report[1]);
  register_command_group(pid);
  printer.pid = pid;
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
  if (got == static_cast<ssize_t>(sizeof exec_error)) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    unregister_command_group(pid);
    return cannot_start(exec_error);
  }

  printer.fd = input[1];
  printer.pipe = true;
  printer.capture = output[0];
  make_non_blocking(printer.fd);
  make_non_blocking(printer.capture);
  printer.pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));  // close-on-exec
  return printer.fd;
}

PrinterFailure LinuxPrinterPort::write_byte(int handle, std::uint8_t byte) {
  const auto it = open_.find(handle);
  if (it == open_.end()) return PrinterFailure::unavailable;
  OpenPrinter& printer = *it->second;
  Clock::time_point deadline = Clock::now() + timeout_;
  for (int attempt = 0;; ++attempt) {
    const ssize_t written = ::write(printer.fd, &byte, 1);
    if (written == 1) return PrinterFailure::none;
    if (written == 0) {
      say(printer.printer, printer.path + ": the printer took no byte (a write of 0 bytes)");
      printer.failed = true;
      return PrinterFailure::unavailable;
    }
    if (errno == EINTR) continue;  // a signal, not the device: write the byte again
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (wait_for_room(printer, deadline, attempt)) continue;
      say_stalled(printer, "took no byte in %s");
      printer.failed = true;
      return printer_failure_for(EAGAIN, std::nullopt);
    }
    const int error = errno;
    std::optional<int> lp_status;
    int status = 0;
    if (error == EIO && printer.lp_device && ::ioctl(printer.fd, LPGETSTATUS, &status) == 0) {
      lp_status = status;
    }
    if (printer.command && error == EPIPE) {
      // The command has closed its input: it has ended, or is about to.
      if (!wait_for_end(printer, Clock::now() + timeout_)) stop_command(printer);
      take_output(printer);
      pass_on_output(printer);
      say(printer.printer, quoted_command(printer.path) + " " + status_text(*printer.wait_status) +
                               " before reading the whole report");
    } else {
      say(printer.printer, write_failure_text(printer.path, error, lp_status, printer.pipe));
    }
    printer.failed = true;
    return printer_failure_for(error, lp_status);
  }
}

// Waits until the printer can take a byte, reading a command's output meanwhile. False when the
// deadline has passed first. The reader of a pipe frees room only a page at a time, so a reader
// that is seen taking bytes from the pipe moves the deadline on.
bool LinuxPrinterPort::wait_for_room(OpenPrinter& printer, Clock::time_point& deadline,
                                     int attempt) {
  // A device that says it is ready and still takes nothing (the lp driver has no readiness to
  // wait on) is asked again a little later, not at once.
  if (attempt > 0 && !printer.pipe) ::poll(nullptr, 0, std::min(10, milliseconds_until(deadline)));
  int last_unread = printer.pipe ? unread_bytes(printer.fd) : 0;
  for (;;) {
    int wait_ms = milliseconds_until(deadline);
    if (wait_ms == 0) return false;
    if (printer.pipe) wait_ms = std::min(wait_ms, 50);
    pollfd fds[2] = {{printer.fd, POLLOUT, 0}, {printer.capture, POLLIN, 0}};
    const nfds_t count = printer.capture >= 0 ? 2 : 1;
    const int ready = ::poll(fds, count, wait_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return true;  // the write that follows says what is wrong
    if (count == 2 && fds[1].revents != 0) take_output(printer);
    if (fds[0].revents != 0) return true;
    if (printer.pipe) {
      const int unread = unread_bytes(printer.fd);
      if (unread != last_unread) {
        last_unread = unread;
        deadline = Clock::now() + timeout_;
      }
    }
  }
}

// Waits until the command has ended, reading its output; false when the deadline passed first.
bool LinuxPrinterPort::wait_for_end(OpenPrinter& printer, Clock::time_point deadline) {
  for (;;) {
    if (has_ended(printer)) return true;
    const int wait_ms = milliseconds_until(deadline);
    if (wait_ms == 0) return false;
    wait_on_command(printer, wait_ms);
  }
}

// Kills the command's process group and reaps it.
void LinuxPrinterPort::stop_command(OpenPrinter& printer) {
  ::kill(-printer.pid, SIGKILL);
  ::kill(printer.pid, SIGKILL);
  int status = 0;
  while (::waitpid(printer.pid, &status, 0) < 0 && errno == EINTR) {
  }
  printer.wait_status = status;
  unregister_command_group(printer.pid);
  close_if_open(printer.pidfd);
  take_output(printer);
}

// `what` with its "%s" replaced by the timeout, as in "took no byte in 30 seconds
// (DIPOLO_PRINTER_TIMEOUT)"; a command is stopped first.
void LinuxPrinterPort::say_stalled(OpenPrinter& printer, std::string_view what) {
  std::string reason(what);
  const std::size_t place = reason.find("%s");
  reason.replace(place, 2, seconds_text(timeout_));
  reason.append(" (DIPOLO_PRINTER_TIMEOUT)");
  if (printer.command) {
    stop_command(printer);
    pass_on_output(printer);
    say(printer.printer, quoted_command(printer.path) + " " + reason);
  } else {
    say(printer.printer, printer.path + ": " + reason);
  }
}

PrinterFailure LinuxPrinterPort::close(int handle) {
  const auto it = open_.find(handle);
  if (it == open_.end()) return PrinterFailure::none;
  std::unique_ptr<OpenPrinter> printer = std::move(it->second);
  open_.erase(it);
  if (!printer->command) {
    PrinterFailure failure = PrinterFailure::none;
    if (printer->pipe && !printer->failed) failure = finish_fifo_job(*printer);
    release_device(*printer);
    return failure;
  }
  if (printer->failed) {
    close_if_open(printer->fd);
    if (!has_ended(*printer)) stop_command(*printer);
    close_if_open(printer->capture);
    return PrinterFailure::none;  // already said, and raised when it happened
  }
  const PrinterFailure failure = finish_command_job(*printer);
  close_if_open(printer->fd);
  close_if_open(printer->capture);
  return failure;
}

// Waits until the reader has taken every byte of the job from the pipe. A reader that takes none
// for the timeout has stalled; one that goes away first has left the job unfinished.
LinuxPrinterPort::Taken LinuxPrinterPort::wait_until_taken(OpenPrinter& printer) {
  Clock::time_point deadline = Clock::now() + timeout_;
  int last_unread = -1;
  for (int step_ms = 1;; step_ms = std::min(step_ms * 2, 50)) {
    int unread = 0;
    if (::ioctl(printer.fd, FIONREAD, &unread) != 0 || unread == 0) return Taken::all;
    if (printer.command && has_ended(printer)) return Taken::reader_gone;
    pollfd probe{printer.fd, 0, 0};  // POLLERR: no reader any more
    if (::poll(&probe, 1, 0) > 0 && (probe.revents & POLLERR) != 0) return Taken::reader_gone;
    if (unread != last_unread) {
      last_unread = unread;
      deadline = Clock::now() + timeout_;
    } else if (milliseconds_until(deadline) == 0) {
      return Taken::stalled;
    }
    const int wait_ms = std::min(step_ms, milliseconds_until(deadline));
    if (printer.command) {
      wait_on_command(printer, wait_ms);
    } else {
      ::poll(&probe, 1, wait_ms);
    }
  }
}

PrinterFailure LinuxPrinterPort::finish_fifo_job(OpenPrinter& printer) {
  switch (wait_until_taken(printer)) {
    case Taken::all:
      return PrinterFailure::none;
    case Taken::stalled:
      say_stalled(printer, "took no byte in %s");
      return printer_failure_for(EAGAIN, std::nullopt);
    case Taken::reader_gone:
      break;
  }
  say(printer.printer,
      printer.path + ": the program reading the FIFO ended before reading the whole report");
  return printer_failure_for(EPIPE, std::nullopt);
}

PrinterFailure LinuxPrinterPort::finish_command_job(OpenPrinter& printer) {
  const Taken taken = wait_until_taken(printer);
  if (taken == Taken::stalled) {
    say_stalled(printer, "took no byte in %s");
    return printer_failure_for(EAGAIN, std::nullopt);
  }
  close_if_open(printer.fd);  // the end of the job: the command reads the end of its input
  if (!wait_for_end(printer, Clock::now() + timeout_)) {
    say_stalled(printer, taken == Taken::all ? "did not end within %s of the end of its report"
                                             : "stopped reading, and did not end within %s");
    return printer_failure_for(EAGAIN, std::nullopt);
  }
  take_output(printer);
  pass_on_output(printer);
  const int status = *printer.wait_status;
  if (taken == Taken::reader_gone) {
    say(printer.printer, quoted_command(printer.path) + " " + status_text(status) +
                             " before reading the whole report");
    return printer_failure_for(EPIPE, std::nullopt);
  }
  if (succeeded(status)) return PrinterFailure::none;
  say(printer.printer, quoted_command(printer.path) + " " + status_text(status));
  return printer_failure_for(EPIPE, std::nullopt);
}

}  // namespace dipolo
