// The display in the page: the display memory drawn into the page's terminal (xterm.js) by the
// shared renderer, with xterm.js's capabilities (xterm_description.h). The page's terminal does
// not blink, so the display blinks the blinking cells itself at the PC's rate: their characters
// shown and hidden by turns (the keyboard repaints at each change while it waits for a key). The
// cursor's shapes are the renderer's, as on a Linux terminal. A terminal smaller than the screen
// shows a window of it that follows the cursor (window_start); the size is read at every frame.
//
// Without a terminal (the node command) the display is headless: the memory only.
#pragma once

#include <string>

#include "platform/interfaces.h"
#include "platform/terminal_render.h"
#include "platform/web/blink.h"

namespace dipolo {

class PageDisplay : public Display {
 public:
  explicit PageDisplay(bool terminal);

  DisplayMemory& memory() override { return memory_; }
  void present() override;
  void beep() override;

  // Milliseconds until the blink changes what is shown; negative when nothing blinks.
  double until_blink_change() const;
  // The last frame and the terminal's default attributes and cursor (idempotent); nothing is
  // drawn afterwards.
  void finish();

 private:
  void draw(std::string& out);

  DisplayMemory memory_;
  TerminalCapabilities caps_;
  TerminalView view_;
  bool terminal_;
  bool finished_ = false;
};

}  // namespace dipolo
