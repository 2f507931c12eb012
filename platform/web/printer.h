// The printers LPT1 to LPT3 in the page: each channel opened to a printer and closed is one job,
// handed to the host when it is closed, with the report in UTF-8, code page 437 and ASCII and the
// file name made from the job's title, the antenna's name (job_name.h). The page lists the jobs,
// each with its download in the character set chosen there; the node command appends each job,
// in the printers' character set (DIPOLO_PRINTER_CHARSET), to the file its DIPOLO_LPTn names.
//
// A printer the host cannot take a job for (the node command's, with no file named) is not
// available: opening it fails, with a line for standard error at the end of the run.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/charset.h"
#include "platform/interfaces.h"
#include "platform/printer_settings.h"

namespace dipolo {

// The name a set is handed to the host by: "UTF-8", "CP437" or "ASCII".
std::string host_charset_name(const std::string& setting);

class PagePrinterPort : public PrinterPort {
 public:
  explicit PagePrinterPort(PrinterSettings settings);

  std::optional<int> open(int printer) override;
  PrinterFailure write_byte(int handle, std::uint8_t byte) override;
  PrinterFailure close(int handle) override;
  void title_jobs(std::string_view title) override;

 private:
  struct Job {
    int printer = 1;
    std::string title;  // as title_jobs last said when the job was opened (code page 437)
    std::string bytes;
  };
  PrinterSettings settings_;
  PrinterEncoding utf8_;
  PrinterEncoding ascii_;
  std::string job_title_;
  int next_handle_ = 1;
  std::map<int, Job> open_;
};

}  // namespace dipolo
