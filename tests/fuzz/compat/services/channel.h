// Used by the fuzz build only, and only while clang cannot compile the real services/channel.h
// (tests/fuzz/CMakeLists.txt decides). The fuzzed code reaches the channels solely through the
// reference that termination.h declares, so a declaration of the class is all it needs.
#pragma once

namespace dipolo {
class Channels;
}  // namespace dipolo
