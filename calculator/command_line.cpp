/*
 * Turns the program's arguments into one answer: the texts for output and error, an exit status,
 * and whether the dialogue starts. Nothing is printed here and no state is kept, so the caller
 * acts on the returned value. The first argument decides the path: a known option yields the help
 * or version text, while anything else passes through the quoting and filling helpers into a
 * refusal. Wording comes through the user's language object, which also supplies the system's own
 * parts of the help.
 */
#include "calculator/command_line.h"

#include <cstddef>
#include <cstdint>

namespace dipolo {

namespace {

// Counts bytes of the argument, not of the quoted text, which escapes can make longer.
constexpr std::size_t kShownArgumentBytes = 60;

// The argument as the error line shows it, between quotes.
std::string shown(const UserLanguage& user, std::string_view argument) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text = "'";
  std::size_t i = 0;
  // The limit is tested only between characters, so a multi-byte character that starts at byte 59
  // is still copied whole.
  while (i < argument.size() && i < kShownArgumentBytes) {
    const std::size_t length = user.printable_character(argument.substr(i));
    const auto byte = static_cast<std::uint8_t>(argument[i]);
    // A length of 1 with a high byte is a printable character of a single-byte character set;
    // plain ASCII falls through, since quotes and backslashes still need escaping.
    if (length > 1 || (length == 1 && byte >= 0x80)) {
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
    } else if (length == 0) {
      // The unsigned byte keeps both table indexes within 0 to 15: 0x1B gives 1 and 11, shown as
      // \x1B.
      text.append("\\x").append(1, kHex[byte >> 4]).append(1, kHex[byte & 0xF]);
    } else {
      text.append(1, static_cast<char>(byte));
    }
    ++i;
  }
  text.append("'");
  // The dots stand outside the closing quote, so they can't be taken for part of the argument.
  if (i < argument.size()) text.append("...");
  return text;
}

// Only exact spellings match: "--hel" or "-hV" ends as an unknown option.
bool is_help(std::string_view a) { return a == "-h" || a == "--help"; }
bool is_version(std::string_view a) { return a == "-V" || a == "--version"; }

// Expects the problem already translated, without a final newline; only the hint is translated
// here.
CommandLineAnswer refusal(const UserLanguage& user, const std::string& problem) {
  CommandLineAnswer answer;
  answer.start_dialogue = false;
  answer.status = kCommandLineErrorStatus;
  answer.err = "dipolo: " + problem + "\n";
  answer.err.append(user.translate("Try 'dipolo --help' for more information.\n"));
  return answer;
}

// A message with its one "%s" filled in.
std::string filled(const UserLanguage& user, const char* english, const std::string& value) {
  std::string text = user.translate(english);
  const std::size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, value);
  return text;
}

std::string unexpected(const UserLanguage& user, std::string_view argument) {
  if (argument.empty()) return user.translate("unexpected empty argument");
  return filled(user, "unexpected argument %s", shown(user, argument));
}

}  // namespace

std::string usage_text(const UserLanguage& user) {
  // The lines every system shares, around each system's own (its printers, its variables, its
  // example, its display, its endings, its manual), which the platform gives.
  const SystemUsage system = user.system_usage();
  std::string text = user.translate(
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
      "Environment:\n");
  // The variables' names are the same in every language.
  text += "  DIPOLO_LPT1, DIPOLO_LPT2, DIPOLO_LPT3\n";
  // Must end its own last line, or the next variable's name would run on after it.
  text += system.printers;
  text += "  DIPOLO_PRINTER_CHARSET\n";
  text += system.printer_charsets;
  text += user.translate(
      "  DIPOLO_PRINTER_TIMEOUT\n"
      "                 the seconds a printer may take no byte (by default 30)\n");
  text += system.environment;
  text += "\n";
  // TRANSLATORS: the sentence goes on in the system's example ("impedance, power, continue),
  // for example ...").
  text += user.translate(
      "Scripted use: the answers can be piped in, one a line, eight for each\n"
      "calculation (device, antenna type, frequency, wave fraction, conductor,\n");
  text += system.example;
  text += "\n";
  // TRANSLATORS: %s is the system's display: "a terminal", "a console".
  text += filled(user,
                 "Exit status:\n"
                 "  0        the run ended after the farewell\n"
                 "  1        the run cannot start (%s that cannot show the screen, a\n"
                 "           wrong DIPOLO_PRINTER_TIMEOUT or DIPOLO_PRINTER_CHARSET)\n"
                 "  2        the command line is wrong\n"
                 "  5, 6, 11 the calculation failed (Illegal function call, Overflow,\n"
                 "           Division by zero)\n"
                 "  24, 25, 27, 57, 68, 70\n"
                 "           the printer failed (Device timeout, Device fault, Out of paper,\n"
                 "           Device I/O error, Device unavailable, Permission denied)\n"
                 "  62       the piped answers ran out (Input past end of file)\n",
                 system.display);
  // Joined without a blank line, so it continues the list of exit statuses.
  text += system.endings;
  text += "\n";
  text += system.manual;
  return text;
}

CommandLineAnswer answer_command_line(const std::vector<std::string_view>& arguments,
                                      const UserLanguage& user, std::string_view version) {
  if (arguments.empty()) return CommandLineAnswer{};
  const std::string_view first = arguments[0];
  const bool option = is_help(first) || is_version(first);
  if (!option) {
    // The size test sends a lone "-" to the unexpected-argument message, and also keeps first[0]
    // from being read on an empty argument.
    if (first.size() > 1 && first[0] == '-') {
      return refusal(user, filled(user, "unknown option %s", shown(user, first)));
    }
    return refusal(user, unexpected(user, first));
  }
  // Even two valid options are refused: "--help --version" reports '--version' as unexpected after
  // '--help'. Arguments past the second are not named.
  if (arguments.size() > 1) {
    // TRANSLATORS: the first %s is the problem ("unexpected argument 'x'"), the second the
    // option it follows.
    std::string text = user.translate("%s after %s");
    // Both places are found before either is filled, so a "%s" typed by the user is never taken
    // for a slot. A translation with fewer than two slots goes out unfilled.
    const std::size_t one = text.find("%s");
    const std::size_t two = one == std::string::npos ? one : text.find("%s", one + 2);
    if (two != std::string::npos) {
      // The later slot is filled first, because filling the earlier one would shift it: in the
      // English text they stand at 0 and 9.
      text.replace(two, 2, shown(user, first));
      text.replace(one, 2, unexpected(user, arguments[1]));
    }
    return refusal(user, text);
  }
  CommandLineAnswer answer;
  answer.start_dialogue = false;
  answer.out = is_help(first) ? usage_text(user) : "dipolo " + std::string(version) + "\n";
  return answer;
}

}  // namespace dipolo
