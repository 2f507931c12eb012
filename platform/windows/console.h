// The Windows console: standard input and output, whether each is the console (a handle is the
// console when GetConsoleMode succeeds on it), and where console output goes: onto the display
// when standard output is the console and the display is drawn there; otherwise to standard
// output as the bytes written, CR LF included (WriteFile: a file or a pipe gets exactly those
// bytes, never the C runtime's text mode).
#pragma once

#include <optional>
#include <string_view>

#include "platform/interfaces.h"

namespace dipolo {

// Whether the handle (a HANDLE) is a console: GetConsoleMode succeeds on it.
bool is_console_handle(void* handle);

class WindowsConsole : public Console {
 public:
  WindowsConsole(bool display_drawn, bool stdin_console)
      : display_drawn_(display_drawn), stdin_console_(stdin_console) {}

  bool stdin_is_console() override { return stdin_console_; }
  bool stdout_is_console() override;
  bool output_on_display() override { return display_drawn_ && stdout_is_console(); }
  void write(std::string_view bytes) override;

 private:
  bool display_drawn_;
  bool stdin_console_;
  std::optional<bool> stdout_console_;
};

}  // namespace dipolo
