/*
 * Turns errno values, lp status bytes and wait statuses into a PrinterFailure for the program and
 * a cause line for the user. lp_condition decodes the status byte for both printer_failure_for and
 * write_failure_text, so the two read its bits alike. The functions keep no state and print
 * nothing: they return values or text, and callers such as open_path do the saying.
 */
#include "platform/linux/printer_failures.h"

#include <grp.h>
#include <linux/lp.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/linux/locale.h"
#include "platform/linux/printer_job.h"
#include "platform/printer_settings.h"

namespace dipolo {

namespace {

// An EIO of an lp device is first read through its status byte; a write of 0 bytes is
// unavailable (printer.cpp).

std::string group_name(gid_t group) {
  // The entry lives in storage that later group lookups may overwrite, so its name is copied out
  // at once; a group with no entry is shown by its number.
  const struct group* entry = ::getgrgid(group);
  return entry != nullptr ? entry->gr_name : std::to_string(group);
}

}  // namespace

LpCondition lp_condition(int status) {
  // The order decides when several bits apply: 0x20 has paper out set and select clear, and reads
  // as out_of_paper, not off_line. 0x18 is ready, 0x10 an error.
  if ((status & LP_POUTPA) != 0) return LpCondition::out_of_paper;
  if ((status & LP_PSELECD) == 0) return LpCondition::off_line;
  if ((status & LP_PERRORP) == 0) return LpCondition::error;  // active low
  return LpCondition::ready;
}

PrinterFailure printer_failure_for(int error_number, std::optional<int> lp_status) {
  if (error_number == EIO && lp_status) {
    switch (lp_condition(*lp_status)) {
      case LpCondition::out_of_paper: return PrinterFailure::out_of_paper;
      case LpCondition::off_line: return PrinterFailure::not_ready;
      case LpCondition::error: return PrinterFailure::write_fault;
      case LpCondition::ready: break;
    }
  }
  return printer_failure_of_error(error_number);
}

std::string any_printer_hint(int printer) {
  return translate(" (%s may name a file, a FIFO, a printer device, printer:NAME or |command)",
                   {printer_variable(printer)});
}

std::string cups_fallback_failure_text(const std::string& path, const std::string& refused) {
  return path + ": " + std::strerror(ENOENT) +
         translate(
             ", and %s; %s may name a file, a FIFO, a printer device, printer:NAME or "
             "|command",
             {refused, printer_variable(1)});
}

std::string process_end_text(int wait_status) {
  if (WIFEXITED(wait_status)) {
    return translate("ended with status %s", {std::to_string(WEXITSTATUS(wait_status))});
  }
  if (WIFSIGNALED(wait_status)) {
    const char* name = ::strsignal(WTERMSIG(wait_status));
    const std::string number = std::to_string(WTERMSIG(wait_status));
    return name != nullptr ? translate("was ended by signal %s (%s)", {number, name})
                           : translate("was ended by signal %s", {number});
  }
  // Reached for a status that is neither an exit nor a death by signal.
  return translate("ended");
}

std::string open_failure_text(int printer, const std::string& path, bool named, int error) {
  std::string text = path + ": " + std::strerror(error);
  struct stat status {};
  const bool exists = ::stat(path.c_str(), &status) == 0;
  if (error == ENOENT && !named) return text + any_printer_hint(printer);
  // For a named path open_path has already tried to create the file, so an ENOENT that remains is
  // put down to its directory: "reports/a.txt" gives "reports", "a.txt" gives ".".
  if (error == ENOENT) {
    const std::string directory = std::filesystem::path(path).parent_path().string();
    return text + translate(" (there is no directory %s)", {directory.empty() ? "." : directory});
  }
  // ENXIO is what a non-blocking, write-only open of a FIFO without a reader gives; the file type
  // tells it from the ENXIO of an lp device below.
  if (exists && S_ISFIFO(status.st_mode) && error == ENXIO) {
    return text + translate(" (no program is reading the FIFO)");
  }
  if (exists && S_ISSOCK(status.st_mode)) return text + any_printer_hint(printer);
  if (exists && S_ISCHR(status.st_mode) && (error == EACCES || error == EPERM)) {
    return text + translate(" (is the user in group %s?)", {group_name(status.st_gid)});
  }
  if (exists && is_lp_device(path, status) && (error == ENXIO || error == ENODEV)) {
    return text + translate(" (is the printer connected and switched on?)");
  }
  if (error == EISDIR) return text + any_printer_hint(printer);
  return text;
}

std::string write_failure_text(const std::string& path, int error, std::optional<int> lp_status,
                               bool fifo) {
  std::string text = path + ": " + std::strerror(error);
  // Unlike printer_failure_for, this heeds the status whatever the error is.
  if (lp_status) {
    switch (lp_condition(*lp_status)) {
      case LpCondition::out_of_paper: return text + translate(" (the printer is out of paper)");
      case LpCondition::off_line: return text + translate(" (the printer is off line)");
      case LpCondition::error: return text + translate(" (the printer reports an error)");
      case LpCondition::ready: break;
    }
  }
  // EPIPE arrives as an error because set_process_signals ignores SIGPIPE.
  if (error == EPIPE && fifo) return text + translate(" (the program reading the FIFO has ended)");
  return text;
}

}  // namespace dipolo
