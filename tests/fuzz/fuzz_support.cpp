// The one piece of the run's ending that keyboard entry calls. The fuzz build leaves the rest of
// the ending (and the channels it closes) out, so the user break is thrown from here, exactly as
// services/termination.cpp throws it.
#include "services/termination.h"

namespace dipolo {

void raise_user_break() { throw UserBreak{}; }

}  // namespace dipolo
