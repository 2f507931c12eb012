#include "platform/linux/end_of_run.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/linux/write_all.h"
#include "platform/linux/locale.h"

namespace dipolo {

namespace {

std::string g_deferred;
std::size_t g_left_out = 0;

// Slots a signal handler can read at any moment: a group id, or 0 for a free slot.
constexpr std::size_t kCommandSlots = 8;
std::array<volatile sig_atomic_t, kCommandSlots> g_groups{};

}  // namespace

void defer_standard_error(std::string_view text) {
  const std::size_t room = kDeferredStandardErrorLimit - g_deferred.size();
  if (text.size() <= room) {
    g_deferred.append(text);
  } else {
    g_deferred.append(text.substr(0, room));
    g_left_out += text.size() - room;
  }
}

void write_deferred_standard_error() {
  std::string text = std::move(g_deferred);
  if (g_left_out > 0) {
    if (!text.empty() && text.back() != '\n') text.push_back('\n');
    text.append(translate("dipolo: %s more bytes of printer messages left out\n",
                          {std::to_string(g_left_out)}));
  }
  discard_deferred_standard_error();
  // A standard error that has gone is dropped: there is nowhere else to say it.
  write_all(STDERR_FILENO, text, kStandardStreamStallMs);
}

std::string deferred_standard_error() { return g_deferred; }

void discard_deferred_standard_error() {
  g_deferred.clear();
  g_left_out = 0;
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
