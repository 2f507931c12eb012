#include "platform/windows/printer.h"

#include <windows.h>
#include <winspool.h>

#include <algorithm>
#include <utility>

#include "platform/windows/end_of_run.h"
#include "platform/windows/locale.h"
#include "platform/windows/printer_rules.h"
#include "platform/windows/text.h"

namespace dipolo {

using Clock = std::chrono::steady_clock;

namespace {

// What a print command writes, read on a thread of its own until the command and everything it
// started have closed the capture pipe, so that a command that writes much never waits for us.
struct Capture {
  HANDLE read = nullptr;
  std::string output;
  std::size_t left_out = 0;
};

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

}  // namespace

struct WindowsPrinterPort::OpenedPrinter {
  int printer = 0;  // 1..3
  PrinterTarget::Kind kind = PrinterTarget::Kind::path;
  std::string name;  // the path, the device, the command or the Windows printer's name
  HANDLE handle = INVALID_HANDLE_VALUE;  // the file, the device or the command's input
  bool overlapped = false;
  HANDLE event = nullptr;  // of an overlapped write

  // A print command.
  HANDLE job = nullptr;
  HANDLE process = nullptr;
  HANDLE unread_probe = INVALID_HANDLE_VALUE;  // the command's end of its input, to count
                                               // the bytes it has not read
  HANDLE capture_thread = nullptr;
  Capture capture;
  std::optional<DWORD> exit_code;  // once it has ended

  // A Windows printer.
  HANDLE spooler = nullptr;

  // The printers' character set, for every printer but a device; null: the bytes as they are.
  const PrinterEncoding* encoding = nullptr;

