#include "platform/linux/loaded_library.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstring>

namespace dipolo {

namespace {

// How often a library is asked for when signals keep interrupting the loader.
constexpr int kInterruptedAttempts = 16;

}  // namespace

std::string loader_error() {
  const char* text = ::dlerror();
  return text != nullptr ? text : "";
}

void* open_library(const char* file, std::string& reason) {
  // The loader says that it was interrupted in errno, or only in its words.
  const std::string interrupted = std::strerror(EINTR);
  for (int attempt = 0; attempt < kInterruptedAttempts; ++attempt) {
    errno = 0;
    if (void* handle = ::dlopen(file, RTLD_NOW | RTLD_LOCAL)) return handle;
    const bool was_interrupted = errno == EINTR;
    reason = loader_error();
    if (!was_interrupted && !reason.ends_with(interrupted)) break;
  }
  return nullptr;
}

}  // namespace dipolo
