// The libraries the program loads itself (dlopen) when a run first needs them, rather than the
// dynamic loader at every start: MPFR (arithmetic_library.cpp) and libcups (cups_library.cpp).
// Each looks its functions up with dlsym on the handle, and keeps it for the rest of the run.
#pragma once

#include <string>

namespace dipolo {

// The library `file` (a name the dynamic loader looks up), loaded with its functions bound at
// once and kept from other code; null when it cannot be loaded, with the loader's reason in
// `reason`. A signal that interrupts the loader's reading or closing of the file is no reason to
// give up: the load is asked again, a few times.
void* open_library(const char* file, std::string& reason);

// The loader's own word on what last failed (dlerror), "" when it has none.
std::string loader_error();

}  // namespace dipolo
