// The Linux console: standard input and output, and whether each is the terminal the program
// runs in.
//
// Output to a standard output that is that terminal goes into the display memory as teletype
// output: each character lands at the display's cursor in the colours already in the cell, and
// the display then shows it. Output anywhere else (a file, a pipe, another terminal) is the bytes
// as written, CR LF included.
#pragma once

#include <optional>
#include <string_view>

#include "platform/interfaces.h"

namespace dipolo {

// Whether the descriptor is a terminal and that terminal is the process's controlling terminal.
bool is_controlling_terminal(int fd);

// Teletype output into the display memory at its cursor: a printable byte replaces the cell's
// character and keeps its attribute, and the cursor advances, from column 80 to column 1 of the
// next row; CR goes to column 1; LF to the next row; BS one column left (never past column 1);
// BEL sounds the bell. Moving down from row 25 scrolls the whole screen (all 25 rows) up by one;
// the new bottom row is blank in the attribute of the cell the cursor stood on. The display is
// presented at the end.
void write_teletype(Display& display, std::string_view bytes);

class LinuxConsole : public Console {
 public:
  // `display_drawn` is false when the display is kept but never drawn (no terminal that can
  // address the cursor): the console's output then goes to standard output as bytes even when
  // that is the terminal, so that a fatal report is still seen.
  explicit LinuxConsole(Display& display, bool display_drawn = true)
      : display_(display), display_drawn_(display_drawn) {}

  // Asked once; the answers hold for the whole run.
  bool stdin_is_console() override;
  bool stdout_is_console() override;
  void write(std::string_view bytes) override;

 private:
  Display& display_;
  bool display_drawn_;
  std::optional<bool> stdin_console_;
  std::optional<bool> stdout_console_;
};

}  // namespace dipolo
