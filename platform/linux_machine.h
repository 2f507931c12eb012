// The devices of a run on Linux, wired together: the terminal's display, the keyboard (the
// terminal in raw mode when standard input is the terminal, otherwise the redirected standard
// input), the console, the printers and the process.
//
// Setting up the machine changes nothing but the terminal's modes and the signal dispositions,
// and never ends the process: a machine that cannot run the program says why on standard error
// and leaves the ending to the services (LinuxProcess::os_version()), so that every run ends
// through Process::exit.
#pragma once

#include <memory>

#include "platform/interfaces.h"

namespace dipolo {

class LinuxMachine {
 public:
  LinuxMachine();
  ~LinuxMachine();
  LinuxMachine(const LinuxMachine&) = delete;
  LinuxMachine& operator=(const LinuxMachine&) = delete;

  Devices devices();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace dipolo
