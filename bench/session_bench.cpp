// What a whole session costs the terminal: the worked example typed key by key (each key its
// own frame, as a person types), from the first prompt to the farewell, with every frame drawn
// by the terminal renderer. The lower bound is one byte for every cell that changed to a
// visible character in a frame.
//
//   session_bench                  the figures for xterm-256color, screen-256color and linux
//   session_bench --frames FILE    also writes every frame's screen to FILE, for another
//                                  program to draw the same frames: per frame a line
//                                  "frame ROW COLUMN SHAPE" (1-based cursor, shape 0 hidden,
//                                  1 underline, 2 block), then 25 lines of 80 cells, each four
//                                  hexadecimal digits: the code page 437 character, then the
//                                  attribute
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bench/rendered_display.h"
#include "platform/linux/terminfo.h"
#include "platform/terminal_render.h"
#include "tests/support/worked_dialogue.h"

namespace {

using namespace dipolo;

using bench::RenderedDisplay;

void write_frames(const std::vector<RenderedDisplay::Frame>& frames, const char* path) {
  std::FILE* out = std::fopen(path, "w");
  if (out == nullptr) return;
  for (const auto& frame : frames) {
    const DisplayMemory& m = frame.memory;
    std::fprintf(out, "frame %d %d %d\n", m.cursor_row, m.cursor_column,
                 static_cast<int>(m.cursor_shape));
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int column = 1; column <= kScreenColumns; ++column) {
        std::fprintf(out, "%02X%02X", m.at(row, column).ch, m.at(row, column).attr);
      }
      std::fputc('\n', out);
    }
  }
  std::fclose(out);
}

void measure(const char* term, const char* frames_path) {
  const std::optional<TerminalCapabilities> caps = load_terminal_capabilities(term);
  if (!caps) {
    std::printf("%s: no terminfo entry\n", term);
    return;
  }
  RenderedDisplay display(&*caps);
  test::run_worked_dialogue(display);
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
  std::printf("%s worked-example session first frame: %zu bytes\n", term,
              display.frames.empty() ? 0 : display.frames.front().bytes.size());
  if (frames_path != nullptr) write_frames(display.frames, frames_path);
  if (std::getenv("DIPOLO_SHOW_FRAMES") != nullptr) {
    for (const auto& frame : display.frames) {
      std::printf("  %zu: ", frame.bytes.size());
      for (unsigned char c : frame.bytes) {
        if (c == 0x1b) std::printf("\\e");
        else if (c < 32) std::printf("^%c", c + 64);
        else std::putchar(c);
      }
      std::putchar('\n');
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* frames_path = argc == 3 && std::string(argv[1]) == "--frames" ? argv[2] : nullptr;
  measure("xterm-256color", frames_path);
  measure("screen-256color", nullptr);
  measure("linux", nullptr);
}
