/*
 * Ends a run from the console's control handler or from a failed allocation, and writes bytes to
 * Windows handles with errno set on failure. Both endings follow one path: kill the registered
 * jobs, call the restore callback if one is set, then ExitProcess. The job table is shared between
 * the threads that run print commands and the handler's thread, so its slots are atomics and no
 * lock is taken. The callbacks are plain globals, which have to be stored before the handler is
 * installed.
 */
#include "platform/windows/end_of_run.h"

#include <windows.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <new>

#include "platform/machine.h"
#include "platform/windows/locale.h"
#include "platform/windows/own_console.h"
#include "platform/windows/text.h"

namespace dipolo {

namespace {

// A null slot is free. With all eight taken, register_job records nothing and kill_jobs does not
// reach that job.
constexpr std::size_t kJobSlots = 8;
std::array<std::atomic<HANDLE>, kJobSlots> g_jobs{};

std::function<bool()> g_on_break;
std::function<void()> g_restore;

constexpr int kBreakStatus = 130;   // 128 + SIGINT, as on Linux
constexpr int kHangUpStatus = 129;  // 128 + SIGHUP

[[noreturn]] void end_from_console(int status) {
  kill_jobs();
  if (g_restore) g_restore();
  ExitProcess(static_cast<UINT>(status));
}

// Returning TRUE tells Windows the event is dealt with, so the program runs on. end_from_console
// never returns, which is why no case falls into the next.
BOOL WINAPI console_control(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      if (g_on_break && g_on_break()) return TRUE;
      end_from_console(kBreakStatus);
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: end_from_console(kHangUpStatus);
    default: return FALSE;
  }
}

}  // namespace

void write_deferred_standard_error() {
  write_to_handle(GetStdHandle(STD_ERROR_HANDLE), take_deferred_standard_error());
}

namespace {

// errno for a failed write, as the C library would give it (main says strerror(errno)).
void set_errno_of(DWORD error) {
  switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: errno = ENOSPC; break;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: errno = EPIPE; break;
    case ERROR_INVALID_HANDLE: errno = EBADF; break;
    default: errno = EIO;
  }
}

}  // namespace

// A handle is taken for a console when GetConsoleMode succeeds on it. With no usable handle,
// writing nothing still counts as success.
bool write_to_handle(void* handle, std::string_view bytes) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return bytes.empty();
  }
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    if (!bytes.empty()) note_console_text();
    const std::wstring text = widen(bytes);
    std::size_t done = 0;
    while (done < text.size()) {
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 8192));
      // A write that takes nothing counts as a failure, or the loop would never end. 20000 UTF-16
      // units go out as 8192, 8192 and 3616.
      if (!WriteConsoleW(handle, text.data() + done, chunk, &written, nullptr) || written == 0) {
        set_errno_of(GetLastError());
        return false;
      }
      done += written;
    }
    return true;
  }
  if (!write_bytes_to_handle(handle, bytes)) {
    set_errno_of(GetLastError());
    return false;
  }
  return true;
}

bool write_bytes_to_handle(void* handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
    if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

void register_job(void* job) {
  for (auto& slot : g_jobs) {
    HANDLE expected = nullptr;
    if (slot.compare_exchange_strong(expected, job)) return;
  }
}

void unregister_job(void* job) {
  for (auto& slot : g_jobs) {
    HANDLE expected = job;
    // A failed exchange overwrites `expected`, so it is set afresh for each slot.
    slot.compare_exchange_strong(expected, nullptr);
  }
}

void kill_jobs() {
  for (auto& slot : g_jobs) {
    const HANDLE job = slot.load();
    if (job != nullptr) TerminateJobObject(job, 1);
  }
}

void install_console_control_handler(std::function<bool()> on_break,
                                     std::function<void()> restore) {
  g_on_break = std::move(on_break);
  g_restore = std::move(restore);
  SetConsoleCtrlHandler(console_control, TRUE);
}

void end_when_memory_runs_out() {
  // operator new calls its handler again and again until memory is found; this one ends the
  // process instead of returning.
  std::set_new_handler([] { end_out_of_memory(); });
}

void end_out_of_memory() {
  // Nothing here may allocate.
  kill_jobs();
  // The console is given back first, so that the line below is written to the restored screen.
  if (g_restore) g_restore();
  static constexpr char kLine[] = "dipolo: out of memory\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), kLine, sizeof kLine - 1, &written, nullptr);
  ExitProcess(static_cast<UINT>(kOutOfMemoryStatus));
}

}  // namespace dipolo
