// The message table as a whole: every text by its id, and no row for any other id. Most rows
// are never shown by the calculator (errors it cannot raise, phrases it never writes), yet the
// table is the message service's contract: a row with a wrong id or a changed text is a fault
// even where no run reaches it.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>

#include "services/messages.h"

namespace dipolo {
namespace {

// The run-time errors by error number: error n has the id 0x1000 + n.
// clang-format off
const std::map<int, std::string_view> kRunTimeErrors = {
    {2, "Syntax error"},
    {3, "RETURN without GOSUB"},
    {4, "Out of DATA"},
    {5, "Illegal function call"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {9, "Subscript out of range"},
    {10, "Duplicate definition"},
    {11, "Division by zero"},
    {13, "Type mismatch"},
    {14, "Out of string space"},
    {16, "String formula too complex"},
    {19, "No RESUME"},
    {20, "RESUME without error"},
    {24, "Device timeout"},
    {25, "Device fault"},
    {27, "Out of paper"},
    {39, "CASE ELSE expected"},
    {40, "Variable required"},
    {50, "FIELD overflow"},
    {51, "Internal error"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {54, "Bad file mode"},
    {55, "File already open"},
    {56, "FIELD statement active"},
    {57, "Device I/O error"},
    {58, "File already exists"},
    {59, "Bad record length"},
    {61, "Disk full"},
    {62, "Input past end of file"},
    {63, "Bad record number"},
    {64, "Bad file name"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {69, "Communication-buffer overflow"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {72, "Disk-media error"},
    {73, "Advanced feature unavailable"},
    {74, "Rename across disks"},
    {75, "Path/File access error"},
    {76, "Path not found"},
    {255, "Unprintable error"},
};
// clang-format on

// The phrases, the internal, start-up and lower-layer failures, by id.
// clang-format off
const std::map<std::uint16_t, std::string_view> kOtherRows = {
    {0x8000, "Redo from start"},
    {0x8001, "Bytes free\r"},
    {0x8006, "Random-number seed (-32768 to 32767)"},
    {0x8007, "Hit any key to return to system"},
    {0x8008, " in "},
    {0x8009, " of "},
    {0x800A, "line "},
    {0x800B, "module "},
    {0x800C, " at address "},
    {0x800D, "*Break*"},
    {0x9000, "String space corrupt"},
    {0x9005, "Error in EXE file"},
    {0x9006, "STOP"},
    {0x9007, "Out of stack space"},
    {0x9400, "No line number in "},
    {0x9800, "Requires DOS 2.10 or later"},
    {0x9801, "Error during run-time initialization"},
    {0x9802, "Out of memory"},
    {0x9803, "DOS memory-arena error"},
    {0x9804, "Far heap corrupt"},
    {0x9A00, "R6000\r\n- stack overflow\r\n"},
    {0x9A02, "R6002\r\n- floating point not loaded\r\n"},
    {0x9A03, "R6003\r\n- integer divide by 0\r\n"},
    {0x9A08, "R6008\r\n- not enough space for arguments\r\n"},
    {0x9A09, "R6009\r\n- not enough space for environment\r\n"},
    {0x9A0C, "R6012\r\n- illegal near pointer use\r\n"},
    {0x9A0D, "R6013\r\n- illegal far pointer use\r\n"},
    {0x9A0E, "R6014\r\n- control-BREAK encountered\r\n"},
    {0x9A0F, "R6015\r\n- unexpected interrupt\r\n"},
    {0x9AFF, "\r\nrun-time error "},
};
// clang-format on

// Every one of the 65536 ids: the rows above have their text, every other id has none (so a
// row moved to a neighbouring id fails twice: once where it went missing, once where it came).
TEST(MessageTable, EveryIdHasItsTextAndNoOtherIdHasOne) {
  std::map<std::uint16_t, std::string_view> expected = kOtherRows;
  for (const auto& [number, text] : kRunTimeErrors) {
    expected.emplace(static_cast<std::uint16_t>(0x1000 + number), text);
  }
  for (std::uint32_t id = 0; id <= 0xFFFF; ++id) {
    const auto found = message_text(static_cast<std::uint16_t>(id));
    const auto want = expected.find(static_cast<std::uint16_t>(id));
    if (want == expected.end()) {
      EXPECT_EQ(found, std::nullopt) << std::hex << "id 0x" << id;
    } else {
      EXPECT_EQ(found, std::optional(want->second)) << std::hex << "id 0x" << id;
    }
  }
}

}  // namespace
}  // namespace dipolo
