// Numbered output channels. The calculator uses channel 1, the report channel, opened on
// "SCRN:" (the text screen) or "LPT1:" (the first printer). Items, tabs and line ends on a
// channel follow the text screen's fit and tab rules with the channel's own width and column.
//
// Each printer keeps one PrinterState for the whole run, shared by every channel opened on it:
// its column survives closing and reopening. Printer output is not buffered: each byte is its
// own write, so a failure leaves everything before it printed, and the failing write raises its
// numbered error at once.
//
// Devices, named by four letters (any case) and a colon:
//   "KYBD:"  input only; opening it for output raises 54 "Bad file mode"
//   "SCRN:"  the text screen, at its cursor and in its colour, width 80; text after the colon
//            is ignored
//   "CONS:"  standard output of the process, width 255 (no line breaks of its own); a line
//            ends with a carriage return and a line feed
//   "COM1:", "COM2:", "PIPE:"  68 "Device unavailable"
//   "LPT1:" .. "LPT3:"  the printers, width printer_width (80); "LPTn:BIN" (any case, blanks
//            around) sends every byte untranslated, any other text after the colon raises
//            64 "Bad file name"
// Any other name is a file name; these services keep no files, so it raises 68.
//
// On a printer in text output, a line end is one carriage return and one line feed, and a line
// that reaches the width ends by itself. A statement that writes exactly 80 printable
// characters and then ends its line therefore reaches the paper as
//   "<80 characters>\r\n\r\n"       (the automatic line end, then the statement's own)
// one of 79 as "<79 characters>\r\n", and one whose last item does not fit in what is left of
// the line as "<the items before>\r\n<the last item>\r\n".
//
// A printer failure (PrinterFailure) raises the run-time error it stands for, whether it comes
// from a write or from the close of the channel.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <source_location>
#include <string_view>

#include "platform/interfaces.h"
#include "services/console_output.h"
#include "services/text_screen.h"

namespace dipolo {

inline constexpr int kModeInput = 1;
inline constexpr int kModeOutput = 2;
inline constexpr int kModeRandom = 4;
inline constexpr int kModeAppend = 8;
inline constexpr int kModeBinary = 32;

// Device codes of the reserved names; 0 is a file name.
namespace device {
inline constexpr std::int8_t file = 0;
inline constexpr std::int8_t kybd = -1;
inline constexpr std::int8_t scrn = -2;
inline constexpr std::int8_t cons = -3;
inline constexpr std::int8_t com1 = -4;
inline constexpr std::int8_t com2 = -5;
inline constexpr std::int8_t lpt1 = -6;
inline constexpr std::int8_t lpt2 = -7;
inline constexpr std::int8_t lpt3 = -8;
inline constexpr std::int8_t pipe = -9;
}  // namespace device

struct PrinterState {
  std::uint8_t printer_width = 80;
  std::uint8_t printer_column = 0;  // columns used on the current printer line, from 0
  bool after_cr = false;            // the last byte handled was a carriage return
};

// What an open channel is.
struct ChannelRecord {
  std::uint8_t number = 0;
  std::uint8_t mode = 0;        // kModeInput, kModeOutput, ...
  std::int8_t device = 0;       // device::...
  std::uint8_t line_width = 0;  // 255: unlimited
  bool raw = false;             // printer only: "BIN"
  int printer_handle = -1;      // printer only
};

class Channels {
 public:
  // os_version as major * 100 + minor. The printer port must outlive the channels: the
  // destructor closes the handles of the channels still open (without sending anything).
  Channels(TextScreen& screen, PrinterPort& printers, ConsoleOutput& console, int os_version);
  ~Channels();
  Channels(const Channels&) = delete;
  Channels& operator=(const Channels&) = delete;

  // Opens a channel: name, number, record length (-1 when none was given) and mode word (low
  // byte the mode code, high byte the access and sharing bits). Every check raises its error,
  // naming the caller's place.
  void open_channel(std::string_view name, int number, int record_length, int mode_word,
                    std::source_location where = std::source_location::current());
  // The output of the statement that follows; end_line on it ends the statement. A device
  // failure during the statement names the place of this call.
  ItemOutput& select_channel(int number,
                             std::source_location where = std::source_location::current());
  // Closes every open channel; nothing is written to any device. When a printer reports a
  // failure as it closes, every channel is closed all the same and then the first such failure
  // is raised, naming the caller's place.
  void close_all_channels(std::source_location where = std::source_location::current());

  // The title of the printers' jobs opened from now on, where a printer keeps jobs by title.
  void title_printer_jobs(std::string_view title) { printers_.title_jobs(title); }

  const PrinterState& printer_state(int printer) const { return printers_state_[printer - 1]; }
  // The record of an open channel, nullopt when the number is not open.
  std::optional<ChannelRecord> record(int number) const;

  class Channel;

 private:
  std::unique_ptr<Channel> open_device(std::int8_t device_code, std::string_view after_colon,
                                       const ChannelRecord& record,
                                       const std::source_location& where);
  std::unique_ptr<Channel> open_printer(int printer, std::string_view option, ChannelRecord record,
                                        const std::source_location& where);

  TextScreen& screen_;
  PrinterPort& printers_;
  ConsoleOutput& console_;
  int os_version_;
  std::array<PrinterState, 3> printers_state_{};
  std::array<std::unique_ptr<Channel>, 256> open_;
};

}  // namespace dipolo
