// What a whole session costs the terminal: the worked example typed key by key (each key its
// own frame, as a person types), from the first prompt to the farewell, with every frame drawn
// by the terminal renderer. The lower bound is one byte for every cell that changed to a visible character in a frame.
//
//   session bytes: <b> bytes   changed cells: <c> cells   ratio: <b/c>
#include <cstdio>
#include <optional>
#include <string>

#include "calculator/calculation_loop.h"
#include "bench/rendered_display.h"
#include "platform/terminal_render.h"
#include "services/services.h"
#include "tests/fakes.h"

namespace {

using namespace dipolo;

using bench::RenderedDisplay;

void measure(const char* term) {
  const std::optional<TerminalCapabilities> caps = TerminalCapabilities::load(term, -1);
  if (!caps) {
    std::printf("%s: no terminfo entry\n", term);
    return;
  }
  RenderedDisplay display(&*caps);
  testing::FakeKeyboard keyboard("0\rDipolo 40 m\r7\r0.5\r14\r50\r100\r2\r");
  keyboard.all_waiting = false;
  testing::FakeConsole console;
  testing::FakePrinterPort printers;
  testing::FakeProcess process;
  Services services(Devices{display, keyboard, console, printers, process}, kModuleName);
  try {
    services.termination.run([&] { run_calculator(services); });
  } catch (const testing::ProcessExit&) {
  }
  display.present();  // the last frame, as the process draws it at its end
  std::size_t bytes = 0;
  long glyph_cells = 0;
  for (const auto& frame : display.frames) {
    bytes += frame.bytes.size();
    glyph_cells += frame.glyph_cells_changed;
  }
  std::printf("%s worked-example session: %zu bytes\n", term, bytes);
  std::printf("%s worked-example session changed glyph cells (lower bound): %ld cells\n", term,
              glyph_cells);
  std::printf("%s worked-example session bytes per changed glyph cell: %.2f ratio\n", term,
              static_cast<double>(bytes) / static_cast<double>(glyph_cells));
  std::printf("%s worked-example session frames: %zu frames\n", term, display.frames.size());
}

}  // namespace

int main() {
  measure("xterm-256color");
  measure("linux");
}
