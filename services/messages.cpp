/*
 * Turns a 16-bit message id into its fixed English text. All the texts sit in one constant table
 * that is built at compile time and never changes, so lookups share no mutable state and need no
 * set-up call. One lookup reports an id without a row to its caller; the other builds on it and
 * puts a general text in its place, which is how keyboard entry gets the words it writes before
 * asking again.
 */
#include "services/messages.h"

#include <array>

namespace dipolo {

namespace {

// Rows are filled by position, so the id has to stay ahead of the text.
struct MessageRow {
  std::uint16_t id;
  // Views a string literal, which lives as long as the program, so a text handed out from here
  // never dangles.
  std::string_view text;
};

// The array's length is deduced from the rows, so adding one needs no count changed. Line ends
// belong to a text only where they are spelled out: "Redo from start" has none, and keyboard entry
// ends that line itself.
constexpr std::array kMessageTable = {
    MessageRow{0x1002, "Syntax error"},
    MessageRow{0x1003, "RETURN without GOSUB"},
    MessageRow{0x1004, "Out of DATA"},
    MessageRow{0x1005, "Illegal function call"},
    MessageRow{0x1006, "Overflow"},
    MessageRow{0x1007, "Out of memory"},
    MessageRow{0x1009, "Subscript out of range"},
    MessageRow{0x100A, "Duplicate definition"},
    MessageRow{0x100B, "Division by zero"},
    MessageRow{0x100D, "Type mismatch"},
    MessageRow{0x100E, "Out of string space"},
    MessageRow{0x1010, "String formula too complex"},
    MessageRow{0x1013, "No RESUME"},
    MessageRow{0x1014, "RESUME without error"},
    MessageRow{0x1018, "Device timeout"},
    MessageRow{0x1019, "Device fault"},
    MessageRow{0x101B, "Out of paper"},
    MessageRow{0x1027, "CASE ELSE expected"},
    MessageRow{0x1028, "Variable required"},
    MessageRow{0x1032, "FIELD overflow"},
    MessageRow{0x1033, "Internal error"},
    MessageRow{0x1034, "Bad file name or number"},
    MessageRow{0x1035, "File not found"},
    MessageRow{0x1036, "Bad file mode"},
    MessageRow{0x1037, "File already open"},
    MessageRow{0x1038, "FIELD statement active"},
    MessageRow{0x1039, "Device I/O error"},
    MessageRow{0x103A, "File already exists"},
    MessageRow{0x103B, "Bad record length"},
    MessageRow{0x103D, "Disk full"},
    MessageRow{0x103E, "Input past end of file"},
    MessageRow{0x103F, "Bad record number"},
    MessageRow{0x1040, "Bad file name"},
    MessageRow{0x1043, "Too many files"},
    MessageRow{0x1044, "Device unavailable"},
    MessageRow{0x1045, "Communication-buffer overflow"},
    MessageRow{0x1046, "Permission denied"},
    MessageRow{0x1047, "Disk not ready"},
    MessageRow{0x1048, "Disk-media error"},
    MessageRow{0x1049, "Advanced feature unavailable"},
    MessageRow{0x104A, "Rename across disks"},
    MessageRow{0x104B, "Path/File access error"},
    MessageRow{0x104C, "Path not found"},
    MessageRow{0x10FF, "Unprintable error"},
    MessageRow{0x8000, "Redo from start"},
    MessageRow{0x8001, "Bytes free\r"},
    MessageRow{0x8006, "Random-number seed (-32768 to 32767)"},
    MessageRow{0x8007, "Hit any key to return to system"},
    MessageRow{0x8008, " in "},
    MessageRow{0x8009, " of "},
    MessageRow{0x800A, "line "},
    MessageRow{0x800B, "module "},
    MessageRow{0x800C, " at address "},
    MessageRow{0x800D, "*Break*"},
    MessageRow{0x9000, "String space corrupt"},
    MessageRow{0x9005, "Error in EXE file"},
    MessageRow{0x9006, "STOP"},
    MessageRow{0x9007, "Out of stack space"},
    MessageRow{0x9400, "No line number in "},
    MessageRow{0x9800, "Requires DOS 2.10 or later"},
    MessageRow{0x9801, "Error during run-time initialization"},
    MessageRow{0x9802, "Out of memory"},
    MessageRow{0x9803, "DOS memory-arena error"},
    MessageRow{0x9804, "Far heap corrupt"},
    // Lower-layer failures: a code line and a description line, each with its line end.
    MessageRow{0x9A00, "R6000\r\n- stack overflow\r\n"},
    MessageRow{0x9A02, "R6002\r\n- floating point not loaded\r\n"},
    MessageRow{0x9A03, "R6003\r\n- integer divide by 0\r\n"},
    MessageRow{0x9A08, "R6008\r\n- not enough space for arguments\r\n"},
    MessageRow{0x9A09, "R6009\r\n- not enough space for environment\r\n"},
    MessageRow{0x9A0C, "R6012\r\n- illegal near pointer use\r\n"},
    MessageRow{0x9A0D, "R6013\r\n- illegal far pointer use\r\n"},
    MessageRow{0x9A0E, "R6014\r\n- control-BREAK encountered\r\n"},
    MessageRow{0x9A0F, "R6015\r\n- unexpected interrupt\r\n"},
    MessageRow{0x9AFF, "\r\nrun-time error "},
};

}  // namespace

std::optional<std::string_view> message_text(std::uint16_t message_id) {
  // A linear scan that does not rely on the rows being sorted; if an id stood twice, the later row
  // would never be reached.
  for (const auto& row : kMessageTable) {
    if (row.id == message_id) {
      return row.text;
    }
  }
  return std::nullopt;
}

std::string_view message_or_unprintable(std::uint16_t message_id) {
  // The argument of value_or is evaluated even when the first lookup succeeds, so the row 0x10FF
  // must stay in the table: without it every call would dereference an empty optional. For
  // example, 0x1006 gives "Overflow", while 0x1008 has no row and gives "Unprintable error".
  return message_text(message_id).value_or(*message_text(msg::unprintable_error));
}

}  // namespace dipolo
