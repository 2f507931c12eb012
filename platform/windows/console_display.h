// The display on the Windows console: the display memory drawn with the classic console API
// (WriteConsoleOutputW, only the rectangles that changed: console_frame.h) into the console
// window the program was started in (CONOUT$, also when standard output is redirected).
//
// The screen is drawn at the window's top-left as it was at the start: cell for cell in an
// 80 x 25 window, the rest cleared on a larger one; a smaller window shows the part of the
// screen that follows the cursor. The window's size is read before every wait for a key and on
// each window-size event, and a change repaints everything. The cursor is an underline while
// typing in overwrite mode, a block in insert mode, hidden otherwise (SetConsoleCursorInfo).
//
// Without a console the display is headless: the memory is kept and nothing is drawn. Every
// ending gives back what the run changed: the console's input and output modes, the text
// colours, the cursor's size and visibility, and the input and output code pages (a print
// command that shares the console may have changed them). In a console of the program's own
// (own_console.h) the window and its buffer are the screen's 80 x 25 and the title "dipolo"
// while it runs, and given back at the end; a console shared with a shell is never resized.
#pragma once

#include <memory>

#include "platform/interfaces.h"
#include "platform/windows/console_frame.h"

namespace dipolo {

class ConsoleDisplay : public Display {
 public:
  // The display of this run: the console's screen buffer, or headless without one.
  static std::unique_ptr<ConsoleDisplay> open();

  ~ConsoleDisplay() override;  // finish()
  ConsoleDisplay(const ConsoleDisplay&) = delete;
  ConsoleDisplay& operator=(const ConsoleDisplay&) = delete;

  DisplayMemory& memory() override { return memory_; }
  // Reads the window's size (a change repaints everything) and draws what changed.
  void present() override;
  // Presents, then sounds the console's bell.
  void beep() override;

  bool is_headless() const { return output_ == nullptr; }
  // The window's size changed (a window-size event): read it again and repaint.
  void handle_resize();
  // Keys for the keyboard from the console's input (a HANDLE): no line editing, no echo,
  // Ctrl+C as a key, window-size events on.
  void enter_keyboard_mode(void* input);
  // The end of the display (idempotent): presents the last frame (a screen cleared to blanks on
  // black is cleared in the console's own colours instead), puts the cursor at the start of the
  // line below what the window shows, for the prompt that follows, and gives the console back
  // as it was found. Nothing is drawn afterwards.
  void finish();
  // The same without the last frame, from the console's control handler on its own thread
  // (it waits for a frame being drawn to be done).
  void finish_from_handler();

  int window_rows() const { return view_.rows; }
  int window_columns() const { return view_.columns; }

  struct Saved;

 private:
  ConsoleDisplay();
  void read_window(bool force);
  // In a console of the program's own: its window, buffer and title made the program's.
  void take_console();
  void clear_outside_screen();
  void place_cursor_below();
  void give_back();

  DisplayMemory memory_;
  ConsoleView view_;
  void* output_ = nullptr;  // the console's screen buffer (HANDLE); null when headless
  void* input_ = nullptr;   // the console's input, once in keyboard mode
  std::unique_ptr<Saved> saved_;
  short origin_x_ = 0;  // the window's top-left in the screen buffer
  short origin_y_ = 0;
  bool shape_known_ = false;
  CursorShape shape_ = CursorShape::hidden;
  bool finished_ = false;
};

}  // namespace dipolo
