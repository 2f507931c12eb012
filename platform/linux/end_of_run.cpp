#include "platform/linux/end_of_run.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/linux/locale.h"
#include "platform/linux/write_all.h"

namespace dipolo {

namespace {

// Slots a signal handler can read at any moment: a group id, or 0 for a free slot.
constexpr std::size_t kCommandSlots = 8;
std::array<volatile sig_atomic_t, kCommandSlots> g_groups{};

}  // namespace

void write_deferred_standard_error() {
  // A standard error that has gone is dropped: there is nowhere else to say it.
  write_all(STDERR_FILENO, take_deferred_standard_error(), kStandardStreamStallMs);
}

void register_command_group(pid_t group) {
  for (auto& slot : g_groups) {
    if (slot == 0) {
      slot = group;
      return;
    }
  }
  // More commands at once than slots: three printers never need them.
}

void unregister_command_group(pid_t group) {
  for (auto& slot : g_groups) {
    if (slot == group) slot = 0;
  }
}

void kill_command_groups_from_signal_handler() {
  const int saved_errno = errno;
  for (auto& slot : g_groups) {
    const pid_t group = slot;
    if (group > 0) ::kill(-group, SIGKILL);
  }
  errno = saved_errno;
}

}  // namespace dipolo
