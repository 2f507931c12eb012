// The printers that are paths and devices: files, appended to (a file name that Windows takes for
// a device refused), and the devices by their own names, written overlapped.
#include <windows.h>

#include "platform/printer_settings.h"
#include "platform/users_locale.h"
#include "platform/windows/printer_job.h"
#include "platform/windows/printer_rules.h"
#include "platform/windows/text.h"

namespace dipolo {

namespace {

std::string parent_folder(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return ".";
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

}  // namespace

bool open_path(OpenedPrinter& printer) {
  const std::string& path = printer.name;
  if (const auto device = device_taken_for(path)) {
    say_printer_problem(printer.printer,
                        translate("%s: Windows takes this name for its device %s, not for a file "
                                  "(give the file another name, or %s=%s for the device)",
                                  {path, *device, printer_variable(printer.printer), *device}));
    return false;
  }
  const std::wstring wide = widen(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    say_printer_problem(printer.printer,
                        translate("%s: is a folder", {path}) + any_printer_hint(printer.printer));
    return false;
  }
  // Appended to: every write goes at the end, whoever else writes the file.
  printer.handle =
      CreateFileW(wide.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (printer.handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    std::string text = path + ": " + windows_error_text(error);
    if (error == ERROR_PATH_NOT_FOUND) {
      text += translate(" (there is no folder %s)", {parent_folder(path)});
    }
    say_printer_problem(printer.printer, text);
    return false;
  }
  // A file, or a character device that a path reaches (under wine, a Unix device such as
  // /dev/full); a pipe is refused: it could hold a write without end.
  const DWORD type = GetFileType(printer.handle);
  if (type != FILE_TYPE_DISK && type != FILE_TYPE_CHAR) {
    say_printer_problem(printer.printer,
                        translate("%s: not a file", {path}) + any_printer_hint(printer.printer));
    return false;
  }
  return true;
}

bool open_device(OpenedPrinter& printer, bool named,
                 const PrinterEncoding& default_printer_encoding) {
  const std::wstring device = L"\\\\.\\" + widen(printer.name);
  printer.handle = CreateFileW(device.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (printer.handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    if (!named && printer.printer == 1 && missing && has_default_printer()) {
      // No parallel port: LPT1 is Windows' default printer, a job in UTF-8 as Linux's default
      // printer takes it.
      printer.kind = PrinterTarget::Kind::spooler;
      printer.name.clear();
      printer.encoding = &default_printer_encoding;
      return false;
    }
    std::string text = printer.name + ": " + windows_error_text(error);
    if (!named && printer.printer == 1 && missing) {
      // LPT1 has tried its port and Windows' default printer.
      say_printer_problem(printer.printer,
                          text + translate(", and Windows has no default printer; %s may name a "
                                           "file, a printer device, printer:NAME or |command",
                                           {printer_variable(1)}));
      return false;
    }
    if (!named || error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      text += any_printer_hint(printer.printer);
    }
    say_printer_problem(printer.printer, text);
    return false;
  }
  printer.overlapped = true;
  printer.event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return true;
}

}  // namespace dipolo
