// What the end of a run owes on Windows beyond giving back the console.
//
// Text for standard error that must not land on the screen while the program draws it (why a
// printer failed, what a print command wrote) is kept (platform/deferred_standard_error.h) and
// written once the console has been given back, on every ending that goes through the services
// (WindowsProcess::exit). A run ended from the console (closed, Ctrl+C or Ctrl+Break without the
// console's keyboard, log-off) leaves without it.
//
// Print commands run in job objects; every ending kills the jobs still registered here, so no
// command outlives the program that fed it (the jobs are also made to die with their last
// handle, which the system closes when the process ends however it ends).
#pragma once

#include <functional>
#include <string_view>

#include "platform/deferred_standard_error.h"

namespace dipolo {

// Writes all the bytes to the handle: a console gets them as UTF-8 text (WriteConsoleW, so that
// they read the same whatever the console's code page), anything else as they are (WriteFile).
// Whether every byte was taken.
bool write_to_handle(void* handle, std::string_view bytes);
// The one write loop of a handle: all the bytes as they are (WriteFile, in pieces of at most
// 1 MiB), also to a console. Whether every byte was taken; when not, GetLastError says why.
bool write_bytes_to_handle(void* handle, std::string_view bytes);

// The job objects of running print commands (their HANDLEs).
void register_job(void* job);
void unregister_job(void* job);
// Kills every registered job. Safe from the console's control handler, on its own thread.
void kill_jobs();

// The console's control handler: Ctrl+C and Ctrl+Break, the console window closed, log-off and
// shut-down. `on_break` turns a break into the keyboard's break key and returns true, or
// returns false when no keyboard reads the console (then the run ends as the break's signal
// ends it on Linux: status 130). `restore` gives the console back before such an ending. A
// closed console, log-off and shut-down give back the console and end the run with status
// 129, as a hang-up does on Linux. Every ending from here kills the print commands' jobs.
void install_console_control_handler(std::function<bool()> on_break, std::function<void()> restore);

}  // namespace dipolo
