// The key decoder: the bytes a terminal sends for the keys pressed, turned into the PC keys of
// the line editor (platform/interfaces.h, namespace key). Pure: no I/O and no clock. The
// keyboard feeds it the bytes it has read, takes the keys that are complete, and, when the
// bytes so far are only the start of a sequence and nothing more arrives within a short time,
// asks it to settle them.
//
// What comes out for what comes in (a few of the rules):
//
//   ESC [ D, ESC O D                 key::left (both the normal and the application form)
//   ESC [ 1 ; 5 D, ESC O d           key::ctrl_left (xterm modifiers, rxvt)
//   ESC [ 1 ; 2 A                    key::up (Shift changes nothing on the cursor keys)
//   ESC [ 1 ; 3 D                    key::other (Alt with a named key)
//   ESC O P, ESC [ 11 ~, ESC [ [ A   key::function_1
//   ESC [ 1 ; 2 P, ESC [ 25 ~        key::modified_function
//   ESC [ 9 9 ; 9 z                  key::other: an unknown sequence is consumed whole, by the
//                                    syntax of control sequences; its bytes are never typed
//   ESC x                            key::alt_character (Alt with a letter, digit, - or =)
//   ESC ;                            key::other (Alt with any other character)
//   ESC, then nothing (settle)       27, the Esc key
//   127 or 8                         8, Backspace
//   0                                key::ctrl_2
//   C3 A9 (é)                        0x82, its code page 437 code
//   E2 98 BA (☺)                     key::typed_control + 1 (the symbol, not Ctrl+A)
//   E2 82 AC (€), or a malformed     key::unmappable (the editor sounds the bell)
//   UTF-8 sequence
//   E9 in ISO 8859-1 (é)             0x82: typed characters come in the locale's character set
//
// Key{0} never comes out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/charset.h"
#include "platform/interfaces.h"

namespace dipolo {

// One key capability of a terminal description: its terminfo name ("kcub1", "kf13",
// "kLFT5" ...) and the bytes the terminal sends for the key.
struct KeyCapability {
  std::string name;
  std::string sequence;
};

// The key capabilities the decoder knows, by terminfo name (C strings, as terminfo takes them).
// The keyboard asks the terminal description for exactly these.
std::span<const char* const> key_capability_names();

// The key a capability stands for; nullopt for a name the decoder does not know.
std::optional<Key> key_for_capability(std::string_view name);

// A table of byte sequences and their keys.
class KeyTable {
 public:
  enum class Result : std::uint8_t { none, partial, complete };
  struct Match {
    Result result = Result::none;
    Key key{};
    std::size_t length = 0;  // bytes of the complete sequence
    // Partial only: the longest entry that the bytes already begin with, if any (used when
    // the wait for more bytes ends).
    std::optional<Key> settled_key;
    std::size_t settled_length = 0;
  };

  // An empty table.
  KeyTable() = default;
  // The built-in table of the common xterm, vt220, tmux/screen, rxvt and Linux console
  // sequences (worked out by the compiler). Sequences added to it stand before the built-in
  // ones: an added sequence that the built-in table also has takes the key added.
  static KeyTable built_in();

  // A sequence already added keeps its first key.
  void add(std::string_view sequence, Key key);
  // Each sequence and key in turn, as add() does one by one.
  void add(std::span<const std::pair<std::string_view, Key>> entries);
  // The bytes at the start of a buffer: complete when they begin with an entry and cannot be
  // the start of a longer one; partial when all of them are the start of a longer entry;
  // none otherwise.
  Match match(std::span<const std::uint8_t> bytes) const;

 private:
  std::optional<Key> find(std::string_view sequence) const;

