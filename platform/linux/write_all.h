// The one way the Linux platform writes a run of bytes to a descriptor (the terminal's frames,
// standard output, standard error).
//
// Every byte is written, through partial writes; a write interrupted by a signal is made again;
// a descriptor that is non-blocking (standard output and error may have been made so by whoever
// shares them) and full is waited for with poll() until it takes bytes again, for at most the
// stall limit without a byte taken. Any other error ends the writing and is reported. It
// allocates nothing (the out-of-memory ending writes its line with it).
#pragma once

#include <string_view>

namespace dipolo {

// No stall limit: wait as long as the descriptor takes to take bytes again (the terminal, whose
// output a user may have stopped with Ctrl+S).
inline constexpr int kWaitWithoutLimit = -1;
// How long a full standard output or error may keep the program waiting without taking a byte
// before what is left is dropped.
inline constexpr int kStandardStreamStallMs = 1000;

// Writes all the bytes to fd, waiting at most stall_ms (or kWaitWithoutLimit) each time the
// descriptor is full. True when every byte was written; false when a write failed (errno says
// why: EAGAIN when the stall limit passed, EIO for a write that took no byte) and the rest was
// not written.
bool write_all(int fd, std::string_view bytes, int stall_ms);

}  // namespace dipolo
