#include "platform/linux/terminfo.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "platform/linux/locale.h"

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

// Where terminfo finds the description of a terminal type: a file named after the type, in a
// folder named after its first letter (or that letter's hex code), in each of the terminfo
// folders in turn.
struct DescriptionFile {
  std::string path;  // empty: no description anywhere
  int error = 0;     // why it cannot be read, 0 when it can
};

DescriptionFile find_description(const std::string& type) {
  auto from_variable = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
  };
  const std::vector<std::string> system = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
  std::vector<std::string> folders;
  if (!from_variable("TERMINFO").empty()) folders.push_back(from_variable("TERMINFO"));
  if (!from_variable("HOME").empty()) folders.push_back(from_variable("HOME") + "/.terminfo");
  const std::string dirs = from_variable("TERMINFO_DIRS");
  for (std::size_t start = 0; !dirs.empty() && start <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    if (end == start) {
      folders.insert(folders.end(), system.begin(), system.end());
    } else {
      folders.push_back(dirs.substr(start, end - start));
    }
    start = end + 1;
  }
  folders.insert(folders.end(), system.begin(), system.end());
  static constexpr char kHex[] = "0123456789abcdef";
  const auto first = static_cast<unsigned char>(type[0]);
  for (const std::string& folder : folders) {
    for (const std::string& letter :
         {std::string(1, type[0]), std::string{kHex[first >> 4], kHex[first & 0xF]}}) {
      DescriptionFile file{folder + "/" + letter + "/" + type, 0};
      int fd;
      do {
        fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
      } while (fd < 0 && errno == EINTR);
      if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) continue;
      if (fd < 0) {
        file.error = errno;
        return file;
      }
      char byte;
      ssize_t got;
      do {
        got = ::read(fd, &byte, 1);
      } while (got < 0 && errno == EINTR);
      if (got < 0) file.error = errno;
      ::close(fd);
      return file;
    }
  }
  return {};
}

// terminfo does not check all of its allocations: the memory it needs to read a description
// (some 20 KB for a common one) is made sure of first and left in the heap for it.
constexpr std::size_t kTerminfoRoom = 64 * 1024;
constexpr int kTries = 3;

}  // namespace

std::unique_ptr<TerminfoDescription> TerminfoDescription::load(const char* type, int fd,
                                                               std::string* unreadable) {
  TERMINAL* previous = cur_term;
  for (int attempt = 1;; ++attempt) {
    // Memory that runs out here is the out-of-memory ending instead of a crash inside terminfo.
    void* room = std::malloc(kTerminfoRoom);
    if (room == nullptr) throw std::bad_alloc();
    std::free(room);
    int error = 0;
    errno = 0;
    if (setupterm(type, fd, &error) == 0) break;
    const int setup_error = errno;
    set_curterm(previous);
    // The library's memory ran out: an out-of-memory ending, not a missing description.
    if (setup_error == ENOMEM) throw std::bad_alloc();
    const char* name = type != nullptr ? type : std::getenv("TERM");
    if (name == nullptr || *name == '\0') return nullptr;
    // terminfo says only that it found nothing: whether there is a description that cannot be
    // read is asked of the files themselves.
    const DescriptionFile file = find_description(name);
    if (file.path.empty()) return nullptr;
    const bool passing = file.error == 0 || file.error == EINTR || file.error == EAGAIN;
    if (passing && attempt < kTries) continue;
    if (unreadable != nullptr) {
      *unreadable = file.path + ": " +
                    (file.error != 0 ? std::string(std::strerror(file.error))
                                     : translate("terminfo could not read it"));
    }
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
