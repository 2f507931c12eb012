#include "platform/linux/terminfo.h"

#include <cstdlib>
#include <utility>

// Last: the terminal description's header defines a macro for every capability name.
#include <term.h>

namespace dipolo {

namespace {

// The description made terminfo's current terminal while it is read, and the one before given
// back after.
class Current {
 public:
  explicit Current(TERMINAL* terminal) : previous_(set_curterm(terminal)) {}
  ~Current() { set_curterm(previous_); }
  Current(const Current&) = delete;
  Current& operator=(const Current&) = delete;

 private:
  TERMINAL* previous_;
};

// A string capability's value; null when absent, or when there is no string capability of
// that name (terminfo answers -1).
const char* string_value(const char* capability) {
  const char* value = tigetstr(capability);
  return value == reinterpret_cast<const char*>(-1) ? nullptr : value;
}

}  // namespace

std::unique_ptr<TerminfoDescription> TerminfoDescription::load(const char* type, int fd) {
  TERMINAL* previous = cur_term;
  int error = 0;
  if (setupterm(type, fd, &error) != 0) {
    set_curterm(previous);
    return nullptr;
  }
  TERMINAL* loaded = set_curterm(previous);  // setupterm made it the current one
  const char* name = type != nullptr ? type : std::getenv("TERM");
  return std::unique_ptr<TerminfoDescription>(
      new TerminfoDescription(loaded, name != nullptr ? name : ""));
}

TerminfoDescription::~TerminfoDescription() { del_curterm(terminal_); }

std::string TerminfoDescription::string(const char* capability) const {
  const Current current(terminal_);
  const char* value = string_value(capability);
  return value != nullptr ? std::string(value) : std::string();
}

int TerminfoDescription::number(const char* capability) const {
  const Current current(terminal_);
  const int value = tigetnum(capability);
  return value >= 0 ? value : -1;
}

bool TerminfoDescription::flag(const char* capability) const {
  const Current current(terminal_);
  return tigetflag(capability) > 0;
}

std::vector<KeyCapability> TerminfoDescription::key_capabilities() const {
  const Current current(terminal_);
  std::vector<KeyCapability> caps;
  for (const char* name : key_capability_names()) {
    if (const char* sequence = string_value(name); sequence != nullptr) {
      caps.push_back({name, sequence});
    }
  }
  return caps;
}

std::optional<TerminalCapabilities> load_terminal_capabilities(const char* type, int fd) {
  const std::unique_ptr<TerminfoDescription> description = TerminfoDescription::load(type, fd);
  if (!description) return std::nullopt;
  return std::optional<TerminalCapabilities>(std::in_place, *description);
}

}  // namespace dipolo
