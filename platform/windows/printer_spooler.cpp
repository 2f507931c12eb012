// Windows printers through the spooler: each opened channel is one job of the RAW datatype, the
// bytes going to the printer as a parallel port would send them.
//
// The spooler's library (winspool.drv) is loaded when a printer first needs it, not when the
// program starts: loading it makes Windows (and wine) bring up much of the window system, which
// costs a run that prints nowhere a good part of its start. The job's bytes are kept and handed
// to the spooler in one write when the job ends: the spooler prints nothing of a job before
// its end either way.
#include <windows.h>
#include <winspool.h>

#include <algorithm>

#include "platform/users_locale.h"
#include "platform/windows/printer_job.h"
#include "platform/windows/printer_rules.h"
#include "platform/windows/text.h"

namespace dipolo {

namespace {

// The spooler's calls, from winspool.drv once it is loaded.
struct Spooler {
  decltype(&GetDefaultPrinterW) get_default = nullptr;
  decltype(&OpenPrinterW) open = nullptr;
  decltype(&StartDocPrinterW) start_doc = nullptr;
  decltype(&StartPagePrinter) start_page = nullptr;
  decltype(&WritePrinter) write = nullptr;
  decltype(&EndPagePrinter) end_page = nullptr;
  decltype(&EndDocPrinter) end_doc = nullptr;
  decltype(&ClosePrinter) close = nullptr;
  DWORD error = ERROR_SUCCESS;  // why it could not be loaded
};

template <typename Call>
bool take(HMODULE library, const char* name, Call& call) {
  call = reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(library, name)));
  return call != nullptr;
}

// The spooler, loaded on the first call.
const Spooler& loaded_spooler() {
  static const Spooler loaded = [] {
    Spooler s;
    const HMODULE library = LoadLibraryExW(L"winspool.drv", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (library == nullptr) {
      s.error = GetLastError();
      return s;
    }
    if (!take(library, "GetDefaultPrinterW", s.get_default) ||
        !take(library, "OpenPrinterW", s.open) || !take(library, "StartDocPrinterW", s.start_doc) ||
        !take(library, "StartPagePrinter", s.start_page) ||
        !take(library, "WritePrinter", s.write) || !take(library, "EndPagePrinter", s.end_page) ||
        !take(library, "EndDocPrinter", s.end_doc) || !take(library, "ClosePrinter", s.close)) {
      s.error = GetLastError();
      s.open = nullptr;
    }
    return s;
  }();
  return loaded;
}

// The spooler; null where it cannot be loaded.
const Spooler* spooler() {
  const Spooler& s = loaded_spooler();
  return s.open != nullptr ? &s : nullptr;
}

}  // namespace

std::string spooler_name(const std::string& name) {
  return name.empty() ? translate("the default printer") : translate("printer \"%s\"", {name});
}

namespace {

// Says what the spooler answered for the printer: "printer \"NAME\": " and the error's text.
void say_spooler_error(const OpenedPrinter& printer, DWORD error) {
  say_printer_problem(printer.printer,
                      spooler_name(printer.name) + ": " + windows_error_text(error));
}

}  // namespace

bool has_default_printer() {
  const Spooler* s = spooler();
  if (s == nullptr) return false;
  DWORD length = 0;
  s->get_default(nullptr, &length);
  return length > 0;
}

bool open_spooler(OpenedPrinter& printer) {
  const Spooler* s = spooler();
  if (s == nullptr) {
    say_printer_problem(printer.printer, spooler_name(printer.name) + ": winspool.drv: " +
                                             windows_error_text(loaded_spooler().error));
    return false;
  }
  std::wstring name = widen(printer.name);
  if (name.empty()) {
    DWORD length = 0;
    s->get_default(nullptr, &length);
    name.assign(length, L'\0');
    if (length == 0 || !s->get_default(name.data(), &length)) {
      say_printer_problem(printer.printer, translate("there is no default printer: %s",
                                                     {windows_error_text(GetLastError())}) +
                                               any_printer_hint(printer.printer));
      return false;
    }
    name.resize(length > 0 ? length - 1 : 0);
  }
  HANDLE handle = nullptr;
  if (!s->open(name.data(), &handle, nullptr)) {
    say_spooler_error(printer, GetLastError());
    return false;
  }
  printer.spooler = handle;
  // One job for the channel: the bytes as they are (RAW), as the printer port would send them.
  std::wstring document = printer.title.empty() ? L"dipolo LPT" + std::to_wstring(printer.printer)
                                                : widen(printer.title);
  std::wstring datatype = L"RAW";
  DOC_INFO_1W info{document.data(), nullptr, datatype.data()};
  if (s->start_doc(handle, 1, reinterpret_cast<BYTE*>(&info)) == 0) {
    say_spooler_error(printer, GetLastError());
    s->close(handle);
    printer.spooler = nullptr;
    return false;
  }
  s->start_page(handle);
  return true;
}

void keep_for_spooler(OpenedPrinter& printer, std::uint8_t byte) {
  printer.spooled.push_back(static_cast<char>(byte));
}

PrinterFailure finish_spooler_job(OpenedPrinter& printer) {
  const Spooler& s = *spooler();
  // The whole job in one write (the spooler may take it in parts).
  DWORD error = ERROR_SUCCESS;
  std::size_t done = 0;
  while (done < printer.spooled.size()) {
    DWORD written = 0;
    const DWORD part = static_cast<DWORD>(
        std::min<std::size_t>(printer.spooled.size() - done, std::size_t{1} << 24));
    if (!s.write(printer.spooler, printer.spooled.data() + done, part, &written)) {
      error = GetLastError();
      break;
    }
    if (written == 0) {
      error = ERROR_WRITE_FAULT;
      break;
    }
    done += written;
  }
  printer.spooled.clear();
  if (error != ERROR_SUCCESS) {
    release_spooler(printer);
    say_spooler_error(printer, error);
    return printer_failure_for_windows_error(error);
  }
  s.end_page(printer.spooler);
  const bool ended = s.end_doc(printer.spooler) != FALSE;
  error = ended ? ERROR_SUCCESS : GetLastError();
  s.close(printer.spooler);
  printer.spooler = nullptr;
  if (ended) return PrinterFailure::none;
  say_spooler_error(printer, error);
  return printer_failure_for_windows_error(error);
}

void release_spooler(OpenedPrinter& printer) {
  if (printer.spooler == nullptr) return;
  const Spooler& s = *spooler();
  s.end_page(printer.spooler);
  s.end_doc(printer.spooler);
  s.close(printer.spooler);
  printer.spooler = nullptr;
}

}  // namespace dipolo
