#include "platform/machine.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/linux/console.h"
#include "platform/linux/keyboards.h"
#include "platform/linux/printer.h"
#include "platform/linux/process.h"
#include "platform/linux/terminal.h"
#include "platform/printer_settings.h"

namespace dipolo {

namespace {

// A standard handle that was closed when the program started is opened on /dev/null, so that
// no file the program opens later (a printer) takes its number and receives what was meant for
// standard output.
void open_closed_standard_handles() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
      if (null >= 0 && null != fd) {
        dup2(null, fd);
        ::close(null);
      }
    }
  }
}

}  // namespace

struct Machine::Parts {
  std::unique_ptr<TerminalDisplay> display;
  std::unique_ptr<Keyboard> keyboard;
  std::unique_ptr<LinuxConsole> console;
  std::unique_ptr<LinuxPrinterPort> printers;
  std::unique_ptr<LinuxProcess> process;
};

Machine::Machine() {
  open_closed_standard_handles();
  install_signal_handlers();
  parts_ = std::make_unique<Parts>();
  Parts& p = *parts_;
  // The printers' settings are read once, here; a bad one is said before the terminal is
  // touched, and the run then cannot start.
  PrinterSettings printer_settings = read_printer_settings(environment_value);
  const bool printers_set = printer_settings.problems.empty();
  for (const std::string& problem : printer_settings.problems) {
    std::fprintf(stderr, "%s\n", problem.c_str());
  }
  p.printers = std::make_unique<LinuxPrinterPort>(std::move(printer_settings));
  const bool interactive = is_controlling_terminal(STDIN_FILENO);
  p.display = TerminalDisplay::open(interactive);
  TerminalDisplay& display = *p.display;
  auto present = [&display] { display.present(); };

  if (interactive && !display.is_headless() && display.enter_keyboard_mode()) {
    // The terminal's description stays terminfo's current one (TerminalDisplay::open), so
    // its key capabilities can wait for the first key, after the first frame.
    p.keyboard = std::make_unique<TerminalKeyboard>(
        display.tty_fd(), [] { return KeyDecoder(terminfo_key_capabilities()); }, present,
        display.resize_fd(), [&display] { display.handle_resize(); });
  } else {
    p.keyboard = std::make_unique<StreamKeyboard>(STDIN_FILENO, present);
  }
  p.console = std::make_unique<LinuxConsole>(!display.is_headless(), interactive);
  p.process =
      std::make_unique<LinuxProcess>([&display] { display.finish(); },
                                     !display.refused() && printers_set);
}

Machine::~Machine() = default;

Devices Machine::devices() {
  Parts& p = *parts_;
  return Devices{*p.display, *p.keyboard, *p.console, *p.printers, *p.process};
}

}  // namespace dipolo