  bool failed = false;  // a failure has been said (and raised): closing then waits for nothing
};

namespace {

using OpenedPrinter = WindowsPrinterPort::OpenedPrinter;

// One line for standard error at the end of the run, about printer n.
void say(int printer, std::string_view text) {
  std::string line = "dipolo: LPT" + std::to_string(printer) + ": ";
  line.append(text).append("\n");
  defer_standard_error(line);
}

std::string any_printer_hint(int printer) {
  return " (" + printer_variable(printer) +
         " may name a file, a printer device, printer:NAME or |command)";
}

std::string quoted_command(const std::string& command) {
  return "print command \"" + command + "\"";
}

std::string spooler_name(const std::string& name) {
  return name.empty() ? std::string("the default printer") : "printer \"" + name + "\"";
}

// How a command ended, by its exit code: "ended with status 1"; a code that is a Windows
// exception or status value is shown as such, "ended with status 0xC000013A".
std::string exit_text(DWORD code) {
  if (code >= 0xC0000000u) {
    char hex[16];
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (int i = 0; i < 8; ++i) hex[i] = kDigits[(code >> (28 - 4 * i)) & 0xF];
    return "ended with status 0x" + std::string(hex, 8);
  }
  return "ended with status " + std::to_string(code);
}

int milliseconds_until(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

void close_if_open(HANDLE& handle) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  handle = nullptr;
}

// The bytes written to a command's input that it has not read yet.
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

// What the command wrote, for standard error at the end of the run.
void pass_on_output(OpenedPrinter& printer) {
  finish_capture(printer);
  std::string text = std::move(printer.capture.output);
  printer.capture.output.clear();
  if (!text.empty() && text.back() != '\n') text.push_back('\n');
  defer_standard_error(text);
  if (printer.capture.left_out > 0) {
    say(printer.printer, quoted_command(printer.name) + ": " +
                             std::to_string(printer.capture.left_out) +
                             " more bytes of its output left out");
    printer.capture.left_out = 0;
  }
}

// Kills the command's job (the command and all it started) and waits for its end.
void stop_command(OpenedPrinter& printer) {
  TerminateJobObject(printer.job, 1);
  WaitForSingleObject(printer.process, 5000);
  has_ended(printer);
  if (!printer.exit_code) printer.exit_code = 1;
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

std::string parent_folder(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return ".";
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::wstring system_command_interpreter() {
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return L"C:\\Windows\\System32\\cmd.exe";
  return std::wstring(folder, length) + L"\\cmd.exe";
}

}  // namespace

namespace {

PrinterEncoding encoding_named(const std::string& name) {
  const std::unique_ptr<Charset> charset = charset_named(name);
  return charset ? PrinterEncoding(*charset) : PrinterEncoding();
}

// Whether Windows has a default printer.
bool has_default_printer() {
  DWORD length = 0;
  GetDefaultPrinterW(nullptr, &length);
  return length > 0;
}

}  // namespace

WindowsPrinterPort::WindowsPrinterPort(PrinterSettings settings)
    : settings_(std::move(settings)),
      encoding_(encoding_named(settings_.charset)),
      utf8_encoding_(*utf8_charset()) {}

WindowsPrinterPort::~WindowsPrinterPort() {
  for (auto& [handle, printer] : open_) release(*printer);
}

void WindowsPrinterPort::release(OpenedPrinter& printer) {
  switch (printer.kind) {
    case PrinterTarget::Kind::command: release_command(printer); break;
    case PrinterTarget::Kind::spooler:
      if (printer.spooler != nullptr) {
        EndPagePrinter(printer.spooler);
        EndDocPrinter(printer.spooler);
        ClosePrinter(printer.spooler);
        printer.spooler = nullptr;
      }
      break;
    case PrinterTarget::Kind::path:
    case PrinterTarget::Kind::device: close_if_open(printer.handle); break;
  }
  close_if_open(printer.event);
}

std::optional<int> WindowsPrinterPort::open(int printer) {
  if (printer < 1 || printer > 3) return std::nullopt;
  const std::string& named = settings_.name_of(printer);
  const PrinterTarget target =
      printer_target(printer, named.empty() ? std::nullopt : std::optional<std::string>(named));
  auto opened = std::make_unique<OpenedPrinter>();
  opened->printer = printer;
  opened->kind = target.kind;
  opened->name = target.name;
  bool ok = false;
  switch (target.kind) {
    case PrinterTarget::Kind::path: ok = open_path(*opened); break;
    case PrinterTarget::Kind::device:
      ok = open_device(*opened, !named.empty());
      if (!ok && opened->kind == PrinterTarget::Kind::spooler) ok = open_spooler(*opened);
      break;
    case PrinterTarget::Kind::command: ok = start_command(*opened); break;
    case PrinterTarget::Kind::spooler: ok = open_spooler(*opened); break;
  }
  if (!ok) {
    release(*opened);
    return std::nullopt;
  }
  // The printers' character set for every printer but a device.
  if (!opened->encoding && !encoding_.identity() && opened->kind != PrinterTarget::Kind::device) {
    opened->encoding = &encoding_;
  }
  const int handle = next_handle_++;
  open_[handle] = std::move(opened);
  return handle;
}

bool WindowsPrinterPort::open_path(OpenedPrinter& printer) {
  const std::string& path = printer.name;
  if (const auto device = device_taken_for(path)) {
    say(printer.printer, path + ": Windows takes this name for its device " + *device +
                             ", not for a file (give the file another name, or " +
                             printer_variable(printer.printer) + "=" + *device +
                             " for the device)");
    return false;
  }
  const std::wstring wide = widen(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    say(printer.printer, path + ": is a folder" + any_printer_hint(printer.printer));
    return false;
  }
  // Appended to: every write goes at the end, whoever else writes the file.
  printer.handle =
      CreateFileW(wide.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (printer.handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    std::string text = path + ": " + windows_error_text(error);
    if (error == ERROR_PATH_NOT_FOUND) text += " (there is no folder " + parent_folder(path) + ")";
    say(printer.printer, text);
    return false;
  }
  // A file, or a character device that a path reaches (under wine, a Unix device such as
  // /dev/full); a pipe is refused: it could hold a write without end.
  const DWORD type = GetFileType(printer.handle);
  if (type != FILE_TYPE_DISK && type != FILE_TYPE_CHAR) {
    say(printer.printer, path + ": not a file" + any_printer_hint(printer.printer));
    return false;
  }
  return true;
}

bool WindowsPrinterPort::open_device(OpenedPrinter& printer, bool named) {
  const std::wstring device = L"\\\\.\\" + widen(printer.name);
  printer.handle = CreateFileW(device.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (printer.handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    if (!named && printer.printer == 1 && missing && has_default_printer()) {
      // No parallel port: LPT1 is Windows' default printer, a job in UTF-8 as Linux's default
      // printer takes it.
      printer.kind = PrinterTarget::Kind::spooler;
      printer.name.clear();
      printer.encoding = &utf8_encoding_;
      return false;
    }
    std::string text = printer.name + ": " + windows_error_text(error);
    if (!named || error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      text += any_printer_hint(printer.printer);
    }
    say(printer.printer, text);
    return false;
  }
  printer.overlapped = true;
  printer.event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return true;
}

bool WindowsPrinterPort::open_spooler(OpenedPrinter& printer) {
  std::wstring name = widen(printer.name);
  if (name.empty()) {
    DWORD length = 0;
    GetDefaultPrinterW(nullptr, &length);
    name.assign(length, L'\0');
    if (length == 0 || !GetDefaultPrinterW(name.data(), &length)) {
      say(printer.printer, "there is no default printer: " + windows_error_text(GetLastError()) +
                               any_printer_hint(printer.printer));
      return false;
    }
    name.resize(length > 0 ? length - 1 : 0);
  }
  HANDLE spooler = nullptr;
  if (!OpenPrinterW(name.data(), &spooler, nullptr)) {
    say(printer.printer, spooler_name(printer.name) + ": " + windows_error_text(GetLastError()));
    return false;
  }
  printer.spooler = spooler;
  // One job for the channel: the bytes as they are (RAW), as the printer port would send them.
  std::wstring document = L"dipolo LPT" + std::to_wstring(printer.printer);
  std::wstring datatype = L"RAW";
  DOC_INFO_1W info{document.data(), nullptr, datatype.data()};
  if (StartDocPrinterW(spooler, 1, reinterpret_cast<BYTE*>(&info)) == 0) {
    say(printer.printer, spooler_name(printer.name) + ": " + windows_error_text(GetLastError()));
    ClosePrinter(spooler);
    printer.spooler = nullptr;
    return false;
  }
  StartPagePrinter(spooler);
  return true;
}

bool WindowsPrinterPort::start_command(OpenedPrinter& printer) {
  const std::string& command = printer.name;
  if (command.find_first_not_of(" \t") == std::string::npos) {
    say(printer.printer, "the print command is empty (" + printer_variable(printer.printer) +
                             "=printer: prints on the default printer)");
    return false;
  }
  auto cannot_start = [&](DWORD error) {
    say(printer.printer,
        quoted_command(command) + " could not be started: " + windows_error_text(error));
    return false;
  };

  // The job: the command and all it starts, killed together; and when its last handle closes,
  // as it does when this process ends however it ends.
  printer.job = CreateJobObjectW(nullptr, nullptr);
  if (printer.job == nullptr) return cannot_start(GetLastError());
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(printer.job, JobObjectExtendedLimitInformation, &limits, sizeof limits);

  // The command's input: a pipe whose end here is written without waiting (overlapped), so
  // that a command that stops reading is seen within the timeout.
  static unsigned pipe_number = 0;
  const std::wstring pipe_name = L"\\\\.\\pipe\\dipolo-" + std::to_wstring(GetCurrentProcessId()) +
                                 L"-" + std::to_wstring(++pipe_number) + L"-" +
                                 std::to_wstring(GetTickCount64());
  constexpr DWORD kPipeBuffer = 64 * 1024;  // as much as a Linux pipe holds
  printer.handle = CreateNamedPipeW(
      pipe_name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, kPipeBuffer,
      0, 0, nullptr);
  if (printer.handle == INVALID_HANDLE_VALUE) return cannot_start(GetLastError());
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE input =
      CreateFileW(pipe_name.c_str(), GENERIC_READ, 0, &inherited, OPEN_EXISTING, 0, nullptr);
  if (input == INVALID_HANDLE_VALUE) return cannot_start(GetLastError());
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

  // Its standard output and standard error: one capture pipe.
  HANDLE output_write = nullptr;
  if (!CreatePipe(&printer.capture.read, &output_write, &inherited, 0)) {
    const DWORD error = GetLastError();
    CloseHandle(input);
    return cannot_start(error);
  }
  SetHandleInformation(printer.capture.read, HANDLE_FLAG_INHERIT, 0);

  // It inherits these two handles and no other.
  HANDLE inherit[2] = {input, output_write};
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
  startup.StartupInfo.hStdOutput = output_write;
  startup.StartupInfo.hStdError = output_write;
  if (listed) startup.lpAttributeList = attributes;

  // cmd.exe from the system's folder (never one found by the search path): /d without its
  // AutoRun commands, /s /c the rest of the line as the command, exactly as given.
  const std::wstring interpreter = system_command_interpreter();
  std::wstring line = L"cmd.exe /d /s /c \"" + widen(command) + L"\"";
  PROCESS_INFORMATION started{};
  // A console of its own without a window: the command cannot read the keyboard or draw on the
  // screen, and Ctrl+C in ours is not its.
  const DWORD flags = CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT |
                      (listed ? EXTENDED_STARTUPINFO_PRESENT : 0);
  const BOOL created = CreateProcessW(interpreter.c_str(), line.data(), nullptr, nullptr, TRUE,
                                      flags, nullptr, nullptr, &startup.StartupInfo, &started);
  const DWORD create_error = GetLastError();
  if (listed) DeleteProcThreadAttributeList(attributes);
  CloseHandle(input);
  CloseHandle(output_write);
  if (!created) return cannot_start(create_error);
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

PrinterFailure WindowsPrinterPort::write_byte(int handle, std::uint8_t byte) {
  const auto it = open_.find(handle);
  if (it == open_.end()) return PrinterFailure::unavailable;
  OpenedPrinter& printer = *it->second;
  if (printer.encoding == nullptr) return write_one(printer, byte);
  for (char b : printer.encoding->bytes(byte)) {
    const PrinterFailure failure = write_one(printer, static_cast<std::uint8_t>(b));
    if (failure != PrinterFailure::none) return failure;
  }
  return PrinterFailure::none;
}

PrinterFailure WindowsPrinterPort::write_one(OpenedPrinter& printer, std::uint8_t byte) {
  if (printer.overlapped) return write_overlapped(printer, byte);
  DWORD written = 0;
  const BOOL ok = printer.kind == PrinterTarget::Kind::spooler
                      ? WritePrinter(printer.spooler, &byte, 1, &written)
                      : WriteFile(printer.handle, &byte, 1, &written, nullptr);
  if (ok && written == 1) return PrinterFailure::none;
  const std::string& shown =
      printer.kind == PrinterTarget::Kind::spooler ? spooler_name(printer.name) : printer.name;
  printer.failed = true;
  if (ok) {
    say(printer.printer, shown + ": the printer took no byte (a write of 0 bytes)");
    return PrinterFailure::unavailable;
  }
  const DWORD error = GetLastError();
  say(printer.printer, shown + ": " + windows_error_text(error));
  return printer_failure_for_windows_error(error);
}

// One byte to a device or a command's input, waited for at most the printer timeout; a command
// that is seen taking bytes from its pipe moves the deadline on.
PrinterFailure WindowsPrinterPort::write_overlapped(OpenedPrinter& printer, std::uint8_t byte) {
  const bool command = printer.kind == PrinterTarget::Kind::command;
  OVERLAPPED request{};
  request.hEvent = printer.event;
  ResetEvent(printer.event);
  DWORD written = 0;
  DWORD error = ERROR_SUCCESS;
  if (WriteFile(printer.handle, &byte, 1, nullptr, &request) ||
      (error = GetLastError()) == ERROR_IO_PENDING) {
    Clock::time_point deadline = Clock::now() + settings_.timeout;
    DWORD last_unread = command ? unread_bytes(printer) : 0;
    bool reader_gone = false;
    for (;;) {
      int wait_ms = milliseconds_until(deadline);
      if (command) wait_ms = std::min(wait_ms, 50);
      if (WaitForSingleObject(printer.event, static_cast<DWORD>(wait_ms)) == WAIT_OBJECT_0) break;
      if (command && has_ended(printer)) {
        reader_gone = true;
        break;
      }
      if (command) {
        const DWORD unread = unread_bytes(printer);
        if (unread != last_unread) {
          last_unread = unread;
          deadline = Clock::now() + settings_.timeout;
        }
      }
      if (milliseconds_until(deadline) == 0) break;
    }
    if (WaitForSingleObject(printer.event, 0) != WAIT_OBJECT_0)
      CancelIoEx(printer.handle, &request);
    if (GetOverlappedResult(printer.handle, &request, &written, TRUE) && written == 1) {
      return PrinterFailure::none;
    }
    error = GetLastError();
    if (reader_gone) error = ERROR_BROKEN_PIPE;
    if (error == ERROR_OPERATION_ABORTED) {
      say_stalled(printer, "took no byte in %s");
      printer.failed = true;
      return printer_failure_for_windows_error(ERROR_TIMEOUT);
    }
  }
  printer.failed = true;
  if (command && (error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA)) {
    // The command has closed its input: it has ended, or is about to.
    if (WaitForSingleObject(printer.process, static_cast<DWORD>(settings_.timeout.count())) !=
        WAIT_OBJECT_0) {
      stop_command(printer);
    }
    has_ended(printer);
    pass_on_output(printer);
    say(printer.printer, quoted_command(printer.name) + " " + exit_text(*printer.exit_code) +
                             " before reading the whole report");
    return printer_failure_for_windows_error(ERROR_BROKEN_PIPE);
  }
  say(printer.printer, printer.name + ": " + windows_error_text(error));
  return printer_failure_for_windows_error(error);
}

// `what` with its "%s" replaced by the timeout, as in "took no byte in 30 seconds
// (DIPOLO_PRINTER_TIMEOUT)"; a command is stopped first.
void WindowsPrinterPort::say_stalled(OpenedPrinter& printer, const std::string& what) {
  std::string reason = what;
  reason.replace(reason.find("%s"), 2, timeout_text(settings_.timeout));
  reason.append(" (DIPOLO_PRINTER_TIMEOUT)");
  if (printer.kind == PrinterTarget::Kind::command) {
    stop_command(printer);
    pass_on_output(printer);
    say(printer.printer, quoted_command(printer.name) + " " + reason);
  } else {
    say(printer.printer, printer.name + ": " + reason);
  }
}

PrinterFailure WindowsPrinterPort::close(int handle) {
  const auto it = open_.find(handle);
  if (it == open_.end()) return PrinterFailure::none;
  std::unique_ptr<OpenedPrinter> printer = std::move(it->second);
  open_.erase(it);
  PrinterFailure failure = PrinterFailure::none;
  if (!printer->failed) {
    if (printer->kind == PrinterTarget::Kind::command) failure = finish_command_job(*printer);
    if (printer->kind == PrinterTarget::Kind::spooler) failure = finish_spooler_job(*printer);
  }
  release(*printer);
  return failure;
}

// Waits until the command has taken every byte of the job from its pipe. One that takes none
// for the timeout has stalled; one that ends first has left the job unfinished.
WindowsPrinterPort::Taken WindowsPrinterPort::wait_until_taken(OpenedPrinter& printer) {
  Clock::time_point deadline = Clock::now() + settings_.timeout;
  long long last_unread = -1;
  for (int step_ms = 1;; step_ms = std::min(step_ms * 2, 50)) {
    const DWORD unread = unread_bytes(printer);
    if (unread == 0) return Taken::all;
    if (has_ended(printer)) return Taken::reader_gone;
    if (unread != last_unread) {
      last_unread = unread;
      deadline = Clock::now() + settings_.timeout;
    } else if (milliseconds_until(deadline) == 0) {
      return Taken::stalled;
    }
    WaitForSingleObject(printer.process,
                        static_cast<DWORD>(std::min(step_ms, milliseconds_until(deadline))));
  }
}

PrinterFailure WindowsPrinterPort::finish_command_job(OpenedPrinter& printer) {
  const Taken taken = wait_until_taken(printer);
  if (taken == Taken::stalled) {
    say_stalled(printer, "took no byte in %s");
    return printer_failure_for_windows_error(ERROR_TIMEOUT);
  }
  close_if_open(printer.handle);  // the end of the job: the command reads the end of its input
  if (WaitForSingleObject(printer.process, static_cast<DWORD>(settings_.timeout.count())) !=
      WAIT_OBJECT_0) {
    say_stalled(printer, taken == Taken::all ? "did not end within %s of the end of its report"
                                             : "stopped reading, and did not end within %s");
    return printer_failure_for_windows_error(ERROR_TIMEOUT);
  }
  has_ended(printer);
  pass_on_output(printer);
  const DWORD code = *printer.exit_code;
  if (taken == Taken::reader_gone) {
    say(printer.printer,
        quoted_command(printer.name) + " " + exit_text(code) + " before reading the whole report");
    return printer_failure_for_windows_error(ERROR_BROKEN_PIPE);
  }
  if (code == 0) return PrinterFailure::none;
  say(printer.printer, quoted_command(printer.name) + " " + exit_text(code));
  return printer_failure_for_windows_error(ERROR_BROKEN_PIPE);
}

PrinterFailure WindowsPrinterPort::finish_spooler_job(OpenedPrinter& printer) {
  EndPagePrinter(printer.spooler);
  const bool ended = EndDocPrinter(printer.spooler) != FALSE;
  const DWORD error = ended ? ERROR_SUCCESS : GetLastError();
  ClosePrinter(printer.spooler);
  printer.spooler = nullptr;
  if (ended) return PrinterFailure::none;
  say(printer.printer, spooler_name(printer.name) + ": " + windows_error_text(error));
  return printer_failure_for_windows_error(error);
}

}  // namespace dipolo
