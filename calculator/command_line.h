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
// The argument is shown with its control characters, quote, backslash and the bytes that are no
// character of the user's character set escaped (\n, \x01, \xFF ...), and cut after 60 bytes
// with "...". These answers come before the terminal or anything else of the machine is
// touched: the dialogue never starts.
//
// The texts are the program's own messages: in the user's language and character set where
// there is a translation (the machine's, given as a UserLanguage), in English otherwise.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/interfaces.h"

namespace dipolo {

// What the command line needs of the user's locale and of the system.
struct UserLanguage {
  // One of the program's messages in the user's language and character set.
  std::function<std::string(const char* english)> translate;
  // The bytes of the printable character at the start of `text` in the user's character set;
  // 0 for a control character or bytes that are no character of the set.
  std::function<std::size_t(std::string_view text)> printable_character;
  // The system's own lines of the usage, in the user's language (asked for --help alone).
  std::function<SystemUsage()> system_usage;
};

struct CommandLineAnswer {
  bool start_dialogue = true;  // false: the program ends at once with `status`
  int status = 0;
  std::string out;  // for standard output
  std::string err;  // for standard error
};

inline constexpr int kCommandLineErrorStatus = 2;

// `arguments`: the command line without the program's name.
CommandLineAnswer answer_command_line(const std::vector<std::string_view>& arguments,
                                      const UserLanguage& user, std::string_view version);

// The usage that --help prints.
std::string usage_text(const UserLanguage& user);

}  // namespace dipolo
