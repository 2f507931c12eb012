// A console of the program's own: the one Windows opens for dipolo.exe when it is started from
// Explorer (a double-click) or by `start`, with no shell on it; it closes as soon as the
// program ends. Then whatever the program still has to say once the screen is given back (why
// a printer failed, the usage, a start-up error) would vanish with the window: the window
// waits for a key, with a line that says so. A console shared with cmd, PowerShell or Windows
// Terminal ends the run as it always has.
#pragma once

namespace dipolo {

// Whether dipolo is the only process on its console (GetConsoleProcessList), as it was when
// first asked: the machine asks before it starts any print command, which would share it.
bool console_of_its_own();

// Text went to the console as text (outside the screen's frames).
void note_console_text();

// At the end of a run in a console of its own that got text outside the screen: the line that
// says so, then a key. Once; nothing in any other case.
void hold_console_of_its_own();

}  // namespace dipolo
