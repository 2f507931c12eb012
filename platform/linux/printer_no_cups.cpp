// CUPS destinations in a build without libcups (a cross build for a target that lacks it):
// every one is refused with a line that says so.
#include "platform/linux/locale.h"
#include "platform/linux/printer_job.h"

namespace dipolo {

std::optional<std::string> find_cups_destination(OpenPrinter&, const std::string&,
                                                 const std::string&, std::chrono::milliseconds) {
  return translate("CUPS destinations are not available: this dipolo was built without libcups");
}

PrinterFailure send_cups_job(OpenPrinter&, const std::string&, std::chrono::milliseconds) {
  return PrinterFailure::unavailable;  // never opened
}

}  // namespace dipolo
