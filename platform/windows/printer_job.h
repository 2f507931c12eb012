// What the Windows printer port keeps of one open printer, and the parts of the port that work
// on it, each in its own file:
//   printer_paths.cpp     the printers that are paths and devices: files, LPT1, COM1, NUL ...;
//   printer_flow.cpp      overlapped writes to a device or a command's input, the timeout;
//   print_command.cpp     print commands: cmd.exe in a job object, its input pipe, its output
//                         captured, waited for and stopped;
//   printer_spooler.cpp   Windows printers through the spooler (loaded on first use), one RAW
//                         job per channel, handed over whole at its end;
//   printer.cpp           the port itself (printer.h), which opens, writes and closes by kind.
// Only these files include this header.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/charset.h"
#include "platform/interfaces.h"
#include "platform/printer_common.h"
#include "platform/windows/printer_rules.h"

namespace dipolo {

// What a print command writes, read on a thread of its own until the command and everything it
// started have closed the capture pipe, so that a command that writes much never waits for us.
struct Capture {
  HANDLE read = nullptr;
  std::string output;
  std::size_t left_out = 0;
};

struct OpenedPrinter {
  int printer = 0;  // 1..3
  PrinterTarget::Kind kind = PrinterTarget::Kind::path;
  std::string name;  // the path, the device, the command or the Windows printer's name
  HANDLE handle = INVALID_HANDLE_VALUE;  // the file, the device or the command's input
  bool overlapped = false;
  HANDLE event = nullptr;  // of an overlapped write

  // A print command.
  HANDLE job = nullptr;
  HANDLE process = nullptr;
  HANDLE unread_probe = INVALID_HANDLE_VALUE;  // the command's end of its input, to count
                                               // the bytes it has not read
  HANDLE capture_thread = nullptr;
  Capture capture;
  std::optional<DWORD> exit_code;  // once it has ended

  // A Windows printer: its handle and the job's bytes, handed over at its end.
  HANDLE spooler = nullptr;
  std::string spooled;
  std::string title;  // the job's title, in UTF-8; empty: "dipolo LPTn"

  // The printers' character set, for every printer but a device; null: the bytes as they are.
  const PrinterEncoding* encoding = nullptr;

  bool failed = false;  // a failure has been said (and raised): closing then waits for nothing
};

void close_if_open(HANDLE& handle);

// The hint of the lines that say a failure's cause (printer.cpp), which are said with what every
// system shares (printer_common.h: say_printer_problem, quoted_command ...).

// " (DIPOLO_LPTn may name a file, a printer device, printer:NAME or |command)"
std::string any_printer_hint(int printer);

// Printers that are paths and devices (printer_paths.cpp).

// Opens the file that printer.name names, appended to; false after saying why not.
bool open_path(OpenedPrinter& printer);
// Opens the device that printer.name names, for overlapped writes (`named`: given in the
// printer's variable, not the default device); false after saying why not. LPT1 without a port
// and without a name becomes Windows' default printer: the kind turns to spooler, its bytes in
// `default_printer_encoding`, and false is returned without a word, for the spooler to open it.
bool open_device(OpenedPrinter& printer, bool named,
                 const PrinterEncoding& default_printer_encoding);

// Flow control (printer_flow.cpp).

// One byte to a device or a command's input, waited for at most the timeout; a command that is
// seen taking bytes from its pipe moves the deadline on.
PrinterFailure write_overlapped(OpenedPrinter& printer, std::uint8_t byte,
                                std::chrono::milliseconds timeout);
// Waits until the command has taken every byte of the job from its pipe. One that takes none
// for the timeout has stalled; one that ends first has left the job unfinished.
Taken wait_until_taken(OpenedPrinter& printer, std::chrono::milliseconds timeout);
// Says that the printer stalled: `what` with its "%s" replaced by the timeout, as in "took no
// byte in 30 seconds (DIPOLO_PRINTER_TIMEOUT)"; a command is stopped first.
void say_stalled(OpenedPrinter& printer, std::string_view what, std::chrono::milliseconds timeout);

// Print commands (print_command.cpp).

// Starts the command of printer.name; false after saying why it could not start.
bool start_command(OpenedPrinter& printer);
// The bytes written to a command's input that it has not read yet.
DWORD unread_bytes(const OpenedPrinter& printer);
// True once the command has ended (its exit code kept).
bool has_ended(OpenedPrinter& printer);
// How a command ended, by its exit code: "ended with status 1"; a code that is a Windows
// exception or status value is shown as such, "ended with status 0xC000013A".
std::string exit_text(DWORD code);
// What the command wrote, for standard error at the end of the run.
void pass_on_output(OpenedPrinter& printer);
// Kills the command's job (the command and all it started) and waits for its end.
void stop_command(OpenedPrinter& printer);
// The end of the job at close: every byte read, the input closed, the command's end and status.
PrinterFailure finish_command_job(OpenedPrinter& printer, std::chrono::milliseconds timeout);
// Closes the command's handles; a command still running is killed with its job.
void release_command(OpenedPrinter& printer);

// Windows printers through the spooler (printer_spooler.cpp).

// "printer \"Informes\"", or "the default printer" for an empty name.
std::string spooler_name(const std::string& name);
// Whether Windows has a default printer.
bool has_default_printer();
// Opens the Windows printer printer.name (empty: the default printer) and starts its job, titled
// printer.title (or "dipolo LPTn" without one); false after saying why not.
bool open_spooler(OpenedPrinter& printer);
// Keeps a byte of the job.
void keep_for_spooler(OpenedPrinter& printer, std::uint8_t byte);
// Hands the job's bytes to the spooler in one write, ends the job and closes the printer; the
// failure of a write or an end that the spooler refused.
PrinterFailure finish_spooler_job(OpenedPrinter& printer);
// Ends the job and closes the printer, whatever happens.
void release_spooler(OpenedPrinter& printer);

}  // namespace dipolo
