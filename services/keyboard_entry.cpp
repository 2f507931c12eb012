// Keyboard entry: the prompt, the edited line, the field read from it and the redo.

#include "services/keyboard_entry.h"

#include <optional>
#include <string>

#include "platform/ascii.h"
#include "services/errors.h"
#include "services/messages.h"

namespace dipolo {

namespace {

constexpr std::uint16_t kEnter = ascii::carriage_return;
constexpr std::uint16_t kLineFeed = ascii::line_feed;

// Whatever way an entry ends, the cursor is hidden again: outside keyboard entry the screen
// shows none.
class HideCursorAtEnd {
 public:
  explicit HideCursorAtEnd(TextScreen& screen) : screen_(screen) {}
  ~HideCursorAtEnd() { screen_.set_cursor_shape(CursorShape::hidden); }
  HideCursorAtEnd(const HideCursorAtEnd&) = delete;
  HideCursorAtEnd& operator=(const HideCursorAtEnd&) = delete;

 private:
  TextScreen& screen_;
};

}  // namespace

KeyboardEntry::KeyboardEntry(TextScreen& screen, Keyboard& keyboard, ConsoleOutput& console)
    : screen_(screen), keyboard_(keyboard), console_(console) {}

Single KeyboardEntry::input_single(std::string_view prompt, std::source_location where) {
  return run_entry(prompt, FieldKind::number, where).number;
}

std::string KeyboardEntry::input_text(std::string_view prompt, std::source_location where) {
  return run_entry(prompt, FieldKind::text, where).text;
}

FieldResult KeyboardEntry::run_entry(std::string_view prompt, FieldKind kind,
                                     std::source_location where) {
  for (;;) {
    screen_.write_text(prompt);
    screen_.write_text("? ");
    const std::string line = edit_line(where);
    screen_.end_line();
    FieldResult field = kind == FieldKind::number ? read_number_field(line) : read_text_field(line);
    switch (field.status) {
      case FieldResult::Status::ok: return field;
      case FieldResult::Status::overflow:
        screen_.end_line();
        write_message(run_time_error_id(err::overflow));
        break;
      case FieldResult::Status::type_mismatch:
        screen_.end_line();
        write_message(run_time_error_id(err::type_mismatch));
        break;
      case FieldResult::Status::malformed: break;
    }
    // One line left as it was under the answer, the message, and the prompt again below it.
    screen_.end_line();
    write_message(msg::redo_from_start);
    screen_.end_line();
  }
}

std::string KeyboardEntry::edit_line(std::source_location where) {
  const bool redirected = !console_.stdin_is_console();
  LineEditor editor(screen_);
  HideCursorAtEnd hide_cursor(screen_);
  struct CountRedraws {
    const LineEditor& editor;
    unsigned long& total;
    ~CountRedraws() { total += editor.redraws(); }
  } count_redraws{editor, redraws_};

  std::optional<Key> pending;
  for (;;) {
    Key key = pending ? *pending : next_key(redirected);
    pending.reset();
    if (LineEditor::places_character(key)) {
      // Characters typed ahead are placed together, with one redraw; the first key that is not
      // a character waits until they are placed.
      std::string group(1, LineEditor::character_of(key));
      while (group.size() < kTypeAheadLimit && keyboard_.key_waiting()) {
        const Key more = next_key(redirected);
        if (!LineEditor::places_character(more)) {
          pending = more;
          break;
        }
        group.push_back(LineEditor::character_of(more));
      }
      editor.place_group(group);
      continue;
    }
    // From a redirected input a line feed ends the answer as a carriage return does.
    if (redirected && (key.code == kEnter || key.code == kLineFeed)) {
      skip_line_feed_ = key.code == kEnter;
      key = Key{kEnter};
    }
    switch (editor.feed(key)) {
      case LineEditor::Outcome::editing: break;
      case LineEditor::Outcome::done: return editor.text();
      case LineEditor::Outcome::user_break: raise_user_break();
      case LineEditor::Outcome::input_ended: raise_error(err::input_past_end, where);
    }
  }
}

Key KeyboardEntry::next_key(bool redirected) {
  for (;;) {
    if (!keyboard_.key_waiting()) screen_.display().present();
    const Key key = keyboard_.read_key();
    const bool second_half_of_line_end = skip_line_feed_ && redirected && key.code == kLineFeed;
    skip_line_feed_ = false;
    if (!second_half_of_line_end) return key;
  }
}

void KeyboardEntry::write_message(std::uint16_t message_id) {
  screen_.write_text(message_or_unprintable(message_id));
}

}  // namespace dipolo
