// The console as the services write to it. The console chooses where its output goes; when
// that is the display, the bytes become teletype output through the text screen (the one writer
// of the display's cells), otherwise they go to standard output as the console writes them.
#pragma once

#include <string_view>

#include "platform/interfaces.h"
#include "services/text_screen.h"

namespace dipolo {

class ConsoleOutput final : public Console {
 public:
  ConsoleOutput(Console& console, TextScreen& screen) : console_(console), screen_(screen) {}

  bool stdin_is_console() override { return console_.stdin_is_console(); }
  bool stdout_is_console() override { return console_.stdout_is_console(); }
  bool output_on_display() override { return console_.output_on_display(); }
  void write(std::string_view bytes) override {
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
