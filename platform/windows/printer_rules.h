// The rules of the Windows printers that need no Windows call, so that they are built and tested
// on every system: which failure a Windows error is, what a DIPOLO_LPTn value names, and which
// file names Windows takes for a device.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/interfaces.h"

namespace dipolo {

// What a failed write (or the end of a job) means for the printer, by the Windows error code
// (GetLastError). One table, in printer_rules.cpp; any error it lacks is PrinterFailure::other.
PrinterFailure printer_failure_for_windows_error(std::uint32_t error);

// What a printer's setting names.
struct PrinterTarget {
  enum class Kind : std::uint8_t {
    path,     // a file, appended to (created when it does not exist), or a device by its name
    device,   // one of Windows' devices, named as such: LPT1, "LPT2:", PRN, NUL, \\.\COM1 ...
    command,  // "|command": run by cmd.exe /c at each open, the report on its standard input
    spooler,  // "printer:NAME": a printer Windows knows; "printer:" the default printer
  } kind = Kind::path;
  std::string name;  // the path, the device, the command or the printer's name (UTF-8)
};

// The printer of a DIPOLO_LPTn value; unset or empty (nullopt) is the device LPTn.
PrinterTarget printer_target(int printer, const std::optional<std::string>& value);

// The device that Windows opens instead of the file a path names: a path whose last part is,
// before its first dot and without trailing blanks or colon, one of CON, PRN, AUX, NUL,
// COM1..COM9 or LPT1..LPT9 (in any letter case, in any folder, with any extension), or CONIN$
// or CONOUT$. The device's name in capitals ("LPT1"), or nullopt for a file.
std::optional<std::string> device_taken_for(std::string_view path);

}  // namespace dipolo
