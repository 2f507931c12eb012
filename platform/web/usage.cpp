// What the usage says of the web build: its printers (the page's jobs, the node command's
// files), its locale's variables, the example for the node command, the endings and where the
// manual is.
#include "platform/machine.h"
#include "platform/web/locale.h"

namespace dipolo {

SystemUsage system_usage() {
  SystemUsage usage;
  usage.printers = translate(
      "                 the printers: in the page each report is a job that the page\n"
      "                 lists, to download or print; under node, the file each names,\n"
      "                 which the report is added to\n");
  usage.printer_charsets = translate(
      "                 the character set of the reports in those files: CP437 (by\n"
      "                 default), UTF-8 or ASCII\n");
  usage.environment = translate(
      "  LANGUAGE, LC_ALL, LC_MESSAGES, LANG\n"
      "                 the language of these messages (the dialogue is in Spanish)\n");
  // TRANSLATORS: the end of the usage's sentence "Scripted use: the answers can be piped in,
  // ... wave fraction, conductor," and its example, for the web build's node command.
  usage.example = translate(
      "impedance, power, continue), for example to the web build's command under\n"
      "node, with the report written to a file:\n"
      "  printf '1\\nDipolo 40 m\\n7\\n0.5\\n14\\n50\\n100\\n2\\n' |\n"
      "    DIPOLO_LPT1=report.prn build-web/dipolo\n");
  // TRANSLATORS: in the usage's "the run cannot start (a terminal that cannot show the screen".
  usage.display = translate("a terminal");
  usage.endings = translate(
      "  130      Ctrl+C during an entry (*Break*)\n"
      "  128+n    ended by signal n\n");
  usage.manual =
      translate("The manual: README.md, \"In your browser\" (in Spanish: man -L es dipolo).\n");
  return usage;
}

}  // namespace dipolo
