#include "platform/windows/own_console.h"

#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/users_locale.h"
#include "platform/windows/text.h"

namespace dipolo {

namespace {

int g_own = -1;  // not yet asked
bool g_text = false;
bool g_held = false;

// A key that says "go on": a key pressed, not a modifier alone.
bool is_a_key(const INPUT_RECORD& record) {
  if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) return false;
  switch (record.Event.KeyEvent.wVirtualKeyCode) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL: return false;
    default: return true;
  }
}

}  // namespace

bool console_of_its_own() {
  if (g_own < 0) {
    DWORD processes[2];
    g_own = GetConsoleProcessList(processes, 2) == 1 ? 1 : 0;
  }
  return g_own == 1;
}

void note_console_text() {
  if (g_text) return;
  g_text = true;
  // The run that ends by returning from main (the usage, the version) holds the window too.
  if (console_of_its_own()) std::atexit(hold_console_of_its_own);
}

void hold_console_of_its_own() {
  if (g_held || !g_text || !console_of_its_own()) return;
  g_held = true;
  const HANDLE output =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  const HANDLE input =
      CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (output != INVALID_HANDLE_VALUE && input != INVALID_HANDLE_VALUE) {
    const std::wstring line = widen(translate("Press a key to close this window.\n"));
    DWORD written = 0;
    WriteConsoleW(output, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    DWORD mode = 0;
    const bool has_mode = GetConsoleMode(input, &mode);
    // Keys as events, Ctrl+C among them; what was typed before the line was there is dropped.
    SetConsoleMode(input, 0);
    FlushConsoleInputBuffer(input);
    INPUT_RECORD record{};
    DWORD read = 0;
    while (ReadConsoleInputW(input, &record, 1, &read) && read == 1 && !is_a_key(record)) {
    }
    if (has_mode) SetConsoleMode(input, mode);
  }
  if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
  if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
}

}  // namespace dipolo
