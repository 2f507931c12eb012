// libcups, loaded when a CUPS destination is first used and not before: linked in, it and the
// libraries it needs (TLS, Kerberos, D-Bus, ...) would be loaded and relocated at every start,
// by runs that never print to CUPS. The functions the CUPS printer calls are looked up once and
// kept here, typed as <cups/cups.h> declares them.
//
//   std::string problem;
//   if (const CupsLibrary* cups = cups_library(problem)) cups->ippPort();
//   else  problem: "libcups.so.2 cannot be loaded (libcups.so.2: cannot open shared object
//                   file: No such file or directory)"
#pragma once

#include <cups/cups.h>

#include <string>

namespace dipolo {

// The functions of libcups that the CUPS printer calls, each under its own name.
// clang-format off
#define DIPOLO_CUPS_FUNCTIONS(F) \
  F(cupsCancelJob2) F(cupsDoRequest) F(cupsEncryption) F(cupsFinishDocument) \
  F(cupsGetDefault2) F(cupsLastError) F(cupsLastErrorString) F(cupsServer) \
  F(cupsStartDocument) F(cupsUser) F(cupsWriteRequestData) F(httpAssembleURIf) \
  F(httpClose) F(httpConnect2) F(httpError) F(httpReconnect2) F(httpSetTimeout) \
  F(ippAddString) F(ippAddStrings) F(ippDelete) F(ippErrorString) F(ippFindAttribute) \
  F(ippGetBoolean) F(ippGetInteger) F(ippGetString) F(ippNewRequest) F(ippPort)
// clang-format on

struct CupsLibrary {
#define DIPOLO_CUPS_FIELD(name) decltype(&::name) name = nullptr;
  DIPOLO_CUPS_FUNCTIONS(DIPOLO_CUPS_FIELD)
#undef DIPOLO_CUPS_FIELD
};

// The library's file, as the dynamic loader looks it up.
inline constexpr const char* kCupsLibraryFile = "libcups.so.2";

// libcups, loaded on the first call and kept for the rest of the run; null when it cannot be
// loaded or lacks a function, and then `problem` says why (in the user's language), on this
// call and every later one.
const CupsLibrary* cups_library(std::string& problem);

}  // namespace dipolo
