#include "platform/windows/printer_rules.h"

#include <array>
#include <cctype>

namespace dipolo {

namespace {

struct ErrorFailure {
  std::uint32_t error;
  PrinterFailure failure;
};

// Windows' error codes, by the names Windows gives them, and the failure each one is.
// clang-format off
constexpr ErrorFailure kFailureOfError[] = {
    {112, PrinterFailure::out_of_paper},   // ERROR_DISK_FULL
    {39, PrinterFailure::out_of_paper},    // ERROR_HANDLE_DISK_FULL
    {28, PrinterFailure::out_of_paper},    // ERROR_OUT_OF_PAPER
    {21, PrinterFailure::not_ready},       // ERROR_NOT_READY
    {121, PrinterFailure::not_ready},      // ERROR_SEM_TIMEOUT
    {1460, PrinterFailure::not_ready},     // ERROR_TIMEOUT (after the printer timeout)
    {170, PrinterFailure::not_ready},      // ERROR_BUSY
    {32, PrinterFailure::not_ready},       // ERROR_SHARING_VIOLATION
    {33, PrinterFailure::not_ready},       // ERROR_LOCK_VIOLATION
    {61, PrinterFailure::not_ready},       // ERROR_PRINTQ_FULL
    {109, PrinterFailure::write_fault},    // ERROR_BROKEN_PIPE: the reader has gone
    {232, PrinterFailure::write_fault},    // ERROR_NO_DATA: the pipe is being closed
    {29, PrinterFailure::write_fault},     // ERROR_WRITE_FAULT
    {63, PrinterFailure::write_fault},     // ERROR_PRINT_CANCELLED
    {2, PrinterFailure::unavailable},      // ERROR_FILE_NOT_FOUND
    {3, PrinterFailure::unavailable},      // ERROR_PATH_NOT_FOUND
    {6, PrinterFailure::unavailable},      // ERROR_INVALID_HANDLE
    {20, PrinterFailure::unavailable},     // ERROR_BAD_UNIT
    {53, PrinterFailure::unavailable},     // ERROR_BAD_NETPATH
    {55, PrinterFailure::unavailable},     // ERROR_DEV_NOT_EXIST
    {1167, PrinterFailure::unavailable},   // ERROR_DEVICE_NOT_CONNECTED
    {1801, PrinterFailure::unavailable},   // ERROR_INVALID_PRINTER_NAME
    {5, PrinterFailure::write_protect},    // ERROR_ACCESS_DENIED
    {19, PrinterFailure::write_protect},   // ERROR_WRITE_PROTECT
    {65, PrinterFailure::write_protect},   // ERROR_NETWORK_ACCESS_DENIED
};
// clang-format on
// Any other error: PrinterFailure::other (ERROR_GEN_FAILURE, ERROR_IO_DEVICE ...).

constexpr std::array<std::string_view, 4> kPlainDevices = {"CON", "PRN", "AUX", "NUL"};

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// A device's own name: CON, PRN, AUX, NUL, COM1..9, LPT1..9, CONIN$, CONOUT$ (capitals).
bool is_device_name(const std::string& name) {
  for (std::string_view device : kPlainDevices) {
    if (name == device) return true;
  }
  if (name == "CONIN$" || name == "CONOUT$") return true;
  return name.size() == 4 && (name.starts_with("COM") || name.starts_with("LPT")) &&
         name[3] >= '1' && name[3] <= '9';
}

// The name as a bare device name: "lpt1", "LPT1:", "\\.\LPT1" are LPT1; nullopt otherwise.
std::optional<std::string> bare_device(std::string_view value) {
  if (value.starts_with("\\\\.\\")) value.remove_prefix(4);
  if (value.ends_with(':')) value.remove_suffix(1);
  std::string name = upper(value);
  if (is_device_name(name)) return name;
  return std::nullopt;
}

}  // namespace

PrinterFailure printer_failure_for_windows_error(std::uint32_t error) {
  for (const ErrorFailure& row : kFailureOfError) {
    if (row.error == error) return row.failure;
  }
  return PrinterFailure::other;
}

PrinterTarget printer_target(int printer, const std::optional<std::string>& value) {
  if (!value || value->empty()) {
    return {PrinterTarget::Kind::device, "LPT" + std::to_string(printer)};
  }
  if (value->front() == '|') return {PrinterTarget::Kind::command, value->substr(1)};
  constexpr std::string_view kSpooler = "printer:";
  if (value->size() >= kSpooler.size() &&
      upper(std::string_view(*value).substr(0, kSpooler.size())) == upper(kSpooler)) {
    return {PrinterTarget::Kind::spooler, value->substr(kSpooler.size())};
  }
  if (auto device = bare_device(*value)) return {PrinterTarget::Kind::device, *device};
  return {PrinterTarget::Kind::path, *value};
}

std::optional<std::string> device_taken_for(std::string_view path) {
  const std::size_t slash = path.find_last_of("\\/");
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // A drive's relative path, as in "C:lpt1.txt".
  if (slash == std::string_view::npos && last.size() >= 2 && last[1] == ':' &&
      std::isalpha(static_cast<unsigned char>(last[0]))) {
    last.remove_prefix(2);
  }
  const std::size_t dot = last.find('.');
  std::string_view stem = last.substr(0, dot);
  while (!stem.empty() && (stem.back() == ' ' || stem.back() == ':')) stem.remove_suffix(1);
  const std::string name = upper(stem);
  if (name == "CONIN$" || name == "CONOUT$") {
    // These two are devices only without an extension.
    return dot == std::string_view::npos ? std::optional<std::string>(name) : std::nullopt;
  }
  if (is_device_name(name)) return name;
  return std::nullopt;
}

}  // namespace dipolo
