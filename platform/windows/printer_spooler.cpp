// Windows printers through the spooler: each opened channel is one job of the RAW datatype, the
// bytes going to the printer as a parallel port would send them.
#include <windows.h>
#include <winspool.h>

#include "platform/users_locale.h"
#include "platform/windows/printer_job.h"
#include "platform/windows/printer_rules.h"
#include "platform/windows/text.h"

namespace dipolo {

std::string spooler_name(const std::string& name) {
  return name.empty() ? translate("the default printer") : translate("printer \"%s\"", {name});
}

bool has_default_printer() {
  DWORD length = 0;
  GetDefaultPrinterW(nullptr, &length);
  return length > 0;
}

bool open_spooler(OpenedPrinter& printer) {
  std::wstring name = widen(printer.name);
  if (name.empty()) {
    DWORD length = 0;
    GetDefaultPrinterW(nullptr, &length);
    name.assign(length, L'\0');
    if (length == 0 || !GetDefaultPrinterW(name.data(), &length)) {
      say_printer_problem(printer.printer, translate("there is no default printer: %s",
                                                     {windows_error_text(GetLastError())}) +
                                               any_printer_hint(printer.printer));
      return false;
    }
    name.resize(length > 0 ? length - 1 : 0);
  }
  HANDLE spooler = nullptr;
  if (!OpenPrinterW(name.data(), &spooler, nullptr)) {
    say_printer_problem(printer.printer,
                        spooler_name(printer.name) + ": " + windows_error_text(GetLastError()));
    return false;
  }
  printer.spooler = spooler;
  // One job for the channel: the bytes as they are (RAW), as the printer port would send them.
  std::wstring document = L"dipolo LPT" + std::to_wstring(printer.printer);
  std::wstring datatype = L"RAW";
  DOC_INFO_1W info{document.data(), nullptr, datatype.data()};
  if (StartDocPrinterW(spooler, 1, reinterpret_cast<BYTE*>(&info)) == 0) {
    say_printer_problem(printer.printer,
                        spooler_name(printer.name) + ": " + windows_error_text(GetLastError()));
    ClosePrinter(spooler);
    printer.spooler = nullptr;
    return false;
  }
  StartPagePrinter(spooler);
  return true;
}

PrinterFailure finish_spooler_job(OpenedPrinter& printer) {
  EndPagePrinter(printer.spooler);
  const bool ended = EndDocPrinter(printer.spooler) != FALSE;
  const DWORD error = ended ? ERROR_SUCCESS : GetLastError();
  ClosePrinter(printer.spooler);
  printer.spooler = nullptr;
  if (ended) return PrinterFailure::none;
  say_printer_problem(printer.printer,
                      spooler_name(printer.name) + ": " + windows_error_text(error));
  return printer_failure_for_windows_error(error);
}

void release_spooler(OpenedPrinter& printer) {
  if (printer.spooler == nullptr) return;
  EndPagePrinter(printer.spooler);
  EndDocPrinter(printer.spooler);
  ClosePrinter(printer.spooler);
  printer.spooler = nullptr;
}

}  // namespace dipolo
