// A terminal's terminfo description on Linux, read once from the terminfo database and kept
// apart from terminfo's current terminal: the display reads its capabilities from it, and hands
// it to the keyboard for the key capabilities, with no global state between them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/key_decoder.h"
#include "platform/terminal_capabilities.h"

struct term;  // terminfo's TERMINAL

namespace dipolo {

class TerminfoDescription : public TerminalDescription {
 public:
  // The description of terminal type `type` (the TERM variable when null), with `fd` the terminal's
  // descriptor or -1 (its size then comes from the terminal). Null when the database has no
  // such terminal. terminfo's current terminal is left as it was.
  //
  // A description that is there but cannot be read (no file left, an I/O error) is also null;
  // then `unreadable`, where given, says which file and why. A failure that goes away by itself
  // (an interruption) is tried again. Memory that runs out while terminfo reads is a
  // std::bad_alloc.
  static std::unique_ptr<TerminfoDescription> load(const char* type, int fd,
                                                   std::string* unreadable = nullptr);
  ~TerminfoDescription() override;
  TerminfoDescription(const TerminfoDescription&) = delete;
  TerminfoDescription& operator=(const TerminfoDescription&) = delete;

  std::string name() const override { return name_; }
  std::string string(const char* capability) const override;
  int number(const char* capability) const override;
  bool flag(const char* capability) const override;

  // The key capabilities the description has, of those the key decoder knows
  // (key_capability_names()).
  std::vector<KeyCapability> key_capabilities() const;

 private:
  TerminfoDescription(struct term* terminal, std::string name)
      : terminal_(terminal), name_(std::move(name)) {}

  struct term* terminal_;
  std::string name_;
};

// The capabilities of terminal type `type` as the renderer uses them; nullopt when the database has
// no such terminal.
std::optional<TerminalCapabilities> load_terminal_capabilities(const char* type, int fd = -1);

}  // namespace dipolo
