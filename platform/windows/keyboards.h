// The two keyboards of a run on Windows: the console, when standard input is the console, and a
// redirected standard input read as if typed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "platform/answer_stream.h"
#include "platform/interfaces.h"
#include "platform/windows/answer_encoding.h"
#include "platform/windows/console_keys.h"

namespace dipolo {

// The console's keyboard: key events (ReadConsoleInputW) through the console's key table
// (console_keys.h). The console must be in keyboard mode (ConsoleDisplay::enter_keyboard_mode).
// Ctrl+Break reaches the program through its control handler, which calls break_key(): the
// keyboard's next key after those typed before it is then key::ctrl_break. (So does Ctrl+C
// where the console sends it as a signal, as wine does; Windows' own console sends it as a key
// event, the control code 3, while the keyboard reads it.)
class ConsoleKeyboard : public Keyboard {
 public:
  // How often the window is looked at while waiting for a key (the console need not send an
  // event when the window changes size).
  static constexpr unsigned kWindowCheckMs = 250;

  // `input` is the console's input HANDLE. before_wait runs each time the keyboard is about to
  // wait for the user, and again at every window check while it waits (the display is
  // presented then, which reads the window's size); on_resize runs on a window-size event.
  ConsoleKeyboard(void* input, std::function<void()> before_wait, std::function<void()> on_resize);
  ~ConsoleKeyboard() override;
  ConsoleKeyboard(const ConsoleKeyboard&) = delete;
  ConsoleKeyboard& operator=(const ConsoleKeyboard&) = delete;

  // The next key; key::end_of_input, from then on, when the console can no longer be read.
  Key read_key() override;
  bool key_waiting() override;
  // Drops the keys taken and the events the console holds unread.
  void discard_pending() override;

  // Ctrl+Break, from the console's control handler (any thread).
  void break_key();

 private:
  // Takes the events the console has; waits for them first when `wait`. False when the console
  // cannot be read.
  bool take_events(bool wait);
  // Reads the events the console holds (at least one must be there).
  bool read_events();

  void* input_;
  void* break_event_;  // set by break_key()
  std::function<void()> before_wait_;
  std::function<void()> on_resize_;
  ConsoleKeyTranslator translator_;
  std::deque<Key> keys_;
  bool ended_ = false;
};

// A redirected standard input (a HANDLE: a pipe or a file), read as if typed, as on Linux
// (platform/answer_stream.h), once its encoding is known from its first bytes (UTF-16 by its
// mark, UTF-8 with or without one: answer_encoding.h); a warning on the way is kept for
// standard error. Read in binary with ReadFile: Ctrl+Z is a character and line ends are not
// rewritten.
class HandleStreamKeyboard : public AnswerStream {
 public:
  explicit HandleStreamKeyboard(void* input, std::function<void()> before_wait = {});

 private:
  bool readable_now();
  std::optional<std::size_t> read_into(std::span<std::uint8_t> room, bool may_block) override;
  // The handle's next bytes (nullopt at its end), as read_into reads them.
  std::optional<std::size_t> read_raw(std::span<std::uint8_t> room, bool may_block);
  void keep_warnings();

  void* input_;
  std::function<void()> before_wait_;
  AnswerDecoder decoder_;
  std::string decoded_;  // decoded bytes not yet handed to the stream
  std::size_t decoded_begin_ = 0;
  bool input_ended_ = false;
};

}  // namespace dipolo
