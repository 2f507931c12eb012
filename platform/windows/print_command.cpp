// Print commands: run by cmd.exe in a job object that kills the command and all it starts, the
// report's bytes on a named pipe whose unread bytes are counted, its output captured on a thread
// of its own, waited for and stopped.
#include <windows.h>

#include <algorithm>
#include <utility>

#include "platform/printer_settings.h"
#include "platform/users_locale.h"
#include "platform/windows/end_of_run.h"
#include "platform/windows/printer.h"
#include "platform/windows/printer_job.h"
#include "platform/windows/printer_rules.h"
#include "platform/windows/text.h"

namespace dipolo {

namespace {

DWORD WINAPI read_capture(void* argument) {
  Capture& capture = *static_cast<Capture*>(argument);
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(capture.read, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    const std::size_t room = kCommandOutputLimit - capture.output.size();
    const std::size_t kept = std::min<std::size_t>(room, got);
    capture.output.append(buffer, kept);
    capture.left_out += got - kept;
  }
  return 0;
}

// The command's output is all read once it has ended: the capture thread is waited for a
// moment, and what the command started and left running with the capture pipe is killed.
void finish_capture(OpenedPrinter& printer) {
  if (printer.capture_thread == nullptr) return;
  if (WaitForSingleObject(printer.capture_thread, 200) != WAIT_OBJECT_0) {
    TerminateJobObject(printer.job, 1);
    if (WaitForSingleObject(printer.capture_thread, 2000) != WAIT_OBJECT_0) {
      CancelSynchronousIo(printer.capture_thread);
      WaitForSingleObject(printer.capture_thread, INFINITE);
    }
  }
  close_if_open(printer.capture_thread);
  close_if_open(printer.capture.read);
}

std::wstring system_command_interpreter() {
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return L"C:\\Windows\\System32\\cmd.exe";
  return std::wstring(folder, length) + L"\\cmd.exe";
}

// The job: the command and all it starts, killed together; and when its last handle closes, as
// it does when this process ends however it ends. ERROR_SUCCESS, or why it could not be made.
DWORD create_job(OpenedPrinter& printer) {
  printer.job = CreateJobObjectW(nullptr, nullptr);
  if (printer.job == nullptr) return GetLastError();
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(printer.job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  return ERROR_SUCCESS;
}

// The command's input: a pipe whose end here (printer.handle) is written without waiting
// (overlapped), so that a command that stops reading is seen within the timeout. `input` is
// the command's end, inheritable; printer.unread_probe a copy of it that counts what it has not
// read. ERROR_SUCCESS, or why the pipe could not be made.
DWORD create_input_pipe(OpenedPrinter& printer, SECURITY_ATTRIBUTES& inherited, HANDLE& input) {
  static unsigned pipe_number = 0;
  const std::wstring pipe_name = L"\\\\.\\pipe\\dipolo-" + std::to_wstring(GetCurrentProcessId()) +
                                 L"-" + std::to_wstring(++pipe_number) + L"-" +
                                 std::to_wstring(GetTickCount64());
  constexpr DWORD kPipeBuffer = 64 * 1024;  // as much as a Linux pipe holds
  printer.handle = CreateNamedPipeW(
      pipe_name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, kPipeBuffer,
      0, 0, nullptr);
  if (printer.handle == INVALID_HANDLE_VALUE) return GetLastError();
  input = CreateFileW(pipe_name.c_str(), GENERIC_READ, 0, &inherited, OPEN_EXISTING, 0, nullptr);
  if (input == INVALID_HANDLE_VALUE) return GetLastError();
  printer.event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  printer.overlapped = true;
  OVERLAPPED connect{};
  connect.hEvent = printer.event;
  if (!ConnectNamedPipe(printer.handle, &connect) && GetLastError() == ERROR_IO_PENDING) {
    DWORD ignored = 0;
    GetOverlappedResult(printer.handle, &connect, &ignored, TRUE);
  }
  DuplicateHandle(GetCurrentProcess(), input, GetCurrentProcess(), &printer.unread_probe, 0, FALSE,
                  DUPLICATE_SAME_ACCESS);
  return ERROR_SUCCESS;
}

// Starts cmd.exe from the system's folder (never one found by the search path), suspended, with
// `input` as its standard input and `output` as its standard output and standard error, and no
// other handle of ours: /d without its AutoRun commands, /s /c the rest of the line as the
// command, exactly as given. ERROR_SUCCESS, or why it could not be started.
DWORD create_interpreter(const std::string& command, HANDLE input, HANDLE output,
                         PROCESS_INFORMATION& started) {
  // It inherits these two handles and no other.
  HANDLE inherit[2] = {input, output};
  SIZE_T list_size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  std::string list_memory(list_size, '\0');
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_memory.data());
  const bool listed = list_size > 0 &&
                      InitializeProcThreadAttributeList(attributes, 1, 0, &list_size) &&
                      UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                inherit, sizeof inherit, nullptr, nullptr);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = listed ? sizeof(STARTUPINFOEXW) : sizeof(STARTUPINFOW);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input;
  startup.StartupInfo.hStdOutput = output;
  startup.StartupInfo.hStdError = output;
  if (listed) startup.lpAttributeList = attributes;

  const std::wstring interpreter = system_command_interpreter();
  std::wstring line = L"cmd.exe /d /s /c \"" + widen(command) + L"\"";
  // A console of its own without a window: the command cannot read the keyboard or draw on the
  // screen, and Ctrl+C in ours is not its.
  const DWORD flags = CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT |
                      (listed ? EXTENDED_STARTUPINFO_PRESENT : 0);
  const BOOL created = CreateProcessW(interpreter.c_str(), line.data(), nullptr, nullptr, TRUE,
                                      flags, nullptr, nullptr, &startup.StartupInfo, &started);
  const DWORD error = created ? ERROR_SUCCESS : GetLastError();
  if (listed) DeleteProcThreadAttributeList(attributes);
  return error;
}

}  // namespace

