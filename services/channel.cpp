#include "services/channel.h"

#include <string>
#include <utility>

#include "platform/ascii.h"
#include "services/errors.h"

namespace dipolo {

namespace {

constexpr std::uint8_t kBackspace = ascii::backspace;
constexpr std::uint8_t kLineFeed = ascii::line_feed;
constexpr std::uint8_t kCarriageReturn = ascii::carriage_return;
constexpr std::uint8_t kFirstPrintable = ascii::space;
constexpr int kHighestChannel = 255;
constexpr int kFirstAccessVersion = 300;  // access and sharing bits need version 3.00

struct DeviceRow {
  std::string_view name;
  std::int8_t code;
};

// clang-format off
constexpr DeviceRow kDeviceTable[] = {
    {"KYBD", device::kybd}, {"SCRN", device::scrn}, {"CONS", device::cons},
    {"COM1", device::com1}, {"COM2", device::com2}, {"LPT1", device::lpt1},
    {"LPT2", device::lpt2}, {"LPT3", device::lpt3}, {"PIPE", device::pipe},
};
// clang-format on

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  }
  return true;
}

// A device name is four letters of the table and a colon at the fifth place; anything else
// names a file.
std::int8_t device_code(std::string_view name) {
  if (name.size() < 5 || name[4] != ':') return device::file;
  for (const DeviceRow& row : kDeviceTable) {
    if (equal_ignoring_case(name.substr(0, 4), row.name)) return row.code;
  }
  return device::file;
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool writes_text(int mode) { return mode == kModeOutput || mode == kModeRandom; }

// The column count of a device that keeps its own: printable characters move it right, a
// carriage return takes it back to 0, a backspace moves it left unless it is at 0. The count
// is 8 bits wide, as the line widths are.
void count_column(std::uint8_t& column, std::uint8_t byte) {
  if (byte >= kFirstPrintable) {
    column = static_cast<std::uint8_t>(column + 1);
  } else if (byte == kCarriageReturn) {
    column = 0;
  } else if (byte == kBackspace && column > 0) {
    --column;
  }
}

}  // namespace

// An open channel: its record, and the output it gives a statement.
class Channels::Channel : public ItemOutput {
 public:
  explicit Channel(const ChannelRecord& record) : record_(record) {}
  const ChannelRecord& record() const { return record_; }
  // The place of the statement that now writes to the channel; a device failure names it.
  void begin_statement(const std::source_location& where) { statement_ = where; }
  // Releases what the device holds; writes nothing. Returns the failure that the device reports
  // as it closes.
  virtual PrinterFailure close() { return PrinterFailure::none; }

  int line_width() const override { return record_.line_width; }

 protected:
  ChannelRecord record_;
  std::source_location statement_;
};

namespace {

// The keyboard takes only input, which these services never read; selecting such a channel
// is refused before any of these is reached.
class KeyboardChannel final : public Channels::Channel {
 public:
  using Channel::Channel;
  int current_column() const override { return 1; }
  void write_chars(std::string_view) override { raise_error(err::bad_file_mode, statement_); }
  void end_line() override { raise_error(err::bad_file_mode, statement_); }
};

// "SCRN:" is the text screen itself: its cursor, its colour, its line rules.
class ScreenChannel final : public Channels::Channel {
 public:
  ScreenChannel(const ChannelRecord& record, TextScreen& screen)
      : Channel(record), screen_(screen) {}
  int current_column() const override { return screen_.cursor_column(); }
  void write_chars(std::string_view text) override { screen_.write_text(text); }
  // A carriage return, which the screen turns into its new line.
  void end_line() override { screen_.write_text("\r"); }

 private:
  TextScreen& screen_;
};

// "CONS:" is the standard output of the process, with no line width of its own.
class ConsoleChannel final : public Channels::Channel {
 public:
  ConsoleChannel(const ChannelRecord& record, ConsoleOutput& console)
      : Channel(record), console_(console) {}
  int current_column() const override { return column_ + 1; }
  void write_chars(std::string_view text) override {
    console_.write(text);
    for (char c : text) count_column(column_, static_cast<std::uint8_t>(c));
  }
  void end_line() override { write_chars("\r\n"); }

 private:
  ConsoleOutput& console_;
  std::uint8_t column_ = 0;
};

// A printer: every byte goes to the port at once, and the printer's own column (shared by
// every channel on it for the whole run) drives the item and tab rules.
class PrinterChannel final : public Channels::Channel {
 public:
  PrinterChannel(const ChannelRecord& record, PrinterState& state, PrinterPort& port)
      : Channel(record), state_(state), port_(port) {}
  void attach(int handle) { record_.printer_handle = handle; }

  int current_column() const override { return state_.printer_column + 1; }
  void write_chars(std::string_view text) override {
    for (char c : text) put(static_cast<std::uint8_t>(c), false);
  }
  // Carriage return and line feed; in text output the carriage return already brings its
  // line feed, so the one written here is dropped and the paper gets exactly one pair.
  void end_line() override {
    put(kCarriageReturn, false);
    put(kLineFeed, true);
  }
  PrinterFailure close() override { return port_.close(record_.printer_handle); }

