#include "platform/windows/console_display.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/windows/own_console.h"

namespace dipolo {

namespace {

// The cursor's height in per cent of the cell: an underline as the console's own small cursor,
// and a block.
constexpr DWORD kUnderlineSize = 25;
constexpr DWORD kBlockSize = 100;

// One frame at a time on the screen, whichever thread draws or gives the console back.
CRITICAL_SECTION g_drawing;
bool g_drawing_ready = false;

struct Lock {
  Lock() { EnterCriticalSection(&g_drawing); }
  ~Lock() { LeaveCriticalSection(&g_drawing); }
};

}  // namespace

struct ConsoleDisplay::Saved {
  DWORD output_mode = 0;
  bool input_saved = false;
  DWORD input_mode = 0;
  WORD attributes = 0x07;
  CONSOLE_CURSOR_INFO cursor{};
  UINT input_code_page = 0;
  UINT output_code_page = 0;
  // In a console of the program's own: its size and title as they were.
  bool resized = false;
  COORD buffer_size{};
  SMALL_RECT window{};
  bool titled = false;
  std::wstring title;
};

namespace {

// The window and its buffer made `size`, whichever is larger now: the window may never be
// larger than its buffer.
void size_console(HANDLE output, COORD size, SMALL_RECT window) {
  const SMALL_RECT corner{0, 0, 0, 0};
  SetConsoleWindowInfo(output, TRUE, &corner);
  SetConsoleScreenBufferSize(output, size);
  SetConsoleWindowInfo(output, TRUE, &window);
}

}  // namespace

ConsoleDisplay::ConsoleDisplay() : saved_(std::make_unique<Saved>()) {
  if (!g_drawing_ready) {
    InitializeCriticalSection(&g_drawing);
    g_drawing_ready = true;
  }
}

std::unique_ptr<ConsoleDisplay> ConsoleDisplay::open() {
  std::unique_ptr<ConsoleDisplay> display(new ConsoleDisplay());
  const HANDLE output =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (output == INVALID_HANDLE_VALUE) return display;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  Saved& saved = *display->saved_;
  if (!GetConsoleScreenBufferInfo(output, &info) || !GetConsoleMode(output, &saved.output_mode) ||
      !GetConsoleCursorInfo(output, &saved.cursor)) {
    CloseHandle(output);
    return display;
  }
  saved.attributes = info.wAttributes;
  saved.input_code_page = GetConsoleCP();
  saved.output_code_page = GetConsoleOutputCP();
  display->output_ = output;
  if (console_of_its_own()) display->take_console();
  display->read_window(true);
  return display;
}

ConsoleDisplay::~ConsoleDisplay() {
  finish();
  if (output_ != nullptr) CloseHandle(output_);
}

// A console of the program's own looks like the program's: the screen's 80 x 25 for the window
// and its buffer (no margins, no scroll bar), and its name in the title.
void ConsoleDisplay::take_console() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(output_, &info)) return;
  Saved& saved = *saved_;
  saved.buffer_size = info.dwSize;
  saved.window = info.srWindow;
  if (info.dwSize.X != kScreenColumns || info.dwSize.Y != kScreenRows || info.srWindow.Left != 0 ||
      info.srWindow.Top != 0 || info.srWindow.Right != kScreenColumns - 1 ||
      info.srWindow.Bottom != kScreenRows - 1) {
    saved.resized = true;
    size_console(output_, COORD{kScreenColumns, kScreenRows},
                 SMALL_RECT{0, 0, kScreenColumns - 1, kScreenRows - 1});
  }
  std::wstring title(1024, L'\0');
  SetLastError(ERROR_SUCCESS);
  const DWORD length = GetConsoleTitleW(title.data(), static_cast<DWORD>(title.size()));
  if (length > 0 || GetLastError() == ERROR_SUCCESS) {
    title.resize(length);
    saved.title = title;
    saved.titled = SetConsoleTitleW(L"dipolo") != FALSE;
  }
}

void ConsoleDisplay::read_window(bool force) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(output_, &info)) return;
  const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  if (!force && rows == view_.rows && columns == view_.columns) return;
  // A new size: the screen is drawn again from the window's top-left as it is now.
  origin_x_ = info.srWindow.Left;
  origin_y_ = info.srWindow.Top;
  view_.invalidate(std::max(rows, 0), std::max(columns, 0));
  clear_outside_screen();
}

// A window larger than the screen shows nothing but the screen: the rest is cleared.
void ConsoleDisplay::clear_outside_screen() {
  const WORD blank = saved_->attributes;
  DWORD done = 0;
  for (int row = 0; row < view_.rows; ++row) {
    const int from = row < kScreenRows ? kScreenColumns : 0;
    if (from >= view_.columns) continue;
    const COORD at{static_cast<SHORT>(origin_x_ + from), static_cast<SHORT>(origin_y_ + row)};
    const DWORD count = static_cast<DWORD>(view_.columns - from);
    FillConsoleOutputCharacterW(output_, L' ', count, at, &done);
    FillConsoleOutputAttribute(output_, blank, count, at, &done);
  }
}

