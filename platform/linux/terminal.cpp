#include "platform/linux/terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/linux/end_of_run.h"
#include "platform/linux/locale.h"
#include "platform/linux/write_all.h"

namespace dipolo {

namespace {

// What the signal handlers need, set up before they are installed. The restore sequence is
// kept in two buffers: the program fills the one not in use and then switches, so a handler
// always finds a whole sequence.
struct SignalState {
  int tty = -1;
  termios saved{};
  std::array<std::array<char, 256>, 2> restore{};
  std::array<std::size_t, 2> restore_length{};
  volatile std::sig_atomic_t current = 0;
  volatile std::sig_atomic_t terminal_taken = 0;  // 1 while the modes are ours to give back
  volatile std::sig_atomic_t resize_pending = 0;
  int resize_write = -1;
};

SignalState g_signals;

// SIGABRT too: an abort (a broken invariant) must not leave the terminal raw either.
constexpr std::array<int, 5> kEndingSignals = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGABRT};

// Writes the restore sequence and puts back the terminal's modes; async-signal-safe.
void give_back_terminal() {
  int i = g_signals.current;
  std::atomic_signal_fence(std::memory_order_acquire);
  if (write(g_signals.tty, g_signals.restore[i].data(), g_signals.restore_length[i]) < 0) {
    // Nothing more can be done about a terminal that is gone.
  }
  tcsetattr(g_signals.tty, TCSANOW, &g_signals.saved);  // what was written is already processed
}

// Notes a full repaint and wakes the keyboard's wait; async-signal-safe.
void wake_for_repaint() {
  g_signals.resize_pending = 1;
  if (g_signals.resize_write >= 0) {
    char byte = 'w';
    if (write(g_signals.resize_write, &byte, 1) < 0) {
      // The pipe is full: a wake-up is waiting already.
    }
  }
}

}  // namespace

void give_back_terminal_at_once() {
  if (g_signals.terminal_taken) give_back_terminal();
}

namespace {

extern "C" void on_ending_signal(int signal_number) {
  kill_command_groups_from_signal_handler();  // no print command outlives the run
  if (g_signals.terminal_taken) give_back_terminal();
  _exit(128 + signal_number);
}

// SIGTSTP from outside (Ctrl+Z is a key in raw mode): the terminal is given back while the
// program is stopped, and taken again with a full repaint when it continues.
extern "C" void on_stop(int) {
  int saved_errno = errno;
  termios running{};
  const bool taken = g_signals.terminal_taken != 0;
  if (taken) {
    tcgetattr(g_signals.tty, &running);
    give_back_terminal();
  }
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(SIGTSTP);
  // Continued: the terminal was someone else's meanwhile, so everything is repainted.
  stop.sa_handler = on_stop;
  sigaction(SIGTSTP, &stop, nullptr);
  if (taken) {
    tcsetattr(g_signals.tty, TCSANOW, &running);
    wake_for_repaint();
  }
  errno = saved_errno;
}

extern "C" void on_resize(int) {
  int saved_errno = errno;
  wake_for_repaint();
  errno = saved_errno;
}

}  // namespace

// The ending signals give the terminal back (once it is taken) and end with 128 + signal;
// SIGWINCH notes the resize.
void install_signal_handlers() {
  struct sigaction ending {};
  ending.sa_handler = on_ending_signal;
  sigemptyset(&ending.sa_mask);
  for (int s : kEndingSignals) sigaddset(&ending.sa_mask, s);
  sigaddset(&ending.sa_mask, SIGWINCH);
  for (int s : kEndingSignals) sigaction(s, &ending, nullptr);

  struct sigaction resize {};
  resize.sa_handler = on_resize;
  sigemptyset(&resize.sa_mask);
  resize.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &resize, nullptr);

  struct sigaction stop {};
  stop.sa_handler = on_stop;
  sigemptyset(&stop.sa_mask);
  stop.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &stop, nullptr);
}

namespace {

// Says why the terminal does not do. An interactive run cannot go on: the display it gets is
// marked refused, and the run ends at start-up.
void report_unusable_terminal(bool interactive, const std::string& problem) {
  const std::string line =
      interactive ? translate(
                        "dipolo: %s; dipolo needs a terminal that can place the cursor, "
                        "such as xterm or the Linux console\n",
                        {problem})
                  : translate("dipolo: warning: %s; the screen is not shown\n", {problem});
  std::fputs(line.c_str(), stderr);
}

}  // namespace

