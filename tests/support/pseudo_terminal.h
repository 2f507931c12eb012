// A new pseudo-terminal for tests of the Linux devices: the controller's side, which the test
// types into and reads from, and the terminal side, which the device under test is given. Both
// are closed when it goes (unless the test has closed one already). Linux only.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace dipolo::test {

class PseudoTerminal {
 public:
  // Opens one; ok() is false on a machine that has none to give. With make_controlling, a
  // process that has a session but no terminal takes the new one as its controlling terminal.
  explicit PseudoTerminal(bool make_controlling = false) {
    controller_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (controller_ < 0 || ::grantpt(controller_) != 0 || ::unlockpt(controller_) != 0) return;
    const char* name = ::ptsname(controller_);
    if (name == nullptr) return;
    path_ = name;
    terminal_ = ::open(name, O_RDWR | O_CLOEXEC | (make_controlling ? 0 : O_NOCTTY));
  }
  ~PseudoTerminal() {
    close_terminal();
    close_controller();
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool ok() const { return controller_ >= 0 && terminal_ >= 0; }
  int controller() const { return controller_; }
  int terminal() const { return terminal_; }
  const std::string& path() const { return path_; }  // the terminal side's device

  void close_controller() {
    if (controller_ >= 0) ::close(controller_);
    controller_ = -1;
  }
  void close_terminal() {
    if (terminal_ >= 0) ::close(terminal_);
    terminal_ = -1;
  }

 private:
  int controller_ = -1;
  int terminal_ = -1;
  std::string path_;
};

}  // namespace dipolo::test
