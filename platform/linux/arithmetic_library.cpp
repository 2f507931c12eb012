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

#include <string>

#include "platform/linux/loaded_library.h"
#include "platform/linux/process.h"
#include "platform/users_locale.h"

namespace dipolo {

namespace {

// The library's file, as the dynamic loader looks it up.
constexpr const char* kArithmeticLibraryFile = "libmpfr.so.6";
// The dynamic loader's status for a program whose library is missing.
constexpr int kLibraryMissingStatus = 127;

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

// Loads the library (and GMP with it) and looks its functions up; it stays loaded for the rest
// of the run.
ArithmeticLibrary load() {
  std::string reason;
  void* handle = open_library(kArithmeticLibraryFile, reason);
  if (handle == nullptr) {
    end_at_once(translate("dipolo: %s cannot be loaded (%s)\n", {kArithmeticLibraryFile, reason}),
                kLibraryMissingStatus);
  }
  ArithmeticLibrary library;
#define DIPOLO_MPFR_LOOK_UP(result, name, parameters, arguments)                                   \
  library.name = reinterpret_cast<decltype(library.name)>(::dlsym(handle, #name));                 \
  if (library.name == nullptr) {                                                                   \
    end_at_once(                                                                                   \
        translate("dipolo: %s lacks a function (%s)\n", {kArithmeticLibraryFile, loader_error()}), \
        kLibraryMissingStatus);                                                                    \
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
