// The Linux console: standard input and output, whether each is the terminal the program runs
// in, and where console output goes: onto the display when standard output is that terminal and
// the display is drawn there (the services then write it into the display memory as teletype
// output, through the text screen); otherwise to standard output as the bytes written, CR LF
// included (a file, a pipe, another terminal).
#pragma once

#include <optional>
#include <string_view>

#include "platform/interfaces.h"

namespace dipolo {

// Whether the descriptor is a terminal and that terminal is the process's controlling terminal.
bool is_controlling_terminal(int fd);

class LinuxConsole : public Console {
 public:
  // `display_drawn` is false when the display is kept but never drawn (no terminal that can
  // address the cursor): the console's output then goes to standard output as bytes even when
  // that is the terminal, so that a fatal report is still seen.
  // `stdin_console`, where the caller has already asked, is that answer (asked again otherwise).
  explicit LinuxConsole(bool display_drawn = true, std::optional<bool> stdin_console = {})
      : display_drawn_(display_drawn), stdin_console_(stdin_console) {}

  // Asked once; the answers hold for the whole run.
  bool stdin_is_console() override;
  bool stdout_is_console() override;
  bool output_on_display() override { return display_drawn_ && stdout_is_console(); }
  void write(std::string_view bytes) override;

 private:
  bool display_drawn_;
  std::optional<bool> stdin_console_;
  std::optional<bool> stdout_console_;
};

}  // namespace dipolo
