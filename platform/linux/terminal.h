// The display on a Linux terminal: the display memory drawn into the controlling terminal
// (/dev/tty, also when standard output is redirected) with the renderer of terminal_render.h,
// the terminal's modes while the program runs, and their restoration on every ending.
//
// Without a controlling terminal the display is headless: the memory is kept and nothing is
// drawn. The screen is drawn at the terminal's top-left: cell for cell on an 80 x 25 terminal,
// the rest left blank on a larger one; a smaller one shows a window of the screen as large as
// the terminal that follows the cursor (window_start in screen_window.h). The alternate screen
// is never used, so the last frame stays in the terminal after the program ends.
#pragma once

#include <termios.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/interfaces.h"
#include "platform/key_decoder.h"
#include "platform/linux/terminfo.h"
#include "platform/terminal_render.h"

namespace dipolo {

// The terminal's signal handlers, set once at start-up, before the display is opened (after the
// process's own dispositions, set_process_signals in process.h): SIGTERM, SIGHUP, SIGINT,
// SIGQUIT and SIGABRT give back the terminal, once a display has taken it, and end the process
// with status 128 + signal; SIGWINCH repaints; SIGTSTP from outside gives the terminal back
// while stopped.
void install_signal_handlers();
// Puts the terminal's modes back and shows the cursor, where a display has taken the terminal,
// without drawing the last frame: for an ending that cannot wait (async-signal-safe).
void give_back_terminal_at_once();

class TerminalDisplay : public Display {
 public:
  // The display of this run. Opens the controlling terminal and reads its terminfo description
  // (kept for the keyboard's key capabilities, key_capabilities()), and turns off the
  // terminal's output processing so that frames arrive as sent.
  //
  // No controlling terminal: headless, silently. A terminal that cannot place the cursor (or
  // whose type terminfo does not know, or whose description cannot be read): a message on
  // standard error and headless; when `interactive` (standard input is that terminal) the
  // display is also refused(), and the run must end at start-up. So is an interactive run whose
  // /dev/tty cannot be opened, read or set up (interruptions are retried): one line names
  // /dev/tty and the reason, and the terminal is left as it was.
  static std::unique_ptr<TerminalDisplay> open(bool interactive);
  // A display with no terminal: the memory only.
  static std::unique_ptr<TerminalDisplay> headless();

  ~TerminalDisplay() override;  // finish(), then closes the terminal
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  DisplayMemory& memory() override { return memory_; }
  // Draws what changed since the last frame in one write (headless or finished: nothing). A
  // resize noted since is handled first.
  void present() override;
  // Presents, then sounds the terminal's bell.
  void beep() override;

  bool is_headless() const { return fd_ < 0; }
  // An interactive run on a terminal that cannot show the screen (see open()).
  bool refused() const { return refused_; }
  // The terminal's descriptor, open for reading and writing; -1 when headless.
  int tty_fd() const { return fd_; }
  // Becomes readable when the terminal has been resized; wait on it beside tty_fd() and call
  // handle_resize() when it is. -1 when headless.
  int resize_fd() const { return resize_read_; }
  // Empties resize_fd(), reads the terminal's size again and repaints everything (nothing when
  // present() has already dealt with the resize).
  void handle_resize();
  // Raw mode for reading keys: no echo, no line editing, no signals from the keyboard (Ctrl+C
  // arrives as byte 3), blocking reads of at least one byte. Only when standard input is the
  // terminal. A terminal that refuses it is given back as it was, undrawn, with one line on
  // standard error; the display is then refused() and false returned.
  bool enter_keyboard_mode();
  // The end of the display (idempotent): presents the last frame, resets the attributes, puts
  // the cursor where the memory has it, shows it in the terminal's default style and gives back
  // the terminal's modes exactly as they were found. Nothing is drawn afterwards.
  void finish();

  // The terminal's size (the screen's when headless).
  int terminal_rows() const { return view_.rows; }
  int terminal_columns() const { return view_.columns; }
  // The key capabilities of the terminal's description, read when asked (the keyboard asks
  // when the first key arrives, after the first frame); none when headless.
  std::vector<KeyCapability> key_capabilities() const;

 private:
  TerminalDisplay() = default;
  TerminalDisplay(int fd, std::unique_ptr<TerminfoDescription> description,
                  std::unique_ptr<TerminalCapabilities> caps, const termios& saved);

  // Puts back the modes found at the start, drawing nothing; the display is finished.
  void give_back_undrawn();
  void send(const std::string& bytes);
  void read_size();
  void take_resize();
  void update_emergency_restore();

  DisplayMemory memory_;
  TerminalView view_;
  std::unique_ptr<TerminfoDescription> description_;
  std::unique_ptr<TerminalCapabilities> caps_;
  int fd_ = -1;
  int resize_read_ = -1;
  int resize_write_ = -1;
  termios saved_{};
  bool finished_ = false;
  bool refused_ = false;
};

}  // namespace dipolo
