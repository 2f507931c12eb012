/*
 * Feeds the line editor from the console or from a redirected standard input. The console keyboard
 * turns input records into a queue of keys: read_key and key_waiting call take_events when the
 * queue is empty, and read_events translates the records. A break comes from another thread and
 * touches only an event object, never the queue. The stream keyboard pulls raw bytes through
 * read_raw, decodes them into a buffer and hands that out piecemeal from read_into. In both, the
 * end of input is remembered and the source is not read again.
 */
#include "platform/windows/keyboards.h"

#include <windows.h>

#include <algorithm>
#include <span>

#include "platform/charset.h"
#include "platform/deferred_standard_error.h"
#include "platform/key_decoder.h"
#include "platform/users_locale.h"

namespace dipolo {

// ---- ConsoleKeyboard ----

ConsoleKeyboard::ConsoleKeyboard(void* input, std::function<void()> before_wait,
                                 std::function<void()> on_resize)
    : input_(input),
      break_event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      before_wait_(std::move(before_wait)),
      on_resize_(std::move(on_resize)) {}

ConsoleKeyboard::~ConsoleKeyboard() {
  if (break_event_ != nullptr) CloseHandle(break_event_);
}

// Runs on the control handler's thread, so it only signals; the reading thread queues the key in
// take_events.
void ConsoleKeyboard::break_key() {
  if (break_event_ != nullptr) SetEvent(break_event_);
}

// True means the console could be read, not that a key was queued: a timeout, a modifier key or a
// resize leaves keys_ empty.
bool ConsoleKeyboard::take_events(bool wait) {
  if (break_event_ != nullptr && WaitForSingleObject(break_event_, 0) == WAIT_OBJECT_0) {
    // The break comes after the keys typed before it.
    ResetEvent(break_event_);
    DWORD waiting = 0;
    // ReadConsoleInputW blocks when there are no records, so the count is checked first.
    if (GetNumberOfConsoleInputEvents(input_, &waiting) && waiting > 0) read_events();
    keys_.push_back(Key{key::ctrl_break});
    return true;
  }
  DWORD count = 0;
  if (!GetNumberOfConsoleInputEvents(input_, &count)) return false;
  if (count == 0) {
    if (!wait) return true;
    if (before_wait_) before_wait_();
    // The break event comes second, so that the wait can cover the input handle alone when the
    // event could not be created.
    const HANDLE handles[2] = {input_, break_event_};
    const DWORD waited =
        WaitForMultipleObjects(break_event_ != nullptr ? 2 : 1, handles, FALSE, kWindowCheckMs);
    if (waited == WAIT_FAILED) return false;
    // The event is manual-reset, so it is still set after this wait; the nested call finds it at
    // the top, resets it and queues the break.
    if (waited == WAIT_OBJECT_0 + 1) return take_events(false);
    // No key yet: read_key loops and calls again, which runs before_wait_ once more.
    if (waited == WAIT_TIMEOUT) return true;
  }
  return read_events();
}

bool ConsoleKeyboard::read_events() {
  INPUT_RECORD records[64];
  DWORD read = 0;
  if (!ReadConsoleInputW(input_, records, 64, &read)) return false;
  for (DWORD i = 0; i < read; ++i) {
    const INPUT_RECORD& record = records[i];
    if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
      if (on_resize_) on_resize_();
      continue;
    }
    if (record.EventType != KEY_EVENT) continue;
    const KEY_EVENT_RECORD& k = record.Event.KeyEvent;
    const ConsoleKeyEvent event{k.bKeyDown != FALSE, k.wVirtualKeyCode,
                                static_cast<char16_t>(k.uChar.UnicodeChar), k.dwControlKeyState};
    const std::optional<Key> key = translator_.translate(event);
    if (!key) continue;
    // One record can stand for several presses of a held key: a count of 3 queues the key three
    // times, and a count of 0 still queues it once.
    for (WORD n = 0; n < std::max<WORD>(k.wRepeatCount, 1); ++n) keys_.push_back(*key);
  }
  return true;
}

Key ConsoleKeyboard::read_key() {
  // Loops because a successful take_events may bring no key. Keys already queued are handed out
  // before end_of_input.
  while (keys_.empty()) {
    if (ended_) return Key{key::end_of_input};
    if (!take_events(true)) ended_ = true;
  }
  const Key key = keys_.front();
  keys_.pop_front();
  return key;
}

