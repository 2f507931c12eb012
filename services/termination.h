// The ending of a run. A run ends exactly once, by one of:
//   end_run            the orderly end: channels closed, nothing written, status 0;
//   a fatal error      a raised error that no one caught: the fatal report on standard output,
//                      channels closed, the key prompt when a person sits at the console,
//                      status = the error number (255 for a failure that has none);
//   the user break     Ctrl+C or Ctrl+Break during keyboard entry: "*Break*" at the cursor, the
//                      key prompt when the console is not redirected, status 130 (as a shell
//                      reports a program interrupted from the keyboard);
//   a start-up failure the short report (a line end, the message, a line end), status 1;
//   a lower-layer failure  "run-time error " and the failure's rows, status 255.
//
// The channels are closed once. The orderly end closes them first, so that a printer that fails
// as its channel closes (a print command whose job failed) ends the run with that printer's
// fatal error instead; the fatal error and the user break close them in their ending steps,
// after what they write themselves. The start-up and lower-layer failures end without the
// ending steps: a start-up failure comes before any channel can be open, and a lower-layer
// failure leaves the channels to the end of the process.
//
// The fatal report names the program's module, handed in by the program: for a division by
// zero in a module named CALCULAT, with standard output redirected, it is the bytes
//   "\r\nDivision by zero in module CALCULAT at address 1A2B:0042\r\n"
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/interfaces.h"
#include "services/channel.h"
#include "services/console_output.h"
#include "services/errors.h"
#include "services/text_screen.h"

namespace dipolo {

// The place a fatal report names when the error came without one ("0000:0000": no source line
// is 0, so no real place has this code).
inline constexpr LocationCode kUnknownPlace{0, 0};

// Ids from here on are start-up failures (0x98xx) and lower-layer failures (0x9Axx): they are
// reported in the short form and end the run without the ending steps.
inline constexpr std::uint16_t kStartupGroupFirst = 0x9800;
inline constexpr std::uint16_t kLowerLayerGroup = 0x9A;

class Termination {
 public:
  // `module_name`: the program's module as the fatal report names it (8 characters).
  Termination(TextScreen& screen, Channels& channels, Keyboard& keyboard, ConsoleOutput& console,
              Process& process, std::string_view module_name);

  // Start-up (whether the machine can run it, the version check, the console flags, the NO87
  // echo), then the program; every
  // error or break that the program raises ends the run here. Does not return.
  [[noreturn]] void run(const std::function<void()>& program);

  [[noreturn]] void end_run();
  [[noreturn]] void fatal_error(const RaisedError& error);
  [[noreturn]] void user_break();
  // A start-up failure (ids 0x9800 and above) or a lower-layer failure (0x9Axx).
  [[noreturn]] void startup_failure(std::uint16_t message_id);

  // The bytes of the fatal report for a recorded id and place in the named module.
  static std::string fatal_report(std::string_view module_name, std::uint16_t message_id,
                                  LocationCode where);
  // The exit status of the user break.
  static constexpr int kUserBreakStatus = 130;
  // The exit status of a run ended by the error with this id: its error number for a run-time
  // error, 1 for a start-up failure, 255 for a lower-layer failure and for any failure that has
  // no error number of its own (an internal failure, or error 0).
  static int exit_status(std::uint16_t message_id);

  std::uint16_t recorded_error() const { return recorded_error_; }
  bool stdin_redirected() const { return stdin_redirected_; }
  bool stdout_redirected() const { return stdout_redirected_; }

 private:
  // Marks the run as ending with the status. When an ending is already under way this is a
  // second one: it writes nothing and ends the process with the first ending's status.
  void begin_ending(int status);
  void ending_steps();
  void key_prompt();
  void put_back_screen();

  TextScreen& screen_;
  Channels& channels_;
  Keyboard& keyboard_;
  ConsoleOutput& console_;
  Process& process_;
  std::string module_name_;
  std::uint16_t recorded_error_ = 0;
  bool stdin_redirected_ = false;
  bool stdout_redirected_ = false;
  bool ending_ = false;
  int exit_status_ = 0;
  CursorShape start_cursor_shape_ = CursorShape::hidden;
};

}  // namespace dipolo
