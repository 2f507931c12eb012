// The console as the services write to it. The console chooses where its output goes; when
// that is the display, the bytes become teletype output through the text screen (the one writer
// of the display's cells), otherwise they go to standard output as the console writes them.
// Keyboard entry's bell is no console output: it rings on the display (text_screen.h).
#pragma once

#include <string_view>

#include "platform/interfaces.h"
#include "services/text_screen.h"

namespace dipolo {

class ConsoleOutput {
 public:
  ConsoleOutput(Console& console, TextScreen& screen) : console_(console), screen_(screen) {}

  bool stdin_is_console() { return console_.stdin_is_console(); }
  bool stdout_is_console() { return console_.stdout_is_console(); }
  void write(std::string_view bytes) {
    if (bytes.empty()) return;
    if (console_.output_on_display()) {
      screen_.write_teletype(bytes);
    } else {
      console_.write(bytes);
    }
  }

 private:
  Console& console_;
  TextScreen& screen_;
};

}  // namespace dipolo
