/*
 * Carries the bytes of printers 1 to 3 to a CUPS destination, a print command, a FIFO, a file or a
 * device. Opening picks the kind from the printer's setting and stores an OpenPrinter in open_
 * under its handle; writing finds it there, encodes the byte and either writes it at once or, for
 * CUPS, adds it to a document that is sent on closing. The OpenPrinter's failed flag links these
 * steps: a failed write sets it, and closing then sends no job, waits for no reader and raises
 * nothing more. A handle that open_ does not hold is unavailable to a write and no failure to a
 * close.
 */
#include "platform/linux/printer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/linux/locale.h"

#include "platform/linux/printer_failures.h"
#include "platform/linux/printer_job.h"

namespace dipolo {

namespace {

// What a DIPOLO_LPTn value names a CUPS destination with: "printer:NAME", "printer:" the
// default.
constexpr std::string_view kCupsPrefix = "printer:";

}  // namespace

// encoding_ reads the charset from settings_, not from the parameter, which has been moved from by
// then. This relies on settings_ being declared before encoding_ in the class.
LinuxPrinterPort::LinuxPrinterPort(PrinterSettings settings,
                                   std::array<std::string, 3> default_paths,
                                   std::string cups_server)
    : settings_(std::move(settings)),
      default_paths_(std::move(default_paths)),
      cups_server_(std::move(cups_server)),
      encoding_(printer_encoding_named(settings_.charset)),
      utf8_encoding_(shared_utf8_charset()) {}

// Printers still open here are dropped, not finished: no reader is waited for, no failure is
// raised, and a report kept for CUPS is discarded, since send_cups_job is called only from close.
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

// open copies the title into each CUPS job, so a new title affects only channels opened after it.
void LinuxPrinterPort::title_jobs(std::string_view title) { job_title_ = title; }

// Returns the handle, or nullopt for a number outside 1 to 3 or a printer that could not be
// opened. Until the OpenPrinter is stored in open_ it belongs to this call, and a failure destroys
// it.
std::optional<int> LinuxPrinterPort::open(int printer) {
  if (printer < 1 || printer > 3) return std::nullopt;
  const std::string& named = settings_.name_of(printer);
  auto opened = std::make_unique<OpenPrinter>();
  opened->printer = printer;
  std::optional<int> handle;
  struct stat device {};
  // The device is looked at only for an unnamed printer 1. Only ENOENT leads to CUPS: with another
  // error, such as EACCES, the default path is still tried below and gives its own failure.
  const bool to_default_printer = named.empty() && printer == 1 &&
                                  ::stat(default_paths_[0].c_str(), &device) != 0 &&
                                  errno == ENOENT;
  if (to_default_printer || named.starts_with(kCupsPrefix)) {
    // LPT1 without its device falls back to CUPS's default destination, and names it when
    // that fails too, with everything that was tried.
    const std::string queue = to_default_printer ? "" : named.substr(kCupsPrefix.size());
    opened->kind = PrinterKind::cups;
    opened->path = to_default_printer ? std::string(kCupsPrefix) : named;
    // The result is the text of a refusal, nullopt meaning success. A stopped queue counts as
    // success here: it leaves its reason in stopped_because, which fails the first byte instead.
    if (const auto refused =
            find_cups_destination(*opened, queue, cups_server_, settings_.timeout)) {
      say_printer_problem(printer, to_default_printer
                                       ? cups_fallback_failure_text(default_paths_[0], *refused)
                                       : *refused);
      return std::nullopt;
    }
    opened->cups.title = in_encoding(utf8_encoding_, job_title_);
    opened->encoding = &utf8_encoding_;
    // CUPS handles count down from -2 (-2, -3 and so on), so they cannot collide with file
    // descriptors, which are never negative, in the map they share.
    handle = next_cups_handle_--;
  } else if (named.starts_with('|')) {
    opened->kind = PrinterKind::command;
    opened->path = named.substr(1);
    handle = start_command(*opened);
  } else {
    // Printers count from 1 and the array from 0: printer 2 takes default_paths_[1].
    opened->path = !named.empty() ? named : default_paths_[printer - 1];
    handle = open_path(*opened, !named.empty());
  }
  // The printers' character set for every printer but a device.
  if (handle && !opened->encoding && !encoding_.identity() &&
      (opened->kind == PrinterKind::command || opened->kind == PrinterKind::file ||
       opened->kind == PrinterKind::fifo)) {
    // This points at a member of the port, so an OpenPrinter must not outlive it. The kind has to
    // be settled before this test, which is why it follows start_command and open_path.
    opened->encoding = &encoding_;
  }
  if (handle) open_[*handle] = std::move(opened);
  return handle;
}

PrinterFailure LinuxPrinterPort::write_byte(int handle, std::uint8_t byte) {
  const auto it = open_.find(handle);
  if (it == open_.end()) return PrinterFailure::unavailable;
  OpenPrinter& printer = *it->second;
  if (printer.kind == PrinterKind::cups) return keep_for_job(printer, byte);
  // One report byte can become several: 0x82, é in code page 437, is C3 A9 in UTF-8 and so takes
  // two calls of write_one.
  return write_in_encoding(printer.encoding, byte,
                           [&](std::uint8_t b) { return write_one(printer, b); });
}

PrinterFailure LinuxPrinterPort::keep_for_job(OpenPrinter& printer, std::uint8_t byte) {
  // Later bytes fail without a second message, and nothing more is added to the document.
  if (printer.failed) return PrinterFailure::not_ready;
  if (!printer.cups.stopped_because.empty()) {
    // A stopped queue is a printer off line: the first byte fails, and no job is made.
    say_printer_problem(printer.printer, printer.cups.stopped_because);
    printer.failed = true;
    return PrinterFailure::not_ready;
  }
  printer.cups.document.append(printer.encoding->bytes(byte));
  return PrinterFailure::none;
}

PrinterFailure LinuxPrinterPort::write_one(OpenPrinter& printer, std::uint8_t byte) {
  // The deadline starts afresh for each byte, so the timeout limits a stall and not the length of
  // the report.
  PrinterClock::time_point deadline = PrinterClock::now() + settings_.timeout;
  for (int attempt = 0;; ++attempt) {
    const ssize_t written = ::write(printer.fd, &byte, 1);
    if (written == 1) return PrinterFailure::none;
    // A write of 0 bytes sets no errno, so it must be handled before errno is examined.
    if (written == 0) {
      say_printer_problem(
          printer.printer,
          translate("%s: the printer took no byte (a write of 0 bytes)", {printer.path}));
      printer.failed = true;
      return PrinterFailure::unavailable;
    }
    if (errno == EINTR) continue;  // a signal, not the device: write the byte again
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (wait_for_room(printer, deadline, settings_.timeout, attempt)) continue;
      say_stalled(printer, translate("took no byte in %s"), settings_.timeout);
      printer.failed = true;
      return printer_failure_for(EAGAIN, std::nullopt);
    }
    // Saved at once, because the calls that follow may change errno.
    const int error = errno;
    const std::optional<int> lp_status =
        error == EIO ? lp_status_after_failure(printer) : std::nullopt;
    if (printer.kind == PrinterKind::command && error == EPIPE) {
      // The command has closed its input: it has ended, or is about to.
      if (!wait_for_end(printer, PrinterClock::now() + settings_.timeout)) stop_command(printer);
      take_output(printer);
      pass_on_output(printer);
      say_printer_problem(printer.printer, translate("%s %s before reading the whole report",
                                                     {quoted_command(printer.path),
                                                      command_end_text(printer.command)}));
    } else {
      say_printer_problem(printer.printer, write_failure_text(printer.path, error, lp_status,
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
                      translate("%s: %s (on closing: the report may not have been written whole)",
                                {printer.path, std::strerror(error)}));
  return printer_failure_for(error, std::nullopt);
}

}  // namespace

// The entry leaves open_ before anything can fail, so the handle is gone whatever the result, and
// closing it again returns none. Commands break out of the switch to the code after it; the other
// kinds return from their case.
PrinterFailure LinuxPrinterPort::close(int handle) {
  const auto it = open_.find(handle);
  if (it == open_.end()) return PrinterFailure::none;
  std::unique_ptr<OpenPrinter> printer = std::move(it->second);
  open_.erase(it);
  switch (printer->kind) {
    case PrinterKind::command: break;
    case PrinterKind::cups:
      return printer->failed ? PrinterFailure::none
                             : send_cups_job(*printer, cups_server_, settings_.timeout);
    case PrinterKind::fifo: {
      // The wait for the reader comes before the release, as it needs the FIFO still open. The
      // release happens in either case, and an earlier failure takes precedence over an error from
      // closing.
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
    case PrinterKind::device: release_device(*printer); return PrinterFailure::none;
  }
  if (printer->failed) {
    close_if_open(printer->fd);
    if (!has_ended(*printer)) stop_command(*printer);
    close_if_open(printer->command.capture);
    return PrinterFailure::none;  // already said, and raised when it happened
  }
  const PrinterFailure failure = finish_command_job(*printer);
  // finish_command_job returns with the input still open when the command stalls, so it is closed
  // here too.
  close_if_open(printer->fd);
  close_if_open(printer->command.capture);
  return failure;
}

PrinterFailure LinuxPrinterPort::finish_fifo_job(OpenPrinter& printer) {
  switch (wait_until_taken(printer, settings_.timeout)) {
    case Taken::all: return PrinterFailure::none;
    case Taken::stalled:
      say_stalled(printer, translate("took no byte in %s"), settings_.timeout);
      // A stall has no errno of its own at this point; EAGAIN gives it the same failure as a stall
      // in write_one.
      return printer_failure_for(EAGAIN, std::nullopt);
    case Taken::reader_gone: break;
  }
  say_printer_problem(printer.printer,
                      translate("%s: the program reading the FIFO ended before reading the "
                                "whole report",
                                {printer.path}));
  return printer_failure_for(EPIPE, std::nullopt);
}

// The order matters: the bytes must be taken before the input is closed, the command needs that
// end of input to finish, and its output and status are complete only once it has ended.
PrinterFailure LinuxPrinterPort::finish_command_job(OpenPrinter& printer) {
  const Taken taken = wait_until_taken(printer, settings_.timeout);
  if (taken == Taken::stalled) {
    say_stalled(printer, translate("took no byte in %s"), settings_.timeout);
    return printer_failure_for(EAGAIN, std::nullopt);
  }
  close_if_open(printer.fd);  // the end of the job: the command reads the end of its input
  // The wait for the end has a full timeout of its own. With 30 seconds set, a command may use up
  // to 30 more after its input closes, however long the reading took.
  if (!wait_for_end(printer, PrinterClock::now() + settings_.timeout)) {
    say_stalled(printer,
                taken == Taken::all ? translate("did not end within %s of the end of its report")
                                    : translate("stopped reading, and did not end within %s"),
                settings_.timeout);
    return printer_failure_for(EAGAIN, std::nullopt);
  }
  take_output(printer);
  pass_on_output(printer);
  // Leaving bytes unread fails the job even when the command ended with status 0, so this comes
  // before the status test.
  if (taken == Taken::reader_gone) {
    say_printer_problem(printer.printer, translate("%s %s before reading the whole report",
                                                   {quoted_command(printer.path),
                                                    command_end_text(printer.command)}));
    return printer_failure_for(EPIPE, std::nullopt);
  }
  if (command_succeeded(printer.command)) return PrinterFailure::none;
  say_printer_problem(printer.printer,
                      quoted_command(printer.path) + " " + command_end_text(printer.command));
  // A bad end status has no errno either; EPIPE gives it the same failure as a command that
  // stopped reading early.
  return printer_failure_for(EPIPE, std::nullopt);
}

}  // namespace dipolo
