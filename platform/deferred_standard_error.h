// Text for standard error that must not land on the screen while the program draws it (why a
// printer failed, what a print command wrote): kept here and written once the screen has been
// given back, on every ending of a run that goes through the services. The same declarations
// on every system; the keeping is here (deferred_standard_error.cpp), the writing each system's
// own (platform/linux/end_of_run.cpp, platform/windows/end_of_run.cpp).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dipolo {

// At most this much text is kept; what comes beyond it is counted and said in one line.
inline constexpr std::size_t kDeferredStandardErrorLimit = 64 * 1024;

// Keeps the text (whole lines, each ended by '\n') for standard error.
void defer_standard_error(std::string_view text);
// What was kept and forgets it; when some did not fit, followed by the line that counts it
// ("dipolo: 12 more bytes of printer messages left out\n", in the user's language).
std::string take_deferred_standard_error();
// Writes take_deferred_standard_error() to standard error (each system's own).
void write_deferred_standard_error();
// What is kept, and forgetting it (for tests).
std::string deferred_standard_error();
void discard_deferred_standard_error();

}  // namespace dipolo
