// The machine a run works on: the devices of this system, wired together, and the little a
// program needs of the system before the devices exist (an environment variable, standard
// output and standard error for the answer to the command line). The same declarations on every
// system; each system's folder of platform/ defines them (platform/linux/machine.cpp, ...).
//
// On Linux the devices are the terminal's display, the keyboard (the terminal in raw mode when
// standard input is the terminal, otherwise the redirected standard input), the console, the
// printers and the process. Setting up the machine changes nothing but the terminal's modes and
// the signal dispositions, and never ends the process: a machine that cannot run the program
// says why on standard error and leaves the ending to the services (Process::can_run()), so
// that every run ends through Process::exit.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/interfaces.h"
#include "platform/users_locale.h"

namespace dipolo {

class Machine {
 public:
  Machine();
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Devices devices();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// From the first line of main on: an allocation that fails ends the process at once, with the
// terminal given back, print commands stopped, the line "dipolo: out of memory" on standard
// error and status 1. end_out_of_memory() is that ending, for a failure reported otherwise (a
// std::bad_alloc thrown by hand, a library that says its memory ran out).
void end_when_memory_runs_out();
[[noreturn]] void end_out_of_memory();
inline constexpr int kOutOfMemoryStatus = 1;

// Before a run, first of all: takes the user's locale (setlocale), its character set for the
// keys, the screen and the piped answers, and its language for the program's own messages. From
// then on (and before a run too) translate() and printable_character_length() of
// users_locale.h give the messages and the characters.
void take_users_locale();
// Before a run: what the usage says of this system, in the user's language (--help alone asks).
SystemUsage system_usage();
// Before a run: the command line's arguments, without the program's name, as the user typed
// them: main's own on Linux, in UTF-8 on Windows (whose main gets them in the ANSI code page).
std::vector<std::string> program_arguments(int argc, char** argv);
// Before a run: the value of an environment variable, empty when it is not set.
std::string environment_value(const char* name);
// Writes all the bytes to standard output or standard error, retrying what a signal interrupted
// and waiting a while for a full stream: before a run, and for every text of a run that goes to
// either. Whether standard output took them all is returned (when not, errno says why); a failed
// write to standard error is dropped (there is nowhere else to say it).
bool write_standard_output(std::string_view bytes);
void write_standard_error(std::string_view bytes);

}  // namespace dipolo
