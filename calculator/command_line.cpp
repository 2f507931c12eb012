#include "calculator/command_line.h"

#include <cstddef>
#include <cstdint>

namespace dipolo {

namespace {

constexpr std::size_t kShownArgumentBytes = 60;

// The usage names each system's printers, paths and shell: Windows' (cmd.exe, LPT1, the
// console) or Linux's (sh, /dev/lp0, the terminal).
#if defined(_WIN32)
constexpr std::string_view kUsageEnglish =
    "Usage: dipolo [--help | --version]\n"
    "\n"
    "dipolo is an interactive calculator for wire dipole antennas; its dialogue is in\n"
    "Spanish. It asks for the frequency in MHz, the length as a fraction of a\n"
    "wavelength, the conductor, the feed-line impedance and the power, computes the\n"
    "antenna's length, inductance, reactance, capacitance, Q, bandwidth, resistances,\n"
    "SWR, reflected and effective power, current and voltage, and writes the report\n"
    "on the screen or on the printer.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "Environment:\n"
    "  DIPOLO_LPT1, DIPOLO_LPT2, DIPOLO_LPT3\n"
    "                 the printers: a device (LPT1, COM1, PRN ...), a file, a Windows\n"
    "                 printer as printer:NAME (printer: alone is the default one), or\n"
    "                 a command for cmd.exe after a | (by default LPT1, LPT2, LPT3);\n"
    "                 the report goes to the first\n"
    "  DIPOLO_PRINTER_TIMEOUT\n"
    "                 the seconds a printer may take no byte (by default 30)\n"
    "\n"
    "Scripted use: the answers can be piped in, one a line, eight for each\n"
    "calculation (device, antenna type, frequency, wave fraction, conductor,\n"
    "impedance, power, continue), for example from answers.txt, whose lines are\n"
    "1, Dipolo 40 m, 7, 0.5, 14, 50, 100 and 2, with the report written to a file:\n"
    "  set DIPOLO_LPT1=report.prn\n"
    "  dipolo < answers.txt\n"
    "\n"
    "Exit status:\n"
    "  0        the run ended after the farewell\n"
    "  1        the run cannot start (a console that cannot show the screen, a\n"
    "           wrong DIPOLO_PRINTER_TIMEOUT)\n"
    "  2        the command line is wrong\n"
    "  5, 6, 11 the calculation failed (Illegal function call, Overflow,\n"
    "           Division by zero)\n"
    "  24, 25, 27, 57, 68, 70\n"
    "           the printer failed (Device timeout, Device fault, Out of paper,\n"
    "           Device I/O error, Device unavailable, Permission denied)\n"
    "  62       the piped answers ran out (Input past end of file)\n"
    "  129      the console window was closed, or Windows logged off or shut down\n"
    "  130      Ctrl+C during an entry (*Break*), or Ctrl+C or Ctrl+Break while\n"
    "           the answers are piped in\n"
    "\n"
    "The manual: dipolo.txt beside dipolo.exe (in Spanish: dipolo.es.txt).\n";

constexpr std::string_view kUsageSpanish =
    "Uso: dipolo [--help | --version]\n"
    "\n"
    "dipolo es una calculadora interactiva de antenas dipolo de hilo, con el diálogo\n"
    "en castellano. Pregunta la frecuencia en MHz, la longitud como fracción de la\n"
    "longitud de onda, el conductor, la impedancia de la línea de alimentación y la\n"
    "potencia, calcula la longitud de la antena, su inductancia, reactancia,\n"
    "capacidad, Q, ancho de banda y resistencias, la ROE, la potencia reflejada y la\n"
    "efectiva, la corriente y el voltaje, y escribe el informe en la pantalla o en\n"
    "la impresora.\n"
    "\n"
    "Opciones:\n"
    "  -h, --help     muestra esta ayuda y termina\n"
    "  -V, --version  muestra la versión y termina\n"
    "\n"
    "Entorno:\n"
    "  DIPOLO_LPT1, DIPOLO_LPT2, DIPOLO_LPT3\n"
    "                 las impresoras: un dispositivo (LPT1, COM1, PRN ...), un\n"
    "                 archivo, una impresora de Windows como printer:NOMBRE (printer:\n"
    "                 solo es la predeterminada) o una orden de cmd.exe tras un |\n"
    "                 (por omisión LPT1, LPT2, LPT3); el informe va a la primera\n"
    "  DIPOLO_PRINTER_TIMEOUT\n"
    "                 los segundos que una impresora puede pasar sin tomar un byte\n"
    "                 (30 por omisión)\n"
    "\n"
    "Uso desde guiones: las respuestas pueden llegar por una tubería, una por línea,\n"
    "ocho por cálculo (dispositivo, tipo de antena, frecuencia, fracción de onda,\n"
    "conductor, impedancia, potencia, continuar), por ejemplo de respuestas.txt,\n"
    "cuyas líneas son 1, Dipolo 40 m, 7, 0.5, 14, 50, 100 y 2, con el informe en un\n"
    "archivo:\n"
    "  set DIPOLO_LPT1=report.prn\n"
    "  dipolo < respuestas.txt\n"
    "\n"
    "Estado de salida:\n"
    "  0        la ejecución terminó tras la despedida\n"
    "  1        la ejecución no puede empezar (una consola que no puede mostrar la\n"
    "           pantalla, un DIPOLO_PRINTER_TIMEOUT incorrecto)\n"
    "  2        la línea de órdenes es incorrecta\n"
    "  5, 6, 11 el cálculo falló (Illegal function call, Overflow, Division by\n"
    "           zero)\n"
    "  24, 25, 27, 57, 68, 70\n"
    "           la impresora falló (Device timeout, Device fault, Out of paper,\n"
    "           Device I/O error, Device unavailable, Permission denied)\n"
    "  62       se acabaron las respuestas de la tubería (Input past end of file)\n"
    "  129      se cerró la ventana de la consola, o Windows cerró la sesión o se\n"
    "           apagó\n"
    "  130      Ctrl+C durante una entrada (*Break*), o Ctrl+C o Ctrl+Break con las\n"
    "           respuestas por una tubería\n"
    "\n"
    "El manual: dipolo.es.txt junto a dipolo.exe (en inglés: dipolo.txt).\n";

#else
constexpr std::string_view kUsageEnglish =
    "Usage: dipolo [--help | --version]\n"
    "\n"
    "dipolo is an interactive calculator for wire dipole antennas; its dialogue is in\n"
    "Spanish. It asks for the frequency in MHz, the length as a fraction of a\n"
    "wavelength, the conductor, the feed-line impedance and the power, computes the\n"
    "antenna's length, inductance, reactance, capacitance, Q, bandwidth, resistances,\n"
    "SWR, reflected and effective power, current and voltage, and writes the report\n"
    "on the screen or on the printer.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "Environment:\n"
    "  DIPOLO_LPT1, DIPOLO_LPT2, DIPOLO_LPT3\n"
    "                 the printers: a device, a FIFO, a file, or a command after a |\n"
    "                 (by default /dev/lp0, /dev/lp1, /dev/lp2); the report goes to\n"
    "                 the first\n"
    "  DIPOLO_PRINTER_TIMEOUT\n"
    "                 the seconds a printer may take no byte (by default 30)\n"
    "  TERM           the terminal type, for its control sequences, keys and colours\n"
    "\n"
    "Scripted use: the answers can be piped in, one a line, eight for each\n"
    "calculation (device, antenna type, frequency, wave fraction, conductor,\n"
    "impedance, power, continue), for example with the report written to a file:\n"
    "  printf '1\\nDipolo 40 m\\n7\\n0.5\\n14\\n50\\n100\\n2\\n' |\n"
    "    DIPOLO_LPT1=report.prn dipolo\n"
    "\n"
    "Exit status:\n"
    "  0        the run ended after the farewell\n"
    "  1        the run cannot start (a terminal that cannot show the screen, a\n"
    "           wrong DIPOLO_PRINTER_TIMEOUT)\n"
    "  2        the command line is wrong\n"
    "  5, 6, 11 the calculation failed (Illegal function call, Overflow,\n"
    "           Division by zero)\n"
    "  24, 25, 27, 57, 68, 70\n"
    "           the printer failed (Device timeout, Device fault, Out of paper,\n"
    "           Device I/O error, Device unavailable, Permission denied)\n"
    "  62       the piped answers ran out (Input past end of file)\n"
    "  130      Ctrl+C during an entry (*Break*)\n"
    "  128+n    ended by signal n\n"
    "\n"
    "The manual: man dipolo (in Spanish: man -L es dipolo).\n";

constexpr std::string_view kUsageSpanish =
    "Uso: dipolo [--help | --version]\n"
    "\n"
    "dipolo es una calculadora interactiva de antenas dipolo de hilo, con el diálogo\n"
    "en castellano. Pregunta la frecuencia en MHz, la longitud como fracción de la\n"
    "longitud de onda, el conductor, la impedancia de la línea de alimentación y la\n"
    "potencia, calcula la longitud de la antena, su inductancia, reactancia,\n"
    "capacidad, Q, ancho de banda y resistencias, la ROE, la potencia reflejada y la\n"
    "efectiva, la corriente y el voltaje, y escribe el informe en la pantalla o en\n"
    "la impresora.\n"
    "\n"
    "Opciones:\n"
    "  -h, --help     muestra esta ayuda y termina\n"
    "  -V, --version  muestra la versión y termina\n"
    "\n"
    "Entorno:\n"
    "  DIPOLO_LPT1, DIPOLO_LPT2, DIPOLO_LPT3\n"
    "                 las impresoras: un dispositivo, un FIFO, un archivo o una orden\n"
    "                 tras un | (por omisión /dev/lp0, /dev/lp1, /dev/lp2); el\n"
    "                 informe va a la primera\n"
    "  DIPOLO_PRINTER_TIMEOUT\n"
    "                 los segundos que una impresora puede pasar sin tomar un byte\n"
    "                 (30 por omisión)\n"
    "  TERM           el tipo de terminal, por sus secuencias de control, teclas y\n"
    "                 colores\n"
    "\n"
    "Uso desde guiones: las respuestas pueden llegar por una tubería, una por línea,\n"
    "ocho por cálculo (dispositivo, tipo de antena, frecuencia, fracción de onda,\n"
    "conductor, impedancia, potencia, continuar), por ejemplo con el informe en un\n"
    "archivo:\n"
    "  printf '1\\nDipolo 40 m\\n7\\n0.5\\n14\\n50\\n100\\n2\\n' |\n"
    "    DIPOLO_LPT1=report.prn dipolo\n"
    "\n"
    "Estado de salida:\n"
    "  0        la ejecución terminó tras la despedida\n"
    "  1        la ejecución no puede empezar (una terminal que no puede mostrar la\n"
    "           pantalla, un DIPOLO_PRINTER_TIMEOUT incorrecto)\n"
    "  2        la línea de órdenes es incorrecta\n"
    "  5, 6, 11 el cálculo falló (Illegal function call, Overflow, Division by\n"
    "           zero)\n"
    "  24, 25, 27, 57, 68, 70\n"
    "           la impresora falló (Device timeout, Device fault, Out of paper,\n"
    "           Device I/O error, Device unavailable, Permission denied)\n"
    "  62       se acabaron las respuestas de la tubería (Input past end of file)\n"
    "  130      Ctrl+C durante una entrada (*Break*)\n"
    "  128+n    terminó por la señal n\n"
    "\n"
    "El manual: man -L es dipolo (en inglés: man dipolo).\n";

#endif

bool is_spanish_locale(std::string_view name) {
  if (!name.starts_with("es")) return false;
  return name.size() == 2 || name[2] == '_' || name[2] == '.' || name[2] == '@';
}

// The length of the UTF-8 sequence that starts `text`, 0 when it is not one (a stray
// continuation byte, an overlong form, a surrogate, a code point past U+10FFFF, a cut end).
std::size_t utf8_sequence_length(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(0);
  std::size_t length;
  std::uint32_t low, high;  // the code points this length may encode
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, low = 0x80, high = 0x7FF;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, low = 0x800, high = 0xFFFF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, low = 0x10000, high = 0x10FFFF;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  std::uint32_t code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  if (code < low || code > high || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// The argument as the error line shows it, between quotes.
std::string shown(std::string_view argument) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text = "'";
  std::size_t i = 0;
  while (i < argument.size() && i < kShownArgumentBytes) {
    const std::size_t length = utf8_sequence_length(argument.substr(i));
    const auto byte = static_cast<std::uint8_t>(argument[i]);
    if (length > 1) {
      text.append(argument.substr(i, length));
      i += length;
      continue;
    }
    if (byte == '\n') {
      text.append("\\n");
    } else if (byte == '\t') {
      text.append("\\t");
    } else if (byte == '\'' || byte == '\\') {
      text.append(1, '\\').append(1, static_cast<char>(byte));
    } else if (length == 0 || byte < 0x20 || byte == 0x7F) {
      text.append("\\x").append(1, kHex[byte >> 4]).append(1, kHex[byte & 0xF]);
    } else {
      text.append(1, static_cast<char>(byte));
    }
    ++i;
  }
  text.append("'");
  if (i < argument.size()) text.append("...");
  return text;
}

// Whether the locale's name says its character set and that is not UTF-8.
bool names_single_byte_charset(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return false;
  std::string charset;
  for (char c : name.substr(dot + 1, name.find('@', dot) - dot - 1)) {
    if (c == '-' || c == '_') continue;
    charset.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return charset != "utf8";
}

// UTF-8 text as ISO 8859-1: every character below U+0100 as its byte; anything else (only
// in an argument shown back) as it is.
std::string as_latin1(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    const std::size_t length = utf8_sequence_length(text.substr(i));
    if (length == 2 && lead <= 0xC3) {
      const auto next = static_cast<std::uint8_t>(text[i + 1]);
      out.push_back(static_cast<char>(((lead & 0x1F) << 6) | (next & 0x3F)));
      i += 2;
    } else {
      const std::size_t n = length == 0 ? 1 : length;
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

bool is_help(std::string_view a) { return a == "-h" || a == "--help"; }
bool is_version(std::string_view a) { return a == "-V" || a == "--version"; }

CommandLineAnswer refusal(Language language, const std::string& problem) {
  CommandLineAnswer answer;
  answer.start_dialogue = false;
  answer.status = kCommandLineErrorStatus;
  answer.err = "dipolo: " + problem + "\n";
  answer.err.append(language == Language::spanish
                        ? "Pruebe 'dipolo --help' para más información.\n"
                        : "Try 'dipolo --help' for more information.\n");
  return answer;
}

std::string unexpected(Language language, std::string_view argument) {
  if (argument.empty()) {
    return language == Language::spanish ? "argumento vacío inesperado"
                                         : "unexpected empty argument";
  }
  return (language == Language::spanish ? "argumento inesperado " : "unexpected argument ") +
         shown(argument);
}

}  // namespace

MessagesLocale messages_locale(std::string_view lc_all, std::string_view lc_messages,
                               std::string_view lang) {
  for (std::string_view name : {lc_all, lc_messages, lang}) {
    if (name.empty()) continue;
    MessagesLocale locale;
    locale.language = is_spanish_locale(name) ? Language::spanish : Language::english;
    locale.latin1 = names_single_byte_charset(name);
    return locale;
  }
  return MessagesLocale{};
}

std::string usage_text(Language language) {
  return std::string(language == Language::spanish ? kUsageSpanish : kUsageEnglish);
}

namespace {

CommandLineAnswer answer_in_utf8(const std::vector<std::string_view>& arguments,
                                 Language language, std::string_view version) {
  if (arguments.empty()) return CommandLineAnswer{};
  const std::string_view first = arguments[0];
  const bool option = is_help(first) || is_version(first);
  if (!option) {
    if (first.size() > 1 && first[0] == '-') {
      return refusal(language, (language == Language::spanish ? "opción desconocida "
                                                              : "unknown option ") +
                                   shown(first));
    }
    return refusal(language, unexpected(language, first));
  }
  if (arguments.size() > 1) {
    return refusal(language, unexpected(language, arguments[1]) +
                                 (language == Language::spanish ? " tras " : " after ") +
                                 shown(first));
  }
  CommandLineAnswer answer;
  answer.start_dialogue = false;
  answer.out = is_help(first) ? usage_text(language)
                              : "dipolo " + std::string(version) + "\n";
  return answer;
}

}  // namespace

CommandLineAnswer answer_command_line(const std::vector<std::string_view>& arguments,
                                      const MessagesLocale& locale, std::string_view version) {
  CommandLineAnswer answer = answer_in_utf8(arguments, locale.language, version);
  if (locale.latin1) {
    answer.out = as_latin1(answer.out);
    answer.err = as_latin1(answer.err);
  }
  return answer;
}

}  // namespace dipolo
