// The devices of a run on Linux, wired together: the terminal's display, the keyboard (the
// terminal in raw mode when standard input is the terminal, otherwise the redirected standard
// input), the console, the printers and the process.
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
