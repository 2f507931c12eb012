// The usage that --help prints: the lines every system shares, with each system's own lines
// (given by the platform) in their places, and in the user's language piece by piece.
#include "calculator/command_line.h"

#include <gtest/gtest.h>

#include <string>

namespace dipolo {
namespace {

// Each field gets a tag of its own, so a search in the usage shows where that field landed. All
// but display end in a newline, since display goes inside a sentence and the others fill whole
// lines.
SystemUsage marked_system() {
  SystemUsage usage;
  usage.printers = "<printers>\n";
  usage.printer_charsets = "<charsets>\n";
  usage.environment = "<environment>\n";
  usage.example = "<example>\n";
  usage.display = "<display>";
  usage.endings = "<endings>\n";
  usage.manual = "<manual>\n";
  return usage;
}

// Translation hands back its text unchanged, so the tests can look for the source wording. The
// last lambda captures system by value: callers pass a temporary, and a reference would dangle
// once this returns.
UserLanguage english(const SystemUsage& system) {
  return UserLanguage{[](const char* text) { return std::string(text); },
                      [](std::string_view) -> std::size_t { return 1; },
                      [system] { return system; }};
}

TEST(Usage, EachSystemsLinesInTheirPlaces) {
  const std::string usage = usage_text(english(marked_system()));
  EXPECT_TRUE(usage.starts_with("Usage: dipolo [--help | --version]\n\n")) << usage;
  const std::string expected_parts[] = {
      "Environment:\n  DIPOLO_LPT1, DIPOLO_LPT2, DIPOLO_LPT3\n<printers>\n"
      "  DIPOLO_PRINTER_CHARSET\n<charsets>\n  DIPOLO_PRINTER_TIMEOUT\n"
      "                 the seconds a printer may take no byte (by default 30)\n"
      "<environment>\n\nScripted use:",
      "wave fraction, conductor,\n<example>\n\nExit status:\n",
      "  1        the run cannot start (<display> that cannot show the screen, a\n",
      "(Input past end of file)\n<endings>\n\n<manual>\n",
  };
  // Each search starts where the last match ended, so a part that is present but too early fails
  // as well.
  std::size_t from = 0;
  for (const std::string& part : expected_parts) {
    const std::size_t at = usage.find(part, from);
    // This has to stop the test: adding to npos would wrap round and leave a meaningless start for
    // the next search.
    ASSERT_NE(at, std::string::npos) << "missing, or out of order: " << part << "\nin\n" << usage;
    from = at + part.size();
  }
  EXPECT_TRUE(usage.ends_with("\n<manual>\n")) << usage;
}

TEST(Usage, ASystemWithoutVariablesOfItsOwnLeavesNoLine) {
  SystemUsage system = marked_system();
  // With no text here, the newline ending the timeout's line must meet the blank line directly; a
  // leftover empty line would make three newlines and fail the search.
  system.environment.clear();
  const std::string usage = usage_text(english(system));
  EXPECT_NE(usage.find("(by default 30)\n\nScripted use:"), std::string::npos) << usage;
}

TEST(Usage, TheSharedLinesAreTranslatedAndTheSystemsKept) {
  // A translation that marks what it translated: the system's lines come translated already.
  UserLanguage user = english(marked_system());
  // The brackets show where each translated piece begins and ends, so text outside them did not
  // pass through translate.
  user.translate = [](const char* text) {
    std::string marked(1, '[');
    marked.append(text).push_back(']');
    return marked;
  };
  const std::string usage = usage_text(user);
  EXPECT_TRUE(usage.starts_with("[Usage: dipolo")) << usage;
  // The bracket closes after the heading and opens again only at DIPOLO_PRINTER_TIMEOUT: the
  // variable names between, like the system's lines, are not translated.
  EXPECT_NE(usage.find("Environment:\n]  DIPOLO_LPT1, DIPOLO_LPT2, DIPOLO_LPT3\n<printers>\n"
                       "  DIPOLO_PRINTER_CHARSET\n<charsets>\n[  DIPOLO_PRINTER_TIMEOUT"),
            std::string::npos)
      << usage;
  // Had the display's name been translated by itself, it would read "[<display>]" here.
  EXPECT_NE(usage.find("(<display> that cannot show"), std::string::npos) << usage;
  EXPECT_NE(usage.find("]<endings>\n\n<manual>\n"), std::string::npos) << usage;
}

TEST(Usage, OnlyHelpAsksTheSystemForItsLines) {
  int asked = 0;
  UserLanguage user = english(marked_system());
  // The counter is captured by reference, so it counts calls made through user inside
  // answer_command_line.
  user.system_usage = [&asked] {
    ++asked;
    return marked_system();
  };
  EXPECT_TRUE(answer_command_line({}, user, "1.0").start_dialogue);
  EXPECT_EQ(answer_command_line({"-V"}, user, "1.0").out, "dipolo 1.0\n");
  EXPECT_EQ(answer_command_line({"-x"}, user, "1.0").status, kCommandLineErrorStatus);
  // Starting the dialogue, printing the version and refusing an option have all run by now without
  // asking.
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(answer_command_line({"--help"}, user, "1.0").out.ends_with("<manual>\n"));
  EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace dipolo
