// What typing costs the terminal: keyboard entry over a display whose frames go through the
// terminal renderer (xterm-256color), with keys that arrive one at a time or in bursts.
//
//   typed key at the end of the line: <b> bytes/key, <c> cells changed/key, <f> frames/key
//   16 pasted characters:             <f> frames, <r> redraws, <b> bytes per paste
//
// Each figure follows a painted screen with the prompt shown; that frame is not counted.
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/rendered_display.h"
#include "platform/interfaces.h"
#include "platform/linux/terminfo.h"
#include "platform/terminal_render.h"
#include "services/console_output.h"
#include "services/keyboard_entry.h"
#include "services/text_screen.h"

namespace {

using namespace dipolo;

using bench::RenderedDisplay;

// Keys in bursts: the keys of one burst wait together; the next arrives when the program waits.
class BurstKeyboard : public Keyboard {
 public:
  void burst(std::string_view keys) { bursts_.emplace_back(keys); }
  Key read_key() override {
    if (current_.empty()) {
      current_ = bursts_.front();
      bursts_.pop_front();
    }
    const auto c = static_cast<unsigned char>(current_.front());
    current_.erase(0, 1);
    return Key{c};
  }
  bool key_waiting() override { return !current_.empty(); }
  void discard_pending() override { current_.clear(); }

 private:
  std::deque<std::string> bursts_;
  std::string current_;
};

class SilentConsole : public Console {
 public:
  bool stdin_is_console() override { return true; }
  bool stdout_is_console() override { return false; }
  bool output_on_display() override { return false; }
  void write(std::string_view) override {}
};

struct Entry {
  std::vector<RenderedDisplay::Frame> frames;  // one per burst: what the terminal got for it
  unsigned long redraws = 0;                   // the redraws of the bursts (Enter's excluded)
};

// One entry after a prompt at row 10, on a painted screen; the bursts, then Enter. The first
// frame (the prompt, shown before the first key) is left out: every other frame follows one
// burst, since the entry presents only when it is about to wait.
Entry type_entry(const TerminalCapabilities* caps, const std::vector<std::string>& bursts) {
  RenderedDisplay display(caps);
  TextScreen screen(display);
  BurstKeyboard keyboard;
  SilentConsole console;
  ConsoleOutput output(console, screen);
  KeyboardEntry entry(screen, keyboard, output);
  screen.clear_screen();
  display.present();
  screen.move_cursor(10, 6);
  for (const std::string& b : bursts) keyboard.burst(b);
  keyboard.burst("\r");
  entry.input_text(" FRECUENCIA EN MHZ:");
  Entry result;
  result.frames.assign(display.frames.begin() + 2, display.frames.end());
  result.redraws = entry.redraws() - 1;
  return result;
}

std::string escaped(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == 0x1B) {
      out += "\\e";
    } else if (c < 32 || c >= 127) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

}  // namespace

int main() {
  const std::optional<TerminalCapabilities> caps = load_terminal_capabilities("xterm-256color");
  if (!caps) std::printf("(no terminfo entry for xterm-256color: bytes are not measured)\n");
  const TerminalCapabilities* c = caps ? &*caps : nullptr;

  constexpr int kKeys = 40;
  std::vector<std::string> keys;
  for (int i = 0; i < kKeys; ++i) keys.emplace_back(1, static_cast<char>('a' + i % 26));
  const Entry typed = type_entry(c, keys);
  std::size_t bytes = 0;
  long cells = 0;
  for (const auto& frame : typed.frames) {
    bytes += frame.bytes.size();
    cells += frame.cells_changed;
  }
  std::printf(
      "typed key at the end of the line: %.2f bytes/key, %.2f cells changed/key, "
      "%.2f frames/key\n",
      static_cast<double>(bytes) / kKeys, static_cast<double>(cells) / kKeys,
      static_cast<double>(typed.frames.size()) / kKeys);
  if (c && !typed.frames.empty()) {
    std::printf("  the frame of one key:          \"%s\"\n",
                escaped(typed.frames[typed.frames.size() / 2].bytes).c_str());
  }

  constexpr int kPastes = 4;
  const Entry pasted = type_entry(c, std::vector<std::string>(kPastes, "0123456789abcdef"));
  bytes = 0;
  for (const auto& frame : pasted.frames) bytes += frame.bytes.size();
  std::printf("16 pasted characters:             %.2f frames, %.2f redraws, %.2f bytes per paste\n",
              static_cast<double>(pasted.frames.size()) / kPastes,
              static_cast<double>(pasted.redraws) / kPastes, static_cast<double>(bytes) / kPastes);
  return 0;
}
