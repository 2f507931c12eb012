// libmpfr, loaded when the program first works with a number (the first answer is read as one)
// and not before. Linked in, it and GMP would be mapped and relocated by the dynamic loader at
// every start, before the first screen, though no number is worked with until the user answers.
// The program is linked against this file instead of the library: it defines the functions of
// MPFR that the arithmetic (services/real.cpp) calls, each passing its arguments on to the
// library's own function, looked up on the first call and kept for the rest of the run. The
// figures are the library's, bit for bit: only the way the call reaches it differs.
//
// A library that cannot be loaded, or lacks a function, ends the run at that first call as the
// dynamic loader would have ended it at the start: the terminal given back, print commands
// stopped, the reason on standard error and status 127.
#include <dlfcn.h>
#include <mpfr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/linux/end_of_run.h"
#include "platform/linux/terminal.h"
#include "platform/linux/write_all.h"
#include "platform/users_locale.h"

namespace dipolo {

namespace {

// The library's file, as the dynamic loader looks it up.
constexpr const char* kArithmeticLibraryFile = "libmpfr.so.6";
// The dynamic loader's status for a program whose library is missing.
constexpr int kLibraryMissingStatus = 127;
// How often the library is asked for when a signal interrupts the loader.
constexpr int kInterruptedAttempts = 16;

// The functions the arithmetic calls: each with its result type, its name, its parameters and
// the same parameters passed on. The compiler holds each to <mpfr.h>'s declaration.
// clang-format off
#define DIPOLO_MPFR_FUNCTIONS(F)                                                               \
  F(int, mpfr_add, (mpfr_ptr r, mpfr_srcptr x, mpfr_srcptr y, mpfr_rnd_t m), (r, x, y, m))     \
  F(int, mpfr_sub, (mpfr_ptr r, mpfr_srcptr x, mpfr_srcptr y, mpfr_rnd_t m), (r, x, y, m))     \
  F(int, mpfr_mul, (mpfr_ptr r, mpfr_srcptr x, mpfr_srcptr y, mpfr_rnd_t m), (r, x, y, m))     \
  F(int, mpfr_div, (mpfr_ptr r, mpfr_srcptr x, mpfr_srcptr y, mpfr_rnd_t m), (r, x, y, m))     \
  F(int, mpfr_pow, (mpfr_ptr r, mpfr_srcptr x, mpfr_srcptr y, mpfr_rnd_t m), (r, x, y, m))     \
  F(int, mpfr_sqrt, (mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t m), (r, x, m))                       \
  F(int, mpfr_log, (mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t m), (r, x, m))                        \
  F(int, mpfr_neg, (mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t m), (r, x, m))                        \
  F(int, mpfr_div_2ui, (mpfr_ptr r, mpfr_srcptr x, unsigned long n, mpfr_rnd_t m), (r, x, n, m)) \
  F(int, mpfr_set_ld, (mpfr_ptr r, long double x, mpfr_rnd_t m), (r, x, m))                     \
  F(float, mpfr_get_flt, (mpfr_srcptr x, mpfr_rnd_t m), (x, m))                                 \
  F(int, mpfr_subnormalize, (mpfr_ptr x, int t, mpfr_rnd_t m), (x, t, m))                       \
  F(int, mpfr_cmpabs, (mpfr_srcptr x, mpfr_srcptr y), (x, y))                                   \
  F(int, mpfr_less_p, (mpfr_srcptr x, mpfr_srcptr y), (x, y))                                   \
  F(int, mpfr_greater_p, (mpfr_srcptr x, mpfr_srcptr y), (x, y))                                \
  F(int, mpfr_integer_p, (mpfr_srcptr x), (x))                                                  \
  F(int, mpfr_set_emin, (mpfr_exp_t e), (e))                                                    \
  F(int, mpfr_set_emax, (mpfr_exp_t e), (e))                                                    \
  F(void, mpfr_set_erangeflag, (), ())
// clang-format on

struct ArithmeticLibrary {
#define DIPOLO_MPFR_FIELD(result, name, parameters, arguments) result(*name) parameters = nullptr;
  DIPOLO_MPFR_FUNCTIONS(DIPOLO_MPFR_FIELD)
#undef DIPOLO_MPFR_FIELD
};

// The loader's own word on what just failed.
std::string loader_error() {
  const char* text = ::dlerror();
  return text != nullptr ? text : "";
}

[[noreturn]] void end_without_library(const std::string& line) {
  kill_command_groups_from_signal_handler();
  give_back_terminal_at_once();
  write_all(STDERR_FILENO, line, kStandardStreamStallMs);
  ::_exit(kLibraryMissingStatus);
}

// Loads the library (and GMP with it) and looks its functions up; it stays loaded for the rest
// of the run.
ArithmeticLibrary load() {
  // A signal that interrupts the loader's reading or closing of the file is no reason to give
  // up: it is asked again (a few times: the loader says so in errno, or only in its words).
  const std::string interrupted = std::strerror(EINTR);
  void* handle = nullptr;
  std::string reason;
  for (int attempt = 0; attempt < kInterruptedAttempts; ++attempt) {
    errno = 0;
    handle = ::dlopen(kArithmeticLibraryFile, RTLD_NOW | RTLD_LOCAL);
    if (handle != nullptr) break;
    const bool was_interrupted = errno == EINTR;
    reason = loader_error();
    if (!was_interrupted && !reason.ends_with(interrupted)) break;
  }
  if (handle == nullptr) {
    end_without_library(
        translate("dipolo: %s cannot be loaded (%s)\n", {kArithmeticLibraryFile, reason}));
  }
  ArithmeticLibrary library;
#define DIPOLO_MPFR_LOOK_UP(result, name, parameters, arguments)                   \
  library.name = reinterpret_cast<decltype(library.name)>(::dlsym(handle, #name)); \
  if (library.name == nullptr) {                                                   \
    end_without_library(translate("dipolo: %s lacks a function (%s)\n",            \
                                  {kArithmeticLibraryFile, loader_error()}));      \
  }
  DIPOLO_MPFR_FUNCTIONS(DIPOLO_MPFR_LOOK_UP)
#undef DIPOLO_MPFR_LOOK_UP
  return library;
}

const ArithmeticLibrary& arithmetic_library() {
  static const ArithmeticLibrary library = load();
  return library;
}

}  // namespace

}  // namespace dipolo

// MPFR's functions, under their own names (the parentheses keep a macro of <mpfr.h> by the same
// name from expanding).
extern "C" {
#define DIPOLO_MPFR_DEFINITION(result, name, parameters, arguments) \
  result(name) parameters { return dipolo::arithmetic_library().name arguments; }
DIPOLO_MPFR_FUNCTIONS(DIPOLO_MPFR_DEFINITION)
#undef DIPOLO_MPFR_DEFINITION
}
