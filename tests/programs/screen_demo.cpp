// Draws a known sequence of screens through the terminal display, for the end-to-end test of
// the renderer: every glyph, every colour pair, blinking text, scrolls of the text area and a
// clear. It writes each screen's cells straight into the display memory.
//
//   screen_demo MODEL [--step]
//
// After each screen is presented, its cell model goes to MODEL.1, MODEL.2 ...; the last one
// also to MODEL. With --step the program switches the terminal to keyboard mode and waits for
// a key after each screen, the last one included (repainting when the terminal is resized
// meanwhile).
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/process.h"
#include "platform/linux/terminal.h"

namespace {

using dipolo::Cell;
using dipolo::CursorShape;
using dipolo::DisplayMemory;
using dipolo::kScreenColumns;
using dipolo::kScreenRows;

void put_text(DisplayMemory& m, int row, int column, std::string_view text, std::uint8_t attr) {
  for (unsigned char ch : text) {
    if (column > kScreenColumns) return;
    m.at(row, column++) = Cell{ch, attr};
  }
}

void fill(DisplayMemory& m, std::uint8_t attr) { m.cells.fill(Cell{' ', attr}); }

// Rows 2..24 up to rows 1..23, row 24 blank: the text screen's scroll of its text area.
void scroll_text_area(DisplayMemory& m, std::uint8_t attr) {
  m.scroll_up(1, kScreenRows - 1, Cell{' ', attr});
}

void glyphs_and_colours(DisplayMemory& m) {
  fill(m, 0x07);
  // Every code page 437 character, 64 to a row.
  for (int code = 0; code < 256; ++code) {
    m.at(1 + code / 64, 9 + code % 64) = Cell{static_cast<std::uint8_t>(code), 0x07};
  }
  for (int row = 0; row < 4; ++row) {
    char label[8];
    std::snprintf(label, sizeof label, "%02X-%02X", row * 64, row * 64 + 63);
    put_text(m, row + 1, 1, label, 0x0E);
  }
  // Every foreground on every background: its digits, a full block and a shade.
  const char* hex = "0123456789ABCDEF";
  for (int bg = 0; bg < 8; ++bg) {
    for (int fg = 0; fg < 16; ++fg) {
      std::uint8_t attr = static_cast<std::uint8_t>(bg << 4 | fg);
      const char pair[] = {hex[fg], hex[bg], '\xDB', '\xB1', ' '};
      put_text(m, 6 + bg, 1 + 5 * fg, std::string_view(pair, 5), attr);
    }
  }
  put_text(m, 15, 1, "BLINK", 0x8F);
  put_text(m, 15, 10, "PARPADEO", 0x9A);  // blinking light green on blue
  put_text(m, 15, 20, "\x03\x04\x05\x06", 0xCE);
  put_text(m, 15, 30, "steady", 0x0F);
  // An attribute change on every character.
  std::string_view changing = "THE COLOUR CHANGES ON EVERY CHARACTER OF THIS ROW";
  for (std::size_t i = 0; i < changing.size(); ++i) {
    m.at(17, 1 + static_cast<int>(i)) =
        Cell{static_cast<std::uint8_t>(changing[i]), static_cast<std::uint8_t>(1 + i * 5 % 127)};
  }
  // Row 25 to its last cell.
  put_text(m, 25, 1, "1       2       3       4       5       6       7       8       9       10",
           0x70);
  put_text(m, 25, 80, "#", 0x4E);
  m.cursor_row = 20;
  m.cursor_column = 10;
  m.cursor_shape = CursorShape::underline;
}

void scroll_once(DisplayMemory& m) {
  scroll_text_area(m, 0x1E);
  put_text(m, 24, 1, "SCROLLED ONCE", 0x1E);
  m.cursor_row = 24;
  m.cursor_column = 14;
  m.cursor_shape = CursorShape::block;
}

void scroll_three_times(DisplayMemory& m) {
  for (int i = 0; i < 3; ++i) scroll_text_area(m, 0x2F);
  put_text(m, 24, 1, "SCROLLED THREE TIMES \x01\x02", 0x2F);
  m.cursor_row = 24;
  m.cursor_column = 24;
  m.cursor_shape = CursorShape::underline;
}

void cleared(DisplayMemory& m) {
  fill(m, 0x1F);
  put_text(m, 12, 30, "FIN DE LA DEMOSTRACION", 0x1E);
  m.cursor_row = 1;
  m.cursor_column = 1;
  m.cursor_shape = CursorShape::hidden;
}

// The model of one screen: the stage, the process, the cursor, then for each row its 80 cells
// as four hexadecimal digits, character then attribute.
void write_model(const std::string& path, int stage, const DisplayMemory& m) {
  std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary);
    out << "stage " << stage << "\npid " << getpid() << "\ncursor " << m.cursor_row << ' '
        << m.cursor_column << ' ' << static_cast<int>(m.cursor_shape) << '\n';
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int column = 1; column <= kScreenColumns; ++column) {
        char cell[6];
        std::snprintf(cell, sizeof cell, "%02X%02X", m.at(row, column).ch, m.at(row, column).attr);
        out << (column > 1 ? " " : "") << cell;
      }
      out << '\n';
    }
  }
  std::rename(temporary.c_str(), path.c_str());
}

// Waits for a key on the terminal, repainting on a resize meanwhile.
void wait_for_key(dipolo::TerminalDisplay& display) {
  for (;;) {
    pollfd fds[2] = {{display.tty_fd(), POLLIN, 0}, {display.resize_fd(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents & POLLIN) display.handle_resize();
    if (fds[0].revents & POLLIN) {
      char byte;
      if (read(display.tty_fd(), &byte, 1) != 0) return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: screen_demo MODEL [--step]\n");
    return 2;
  }
  std::string model = argv[1];
  bool step = argc > 2 && std::strcmp(argv[2], "--step") == 0;
  bool interactive = isatty(STDIN_FILENO) != 0;
  dipolo::set_process_signals();
  dipolo::install_signal_handlers();
  auto display = dipolo::TerminalDisplay::open(interactive);
  if (display->refused()) return 1;
  if (step && interactive && !display->is_headless()) display->enter_keyboard_mode();

  const std::vector<std::function<void(DisplayMemory&)>> stages = {glyphs_and_colours, scroll_once,
                                                                   scroll_three_times, cleared};
  DisplayMemory& memory = display->memory();
  for (std::size_t i = 0; i < stages.size(); ++i) {
    stages[i](memory);
    display->present();
    int stage = static_cast<int>(i) + 1;
    write_model(model + "." + std::to_string(stage), stage, memory);
    if (step && !display->is_headless()) wait_for_key(*display);
  }
  write_model(model, static_cast<int>(stages.size()), memory);
  display->finish();
  return 0;
}
