// Numbered output channels. The calculator uses channel 1, the report channel, opened on
// "SCRN:" (the text screen) or "LPT1:" (the first printer). Items, tabs and line ends on a
// channel follow the text screen's fit and tab rules with the channel's own width and column.
//
// Each printer keeps one PrinterState for the whole run, shared by every channel opened on it:
// its column survives closing and reopening. Printer output is not buffered: each byte is its
// own write, so a failure leaves everything before it printed, and the failing write raises its
// numbered error at once.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/interfaces.h"
#include "services/text_screen.h"

namespace dipolo {

inline constexpr int kModeInput = 1;
inline constexpr int kModeOutput = 2;
inline constexpr int kModeRandom = 4;
inline constexpr int kModeAppend = 8;
inline constexpr int kModeBinary = 32;

struct PrinterState {
  std::uint8_t printer_width = 80;
  std::uint8_t printer_column = 0;
  bool after_cr = false;
};

class Channels {
 public:
  // os_version as major * 100 + minor.
  Channels(TextScreen& screen, PrinterPort& printers, Console& console, int os_version);
  ~Channels();

  // Opens a channel: name, number, record length (-1 when none was given) and mode word (low
  // byte the mode code, high byte the access and sharing bits). Every check raises its error.
  void open_channel(std::string_view name, int number, int record_length, int mode_word);
  // The output of the statement that follows; end_line on it ends the statement.
  ItemOutput& select_channel(int number);
  void close_all_channels();

  const PrinterState& printer_state(int printer) const { return printers_state_[printer - 1]; }

  class Channel;

 private:
  TextScreen& screen_;
  PrinterPort& printers_;
  Console& console_;
  int os_version_;
  std::array<PrinterState, 3> printers_state_{};
  std::array<std::unique_ptr<Channel>, 256> open_{};
};

}  // namespace dipolo
