// What the usage says of Windows: its printers (devices, files, Windows printers, commands for
// cmd.exe, Windows' default printer), the example for cmd.exe, the endings from the console and
// the manual beside dipolo.exe.
#include "platform/machine.h"
#include "platform/windows/locale.h"

namespace dipolo {

SystemUsage system_usage() {
  SystemUsage usage;
  usage.printers = translate(
      "                 the printers: a device (LPT1, COM1, PRN ...), a file, a Windows\n"
      "                 printer as printer:NAME (printer: alone is the default one), or\n"
      "                 a command for cmd.exe after a | (by default LPT1, LPT2, LPT3;\n"
      "                 without the port LPT1, LPT1 is Windows' default printer); the\n"
      "                 report goes to the first\n");
  usage.printer_charsets = translate(
      "                 the character set of the reports for files, commands and\n"
      "                 Windows printers: CP437 (by default), UTF-8 or ASCII\n");
  // TRANSLATORS: the end of the usage's sentence "Scripted use: the answers can be piped in,
  // ... wave fraction, conductor," and its example.
  usage.example = translate(
      "impedance, power, continue), for example from answers.txt, whose lines are\n"
      "1, Dipolo 40 m, 7, 0.5, 14, 50, 100 and 2, with the report written to a file:\n"
      "  set DIPOLO_LPT1=report.prn\n"
      "  dipolo < answers.txt\n");
  // TRANSLATORS: in the usage's "the run cannot start (a console that cannot show the screen".
  usage.display = translate("a console");
  usage.endings = translate(
      "  129      the console window was closed, or Windows logged off or shut down\n"
      "  130      Ctrl+C during an entry (*Break*), or Ctrl+C or Ctrl+Break while\n"
      "           the answers are piped in\n");
  usage.manual =
      translate("The manual: dipolo.txt beside dipolo.exe (in Spanish: dipolo.es.txt).\n");
  return usage;
}

}  // namespace dipolo
