// A display for the benchmarks whose frames are rendered into byte strings by the terminal
// renderer instead of being sent to a terminal, with what changed in each frame.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/interfaces.h"
#include "platform/terminal_render.h"

namespace dipolo::bench {

class RenderedDisplay : public Display {
 public:
  struct Frame {
    std::string bytes;
    long cells_changed = 0;
    // Cells that changed to a visible character: each needs at least its glyph's byte, while
    // blanks may come from an erase.
    long glyph_cells_changed = 0;
    DisplayMemory memory;  // what the frame shows
  };

  // Without capabilities the frames are counted but not rendered.
  explicit RenderedDisplay(const TerminalCapabilities* caps) : caps_(caps) {}
  DisplayMemory& memory() override { return memory_; }
  void present() override {
    Frame frame;
    for (std::size_t i = 0; i < memory_.cells.size(); ++i) {
      if (memory_.cells[i] == last_.cells[i]) continue;
      ++frame.cells_changed;
      if (memory_.cells[i].ch != ' ') ++frame.glyph_cells_changed;
    }
    last_ = memory_;
    frame.memory = memory_;
    if (caps_) render_frame(*caps_, view_, memory_, frame.bytes);
    frames.push_back(std::move(frame));
  }
  void beep() override {}

  std::vector<Frame> frames;

 private:
  const TerminalCapabilities* caps_;
  DisplayMemory memory_;
  DisplayMemory last_;
  TerminalView view_;
};

}  // namespace dipolo::bench
