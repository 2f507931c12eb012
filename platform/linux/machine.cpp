#include "platform/machine.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/linux/console.h"
#include "platform/linux/keyboards.h"
#include "platform/linux/locale.h"
#include "platform/linux/printer.h"
#include "platform/linux/process.h"
#include "platform/linux/terminal.h"
#include "platform/printer_common.h"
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
  set_process_signals();
  install_signal_handlers();
  parts_ = std::make_unique<Parts>();
  Parts& p = *parts_;
  // The printers' settings are read once, here; a bad one is said before the terminal is
  // touched, and the run then cannot start.
  PrinterSettings printer_settings = take_printer_settings(
      "dipolo: DIPOLO_PRINTER_CHARSET: \"%s\" is not a character set this system converts "
      "(give UTF-8, CP437 or another name iconv knows, such as ISO-8859-1)");
  const bool printers_set = printer_settings.problems.empty();
  for (const std::string& problem : printer_settings.problems) {
    std::fprintf(stderr, "%s\n", problem.c_str());
  }
  p.printers = std::make_unique<LinuxPrinterPort>(std::move(printer_settings));
  // So is a character set the program cannot convert: the run goes on in ASCII.
  if (!charset_warning().empty()) std::fputs(charset_warning().c_str(), stderr);
  const bool interactive = is_controlling_terminal(STDIN_FILENO);
  p.display = TerminalDisplay::open(interactive);
  TerminalDisplay& display = *p.display;
  auto present = [&display] { display.present(); };

  if (interactive && !display.is_headless() && display.enter_keyboard_mode()) {
    // The display hands over its terminal's key capabilities, read when the first key
    // arrives, after the first frame.
    p.keyboard = std::make_unique<TerminalKeyboard>(
        display.tty_fd(),
        [&display] { return KeyDecoder(display.key_capabilities(), &users_charset()); }, present,
        display.resize_fd(), [&display] { display.handle_resize(); });
  } else {
    p.keyboard = std::make_unique<StreamKeyboard>(STDIN_FILENO, present, &users_charset());
  }
  p.console = std::make_unique<LinuxConsole>(!display.is_headless(), interactive);
  p.process = std::make_unique<LinuxProcess>([&display] { display.finish(); },
                                             !display.refused() && printers_set);
}

Machine::~Machine() = default;

Devices Machine::devices() {
  Parts& p = *parts_;
  return Devices{*p.display, *p.keyboard, *p.console, *p.printers, *p.process};
}

}  // namespace dipolo
