// The one failure path of the services: a service that fails raises a numbered run-time error,
// and nothing returns error codes upward.
//
// raise_error throws a RaisedError, which unwinds the statement in progress (output returns to
// the screen, nothing of the statement is completed) up to the run's ending (termination.h),
// where the fatal report is written and the run ends. Besides the ending, one service catches
// a RaisedError: keyboard entry's field syntax (field_syntax.cpp), where the overflow of its own
// number conversion becomes a status and then a redo. The ending itself catches what its own
// steps raise (the run ends once) and, in the orderly end, a printer that fails as its channel
// closes, which becomes that printer's fatal error.
#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <string>

namespace dipolo {

// The place in the program that a fatal report names: the code unit (one number per source
// file) and the source line of the calling place.
struct LocationCode {
  std::uint16_t unit = 0;
  std::uint16_t line = 0;
  bool operator==(const LocationCode&) const = default;
};

LocationCode location_code(const std::source_location& where);
// "XXXX:XXXX", two four-digit upper-case hexadecimal numbers.
std::string format_location(LocationCode code);

// Message ids: run-time error n has the id 0x1000 + n.
inline constexpr std::uint16_t kRunTimeErrorBase = 0x1000;
inline constexpr std::uint16_t run_time_error_id(int error_number) {
  return static_cast<std::uint16_t>(kRunTimeErrorBase + error_number);
}

struct RaisedError {
  std::uint16_t message_id = 0;
  // Empty for an arithmetic fault until the statement that evaluated it names its place.
  std::optional<LocationCode> location;
};

// Raises run-time error n (1..255), or, for a value above 255, the message id itself (internal
// and start-up failures). Does not return.
[[noreturn]] void raise_error(int error_number_or_id,
                              std::source_location where = std::source_location::current());

// Raises run-time error n without a place; the statement that catches it adds its own
// (used by the real arithmetic, whose faults name the statement they stand in).
[[noreturn]] void raise_fault(int error_number);

// Thrown by keyboard entry when it reads Ctrl+C or Ctrl+Break (after moving the cursor to the
// end of the typed text); the run's ending writes "*Break*".
struct UserBreak {};
[[noreturn]] void raise_user_break();

// The run-time error number of a message id of the 0x10 group (0 for any other id).
int error_number(std::uint16_t message_id);

// Run-time error numbers the services raise.
namespace err {
inline constexpr int illegal_function_call = 5;
inline constexpr int overflow = 6;
inline constexpr int division_by_zero = 11;
inline constexpr int type_mismatch = 13;
inline constexpr int device_timeout = 24;
inline constexpr int device_fault = 25;
inline constexpr int out_of_paper = 27;
inline constexpr int bad_file_name_or_number = 52;
inline constexpr int bad_file_mode = 54;
inline constexpr int file_already_open = 55;
inline constexpr int input_past_end = 62;
inline constexpr int bad_file_name = 64;
inline constexpr int device_unavailable = 68;
inline constexpr int advanced_feature_unavailable = 73;
}  // namespace err

}  // namespace dipolo
