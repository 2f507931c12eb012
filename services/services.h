// The console and printer services of one run, over the devices of the machine.
#pragma once

#include "platform/interfaces.h"
#include "services/channel.h"
#include "services/console_output.h"
#include "services/keyboard_entry.h"
#include "services/termination.h"
#include "services/text_screen.h"

namespace dipolo {

struct Services {
  explicit Services(const Devices& d)
      : devices(d),
        screen(d.display),
        console(d.console, screen),
        channels(screen, d.printers, console, d.process.os_version()),
        entry(screen, d.keyboard, console),
        termination(screen, channels, d.keyboard, console, d.process) {}

  Devices devices;
  TextScreen screen;
  ConsoleOutput console;  // every service writes to the console through this
  Channels channels;
  KeyboardEntry entry;
  Termination termination;
};

}  // namespace dipolo
