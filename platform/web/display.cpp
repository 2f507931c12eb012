/*
 * Builds each frame in a string with the shared renderer and a view kept between frames, then
 * writes it to the host in one call. Without a terminal, or once finished, nothing is written.
 */
#include "platform/web/display.h"

#include "platform/web/host.h"
#include "platform/web/xterm_description.h"

namespace dipolo {

PageDisplay::PageDisplay(bool terminal) : terminal_(terminal) {
  if (!terminal_) return;
  caps_ = xterm_js_capabilities();
  const web::TerminalSize size = web::host_size();
  view_.invalidate(size.rows, size.columns);
}

void PageDisplay::draw(std::string& out) {
  const web::TerminalSize size = web::host_size();
  if (size.rows != view_.rows || size.columns != view_.columns) {
    view_.invalidate(size.rows, size.columns);
  }
  if (has_blinking_characters(memory_)) {
    // The blanking is done on a temporary copy, so memory_ keeps its characters for the next shown
    // half.
    render_frame(caps_, view_, blink_phase(memory_, blink_shown_at(web::host_now_ms())), out);
  } else {
    render_frame(caps_, view_, memory_, out);
  }
}

void PageDisplay::present() {
  if (!terminal_ || finished_) return;
  std::string frame;
  draw(frame);
  web::host_write(frame);
}

void PageDisplay::beep() {
  if (!terminal_ || finished_) return;
  std::string frame;
  draw(frame);
  // The bell follows the frame in the same write, so the screen is current when it sounds.
  frame += caps_.bell;
  web::host_write(frame);
}

double PageDisplay::until_blink_change() const {
  if (!terminal_ || finished_ || !has_blinking_characters(memory_)) return -1;
  return dipolo::until_blink_change(web::host_now_ms());
}

void PageDisplay::finish() {
  if (!terminal_ || finished_) return;
  std::string tail;
  // Takes memory_ itself, not a blink phase, so no character is left hidden.
  render_close(caps_, view_, memory_, tail);
  web::host_write(tail);
  finished_ = true;
}

}  // namespace dipolo