std::unique_ptr<TerminalDisplay> TerminalDisplay::headless() {
  return std::unique_ptr<TerminalDisplay>(new TerminalDisplay());
}

namespace {

int open_terminal() {
  int fd;
  do {
    fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool get_modes(int fd, termios& modes) {
  int result;
  do {
    result = tcgetattr(fd, &modes);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

bool set_modes(int fd, int when, const termios& modes) {
  int result;
  do {
    result = tcsetattr(fd, when, &modes);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

// The terminal that standard input is cannot be used: one line naming it and the reason.
enum class TerminalStep { open, read_modes, set_up, raw_mode };

void report_terminal_failure(TerminalStep step, int error) {
  const std::string reason = std::strerror(error);
  std::string line;
  switch (step) {
    case TerminalStep::open:
      line = translate("dipolo: /dev/tty: %s (the terminal cannot be opened)\n", {reason});
      break;
    case TerminalStep::read_modes:
      line = translate("dipolo: /dev/tty: %s (the terminal's modes cannot be read)\n", {reason});
      break;
    case TerminalStep::set_up:
      line = translate("dipolo: /dev/tty: %s (the terminal cannot be set up)\n", {reason});
      break;
    case TerminalStep::raw_mode:
      line = translate("dipolo: /dev/tty: %s (the terminal cannot be switched to raw mode)\n",
                       {reason});
      break;
  }
  std::fputs(line.c_str(), stderr);
}

}  // namespace

std::unique_ptr<TerminalDisplay> TerminalDisplay::open(bool interactive) {
  // Without a terminal the display is headless. When standard input is the terminal the run
  // needs it: a terminal that cannot be opened or read ends the run at start-up instead.
  auto unusable = [interactive](TerminalStep step, int error) {
    auto display = headless();
    if (interactive) {
      report_terminal_failure(step, error);
      display->refused_ = true;
    }
    return display;
  };
  int fd = open_terminal();
  if (fd < 0) return unusable(TerminalStep::open, errno);
  termios saved{};
  if (!get_modes(fd, saved)) {
    const int error = errno;
    ::close(fd);
    return unusable(TerminalStep::read_modes, error);
  }
  const char* term = std::getenv("TERM");
  std::string problem;
  std::string unreadable;
  std::unique_ptr<TerminfoDescription> description =
      TerminfoDescription::load(nullptr, fd, &unreadable);
  std::unique_ptr<TerminalCapabilities> caps;
  // The screen's glyphs as the locale's character set has them.
  if (description) caps = std::make_unique<TerminalCapabilities>(*description, users_charset());
  if (term == nullptr || *term == '\0') {
    problem = translate("the terminal type is not known (TERM is not set)");
  } else if (!caps && !unreadable.empty()) {
    problem =
        translate("the terminfo description of the terminal type \"%s\" could not be read (%s)",
                  {term, unreadable});
  } else if (!caps) {
    problem = translate("terminfo has no description of the terminal type \"%s\"", {term});
  } else if (!caps->can_address_cursor()) {
    problem = translate("the terminal \"%s\" cannot place the cursor", {term});
  }
  if (!problem.empty()) {
    ::close(fd);
    report_unusable_terminal(interactive, problem);
    auto display = headless();
    display->refused_ = interactive;
    return display;
  }
  std::unique_ptr<TerminalDisplay> display(
      new TerminalDisplay(fd, std::move(description), std::move(caps), saved));
  // Frames are exact bytes: no newline translation or other output processing.
  termios running = saved;
  running.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  if (!set_modes(fd, TCSANOW, running)) {
    const int error = errno;
    display->give_back_undrawn();
    if (interactive) {
      report_terminal_failure(TerminalStep::set_up, error);
      display->refused_ = true;
    }
  }
  return display;
}

TerminalDisplay::TerminalDisplay(int fd, std::unique_ptr<TerminfoDescription> description,
                                 std::unique_ptr<TerminalCapabilities> caps, const termios& saved)
    : description_(std::move(description)), caps_(std::move(caps)), fd_(fd), saved_(saved) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_NONBLOCK | O_CLOEXEC) == 0) {
    resize_read_ = pipe_fds[0];
    resize_write_ = pipe_fds[1];
  }
  read_size();
  g_signals.tty = fd_;
  g_signals.saved = saved_;
  g_signals.restore_length = {0, 0};  // nothing drawn yet: only the modes to give back
  g_signals.current = 0;
  g_signals.resize_pending = 0;
  g_signals.resize_write = resize_write_;
  std::atomic_signal_fence(std::memory_order_release);
  g_signals.terminal_taken = 1;
}

void TerminalDisplay::give_back_undrawn() {
  if (fd_ < 0 || finished_) return;
  set_modes(fd_, TCSANOW, saved_);
  g_signals.terminal_taken = 0;
  finished_ = true;
}

TerminalDisplay::~TerminalDisplay() {
  finish();
  if (fd_ >= 0) {
    if (g_signals.tty == fd_) {
      g_signals.resize_write = -1;
      g_signals.tty = -1;
    }
    ::close(fd_);
  }
  if (resize_read_ >= 0) ::close(resize_read_);
  if (resize_write_ >= 0) ::close(resize_write_);
}

std::vector<KeyCapability> TerminalDisplay::key_capabilities() const {
  return description_ ? description_->key_capabilities() : std::vector<KeyCapability>();
}

void TerminalDisplay::present() {
  if (fd_ < 0 || finished_) return;
  if (g_signals.resize_pending) take_resize();
  std::string frame;
  render_frame(*caps_, view_, memory_, frame);
  // What a signal handler sends to give the terminal back is ready before the frame goes out: a
  // signal that arrives as soon as the frame shows still finds it.
  update_emergency_restore();
  send(frame);
}

void TerminalDisplay::beep() {
  if (fd_ < 0 || finished_) return;
  present();
  send(caps_->bell);
}

void TerminalDisplay::handle_resize() {
  if (fd_ < 0 || finished_) return;
  if (!g_signals.resize_pending) {
    // present() has dealt with it already; empty the pipe of the wake-up.
    char buffer[64];
    while (read(resize_read_, buffer, sizeof buffer) > 0) {
    }
    return;
  }
  present();
}

void TerminalDisplay::take_resize() {
  g_signals.resize_pending = 0;
  if (resize_read_ >= 0) {
    char buffer[64];
    while (read(resize_read_, buffer, sizeof buffer) > 0) {
    }
  }
  read_size();
}

void TerminalDisplay::read_size() {
  int rows = caps_->lines, columns = caps_->columns;
  winsize size{};
  if (ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows = size.ws_row;
    columns = size.ws_col;
  }
  view_.invalidate(rows, columns);
}

bool TerminalDisplay::enter_keyboard_mode() {
  if (fd_ < 0 || finished_) return true;
  termios raw = saved_;
  raw.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (set_modes(fd_, TCSANOW, raw)) return true;
  // Keys could not be read one by one: the terminal goes back as it was, undrawn, and the run
  // cannot start.
  const int error = errno;
  give_back_undrawn();
  report_terminal_failure(TerminalStep::raw_mode, error);
  refused_ = true;
  return false;
}

void TerminalDisplay::finish() {
  if (finished_) return;
  if (fd_ < 0) {
    finished_ = true;
    return;
  }
  if (g_signals.resize_pending) take_resize();
  std::string tail;
  render_close(*caps_, view_, memory_, tail);
  send(tail);
  set_modes(fd_, TCSADRAIN, saved_);
  g_signals.terminal_taken = 0;
  finished_ = true;
}

// One write for the whole frame; only a terminal that takes less at a time gets the rest in
// further writes. A terminal whose output is stopped is waited for; one that has gone (hang-up)
// is shown nothing any more.
void TerminalDisplay::send(const std::string& bytes) { write_all(fd_, bytes, kWaitWithoutLimit); }

void TerminalDisplay::update_emergency_restore() {
  // The line below what the terminal shows of the screen, for the shell's prompt.
  std::string restore =
      emergency_restore(*caps_, view_.rows, row_below_written(*caps_, view_, memory_));
  int next = 1 - g_signals.current;
  auto& buffer = g_signals.restore[next];
  std::size_t length = std::min(restore.size(), buffer.size());
  std::memcpy(buffer.data(), restore.data(), length);
  g_signals.restore_length[next] = length;
  std::atomic_signal_fence(std::memory_order_release);
  g_signals.current = next;
}

}  // namespace dipolo
