// The Windows process: environment, version, the pause before the key prompt and the end.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/interfaces.h"

namespace dipolo {

// The value of an environment variable (UTF-8), nullopt when it is not set. (environment_value
// and the writes to standard output and standard error before a run are platform/machine.h's;
// they write to a console as text, to anything else the bytes as they are.)
std::optional<std::string> environment_variable(const char* name);

// Every ending of a run leaves through exit(), as on Linux.
class WindowsProcess : public Process {
 public:
  // `before_exit` gives back what the run changed (the console) before the process ends.
  // `can_run`: false when the machine cannot run the program (already said on standard error).
  WindowsProcess(std::function<void()> before_exit, bool can_run)
      : before_exit_(std::move(before_exit)), can_run_(can_run) {}

  // False when the machine cannot run the program: the services end the run at once.
  bool can_run() override { return can_run_; }
  std::optional<std::string> environment(const char* name) override;
  // Every Windows passes the services' version check.
  int os_version() override;
  void pause() override;
  [[noreturn]] void exit(int status) override;

 private:
  std::function<void()> before_exit_;
  bool can_run_;
};

}  // namespace dipolo
