#include "services/errors.h"

#include <cstdio>
#include <string_view>

namespace dipolo {

namespace {

// One number per source file: a hash of the file's name without its directory, so that the
// same place gives the same code in every build made from the same sources.
std::uint16_t code_unit(std::string_view file) {
  if (auto slash = file.find_last_of('/'); slash != std::string_view::npos) {
    file.remove_prefix(slash + 1);
  }
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : file) {
    hash = (hash ^ c) * 16777619u;
  }
  return static_cast<std::uint16_t>((hash >> 16) ^ (hash & 0xFFFFu));
}

}  // namespace

LocationCode location_code(const std::source_location& where) {
  return {code_unit(where.file_name()), static_cast<std::uint16_t>(where.line())};
}

std::string format_location(LocationCode code) {
  char text[10];
  std::snprintf(text, sizeof text, "%04X:%04X", static_cast<unsigned>(code.unit),
                static_cast<unsigned>(code.line));
  return text;
}

void raise_error(int error_number_or_id, std::source_location where) {
  const auto id = error_number_or_id <= 0xFF ? run_time_error_id(error_number_or_id)
                                             : static_cast<std::uint16_t>(error_number_or_id);
  throw RaisedError{id, location_code(where)};
}

void raise_user_break() { throw UserBreak{}; }

void raise_fault(int error_number) { throw RaisedError{run_time_error_id(error_number), {}}; }

int error_number(std::uint16_t message_id) {
  return (message_id >> 8) == 0x10 ? (message_id & 0xFF) : 0;
}

}  // namespace dipolo
