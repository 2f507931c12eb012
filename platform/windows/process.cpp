/*
 * Connects the run to its Windows process: reads the environment and the command line as UTF-8,
 * writes to the standard handles and ends the process. The environment lookups all go through one
 * function that tells an unset variable from an empty one; environment_value then drops that
 * difference. Ending runs fixed steps in order, the last of which does not return.
 */
#include "platform/windows/process.h"

#include <windows.h>

#include <shellapi.h>

#include "platform/machine.h"
#include "platform/windows/end_of_run.h"
#include "platform/windows/own_console.h"
#include "platform/windows/text.h"

namespace dipolo {

std::optional<std::string> environment_variable(const char* name) {
  const std::wstring wide_name = widen(name);
  std::wstring value(256, L'\0');
  for (;;) {
    // A length of 0 means unset or empty, and only the error code tells which; clearing it keeps
    // an older ERROR_ENVVAR_NOT_FOUND from making an empty variable look unset.
    SetLastError(ERROR_SUCCESS);
    const DWORD length =
        GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (length < value.size()) {
      value.resize(length);
      return narrow(value);
    }
    // Too small a buffer returns the size needed with the terminator: 300 characters give 301, and
    // the next pass returns 300, which fits. It loops because the value may grow between calls.
    value.resize(length);
  }
}

std::vector<std::string> program_arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(narrow(wide[i]));
  LocalFree(wide);
  return arguments;
}

std::string environment_value(const char* name) {
  return environment_variable(name).value_or(std::string());
}

namespace {

// Text for a file or a pipe in the console's code page (the OEM code page without a console),
// as Windows' own programs write it, so that `dipolo --help > usage.txt` reads right with
// `type`; a character the code page lacks is its stand-in.
std::string in_console_code_page(std::string_view utf8) {
  UINT code_page = GetConsoleOutputCP();
  if (code_page == 0) code_page = GetOEMCP();
  if (code_page == CP_UTF8) return std::string(utf8);
  const std::wstring wide = widen(utf8);
  // WideCharToMultiByte fails on a length of 0, so empty text returns here.
  if (wide.empty()) return std::string();
  const int size = WideCharToMultiByte(code_page, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string(utf8);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(code_page, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

}  // namespace

bool write_standard_output(std::string_view bytes) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  // GetConsoleMode fails on a file or a pipe, so only those get the code page; a console gets the
  // bytes unconverted.
  if (out != nullptr && out != INVALID_HANDLE_VALUE && !GetConsoleMode(out, &mode)) {
    return write_to_handle(out, in_console_code_page(bytes));
  }
  return write_to_handle(out, bytes);
}

void write_standard_error(std::string_view bytes) {
  write_to_handle(GetStdHandle(STD_ERROR_HANDLE), bytes);
}

std::optional<std::string> WindowsProcess::environment(const char* name) {
  return environment_variable(name);
}

int WindowsProcess::os_version() { return 1000; }

void WindowsProcess::pause() { Sleep(100); }

void WindowsProcess::exit(int status) {
  // An empty std::function would throw if called.
  if (before_exit_) before_exit_();
  kill_jobs();
  // With the console given back: what the printers had to say.
  write_deferred_standard_error();
  hold_console_of_its_own();
  ExitProcess(static_cast<UINT>(status));
}

}  // namespace dipolo
