// The devices of a run on Windows, wired together: the console's display, the keyboard (the
// console's key events when standard input is the console, otherwise the redirected standard
// input), the console, the printers and the process; and the console's control handler.
//
// Setting up the machine changes nothing but the console (its input mode; in a console of the
// program's own its size and title) and the control handler, and never ends the process: a
// machine that cannot run the program says why on standard error (on a console, once the
// screen is given back) and leaves the ending to the services (WindowsProcess::can_run()), so
// that every run ends through Process::exit.
#include "platform/machine.h"

#include <windows.h>

#include <utility>

#include "platform/deferred_standard_error.h"
#include "platform/printer_common.h"
#include "platform/printer_settings.h"
#include "platform/windows/console.h"
#include "platform/windows/console_display.h"
#include "platform/windows/end_of_run.h"
#include "platform/windows/keyboards.h"
#include "platform/windows/locale.h"
#include "platform/windows/own_console.h"
#include "platform/windows/printer.h"
#include "platform/windows/process.h"

namespace dipolo {

struct Machine::Parts {
  std::unique_ptr<ConsoleDisplay> display;
  std::unique_ptr<Keyboard> keyboard;
  ConsoleKeyboard* console_keyboard = nullptr;  // the keyboard, when it is the console's
  std::unique_ptr<WindowsConsole> console;
  std::unique_ptr<WindowsPrinterPort> printers;
  std::unique_ptr<WindowsProcess> process;
};

Machine::Machine() {
  parts_ = std::make_unique<Parts>();
  Parts& p = *parts_;
  // Asked before any print command shares the console.
  console_of_its_own();
  // The printers' settings are read once, here; a bad one is said before the console is
  // touched, and the run then cannot start.
  PrinterSettings printer_settings = take_printer_settings(
      "dipolo: DIPOLO_PRINTER_CHARSET: \"%s\" is not a character set this system converts "
      "(give UTF-8, CP437 or ASCII)");
  const bool printers_set = printer_settings.problems.empty();
  // On a console, what is wrong is said once the screen is given back: the screen would
  // cover it.
  const bool error_on_console = is_console_handle(GetStdHandle(STD_ERROR_HANDLE));
  const auto tell = [error_on_console](const std::string& line) {
    if (error_on_console) {
      defer_standard_error(line);
    } else {
      write_standard_error(line);
    }
  };
  for (const std::string& problem : printer_settings.problems) tell(problem + "\n");
  p.printers = std::make_unique<WindowsPrinterPort>(std::move(printer_settings));

  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  const bool interactive = is_console_handle(input);
  p.display = ConsoleDisplay::open();
  ConsoleDisplay& display = *p.display;
  auto present = [&display] { display.present(); };
  bool can_run = true;
  if (interactive && !display.is_headless()) {
    display.enter_keyboard_mode(input);
    auto keyboard =
        std::make_unique<ConsoleKeyboard>(input, present, [&display] { display.handle_resize(); });
    p.console_keyboard = keyboard.get();
    p.keyboard = std::move(keyboard);
  } else {
    if (interactive) {
      tell("dipolo: the console's screen buffer cannot be used; the screen is not shown\n");
      can_run = false;
    }
    p.keyboard = std::make_unique<HandleStreamKeyboard>(input, present);
  }
  p.console = std::make_unique<WindowsConsole>(!display.is_headless(), interactive);
  p.process =
      std::make_unique<WindowsProcess>([&display] { display.finish(); }, can_run && printers_set);
  ConsoleKeyboard* keyboard = p.console_keyboard;
  install_console_control_handler(
      [keyboard] {
        if (keyboard == nullptr) return false;
        keyboard->break_key();
        return true;
      },
      [&display] { display.finish_from_handler(); });
}

Machine::~Machine() = default;

Devices Machine::devices() {
  Parts& p = *parts_;
  return Devices{*p.display, *p.keyboard, *p.console, *p.printers, *p.process};
}

}  // namespace dipolo
