// The command line of dipolo. The program is a dialogue and takes no arguments; besides an empty
// command line it accepts exactly one option, alone:
//   -h, --help      the usage on standard output, status 0
//   -V, --version   "dipolo VERSION" on standard output, status 0
// Anything else is refused with one line naming the first argument at fault and the hint
// "Try 'dipolo --help' ..." on standard error, status 2:
//   dipolo somefile          unexpected argument 'somefile'
//   dipolo -x, dipolo --      unknown option '-x', unknown option '--'
//   dipolo -                 unexpected argument '-'
//   dipolo ''                unexpected empty argument
//   dipolo --help extra      unexpected argument 'extra' after '--help'
//   dipolo --version --help  unexpected argument '--help' after '--version'
// The argument is shown with its control characters, quote, backslash and bytes that are not
// UTF-8 escaped (\n, \x01, \xFF ...), and cut after 60 bytes with "...". These answers come
// before the terminal or anything else of the machine is touched: the dialogue never starts.
//
// The texts are in Spanish when the messages' locale is Spanish, in English otherwise; in UTF-8,
// or in ISO 8859-1 when the locale names that or another single-byte character set
// ("es_ES.ISO-8859-1", "es_ES@euro" is UTF-8 unless it says ".ISO-8859-15").
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dipolo {

enum class Language { english, spanish };

struct MessagesLocale {
  Language language = Language::english;
  bool latin1 = false;  // the texts in ISO 8859-1 instead of UTF-8
};

// The locale of the messages, the first non-empty of LC_ALL, LC_MESSAGES and LANG: Spanish
// when it names a Spanish locale ("es", "es_ES.UTF-8", "es_MX", "es@euro" ...), English
// otherwise; ISO 8859-1 when it names a character set that is not UTF-8 ("es_ES.ISO-8859-1").
MessagesLocale messages_locale(std::string_view lc_all, std::string_view lc_messages,
                               std::string_view lang);

struct CommandLineAnswer {
  bool start_dialogue = true;  // false: the program ends at once with `status`
  int status = 0;
  std::string out;  // for standard output
  std::string err;  // for standard error
};

inline constexpr int kCommandLineErrorStatus = 2;

// `arguments`: the command line without the program's name.
CommandLineAnswer answer_command_line(const std::vector<std::string_view>& arguments,
                                      const MessagesLocale& locale, std::string_view version);

// The usage that --help prints.
std::string usage_text(Language language);

}  // namespace dipolo
