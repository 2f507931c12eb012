// console_probe.exe NAME: what the console of the running program NAME.exe looks like, for the
// tests of a console of the program's own: attaches to that console (the program's own, which
// no shell shares) and writes to standard output, one item a line, the buffer's size, the
// window's size, the title and the text of the window's rows (trailing blanks left out).
// Status 1 when no such program runs or its console cannot be read.
#include <windows.h>

#include <tlhelp32.h>

#include <cwchar>
#include <string>

namespace {

DWORD process_named(const wchar_t* name) {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  DWORD found = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    if (_wcsicmp(entry.szExeFile, name) == 0) found = entry.th32ProcessID;
  }
  CloseHandle(snapshot);
  return found;
}

std::string utf8(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  const DWORD pid = process_named(argv[1]);
  FreeConsole();
  if (pid == 0 || !AttachConsole(pid)) return 1;
  const HANDLE console =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (console == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(console, &info)) return 1;
  wchar_t title[1024] = L"";
  GetConsoleTitleW(title, 1024);
  std::string text = "buffer " + std::to_string(info.dwSize.X) + "x" +
                     std::to_string(info.dwSize.Y) + "\nwindow " +
                     std::to_string(info.srWindow.Right - info.srWindow.Left + 1) + "x" +
                     std::to_string(info.srWindow.Bottom - info.srWindow.Top + 1) + "\ntitle " +
                     utf8(title) + "\n";
  for (SHORT row = info.srWindow.Top; row <= info.srWindow.Bottom; ++row) {
    std::wstring line(static_cast<std::size_t>(info.dwSize.X), L' ');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(console, line.data(), static_cast<DWORD>(line.size()),
                                COORD{0, row}, &read);
    line.resize(read);
    while (!line.empty() && line.back() == L' ') line.pop_back();
    text += utf8(line) + "\n";
  }
  DWORD written = 0;
  WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  return 0;
}
