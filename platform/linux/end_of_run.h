// What the end of a run owes beyond giving back the terminal.
//
// Text for standard error that must not land on the screen while the program draws it (why a
// printer failed, what a print command wrote) is kept (platform/deferred_standard_error.h) and
// written once the terminal has been given back: LinuxProcess::exit writes it on every ending
// that goes through the services, after the terminal is restored, whether standard error is the
// terminal, a pipe or a file. A run ended by a signal leaves without it (a signal handler can
// only give back the terminal).
//
// Print commands run in process groups of their own; a signal that ends the run stops every
// group still registered here, so no command outlives the program that fed it.
#pragma once

#include <sys/types.h>

#include "platform/deferred_standard_error.h"

namespace dipolo {

// The process groups of running print commands (a group's id is its leader's process id).
void register_command_group(pid_t group);
void unregister_command_group(pid_t group);
// Sends SIGKILL to every registered group. Async-signal-safe: for the ending signal handlers.
void kill_command_groups_from_signal_handler();

}  // namespace dipolo
