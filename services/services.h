// The console and printer services of one run, over the devices of the machine.
#pragma once

#include <string_view>

#include "platform/interfaces.h"
#include "services/channel.h"
#include "services/console_output.h"
#include "services/keyboard_entry.h"
#include "services/termination.h"
#include "services/text_screen.h"

namespace dipolo {

struct Services {
  // `module_name`: the program's module, named by the fatal report.
  Services(const Devices& d, std::string_view module_name)
      : screen(d.display),
        console(d.console, screen),
        channels(screen, d.printers, console, d.process.os_version()),
        entry(screen, d.keyboard, console),
        termination(screen, channels, d.keyboard, console, d.process, module_name) {}

  TextScreen screen;
  ConsoleOutput console;  // every service writes to the console through this
  Channels channels;
  KeyboardEntry entry;
  Termination termination;
};

}  // namespace dipolo
