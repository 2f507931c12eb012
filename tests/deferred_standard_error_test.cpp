// The text kept for standard error until the end of a run: its 64 KiB bound, and the one line
// that counts what came beyond it.
#include "platform/deferred_standard_error.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace dipolo {
namespace {

// What write_deferred_standard_error writes to standard error.
std::string written_to_standard_error() {
  std::FILE* file = std::tmpfile();
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(::fileno(file), STDERR_FILENO);
  write_deferred_standard_error();
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  std::string text;
  std::rewind(file);
  for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(file);
  return text;
}

// The first 64 KiB are kept, also the part of a text that still fits; everything after that,
// however short, is only counted.
TEST(DeferredStandardError, KeepsTheFirst64KiBAndCountsTheRest) {
  discard_deferred_standard_error();
  const std::string first(59999, 'a'), second(9999, 'b');
  defer_standard_error(first + "\n");
  defer_standard_error(second + "\n");
  defer_standard_error("short\n");
  const std::size_t kept_of_second = 65536 - 60000;
  const std::string kept = first + "\n" + second.substr(0, kept_of_second);
  const std::string said = deferred_standard_error();
  EXPECT_EQ(said.size(), kept.size());
  EXPECT_TRUE(said == kept) << "not the first 65536 bytes";
  const std::size_t left_out = (10000 - kept_of_second) + 6;
  const std::string written = written_to_standard_error();
  EXPECT_TRUE(written.starts_with(kept)) << "not the first 65536 bytes";
  EXPECT_EQ(written.substr(std::min(written.size(), kept.size())),
            "\ndipolo: " + std::to_string(left_out) + " more bytes of printer messages left out\n");
  EXPECT_EQ(deferred_standard_error(), "");
  defer_standard_error("next\n");  // the count starts afresh
  EXPECT_EQ(written_to_standard_error(), "next\n");
}

}  // namespace
}  // namespace dipolo
