// The run-time error a call raises, for tests of the arithmetic and the model.
#pragma once

#include <functional>

#include "services/errors.h"

namespace dipolo::test {

inline constexpr int kNoFault = 0;

// The error number that the call raises, or kNoFault when it completes.
inline int fault_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const RaisedError& error) {
    return error_number(error.message_id);
  }
  return kNoFault;
}

}  // namespace dipolo::test
