#include "platform/windows/keyboards.h"

#include <windows.h>

#include <algorithm>
#include <span>

#include "platform/charset.h"
#include "platform/key_decoder.h"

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

void ConsoleKeyboard::break_key() {
  if (break_event_ != nullptr) SetEvent(break_event_);
}

bool ConsoleKeyboard::take_events(bool wait) {
  if (break_event_ != nullptr && WaitForSingleObject(break_event_, 0) == WAIT_OBJECT_0) {
    // The break comes after the keys typed before it.
    ResetEvent(break_event_);
    DWORD waiting = 0;
    if (GetNumberOfConsoleInputEvents(input_, &waiting) && waiting > 0) read_events();
    keys_.push_back(Key{key::ctrl_break});
    return true;
  }
  DWORD count = 0;
  if (!GetNumberOfConsoleInputEvents(input_, &count)) return false;
  if (count == 0) {
    if (!wait) return true;
    if (before_wait_) before_wait_();
    const HANDLE handles[2] = {input_, break_event_};
    const DWORD waited =
        WaitForMultipleObjects(break_event_ != nullptr ? 2 : 1, handles, FALSE, kWindowCheckMs);
    if (waited == WAIT_FAILED) return false;
    if (waited == WAIT_OBJECT_0 + 1) return take_events(false);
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
    for (WORD n = 0; n < std::max<WORD>(k.wRepeatCount, 1); ++n) keys_.push_back(*key);
  }
  return true;
}

Key ConsoleKeyboard::read_key() {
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

void ConsoleKeyboard::discard_pending() {
  keys_.clear();
  if (!ended_) FlushConsoleInputBuffer(input_);
}

// ---- HandleStreamKeyboard ----

HandleStreamKeyboard::HandleStreamKeyboard(void* input, std::function<void()> before_wait)
    : input_(input), before_wait_(std::move(before_wait)) {}

Key HandleStreamKeyboard::read_key() {
  for (;;) {
    if (buffered() == 0) {
      if (ended_) return Key{key::end_of_input};
      fill(true);
      continue;
    }
    const std::uint8_t b = buffer_[begin_];
    if (b < 0x80) {
      ++begin_;
      return b == 0 ? Key{key::ctrl_2} : Key{b};
    }
    const CharStep u =
        decode_utf8(std::span<const std::uint8_t>(buffer_.data() + begin_, buffered()));
    if (u.result == CharStep::Result::partial && !ended_) {
      fill(true);
      continue;
    }
    if (u.result == CharStep::Result::complete) {
      begin_ += u.length;
      return typed_character_key(u.code_point);
    }
    // Not UTF-8 (or cut off by the end of the input): the byte is its own code page 437
    // character.
    ++begin_;
    return Key{b};
  }
}

bool HandleStreamKeyboard::key_waiting() {
  if (buffered() > 0) return true;
  if (ended_) return false;
  fill(false);
  return buffered() > 0;
}

void HandleStreamKeyboard::discard_pending() {
  begin_ = 0;
  end_ = 0;
}

// Whether a read would not wait: a pipe that holds bytes or has no writer any more; a file or a
// device always.
bool HandleStreamKeyboard::readable_now() {
  if (GetFileType(input_) != FILE_TYPE_PIPE) return true;
  DWORD available = 0;
  if (!PeekNamedPipe(input_, nullptr, 0, nullptr, &available, nullptr)) return true;
  return available > 0;
}

bool HandleStreamKeyboard::fill(bool may_block) {
  // Keep the unread bytes (at most the start of one UTF-8 sequence) at the front.
  if (begin_ > 0) {
    std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(begin_),
              buffer_.begin() + static_cast<std::ptrdiff_t>(end_), buffer_.begin());
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == buffer_.size()) return false;
  if (!readable_now()) {
    if (!may_block) return false;
    if (before_wait_) before_wait_();
  }
  DWORD read = 0;
  if (ReadFile(input_, buffer_.data() + end_, static_cast<DWORD>(buffer_.size() - end_), &read,
               nullptr) &&
      read > 0) {
    end_ += read;
    return true;
  }
  // The end of the input (a pipe whose writer has gone, the end of a file), or an error reading
  // it, which ends it just the same.
  ended_ = true;
  return false;
}

}  // namespace dipolo
