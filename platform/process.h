// The Linux process: environment, version, the pause before the key prompt and the end.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/interfaces.h"

namespace dipolo {

class LinuxProcess : public Process {
 public:
  // `before_exit` puts back what the run changed (the terminal) before the process ends.
  explicit LinuxProcess(std::function<void()> before_exit) : before_exit_(std::move(before_exit)) {}

  std::optional<std::string> environment(const char* name) override;
  int os_version() override;
  void pause() override;
  [[noreturn]] void exit(int status) override;

 private:
  std::function<void()> before_exit_;
};

}  // namespace dipolo
