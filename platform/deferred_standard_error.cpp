/*
 * Gathers text in one process-wide string up to a fixed limit and counts the bytes beyond it,
 * until a take hands over both and resets them.
 */
#include "platform/deferred_standard_error.h"

#include "platform/users_locale.h"

namespace dipolo {

namespace {

std::string g_deferred;
std::size_t g_left_out = 0;

}  // namespace

void defer_standard_error(std::string_view text) {
  // Never wraps below zero, since no append exceeds the room left.
  const std::size_t room = kDeferredStandardErrorLimit - g_deferred.size();
  if (text.size() <= room) {
    g_deferred.append(text);
  } else {
    g_deferred.append(text.substr(0, room));
    g_left_out += text.size() - room;
  }
}

std::string take_deferred_standard_error() {
  std::string text = std::move(g_deferred);
  if (g_left_out > 0) {
    // The cut at the limit may fall mid-line.
    if (!text.empty() && text.back() != '\n') text.push_back('\n');
    text.append(translate("dipolo: %s more bytes of printer messages left out\n",
                          {std::to_string(g_left_out)}));
  }
  // A moved-from string has unspecified contents, so it is cleared explicitly.
  discard_deferred_standard_error();
  return text;
}

std::string deferred_standard_error() { return g_deferred; }

void discard_deferred_standard_error() {
  g_deferred.clear();
  g_left_out = 0;
}

}  // namespace dipolo
