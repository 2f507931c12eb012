#include "platform/linux/printer.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/linux/printer_failures.h"
#include "platform/linux/printer_job.h"

namespace dipolo {

LinuxPrinterPort::LinuxPrinterPort(PrinterSettings settings,
                                   std::array<std::string, 3> default_paths)
    : settings_(std::move(settings)), default_paths_(std::move(default_paths)) {}

LinuxPrinterPort::~LinuxPrinterPort() {
  for (auto& [handle, printer] : open_) {
    if (printer->kind == PrinterKind::command) {
      close_if_open(printer->fd);
      if (!has_ended(*printer)) stop_command(*printer);
      close_if_open(printer->command.capture);
    } else {
      release_device(*printer);
    }
  }
}

std::optional<int> LinuxPrinterPort::open(int printer) {
  if (printer < 1 || printer > 3) return std::nullopt;
  const std::string& named = settings_.name_of(printer);
  auto opened = std::make_unique<OpenPrinter>();
  opened->printer = printer;
  std::optional<int> handle;
  if (named.starts_with('|')) {
    opened->kind = PrinterKind::command;
    opened->path = named.substr(1);
    handle = start_command(*opened);
  } else {
    opened->path = !named.empty() ? named : default_paths_[printer - 1];
    handle = open_path(*opened, !named.empty());
  }
  if (handle) open_[*handle] = std::move(opened);
  return handle;
}

PrinterFailure LinuxPrinterPort::write_byte(int handle, std::uint8_t byte) {
  const auto it = open_.find(handle);
  if (it == open_.end()) return PrinterFailure::unavailable;
  OpenPrinter& printer = *it->second;
  PrinterClock::time_point deadline = PrinterClock::now() + settings_.timeout;
  for (int attempt = 0;; ++attempt) {
    const ssize_t written = ::write(printer.fd, &byte, 1);
    if (written == 1) return PrinterFailure::none;
    if (written == 0) {
      say_printer_problem(printer.printer,
                          printer.path + ": the printer took no byte (a write of 0 bytes)");
      printer.failed = true;
      return PrinterFailure::unavailable;
    }
    if (errno == EINTR) continue;  // a signal, not the device: write the byte again
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (wait_for_room(printer, deadline, settings_.timeout, attempt)) continue;
      say_stalled(printer, "took no byte in %s", settings_.timeout);
      printer.failed = true;
      return printer_failure_for(EAGAIN, std::nullopt);
    }
    const int error = errno;
    const std::optional<int> lp_status =
        error == EIO ? lp_status_after_failure(printer) : std::nullopt;
    if (printer.kind == PrinterKind::command && error == EPIPE) {
      // The command has closed its input: it has ended, or is about to.
      if (!wait_for_end(printer, PrinterClock::now() + settings_.timeout)) stop_command(printer);
      take_output(printer);
      pass_on_output(printer);
      say_printer_problem(printer.printer, quoted_command(printer.path) + " " +
                                               command_end_text(printer.command) +
                                               " before reading the whole report");
    } else {
      say_printer_problem(printer.printer,
                          write_failure_text(printer.path, error, lp_status,
                                             printer.kind == PrinterKind::fifo));
    }
    printer.failed = true;
    return printer_failure_for(error, lp_status);
  }
}

namespace {

// A file or FIFO whose close fails (EIO, ENOSPC, EDQUOT: the last bytes may not have reached
// the disk) has failed like a write: said, and raised by its errno.
PrinterFailure closing_failure(const OpenPrinter& printer, int error) {
  if (error == 0) return PrinterFailure::none;
  say_printer_problem(printer.printer,
                      printer.path + ": " + std::strerror(error) +
                          " (on closing: the report may not have been written whole)");
  return printer_failure_for(error, std::nullopt);
}

}  // namespace

PrinterFailure LinuxPrinterPort::close(int handle) {
  const auto it = open_.find(handle);
  if (it == open_.end()) return PrinterFailure::none;
  std::unique_ptr<OpenPrinter> printer = std::move(it->second);
  open_.erase(it);
  switch (printer->kind) {
    case PrinterKind::command:
      break;
    case PrinterKind::fifo: {
      const PrinterFailure failure =
          printer->failed ? PrinterFailure::none : finish_fifo_job(*printer);
      const int error = release_device(*printer);
      if (failure != PrinterFailure::none || printer->failed) return failure;
      return closing_failure(*printer, error);
    }
    case PrinterKind::file: {
      const int error = release_device(*printer);
      return printer->failed ? PrinterFailure::none : closing_failure(*printer, error);
    }
    case PrinterKind::lp_device:
    case PrinterKind::terminal:
    case PrinterKind::device:
      release_device(*printer);
      return PrinterFailure::none;
  }
  if (printer->failed) {
    close_if_open(printer->fd);
    if (!has_ended(*printer)) stop_command(*printer);
    close_if_open(printer->command.capture);
    return PrinterFailure::none;  // already said, and raised when it happened
  }
  const PrinterFailure failure = finish_command_job(*printer);
  close_if_open(printer->fd);
  close_if_open(printer->command.capture);
  return failure;
}

PrinterFailure LinuxPrinterPort::finish_fifo_job(OpenPrinter& printer) {
  switch (wait_until_taken(printer, settings_.timeout)) {
    case Taken::all:
      return PrinterFailure::none;
    case Taken::stalled:
      say_stalled(printer, "took no byte in %s", settings_.timeout);
      return printer_failure_for(EAGAIN, std::nullopt);
    case Taken::reader_gone:
      break;
  }
  say_printer_problem(printer.printer, printer.path + ": the program reading the FIFO ended "
                                                      "before reading the whole report");
  return printer_failure_for(EPIPE, std::nullopt);
}

PrinterFailure LinuxPrinterPort::finish_command_job(OpenPrinter& printer) {
  const Taken taken = wait_until_taken(printer, settings_.timeout);
  if (taken == Taken::stalled) {
    say_stalled(printer, "took no byte in %s", settings_.timeout);
    return printer_failure_for(EAGAIN, std::nullopt);
  }
  close_if_open(printer.fd);  // the end of the job: the command reads the end of its input
  if (!wait_for_end(printer, PrinterClock::now() + settings_.timeout)) {
    say_stalled(printer,
                taken == Taken::all ? "did not end within %s of the end of its report"
                                    : "stopped reading, and did not end within %s",
                settings_.timeout);
    return printer_failure_for(EAGAIN, std::nullopt);
  }
  take_output(printer);
  pass_on_output(printer);
  if (taken == Taken::reader_gone) {
    say_printer_problem(printer.printer, quoted_command(printer.path) + " " +
                                             command_end_text(printer.command) +
                                             " before reading the whole report");
    return printer_failure_for(EPIPE, std::nullopt);
  }
  if (command_succeeded(printer.command)) return PrinterFailure::none;
  say_printer_problem(printer.printer,
                      quoted_command(printer.path) + " " + command_end_text(printer.command));
  return printer_failure_for(EPIPE, std::nullopt);
}

}  // namespace dipolo
