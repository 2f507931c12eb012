// What a whole session costs the terminal: the worked example typed key by key (each key its
// own frame, as a person types), from the first prompt to the farewell, with every frame drawn
// by the terminal renderer. The lower bound is one byte for every cell that changed to a visible character in a frame.
//
//   session bytes: <b> bytes   changed cells: <c> cells   ratio: <b/c>
#include <cstdio>
#include <optional>
#include <string>

#include "calculator/calculation_loop.h"
#include "platform/terminal_render.h"
#include "services/services.h"
#include "tests/fakes.h"

namespace {

using namespace dipolo;

class RenderedDisplay : public Display {
 public:
  explicit RenderedDisplay(const TerminalCapabilities& caps) : caps_(caps) {}
  DisplayMemory& memory() override { return memory_; }
  void present() override {
    for (std::size_t i = 0; i < memory_.cells.size(); ++i) {
      // A cell that changed to a visible character needs at least its glyph's byte; blanks can
      // come from an erase.
      if (!(memory_.cells[i] == last_.cells[i]) && memory_.cells[i].ch != ' ') ++changed_cells;
    }
    last_ = memory_;
    std::string frame;
    render_frame(caps_, view_, memory_, frame);
    bytes += frame.size();
    memory_.text_area_scrolls = 0;
    ++frames;
  }
  void beep() override {}

  std::size_t bytes = 0;
  std::size_t changed_cells = 0;
  std::size_t frames = 0;

 private:
  const TerminalCapabilities& caps_;
  TerminalView view_;
  DisplayMemory memory_;
  DisplayMemory last_;
};

void measure(const char* term) {
  const std::optional<TerminalCapabilities> caps = TerminalCapabilities::load(term, -1);
  if (!caps) {
    std::printf("%s: no terminfo entry\n", term);
    return;
  }
  RenderedDisplay display(*caps);
  testing::FakeKeyboard keyboard("0\rDipolo 40 m\r7\r0.5\r14\r50\r100\r2\r");
  keyboard.all_waiting = false;
  testing::FakeConsole console;
  testing::FakePrinterPort printers;
  testing::FakeProcess process;
  Services services(Devices{display, keyboard, console, printers, process});
  try {
    services.termination.run([&] { run_calculator(services); });
  } catch (const testing::ProcessExit&) {
  }
  display.present();  // the last frame, as the process draws it at its end
  std::printf("%s worked-example session: %zu bytes\n", term, display.bytes);
  std::printf("%s worked-example session changed glyph cells (lower bound): %zu cells\n", term,
              display.changed_cells);
  std::printf("%s worked-example session bytes per changed glyph cell: %.2f ratio\n", term,
              static_cast<double>(display.bytes) / static_cast<double>(display.changed_cells));
  std::printf("%s worked-example session frames: %zu frames\n", term, display.frames);
}

}  // namespace

int main() {
  measure("xterm-256color");
  measure("linux");
}
