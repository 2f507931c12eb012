#include "platform/linux/cups_library.h"

#include <dlfcn.h>

#include <optional>

#include "platform/linux/loaded_library.h"
#include "platform/users_locale.h"

namespace dipolo {

namespace {

// The library's functions, or why they cannot be had.
struct Loaded {
  std::optional<CupsLibrary> library;
  std::string problem;
};

// Loads the library and looks its functions up. It stays loaded for the rest of the run (its
// functions are called until the last job is sent); nothing of it is visible to other code.
Loaded load() {
  Loaded loaded;
  std::string reason;
  void* handle = open_library(kCupsLibraryFile, reason);
  if (handle == nullptr) {
    loaded.problem = translate("CUPS destinations are not available: %s cannot be loaded (%s)",
                               {kCupsLibraryFile, reason});
    return loaded;
  }
  CupsLibrary library;
  std::string missing;
#define DIPOLO_CUPS_LOOK_UP(name)                                                    \
  if (missing.empty()) {                                                             \
    library.name = reinterpret_cast<decltype(library.name)>(::dlsym(handle, #name)); \
    if (library.name == nullptr) missing = loader_error();                           \
  }
  DIPOLO_CUPS_FUNCTIONS(DIPOLO_CUPS_LOOK_UP)
#undef DIPOLO_CUPS_LOOK_UP
  if (!missing.empty()) {
    loaded.problem = translate("CUPS destinations are not available: %s lacks a function (%s)",
                               {kCupsLibraryFile, missing});
    return loaded;
  }
  loaded.library = library;
  return loaded;
}

}  // namespace

const CupsLibrary* cups_library(std::string& problem) {
  static const Loaded loaded = load();
  if (!loaded.library) {
    problem = loaded.problem;
    return nullptr;
  }
  return &*loaded.library;
}

}  // namespace dipolo
