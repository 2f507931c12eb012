// keep_desktop.exe: holds wine's desktop open while the Windows tests run.
//
// Under wine, the first program of a run that uses the window system (dipolo.exe does, through
// the spooler) starts the desktop process, which inherits that program's standard output and
// error, and ends about a second after the last program using it has ended: a test that waits
// for the end of a program's output then waits for the desktop too, once for every program.
// tools/test-windows starts this program first, with nothing to inherit, and ends it with the
// wine server at the end of the run.
#include <windows.h>

int main() {
  GetDesktopWindow();  // attaches the process to the desktop
  Sleep(INFINITE);
}
