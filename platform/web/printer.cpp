/*
 * Collects the bytes written to each open printer channel and hands them to the host as one job
 * when the channel is closed. The open_ map ties a handle to its job from open through write_byte
 * to close. A title has to be set before open, which copies it into the job, so a later title_jobs
 * leaves open jobs as they are.
 */
#include "platform/web/printer.h"

#include <string_view>
#include <utility>

#include "platform/printer_common.h"
#include "platform/web/host.h"
#include "platform/web/job_name.h"

namespace dipolo {

std::string host_charset_name(const std::string& setting) {
  if (names_utf8(setting)) return "UTF-8";
  if (names_cp437(setting)) return "CP437";
  return "ASCII";
}

PagePrinterPort::PagePrinterPort(PrinterSettings settings)
    : settings_(std::move(settings)), utf8_(shared_utf8_charset()), ascii_(*ascii_charset()) {}

void PagePrinterPort::title_jobs(std::string_view title) { job_title_ = title; }

std::optional<int> PagePrinterPort::open(int printer) {
  if (printer < 1 || printer > 3) return std::nullopt;
  const std::string problem = web::host_printer_problem(printer);
  if (!problem.empty()) {
    say_printer_problem(printer, problem);
    return std::nullopt;
  }
  const int handle = next_handle_++;
  open_[handle] = Job{printer, job_title_, {}};
  return handle;
}

PrinterFailure PagePrinterPort::write_byte(int handle, std::uint8_t byte) {
  const auto it = open_.find(handle);
  if (it == open_.end()) return PrinterFailure::other;
  it->second.bytes.push_back(static_cast<char>(byte));
  return PrinterFailure::none;
}

PrinterFailure PagePrinterPort::close(int handle) {
  const auto it = open_.find(handle);
  // An unknown handle, such as one already closed, counts as success and sends nothing.
  if (it == open_.end()) return PrinterFailure::none;
  const Job job = std::move(it->second);
  // Removed before the host is asked, so a refused job is gone as well and the handle cannot send
  // it twice.
  open_.erase(it);
  web::PrinterJob out;
  out.port = job.printer;
  out.file_name = printer_job_file_name(job.title);
  out.cp437 = job.bytes;
  out.utf8 = in_encoding(utf8_, job.bytes);
  out.ascii = in_encoding(ascii_, job.bytes);
  out.charset = host_charset_name(settings_.charset);
  const std::string refused = web::host_printer_job(out);
  if (refused.empty()) return PrinterFailure::none;
  const std::size_t tab = refused.find('\t');
  say_printer_problem(job.printer, tab == std::string::npos ? refused : refused.substr(tab + 1));
  // For "ENOSPC\tdisk full" the user is told "disk full" and the failure comes from "ENOSPC";
  // without a tab the whole text serves for both.
  return printer_failure_of_error(std::string_view(refused).substr(0, tab));
}

}  // namespace dipolo
