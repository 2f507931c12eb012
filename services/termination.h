// The ending of a run. A run ends exactly once, by one of:
//   end_run            the orderly end: channels closed, nothing written, status 0;
//   a fatal error      a raised error that no one caught: the fatal report on standard output,
//                      channels closed, the key prompt when a person sits at the console,
//                      status = the error number;
//   the user break     Ctrl+C or Ctrl+Break during keyboard entry: "*Break*" at the cursor, the
//                      key prompt when the console is not redirected, status 0;
//   a start-up failure the short report (a line end, the message, a line end), status 1;
//   a lower-layer failure  "run-time error " and the failure's rows, status 255.
//
// The fatal report for a division by zero, with standard output redirected, is the bytes
//   "\r\nDivision by zero in module DORNAVEK at address 1A2B:0042\r\n"
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/interfaces.h"
#include "services/channel.h"
#include "services/errors.h"
#include "services/text_screen.h"

namespace dipolo {

inline constexpr const char* kModuleName = "DORNAVEK";

// Thrown by keyboard entry when it reads Ctrl+C or Ctrl+Break (after moving the cursor to the
// end of the typed text); the run's ending writes "*Break*".
struct UserBreak {};
[[noreturn]] void raise_user_break();

class Termination {
 public:
  Termination(TextScreen& screen, Channels& channels, Keyboard& keyboard, Console& console,
              Process& process);

  // Start-up (the version check, the console flags, the NO87 echo), then the program; every
  // error or break that the program raises ends the run here. Does not return.
  [[noreturn]] void run(const std::function<void()>& program);

  [[noreturn]] void end_run();
  [[noreturn]] void fatal_error(const RaisedError& error);
  [[noreturn]] void user_break();
  // A start-up failure (ids 0x9800 and above) or a lower-layer failure (0x9Axx).
  [[noreturn]] void startup_failure(std::uint16_t message_id);

  // The bytes of the fatal report for a recorded id and place.
  static std::string fatal_report(std::uint16_t message_id, LocationCode where);

  std::uint16_t recorded_error() const { return recorded_error_; }
  bool stdin_redirected() const { return stdin_redirected_; }
  bool stdout_redirected() const { return stdout_redirected_; }

 private:
  void ending_steps();
  void key_prompt();

  TextScreen& screen_;
  Channels& channels_;
  Keyboard& keyboard_;
  Console& console_;
  Process& process_;
  std::uint16_t recorded_error_ = 0;
  bool stdin_redirected_ = false;
  bool stdout_redirected_ = false;
};

}  // namespace dipolo
