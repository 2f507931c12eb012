#include "platform/windows/console.h"

#include <windows.h>

#include "platform/windows/end_of_run.h"

namespace dipolo {

bool is_console_handle(void* handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

bool WindowsConsole::stdout_is_console() {
  if (!stdout_console_) stdout_console_ = is_console_handle(GetStdHandle(STD_OUTPUT_HANDLE));
  return *stdout_console_;
}

void WindowsConsole::write(std::string_view bytes) {
  // The bytes as they are, also to a console (whose code page then shows them): the console's
  // output reports nothing back, so a closed pipe or any other failure drops the rest quietly.
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  write_bytes_to_handle(out, bytes);
}

}  // namespace dipolo
