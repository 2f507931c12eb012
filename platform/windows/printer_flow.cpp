// Flow control of the Windows printers: a byte to a device or to a print command's input is an
// overlapped write, waited for at most the printer timeout while the printer takes nothing; a
// command that is seen taking bytes from its pipe is never timed out.
#include <windows.h>

#include <algorithm>

#include "platform/users_locale.h"
#include "platform/windows/printer_job.h"
#include "platform/windows/printer_rules.h"
#include "platform/windows/text.h"

namespace dipolo {

// Sends one byte and waits until it is written, the command ends, or the timeout passes without
// progress. An unsuccessful write sets printer.failed; for a command it also collects the exit
// status and output before returning.
PrinterFailure write_overlapped(OpenedPrinter& printer, std::uint8_t byte,
                                std::chrono::milliseconds timeout) {
  const bool command = printer.kind == PrinterTarget::Kind::command;
  OVERLAPPED request{};
  request.hEvent = printer.event;
  ResetEvent(printer.event);
  DWORD written = 0;
  DWORD error = ERROR_SUCCESS;
  // A write that completes at once takes the same path as a pending one: its event is already set,
  // so the first wait ends the loop.
  if (WriteFile(printer.handle, &byte, 1, nullptr, &request) ||
      (error = GetLastError()) == ERROR_IO_PENDING) {
    PrinterClock::time_point deadline = PrinterClock::now() + timeout;
    DWORD last_unread = command ? unread_bytes(printer) : 0;
    bool reader_gone = false;
    for (;;) {
      int wait_ms = milliseconds_until(deadline);
      // Short waits let the loop notice a command's end or progress; a device is waited for in one
      // stretch.
      if (command) wait_ms = std::min(wait_ms, 50);
      if (WaitForSingleObject(printer.event, static_cast<DWORD>(wait_ms)) == WAIT_OBJECT_0) break;
      // The process itself has to be checked: unread_probe is also a reading end of the pipe, so
      // the pipe does not break when the command exits.
      if (command && has_ended(printer)) {
        reader_gone = true;
        break;
      }
      if (command) {
        const DWORD unread = unread_bytes(printer);
        if (unread != last_unread) {
          last_unread = unread;
          // With a timeout of 30 s, a command that reads at second 29 has until second 59.
          deadline = PrinterClock::now() + timeout;
        }
      }
      if (milliseconds_until(deadline) == 0) break;
    }
    if (WaitForSingleObject(printer.event, 0) != WAIT_OBJECT_0)
      CancelIoEx(printer.handle, &request);
    // Waits for the request to be over even after a cancel, because request and byte live on this
    // stack frame. A byte that got through before the cancel took effect counts as written.
    if (GetOverlappedResult(printer.handle, &request, &written, TRUE) && written == 1) {
      return PrinterFailure::none;
    }
    error = GetLastError();
    // Otherwise the cancelled write of an ended command would be reported as a stall.
    if (reader_gone) error = ERROR_BROKEN_PIPE;
    if (error == ERROR_OPERATION_ABORTED) {
      say_stalled(printer, translate("took no byte in %s"), timeout);
      printer.failed = true;
      return printer_failure_for_windows_error(ERROR_TIMEOUT);
    }
  }
  printer.failed = true;
  if (command && (error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA)) {
    // The command has closed its input: it has ended, or is about to.
    if (WaitForSingleObject(printer.process, static_cast<DWORD>(timeout.count())) !=
        WAIT_OBJECT_0) {
      // Sets an exit code even if the process does not end, so the dereference below has a value.
      stop_command(printer);
    }
    has_ended(printer);
    pass_on_output(printer);
    say_printer_problem(printer.printer,
                        translate("%s %s before reading the whole report",
                                  {quoted_command(printer.name), exit_text(*printer.exit_code)}));
    return printer_failure_for_windows_error(ERROR_BROKEN_PIPE);
  }
  say_printer_problem(printer.printer, printer.name + ": " + windows_error_text(error));
  return printer_failure_for_windows_error(error);
}

Taken wait_until_taken(OpenedPrinter& printer, std::chrono::milliseconds timeout) {
  PrinterClock::time_point deadline = PrinterClock::now() + timeout;
  // No count equals -1, so the first pass with unread bytes starts the deadline afresh.
  long long last_unread = -1;
  // Pauses grow 1, 2, 4, 8, 16, 32, then stay at 50 ms.
  for (int step_ms = 1;; step_ms = std::min(step_ms * 2, 50)) {
    const DWORD unread = unread_bytes(printer);
    // Tested before has_ended, so a command that read everything and then exited is not taken for
    // one that left early.
    if (unread == 0) return Taken::all;
    if (has_ended(printer)) return Taken::reader_gone;
    if (unread != last_unread) {
      last_unread = unread;
      deadline = PrinterClock::now() + timeout;
    } else if (milliseconds_until(deadline) == 0) {
      return Taken::stalled;
    }
    // Waiting on the process instead of sleeping wakes the loop as soon as the command ends.
    WaitForSingleObject(printer.process,
                        static_cast<DWORD>(std::min(step_ms, milliseconds_until(deadline))));
  }
}

void say_stalled(OpenedPrinter& printer, std::string_view what, std::chrono::milliseconds timeout) {
  const bool command = printer.kind == PrinterTarget::Kind::command;
  if (command) {
    // Stopped first, since its output is complete only once nothing can write to the capture pipe.
    stop_command(printer);
    pass_on_output(printer);
  }
  say_printer_stalled(printer.printer, printer.name, command, what, timeout);
}

}  // namespace dipolo
