// What the usage says of Linux: its printers (devices, FIFOs, files, commands for the shell,
// CUPS's default printer), its locale's variables, the example for the shell, the endings by
// signal and the manual page.
#include "platform/linux/locale.h"
#include "platform/machine.h"

namespace dipolo {

SystemUsage system_usage() {
  SystemUsage usage;
  usage.printers = translate(
      "                 the printers: a device, a FIFO, a file, a CUPS printer as\n"
      "                 printer:NAME (printer: alone is the default one), or a command\n"
      "                 after a | (by default /dev/lp0, /dev/lp1, /dev/lp2; without\n"
      "                 /dev/lp0, LPT1 is CUPS's default printer); the report goes to\n"
      "                 the first\n");
  usage.printer_charsets = translate(
      "                 the character set of the reports for files and commands: CP437\n"
      "                 (by default), UTF-8 or any name iconv knows\n");
  usage.environment = translate(
      "  TERM           the terminal type, for its control sequences, keys and colours\n"
      "  LC_ALL, LC_CTYPE, LANG\n"
      "                 the character set of the keys, the screen and the piped answers\n"
      "  LANGUAGE, LC_ALL, LC_MESSAGES, LANG\n"
      "                 the language of these messages (the dialogue is in Spanish)\n");
  // TRANSLATORS: the end of the usage's sentence "Scripted use: the answers can be piped in,
  // ... wave fraction, conductor," and its example.
  usage.example = translate(
      "impedance, power, continue), for example with the report written to a file:\n"
      "  printf '1\\nDipolo 40 m\\n7\\n0.5\\n14\\n50\\n100\\n2\\n' |\n"
      "    DIPOLO_LPT1=report.prn dipolo\n");
  // TRANSLATORS: in the usage's "the run cannot start (a terminal that cannot show the screen".
  usage.display = translate("a terminal");
  usage.endings = translate(
      "  127      the arithmetic library, libmpfr.so.6, cannot be loaded\n"
      "  130      Ctrl+C during an entry (*Break*)\n"
      "  128+n    ended by signal n\n");
  usage.manual = translate("The manual: man dipolo (in Spanish: man -L es dipolo).\n");
  return usage;
}

}  // namespace dipolo