bool start_command(OpenedPrinter& printer) {
  const std::string& command = printer.name;
  if (command.find_first_not_of(" \t") == std::string::npos) {
    say_printer_problem(
        printer.printer,
        translate("the print command is empty (%s=printer: prints on the default printer)",
                  {printer_variable(printer.printer)}));
    return false;
  }
  auto cannot_start = [&](DWORD error) {
    say_printer_problem(printer.printer,
                        translate("%s could not be started: %s",
                                  {quoted_command(command), windows_error_text(error)}));
    return false;
  };

  if (const DWORD error = create_job(printer); error != ERROR_SUCCESS) return cannot_start(error);
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE input = INVALID_HANDLE_VALUE;
  if (const DWORD error = create_input_pipe(printer, inherited, input); error != ERROR_SUCCESS) {
    return cannot_start(error);
  }
  // Its standard output and standard error: one capture pipe.
  HANDLE output_write = nullptr;
  if (!CreatePipe(&printer.capture.read, &output_write, &inherited, 0)) {
    const DWORD error = GetLastError();
    CloseHandle(input);
    return cannot_start(error);
  }
  SetHandleInformation(printer.capture.read, HANDLE_FLAG_INHERIT, 0);

  PROCESS_INFORMATION started{};
  const DWORD create_error = create_interpreter(command, input, output_write, started);
  CloseHandle(input);
  CloseHandle(output_write);
  if (create_error != ERROR_SUCCESS) return cannot_start(create_error);
  if (!AssignProcessToJobObject(printer.job, started.hProcess)) {
    const DWORD error = GetLastError();
    TerminateProcess(started.hProcess, 1);
    CloseHandle(started.hThread);
    printer.process = started.hProcess;
    return cannot_start(error);
  }
  register_job(printer.job);
  printer.process = started.hProcess;
  ResumeThread(started.hThread);
  CloseHandle(started.hThread);
  printer.capture_thread = CreateThread(nullptr, 0, read_capture, &printer.capture, 0, nullptr);
  return true;
}

DWORD unread_bytes(const OpenedPrinter& printer) {
  DWORD available = 0;
  if (printer.unread_probe == nullptr ||
      !PeekNamedPipe(printer.unread_probe, nullptr, 0, nullptr, &available, nullptr)) {
    return 0;
  }
  return available;
}

bool has_ended(OpenedPrinter& printer) {
  if (printer.exit_code) return true;
  if (WaitForSingleObject(printer.process, 0) != WAIT_OBJECT_0) return false;
  DWORD code = 0;
  GetExitCodeProcess(printer.process, &code);
  printer.exit_code = code;
  return true;
}

std::string exit_text(DWORD code) {
  if (code >= 0xC0000000u) {
    char hex[16];
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (int i = 0; i < 8; ++i) hex[i] = kDigits[(code >> (28 - 4 * i)) & 0xF];
    return translate("ended with status %s", {"0x" + std::string(hex, 8)});
  }
  return translate("ended with status %s", {std::to_string(code)});
}

void pass_on_output(OpenedPrinter& printer) {
  finish_capture(printer);
  std::string text = std::move(printer.capture.output);
  printer.capture.output.clear();
  if (!text.empty() && text.back() != '\n') text.push_back('\n');
  defer_standard_error(text);
  if (printer.capture.left_out > 0) {
    say_printer_problem(printer.printer, translate("%s: %s more bytes of its output left out",
                                                   {quoted_command(printer.name),
                                                    std::to_string(printer.capture.left_out)}));
    printer.capture.left_out = 0;
  }
}

void stop_command(OpenedPrinter& printer) {
  TerminateJobObject(printer.job, 1);
  WaitForSingleObject(printer.process, 5000);
  has_ended(printer);
  if (!printer.exit_code) printer.exit_code = 1;
}

PrinterFailure finish_command_job(OpenedPrinter& printer, std::chrono::milliseconds timeout) {
  const Taken taken = wait_until_taken(printer, timeout);
  if (taken == Taken::stalled) {
    say_stalled(printer, translate("took no byte in %s"), timeout);
    return printer_failure_for_windows_error(ERROR_TIMEOUT);
  }
  close_if_open(printer.handle);  // the end of the job: the command reads the end of its input
  if (WaitForSingleObject(printer.process, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
    say_stalled(printer,
                taken == Taken::all ? translate("did not end within %s of the end of its report")
                                    : translate("stopped reading, and did not end within %s"),
                timeout);
    return printer_failure_for_windows_error(ERROR_TIMEOUT);
  }
  has_ended(printer);
  pass_on_output(printer);
  const DWORD code = *printer.exit_code;
  if (taken == Taken::reader_gone) {
    say_printer_problem(printer.printer,
                        translate("%s %s before reading the whole report",
                                  {quoted_command(printer.name), exit_text(code)}));
    return printer_failure_for_windows_error(ERROR_BROKEN_PIPE);
  }
  if (code == 0) return PrinterFailure::none;
  say_printer_problem(printer.printer, quoted_command(printer.name) + " " + exit_text(code));
  return printer_failure_for_windows_error(ERROR_BROKEN_PIPE);
}

void release_command(OpenedPrinter& printer) {
  close_if_open(printer.handle);
  if (!has_ended(printer)) stop_command(printer);
  finish_capture(printer);
  close_if_open(printer.unread_probe);
  close_if_open(printer.process);
  if (printer.job != nullptr) {
    unregister_job(printer.job);
    TerminateJobObject(printer.job, 1);
  }
  close_if_open(printer.job);
}

}  // namespace dipolo
