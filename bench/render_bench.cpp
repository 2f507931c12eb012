// Bytes the terminal renderer sends, for xterm-256color and the Linux console: per character
// typed at the cursor, per clear of a full screen, per one-row scroll, per first full paint.
// Frames are built with the renderer's pure frame function; no terminal is needed.
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/linux/terminfo.h"
#include "platform/terminal_render.h"

namespace {

using namespace dipolo;

void put_text(DisplayMemory& m, int row, int column, std::string_view text, std::uint8_t attr) {
  for (unsigned char ch : text) {
    if (column > kScreenColumns) return;
    m.at(row, column++) = Cell{ch, attr};
  }
}

// A full screen like the calculator's report: a cleared screen in one colour, a title, and a
// line of text on every row.
DisplayMemory report_screen() {
  DisplayMemory m;
  m.cells.fill(Cell{' ', 0x30});
  put_text(m, 1, 5, " RESULTADOS DEL CALCULO DE LA ANTENA DIPOLO TIPO:", 0x20);
  for (int row = 2; row <= 24; ++row) {
    put_text(m, row, 1, " LONGITUD DE LA ANTENA EN METROS:", 0x30);
    put_text(m, row, 40, std::to_string(1234567 * row) + " ", 0x3F);
  }
  m.cursor_shape = CursorShape::hidden;
  return m;
}

std::size_t frame_bytes(const TerminalCapabilities& caps, TerminalView& view, DisplayMemory& m) {
  std::string out;
  render_frame(caps, view, m, out);
  return out.size();
}

void scroll_text_area(DisplayMemory& m, std::uint8_t attr) {
  m.scroll_up(1, kScreenRows - 1, Cell{' ', attr});
}

void measure(const char* term) {
  auto loaded = load_terminal_capabilities(term);
  if (!loaded) {
    std::printf("%s: no terminfo description\n", term);
    return;
  }
  const TerminalCapabilities& caps = *loaded;

  // First full paint.
  DisplayMemory m = report_screen();
  TerminalView view;
  std::size_t text = 0;
  for (const Cell& cell : m.cells) text += caps.glyph[cell.ch].size();
  std::size_t paint = frame_bytes(caps, view, m);
  std::printf("%s: first full paint: %zu bytes (the screen's text is %zu bytes)\n", term, paint,
              text);

  // Typing: an entry prompt, then characters one frame each, the cursor visible after them.
  put_text(m, 7, 6, " FRECUENCIA EN MHZ:? ", 0x4F);
  m.cursor_row = 7;
  m.cursor_column = 26;
  m.cursor_shape = CursorShape::underline;
  frame_bytes(caps, view, m);
  constexpr int kTyped = 40;
  std::size_t typed = 0;
  for (int i = 0; i < kTyped; ++i) {
    m.at(7, m.cursor_column) = Cell{static_cast<std::uint8_t>('0' + i % 10), 0x4F};
    ++m.cursor_column;
    typed += frame_bytes(caps, view, m);
  }
  std::printf("%s: character typed at the cursor: %.2f bytes per character\n", term,
              static_cast<double>(typed) / kTyped);

  // One-row scrolls of the full screen: with a blank new row, and with a line written on it.
  m.cursor_shape = CursorShape::hidden;
  frame_bytes(caps, view, m);
  constexpr int kScrolls = 10;
  std::size_t blank_scrolls = 0, text_scrolls = 0;
  for (int i = 0; i < kScrolls; ++i) {
    scroll_text_area(m, 0x30);
    blank_scrolls += frame_bytes(caps, view, m);
    scroll_text_area(m, 0x30);
    put_text(m, 24, 1, " POTENCIA REFLEJADA EN WATTS:", 0x30);
    put_text(m, 24, 40, std::to_string(5 * i) + " ", 0x3F);
    text_scrolls += frame_bytes(caps, view, m);
  }
  std::printf("%s: one-row scroll, blank new row: %.1f bytes per scroll\n", term,
              static_cast<double>(blank_scrolls) / kScrolls);
  std::printf("%s: one-row scroll with a line of text on the new row: %.1f bytes per scroll\n",
              term, static_cast<double>(text_scrolls) / kScrolls);

  // Clears of a full screen, alternating with repainting it.
  constexpr int kClears = 10;
  const std::uint8_t colours[] = {0x3E, 0x07};
  std::size_t clears = 0;
  for (int i = 0; i < kClears; ++i) {
    m = report_screen();
    frame_bytes(caps, view, m);
    m.cells.fill(Cell{' ', colours[i % 2]});
    clears += frame_bytes(caps, view, m);
  }
  std::printf("%s: clear of a full screen: %.1f bytes per clear\n", term,
              static_cast<double>(clears) / kClears);

  // Time to build a frame that repaints the whole screen.
  constexpr int kFrames = 2000;
  DisplayMemory full = report_screen();
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kFrames; ++i) {
    TerminalView fresh;
    frame_bytes(caps, fresh, full);
  }
  std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
  std::printf("%s: building a first full paint: %.1f microseconds per frame\n", term,
              spent.count() / kFrames);
}

}  // namespace

// Time to read a terminal's description into its capabilities, as the program does at start.
void measure_loading(const char* term) {
  constexpr int kLoads = 200;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kLoads; ++i) {
    if (!load_terminal_capabilities(term)) return;
  }
  std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
  std::printf("%s: reading the terminal's description: %.1f microseconds\n", term,
              spent.count() / kLoads);
}

int main() {
  measure_loading("xterm-256color");
  measure("xterm-256color");
  measure("linux");
  return 0;
}
