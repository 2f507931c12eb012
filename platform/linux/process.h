// The Linux process: environment, version, the pause before the key prompt and the end.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/interfaces.h"

namespace dipolo {

// The process's signal dispositions, set once at start-up whatever the parent left: SIGPIPE
// ignored (a write to a closed pipe fails with EPIPE), SIGXFSZ too (a write past the file-size
// limit fails with EFBIG), SIGCHLD at its default (ignored, the kernel would reap a print
// command itself, and its status would be lost).
void set_process_signals();

// Ends the process at once, from wherever the run is: print commands stopped, the terminal given
// back, `line` on standard error, then `status`. Allocates nothing (the out-of-memory ending).
[[noreturn]] void end_at_once(std::string_view line, int status);

// Every ending of a run leaves through exit(): the services' ending, with its status, and a
// machine that cannot run the program, which the services end at start-up (see can_run()).
class LinuxProcess : public Process {
 public:
  // `before_exit` puts back what the run changed (the terminal) before the process ends.
  // `can_run`: false when the machine cannot run the program (an interactive run on a terminal
  // that cannot show the screen, already said on standard error).
  LinuxProcess(std::function<void()> before_exit, bool can_run)
      : before_exit_(std::move(before_exit)), can_run_(can_run) {}

  // False when the machine cannot run the program: the services end the run at once.
  bool can_run() override { return can_run_; }
  std::optional<std::string> environment(const char* name) override;
  // Every Linux passes the services' version check.
  int os_version() override;
  void pause() override;
  [[noreturn]] void exit(int status) override;

 private:
  std::function<void()> before_exit_;
  bool can_run_;
};

}  // namespace dipolo
