/*
 * Turns a printer number into an open channel and carries a report's bytes to it. Opening resolves
 * the number to a target, runs the opening routine for its kind and stores the result in a map
 * under a new handle. Each byte written then passes through the channel's encoding and goes out as
 * an overlapped write, a byte kept for the spooler, or a plain write. Closing finishes a command
 * or spooler job unless a write has already failed, then releases the channel.
 */
#include "platform/windows/printer.h"

#include <windows.h>

#include <string_view>
#include <utility>

#include "platform/printer_common.h"
#include "platform/printer_settings.h"
#include "platform/windows/locale.h"
#include "platform/windows/printer_job.h"
#include "platform/windows/printer_rules.h"
#include "platform/windows/text.h"

namespace dipolo {

// Accepts both failure values, since CreateFileW gives INVALID_HANDLE_VALUE and CreateEventW gives
// null. Nulling the handle lets a later release call this again harmlessly, as release_command
// does after finish_command_job has closed the pipe.
void close_if_open(HANDLE& handle) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  handle = nullptr;
}

std::string any_printer_hint(int printer) {
  return translate(" (%s may name a file, a printer device, printer:NAME or |command)",
                   {printer_variable(printer)});
}

namespace {

// Also used on a printer whose opening stopped halfway, so each handle may still be unset. The
// event goes last, after the handle whose overlapped writes signal it.
void release(OpenedPrinter& printer) {
  switch (printer.kind) {
    case PrinterTarget::Kind::command: release_command(printer); break;
    case PrinterTarget::Kind::spooler: release_spooler(printer); break;
    case PrinterTarget::Kind::path:
    case PrinterTarget::Kind::device: close_if_open(printer.handle); break;
  }
  close_if_open(printer.event);
}

}  // namespace

WindowsPrinterPort::WindowsPrinterPort(PrinterSettings settings)
    : settings_(std::move(settings)),
      encoding_(printer_encoding_named(settings_.charset)),
      utf8_encoding_(shared_utf8_charset()) {}

// Unlike close, this finishes no job: a command still running is stopped rather than waited for.
WindowsPrinterPort::~WindowsPrinterPort() {
  for (auto& [handle, printer] : open_) release(*printer);
}

void WindowsPrinterPort::title_jobs(std::string_view title) { job_title_ = title; }

std::optional<int> WindowsPrinterPort::open(int printer) {
  if (printer < 1 || printer > 3) return std::nullopt;
  const std::string& named = settings_.name_of(printer);
  const PrinterTarget target =
      printer_target(printer, named.empty() ? std::nullopt : std::optional<std::string>(named));
  auto opened = std::make_unique<OpenedPrinter>();
  opened->printer = printer;
  opened->kind = target.kind;
  opened->name = target.name;
  bool ok = false;
  switch (target.kind) {
    case PrinterTarget::Kind::path: ok = open_path(*opened); break;
    case PrinterTarget::Kind::device:
      opened->title = in_encoding(utf8_encoding_, job_title_);  // should it be spooled
      ok = open_device(*opened, !named.empty(), utf8_encoding_);
      // open_device can fail yet change the kind to spooler; the job is then opened there, which
      // is why the title was set beforehand.
      if (!ok && opened->kind == PrinterTarget::Kind::spooler) ok = open_spooler(*opened);
      break;
    case PrinterTarget::Kind::command: ok = start_command(*opened); break;
    case PrinterTarget::Kind::spooler:
      opened->title = in_encoding(utf8_encoding_, job_title_);
      ok = open_spooler(*opened);
      break;
  }
  if (!ok) {
    // A failed start_command can leave a job object and a pipe behind; they are freed here and no
    // handle number is used up.
    release(*opened);
    return std::nullopt;
  }
  // The printers' character set for every printer but a device.
  if (!opened->encoding && !encoding_.identity() && opened->kind != PrinterTarget::Kind::device) {
    // Points into this port, which also owns the open printers, so the pointer lasts as long as
    // they do.
    opened->encoding = &encoding_;
  }
  // Numbers are not reused: after 1 is closed the next is 2, so a stale handle finds nothing.
  const int handle = next_handle_++;
  open_[handle] = std::move(opened);
  return handle;
}

PrinterFailure WindowsPrinterPort::write_byte(int handle, std::uint8_t byte) {
  const auto it = open_.find(handle);
  if (it == open_.end()) return PrinterFailure::unavailable;
  OpenedPrinter& printer = *it->second;
  return write_in_encoding(printer.encoding, byte,
                           [&](std::uint8_t b) { return write_one(printer, b); });
}

PrinterFailure WindowsPrinterPort::write_one(OpenedPrinter& printer, std::uint8_t byte) {
  // Must come before the plain write: a handle opened for overlapped writing needs an OVERLAPPED
  // structure.
  if (printer.overlapped) return write_overlapped(printer, byte, settings_.timeout);
  if (printer.kind == PrinterTarget::Kind::spooler) {
    keep_for_spooler(printer, byte);
    return PrinterFailure::none;
  }
  DWORD written = 0;
  const BOOL ok = WriteFile(printer.handle, &byte, 1, &written, nullptr);
  if (ok && written == 1) return PrinterFailure::none;
  const std::string& shown = printer.name;
  // Makes close skip finishing the job, so one failure is not reported twice.
  printer.failed = true;
  if (ok) {
    say_printer_problem(printer.printer,
                        translate("%s: the printer took no byte (a write of 0 bytes)", {shown}));
    return PrinterFailure::unavailable;
  }
  // Nothing between WriteFile and this line may call Windows, or the error could be overwritten.
  const DWORD error = GetLastError();
  say_printer_problem(printer.printer, shown + ": " + windows_error_text(error));
  return printer_failure_for_windows_error(error);
}

PrinterFailure WindowsPrinterPort::close(int handle) {
  const auto it = open_.find(handle);
  if (it == open_.end()) return PrinterFailure::none;
  std::unique_ptr<OpenedPrinter> printer = std::move(it->second);
  // Erased before the job is finished, so the handle is gone whatever the outcome; closing it
  // again returns none.
  open_.erase(it);
  PrinterFailure failure = PrinterFailure::none;
  if (!printer->failed) {
    if (printer->kind == PrinterTarget::Kind::command) {
      failure = finish_command_job(*printer, settings_.timeout);
    }
    if (printer->kind == PrinterTarget::Kind::spooler) failure = finish_spooler_job(*printer);
  }
  release(*printer);
  return failure;
}

}  // namespace dipolo