  std::vector<std::pair<std::string, Key>> added_;  // in byte order
  bool built_in_ = false;
  std::size_t longest_ = 0;
};

// The key of a typed character: its code page 437 code, or key::unmappable when code page 437
// lacks it. The symbol of a control code is key::typed_control plus that code (☺ U+263A is
// typed_control + 1, not Ctrl+A; ♥ typed_control + 3, not Ctrl+C), so that a typed or pasted
// symbol never acts as a control key.
Key typed_character_key(char32_t code_point);

class KeyDecoder {
 public:
  // The built-in table of the common xterm, vt220, tmux/screen, rxvt and Linux console
  // sequences only. Typed characters beyond ASCII come in `charset` (UTF-8 when none is given;
  // it must outlive the decoder).
  explicit KeyDecoder(const Charset* charset = nullptr);
  // The terminal's own key capabilities first (they win where a sequence means something
  // else in the built-in table), then the built-in table. Capabilities that do not start
  // with ESC are left out: single bytes keep their fixed meaning (both 8 and 127 are
  // Backspace whatever kbs says).
  explicit KeyDecoder(const std::vector<KeyCapability>& capabilities,
                      const Charset* charset = nullptr);

  void feed(std::uint8_t byte);
  void feed(std::span<const std::uint8_t> bytes);
  void feed(std::string_view bytes);

  // The next complete key, or nullopt when nothing is buffered or the buffered bytes are only
  // the start of a sequence (pending()).
  std::optional<Key> next();
  // Whether bytes are buffered that do not make a complete key yet.
  bool pending() const;
  // No more bytes came within the wait: the start of a sequence is taken as it stands (a lone
  // ESC is the Esc key; ESC [ with nothing after it is Alt+[ ...). nullopt when nothing is
  // buffered.
  std::optional<Key> settle();
  // Drops everything buffered.
  void clear();
  bool empty() const { return start_ == buffer_.size(); }

  const KeyTable& table() const { return table_; }

 private:
  struct Step {
    bool complete = false;  // false: partial, wait for more bytes
    Key key{};
    std::size_t length = 0;
    bool overlong = false;  // a control sequence cut off at its length limit
  };
  Step decode(std::span<const std::uint8_t> bytes, bool settling) const;
  Step decode_escape(std::span<const std::uint8_t> bytes, bool settling) const;
  Step take(const Step& step);
  std::span<const std::uint8_t> buffered() const;
  bool skip_swallowed();

  KeyTable table_;
  const Charset* charset_;
  std::vector<std::uint8_t> buffer_;
  std::size_t start_ = 0;  // the bytes before start_ have been decoded
  // The rest of an overlong control sequence is being dropped up to its final byte.
  bool swallowing_ = false;
};

// The next key of a keyboard that reads bytes into `decoder`, as every such keyboard takes it: a
// key already taken from the decoder (`ready`, kept by the keyboard's look for a waiting key)
// first, then each complete key. At the start of a sequence the rest may be on its way:
// `wait_for_rest(escape_timeout_ms)` waits that long for more bytes and returns whether some came;
// when none came, or the input has ended, the bytes are taken as they stand (a lone ESC is the
// Esc key). With nothing buffered it is key::end_of_input once the input has ended (`ended`, set
// by the waits), else `wait_for_key()` waits as long as it takes. Both waits feed the decoder
// what they read.
template <typename WaitForRest, typename WaitForKey>
Key read_decoded_key(KeyDecoder& decoder, std::optional<Key>& ready, const bool& ended,
                     int escape_timeout_ms, WaitForRest&& wait_for_rest,
                     WaitForKey&& wait_for_key) {
  if (ready) {
    const Key k = *ready;
    ready.reset();
    return k;
  }
  for (;;) {
    if (std::optional<Key> k = decoder.next()) return *k;
    if (decoder.pending()) {
      if (ended || !wait_for_rest(escape_timeout_ms)) {
        if (std::optional<Key> k = decoder.settle()) return *k;
      }
      continue;
    }
    if (ended) return Key{key::end_of_input};
    wait_for_key();
  }
}

// Whether such a keyboard has a key waiting, without waiting: a key already taken, a complete
// key in the decoder, or one after `take_available()` fed it what can be read at once (it returns
// whether it read anything); the start of a sequence counts as a key on its way.
template <typename TakeAvailable>
bool decoded_key_waiting(KeyDecoder& decoder, std::optional<Key>& ready,
                         TakeAvailable&& take_available) {
  if (ready) return true;
  ready = decoder.next();
  if (ready) return true;
  if (take_available()) {
    ready = decoder.next();
    if (ready) return true;
  }
  return decoder.pending();
}

}  // namespace dipolo
