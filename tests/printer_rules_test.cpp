// The Windows printers' rules that need no Windows call: the failure of each Windows error, what
// a DIPOLO_LPTn value names, and the file names Windows takes for a device. Pure code: these
// run on every system.
#include "platform/windows/printer_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace dipolo {
namespace {

// The codes are plain numbers because the Windows headers that define them are not there on every
// system; the name only labels a failing row. Unlike ENODEV on Linux, a disconnected device here
// is unavailable, not unit_unknown. Codes without a category of their own, 0 included, give other.
TEST(WindowsPrinterFailures, EachErrorIsTheFailureOfItsKind) {
  struct Case {
    std::uint32_t error;
    const char* name;
    PrinterFailure failure;
  };
  // clang-format off
  const Case cases[] = {
      {112, "ERROR_DISK_FULL", PrinterFailure::out_of_paper},
      {39, "ERROR_HANDLE_DISK_FULL", PrinterFailure::out_of_paper},
      {28, "ERROR_OUT_OF_PAPER", PrinterFailure::out_of_paper},
      {21, "ERROR_NOT_READY", PrinterFailure::not_ready},
      {1460, "ERROR_TIMEOUT", PrinterFailure::not_ready},
      {121, "ERROR_SEM_TIMEOUT", PrinterFailure::not_ready},
      {109, "ERROR_BROKEN_PIPE", PrinterFailure::write_fault},
      {232, "ERROR_NO_DATA", PrinterFailure::write_fault},
      {29, "ERROR_WRITE_FAULT", PrinterFailure::write_fault},
      {3, "ERROR_PATH_NOT_FOUND", PrinterFailure::unavailable},
      {2, "ERROR_FILE_NOT_FOUND", PrinterFailure::unavailable},
      {1167, "ERROR_DEVICE_NOT_CONNECTED", PrinterFailure::unavailable},
      {5, "ERROR_ACCESS_DENIED", PrinterFailure::write_protect},
      {19, "ERROR_WRITE_PROTECT", PrinterFailure::write_protect},
      {31, "ERROR_GEN_FAILURE", PrinterFailure::other},
      {1117, "ERROR_IO_DEVICE", PrinterFailure::other},
      {0, "ERROR_SUCCESS (no failure of any kind)", PrinterFailure::other},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(printer_failure_for_windows_error(c.error), c.failure) << c.name;
  }
}

TEST(WindowsPrinterTargets, WhatASettingNames) {
  using Kind = PrinterTarget::Kind;
  struct Case {
    int printer;
    std::optional<std::string> value;
    Kind kind;
    std::string name;
  };
  // clang-format off
  const Case cases[] = {
      {1, std::nullopt, Kind::device, "LPT1"},
      {3, "", Kind::device, "LPT3"},
      {1, "LPT2", Kind::device, "LPT2"},
      {1, "lpt2:", Kind::device, "LPT2"},
      {1, "\\\\.\\COM1", Kind::device, "COM1"},
      {2, "prn", Kind::device, "PRN"},
      {2, "NUL", Kind::device, "NUL"},
      {1, "|findstr /v x > out.txt", Kind::command, "findstr /v x > out.txt"},
      {1, "|", Kind::command, ""},
      {1, "printer:Oficina HP", Kind::spooler, "Oficina HP"},
      {1, "Printer:", Kind::spooler, ""},
      {1, "report.prn", Kind::path, "report.prn"},
      {1, "C:\\informes\\lpt1.txt", Kind::path, "C:\\informes\\lpt1.txt"},
      {1, "LPT10", Kind::path, "LPT10"},
  };
  // clang-format on
  for (const Case& c : cases) {
    // A path ending in lpt1.txt is still a path at this stage; device_taken_for is the separate
    // check that recognises it as a device.
    const PrinterTarget target = printer_target(c.printer, c.value);
    EXPECT_EQ(target.kind, c.kind) << c.value.value_or("(unset)");
    EXPECT_EQ(target.name, c.name) << c.value.value_or("(unset)");
  }
}

// Only the last component counts, after a slash, backslash or drive colon. It is cut at the first
// dot, loses trailing spaces and is compared in any case, so "Aux.tar.gz" gives AUX and "lpt1
// .txt" gives LPT1. A directory called lpt1 does not count, nor does COM0, and conin$ matches only
// without an extension.
TEST(WindowsPrinterTargets, FileNamesThatWindowsTakesForADevice) {
  struct Case {
    const char* path;
    std::optional<std::string> device;
  };
  // clang-format off
  const Case cases[] = {
      {"lpt1.txt", "LPT1"},
      {"C:\\informes\\prn.log", "PRN"},
      {"sub/NUL.prn", "NUL"},
      {"con", "CON"},
      {"Aux.tar.gz", "AUX"},
      {"COM9.x", "COM9"},
      {"lpt1 .txt", "LPT1"},
      {"C:lpt3.txt", "LPT3"},
      {"conin$", "CONIN$"},
      {"report.prn", std::nullopt},
      {"lpt10.txt", std::nullopt},
      {"COM0", std::nullopt},
      {"prnt.txt", std::nullopt},
      {"conin$.txt", std::nullopt},
      {"lpt1\\informe.txt", std::nullopt},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(device_taken_for(c.path), c.device) << c.path;
}

}  // namespace
}  // namespace dipolo