bool ConsoleKeyboard::key_waiting() {
  if (keys_.empty() && !ended_ && !take_events(false)) ended_ = true;
  return !keys_.empty();
}

// A break already signalled survives this: its event stays set, and the next take_events queues
// key::ctrl_break.
void ConsoleKeyboard::discard_pending() {
  keys_.clear();
  if (!ended_) FlushConsoleInputBuffer(input_);
}

// ---- HandleStreamKeyboard ----

HandleStreamKeyboard::HandleStreamKeyboard(void* input, std::function<void()> before_wait)
    : AnswerStream(nullptr), input_(input), before_wait_(std::move(before_wait)) {}

// Whether a read would not wait: a pipe that holds bytes or has no writer any more; a file or a
// device always.
bool HandleStreamKeyboard::readable_now() {
  if (GetFileType(input_) != FILE_TYPE_PIPE) return true;
  DWORD available = 0;
  // Peeking fails once the writer has gone and the pipe is empty; the read then returns at once
  // and reports the end.
  if (!PeekNamedPipe(input_, nullptr, 0, nullptr, &available, nullptr)) return true;
  return available > 0;
}

// 0 means nothing is there yet, which happens only when may_block is false; nullopt means the end.
std::optional<std::size_t> HandleStreamKeyboard::read_raw(std::span<std::uint8_t> room,
                                                          bool may_block) {
  if (!readable_now()) {
    if (!may_block) return 0;
    if (before_wait_) before_wait_();
  }
  DWORD read = 0;
  if (ReadFile(input_, room.data(), static_cast<DWORD>(room.size()), &read, nullptr) && read > 0) {
    return read;
  }
  // The end of the input (a pipe whose writer has gone, the end of a file), or an error reading
  // it, which ends it just the same.
  return std::nullopt;
}

// Gives the next decoded bytes, reading more only when decoded_ is used up. With 10 bytes decoded
// and room for 4, three calls return 4, 4 and 2.
std::optional<std::size_t> HandleStreamKeyboard::read_into(std::span<std::uint8_t> room,
                                                           bool may_block) {
  // A loop, since a read may decode to nothing, for instance when a character's bytes are still
  // incomplete.
  while (decoded_begin_ == decoded_.size()) {
    decoded_.clear();
    decoded_begin_ = 0;
    if (input_ended_) return std::nullopt;
    std::array<std::uint8_t, kBufferSize> raw{};
    const std::optional<std::size_t> read = read_raw(raw, may_block);
    if (!read) {
      input_ended_ = true;
      // finish may still add bytes the decoder held back. They are handed out first; nullopt
      // follows once the buffer is empty again.
      decoder_.finish(decoded_);
    } else if (*read == 0) {
      return 0;
    } else {
      decoder_.feed(std::span<const std::uint8_t>(raw.data(), *read), decoded_);
    }
    keep_warnings();
  }
  const std::size_t count = std::min(room.size(), decoded_.size() - decoded_begin_);
  std::copy_n(decoded_.begin() + static_cast<std::ptrdiff_t>(decoded_begin_), count, room.begin());
  decoded_begin_ += count;
  return count;
}

// Said once the screen is given back, with the printers' messages.
void HandleStreamKeyboard::keep_warnings() {
  for (const AnswerWarning warning : decoder_.take_warnings()) {
    switch (warning) {
      case AnswerWarning::utf16le_without_mark:
        defer_standard_error(translate(
            "dipolo: standard input looks like UTF-16LE without its byte-order mark; it is "
            "read as UTF-16LE\n"));
        break;
      case AnswerWarning::utf16be_without_mark:
        defer_standard_error(translate(
            "dipolo: standard input looks like UTF-16BE without its byte-order mark; it is "
            "read as UTF-16BE\n"));
        break;
      case AnswerWarning::odd_byte_count:
        defer_standard_error(translate(
            "dipolo: standard input is UTF-16 with an odd number of bytes; its last byte is "
            "left out\n"));
        break;
      case AnswerWarning::unpaired_surrogate:
        defer_standard_error(translate(
            "dipolo: standard input is UTF-16 with half of a surrogate pair; it is read as "
            "U+FFFD\n"));
        break;
      case AnswerWarning::not_utf8:
        defer_standard_error(translate(
            "dipolo: standard input is neither UTF-8 nor UTF-16; the bytes that are not UTF-8 "
            "are read in code page 437\n"));
        break;
    }
  }
}

}  // namespace dipolo