 private:
  void put(std::uint8_t byte, bool from_end_line) {
    count_column(state_.printer_column, byte);
    if (record_.raw) {
      send(byte);
      return;
    }
    if (!(byte == kLineFeed && from_end_line && state_.after_cr)) send(byte);
    state_.after_cr = false;
    if (byte == kCarriageReturn) {
      state_.after_cr = true;
      const bool bare_returns =
          record_.mode == kModeRandom && record_.line_width == kUnlimitedWidth;
      if (!bare_returns) send(kLineFeed);
    }
    if (byte >= kFirstPrintable && record_.line_width != kUnlimitedWidth &&
        state_.printer_column >= record_.line_width) {
      put(kCarriageReturn, false);  // the line is full: end it at once
    }
  }

  // One byte, one write; a failure abandons the statement with its error.
  void send(std::uint8_t byte) {
    const PrinterFailure failure = port_.write_byte(record_.printer_handle, byte);
    if (failure != PrinterFailure::none) raise_error(static_cast<int>(failure), statement_);
  }

  PrinterState& state_;
  PrinterPort& port_;
};

}  // namespace

Channels::Channels(TextScreen& screen, PrinterPort& printers, ConsoleOutput& console,
                   int os_version)
    : screen_(screen), printers_(printers), console_(console), os_version_(os_version) {}

Channels::~Channels() {
  for (auto& slot : open_) {
    if (slot) std::exchange(slot, nullptr)->close();  // nothing is raised from a destructor
  }
}

void Channels::open_channel(std::string_view name, int number, int record_length, int mode_word,
                            std::source_location where) {
  const int mode = mode_word & 0xFF;
  const int access_bits = (mode_word >> 8) & 0xFF;
  if (access_bits != 0 && os_version_ < kFirstAccessVersion) {
    raise_error(err::advanced_feature_unavailable, where);
  }
  if (name.empty()) raise_error(err::bad_file_name_or_number, where);
  const std::int8_t code = device_code(name);
  if (number == -1) raise_error(err::illegal_function_call, where);
  if (number <= 0 || number > kHighestChannel) raise_error(err::bad_file_name_or_number, where);
  if (open_[number]) raise_error(err::file_already_open, where);
  if (record_length != -1 && record_length <= 0) raise_error(err::illegal_function_call, where);

  ChannelRecord record;
  record.number = static_cast<std::uint8_t>(number);
  record.mode = static_cast<std::uint8_t>(mode);
  record.device = code;
  const std::string_view after_colon = code == device::file ? "" : name.substr(5);
  open_[number] = open_device(code, after_colon, record, where);
}

std::unique_ptr<Channels::Channel> Channels::open_device(std::int8_t device_code,
                                                         std::string_view after_colon,
                                                         const ChannelRecord& record,
                                                         const std::source_location& where) {
  ChannelRecord opened = record;
  // The screen and the console take text in either output mode, and are output channels then.
  const auto text_output = [&](std::uint8_t line_width) {
    if (!writes_text(record.mode)) raise_error(err::bad_file_mode, where);
    opened.mode = kModeOutput;
    opened.line_width = line_width;
    return opened;
  };
  switch (device_code) {
    case device::kybd:
      if (record.mode != kModeInput) raise_error(err::bad_file_mode, where);
      opened.line_width = kUnlimitedWidth;
      return std::make_unique<KeyboardChannel>(opened);
    case device::scrn: return std::make_unique<ScreenChannel>(text_output(kScreenColumns), screen_);
    case device::cons:
      return std::make_unique<ConsoleChannel>(text_output(kUnlimitedWidth), console_);
    case device::lpt1:
    case device::lpt2:
    case device::lpt3:
      return open_printer(device::lpt1 - device_code + 1, after_colon, opened, where);
    default:
      // The serial ports, the pipe device and files are not offered by these services.
      raise_error(err::device_unavailable, where);
  }
}

std::unique_ptr<Channels::Channel> Channels::open_printer(int printer, std::string_view option,
                                                          ChannelRecord record,
                                                          const std::source_location& where) {
  if (!writes_text(record.mode)) raise_error(err::bad_file_mode, where);
  const std::string_view trimmed = trim_blanks(option);
  if (equal_ignoring_case(trimmed, "BIN")) {
    record.raw = true;
  } else if (!trimmed.empty()) {
    raise_error(err::bad_file_name, where);
  }
  PrinterState& state = printers_state_[printer - 1];
  record.line_width = state.printer_width;
  auto channel = std::make_unique<PrinterChannel>(record, state, printers_);
  const std::optional<int> handle = printers_.open(printer);
  if (!handle) raise_error(err::device_unavailable, where);
  channel->attach(*handle);
  return channel;
}

ItemOutput& Channels::select_channel(int number, std::source_location where) {
  if (number <= 0 || number > kHighestChannel || !open_[number]) {
    raise_error(err::bad_file_name_or_number, where);
  }
  Channel& channel = *open_[number];
  if (channel.record().mode == kModeInput) raise_error(err::bad_file_mode, where);
  channel.begin_statement(where);
  return channel;
}

void Channels::close_all_channels(std::source_location where) {
  PrinterFailure first_failure = PrinterFailure::none;
  for (auto& slot : open_) {
    if (!slot) continue;
    std::unique_ptr<Channel> channel = std::move(slot);
    const PrinterFailure failure = channel->close();
    if (first_failure == PrinterFailure::none) first_failure = failure;
  }
  if (first_failure != PrinterFailure::none) raise_error(static_cast<int>(first_failure), where);
}

std::optional<ChannelRecord> Channels::record(int number) const {
  if (number <= 0 || number > kHighestChannel || !open_[number]) return std::nullopt;
  return open_[number]->record();
}

}  // namespace dipolo