void ConsoleDisplay::present() {
  if (output_ == nullptr || finished_) return;
  Lock lock;
  if (finished_) return;
  read_window(false);
  const ConsoleFrame frame = console_frame(view_, memory_);
  std::vector<CHAR_INFO> buffer;
  for (const ConsoleRectangle& rect : frame.rectangles) {
    buffer.resize(rect.cells.size());
    for (std::size_t i = 0; i < rect.cells.size(); ++i) {
      buffer[i].Char.UnicodeChar = static_cast<WCHAR>(rect.cells[i].ch);
      buffer[i].Attributes = rect.cells[i].attr;
    }
    const COORD size{static_cast<SHORT>(rect.right - rect.left + 1),
                     static_cast<SHORT>(rect.bottom - rect.top + 1)};
    SMALL_RECT region{
        static_cast<SHORT>(origin_x_ + rect.left), static_cast<SHORT>(origin_y_ + rect.top),
        static_cast<SHORT>(origin_x_ + rect.right), static_cast<SHORT>(origin_y_ + rect.bottom)};
    WriteConsoleOutputW(output_, buffer.data(), size, COORD{0, 0}, &region);
  }
  if (view_.rows > 0 && view_.columns > 0) {
    SetConsoleCursorPosition(output_, COORD{static_cast<SHORT>(origin_x_ + frame.cursor_column),
                                            static_cast<SHORT>(origin_y_ + frame.cursor_row)});
  }
  if (!shape_known_ || shape_ != frame.cursor_shape) {
    CONSOLE_CURSOR_INFO cursor{};
    cursor.bVisible = frame.cursor_shape != CursorShape::hidden;
    cursor.dwSize = frame.cursor_shape == CursorShape::block ? kBlockSize : kUnderlineSize;
    if (frame.cursor_shape == CursorShape::hidden) cursor.dwSize = saved_->cursor.dwSize;
    SetConsoleCursorInfo(output_, &cursor);
    shape_known_ = true;
    shape_ = frame.cursor_shape;
  }
}

void ConsoleDisplay::beep() {
  if (output_ == nullptr || finished_) return;
  present();
  DWORD written = 0;
  WriteConsoleW(output_, L"\a", 1, &written, nullptr);
}

void ConsoleDisplay::handle_resize() {
  if (output_ == nullptr || finished_) return;
  present();
}

void ConsoleDisplay::enter_keyboard_mode(void* input) {
  if (output_ == nullptr || finished_) return;
  DWORD mode = 0;
  if (!GetConsoleMode(input, &mode)) return;
  input_ = input;
  saved_->input_mode = mode;
  saved_->input_saved = true;
  // Keys as key events: no line editing, no echo, Ctrl+C a key of its own, no mouse, no
  // terminal sequences; the window's size changes as events.
  mode &= ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                              ENABLE_MOUSE_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT);
  mode |= ENABLE_WINDOW_INPUT;
  SetConsoleMode(input, mode);
}

void ConsoleDisplay::finish() {
  if (finished_) return;
  if (output_ == nullptr) {
    finished_ = true;
    return;
  }
  Lock lock;
  if (finished_) return;
  read_window(false);
  if (console_cleared(memory_)) {
    // The screen the orderly end leaves, the PC's own default colours: the window is cleared in
    // the console's own colours, as the user had them.
    DWORD done = 0;
    for (int row = 0; row < view_.rows; ++row) {
      const COORD at{origin_x_, static_cast<SHORT>(origin_y_ + row)};
      const DWORD count = static_cast<DWORD>(view_.columns);
      FillConsoleOutputCharacterW(output_, L' ', count, at, &done);
      FillConsoleOutputAttribute(output_, saved_->attributes, count, at, &done);
    }
    view_.invalidate(view_.rows, view_.columns);
  } else {
    present();
  }
  place_cursor_below();
  give_back();
}

void ConsoleDisplay::finish_from_handler() {
  if (output_ == nullptr || finished_) return;
  Lock lock;
  if (finished_) return;
  place_cursor_below();
  give_back();
}

// The cursor at the start of the line below what the window shows of the screen, for the
// prompt that follows: below the window's last line, the buffer's next line (the window moves
// down to it), or, at the buffer's end, the buffer scrolled up by one line.
void ConsoleDisplay::place_cursor_below() {
  if (view_.rows <= 0 || view_.columns <= 0) return;
  const int below = console_row_below_written(view_, memory_);
  if (below < view_.rows) {
    SetConsoleCursorPosition(output_, COORD{origin_x_, static_cast<SHORT>(origin_y_ + below)});
    return;
  }
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(output_, &info)) return;
  const SHORT last = static_cast<SHORT>(origin_y_ + view_.rows - 1);
  if (last + 1 < info.dwSize.Y) {
    SetConsoleCursorPosition(output_, COORD{origin_x_, static_cast<SHORT>(last + 1)});
    return;
  }
  const SMALL_RECT moved{0, 1, static_cast<SHORT>(info.dwSize.X - 1), last};
  CHAR_INFO blank{};
  blank.Char.UnicodeChar = L' ';
  blank.Attributes = saved_->attributes;
  ScrollConsoleScreenBufferW(output_, &moved, nullptr, COORD{0, 0}, &blank);
  SetConsoleCursorPosition(output_, COORD{origin_x_, last});
}

void ConsoleDisplay::give_back() {
  const Saved& saved = *saved_;
  SetConsoleTextAttribute(output_, saved.attributes);
  SetConsoleCursorInfo(output_, &saved.cursor);
  SetConsoleMode(output_, saved.output_mode);
  if (saved.input_saved) SetConsoleMode(input_, saved.input_mode);
  if (GetConsoleCP() != saved.input_code_page) SetConsoleCP(saved.input_code_page);
  if (GetConsoleOutputCP() != saved.output_code_page) SetConsoleOutputCP(saved.output_code_page);
  if (saved.resized) size_console(output_, saved.buffer_size, saved.window);
  if (saved.titled) SetConsoleTitleW(saved.title.c_str());
  finished_ = true;
}

}  // namespace dipolo
