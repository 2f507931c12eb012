// The page terminal's capabilities, written out: xterm.js (the terminal of the page) has no
// terminfo entry of its own, so its description is this literal table of what it does, in
// terminfo's names and forms (the xterm-256color entry's strings for everything xterm.js does
// as xterm does). Pure; the renderer reads it as it reads any description.
//
// Left out on purpose: blink (xterm.js's renderer shows none; the display blinks the cells
// itself), and the separate colour forms setf/setb (xterm's ANSI forms are setaf/setab).
#pragma once

#include <string>

#include "platform/terminal_capabilities.h"

namespace dipolo {

class XtermJsDescription : public TerminalDescription {
 public:
  std::string name() const override { return "xterm.js"; }
  std::string string(const char* capability) const override;
  int number(const char* capability) const override;
  bool flag(const char* capability) const override;
};

// The capabilities of the page terminal, with its glyphs in UTF-8.
TerminalCapabilities xterm_js_capabilities();

}  // namespace dipolo
