// The devices of the machine that the services run on: the colour text display, the keyboard,
// the console (standard input and output), the printer ports and the process itself.
//
// The services see only these small interfaces. The Linux implementations live beside this
// header in platform/; the tests use fakes (tests/support/fakes.h). Nothing here includes a
// system header beyond the C++ standard library.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dipolo {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

// The attribute byte of a display cell: bits 0-3 the foreground colour, bits 4-6 the
// background colour, bit 7 blink. 0x1E is yellow on blue; 0x9E the same, blinking.
namespace attribute {
inline constexpr std::uint8_t foreground_bits = 0x0F;
inline constexpr std::uint8_t background_bits = 0x70;
inline constexpr std::uint8_t blink_bit = 0x80;
inline constexpr int background_shift = 4;
// Light grey on black, the display's colours before anything is written.
inline constexpr std::uint8_t light_grey_on_black = 0x07;
// Black on light grey: the reverse video of the key line on a black background.
inline constexpr std::uint8_t black_on_light_grey = 0x70;

inline constexpr int foreground(std::uint8_t attr) { return attr & foreground_bits; }
inline constexpr int background(std::uint8_t attr) {
  return (attr & background_bits) >> background_shift;
}
inline constexpr bool blinks(std::uint8_t attr) { return (attr & blink_bit) != 0; }
// The attribute of colours foreground (0..15) on background (0..7), blinking or not.
inline constexpr std::uint8_t make(int foreground, int background, bool blink = false) {
  return static_cast<std::uint8_t>((blink ? blink_bit : 0) | (background << background_shift) |
                                   foreground);
}
}  // namespace attribute

// One cell of the text display: a code page 437 character and an attribute byte.
struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = attribute::light_grey_on_black;
  bool operator==(const Cell&) const = default;
};

enum class CursorShape : std::uint8_t { hidden, underline, block };

// A scroll of rows first..last (1-based) up by one row: row first leaves, the rows below it
// move up and row last comes in blank.
struct RowScroll {
  std::uint8_t first = 1;
  std::uint8_t last = kScreenRows;
  bool operator==(const RowScroll&) const = default;
};

// The display memory: a plain value with no I/O. The text screen writes into it directly;
// the display's renderer takes it as it is and decides how to draw it.
struct DisplayMemory {
  std::array<Cell, kScreenRows * kScreenColumns> cells{};
  int cursor_row = 1;     // where the hardware cursor is shown, 1..25
  int cursor_column = 1;  // 1..80
  CursorShape cursor_shape = CursorShape::hidden;

  // Every scroll made through scroll_up, counted since the memory was made, and the latest of
  // them (scroll number n at recent_scrolls[n % kRecentScrolls]). A renderer remembers how many
  // it has drawn and repeats the newer ones on its device instead of redrawing the moved rows;
  // nobody resets anything.
  static constexpr std::size_t kRecentScrolls = 32;
  std::uint64_t scroll_count = 0;
  std::array<RowScroll, kRecentScrolls> recent_scrolls{};

  Cell& at(int row, int column) { return cells[(row - 1) * kScreenColumns + (column - 1)]; }
  const Cell& at(int row, int column) const {
    return cells[(row - 1) * kScreenColumns + (column - 1)];
  }

  // Scrolls rows first..last (1 <= first < last <= 25) up by one row; row last becomes `blank`.
  void scroll_up(int first, int last, Cell blank) {
    Cell* top = &at(first, 1);
    Cell* bottom = &at(last, 1);
    std::copy(top + kScreenColumns, bottom + kScreenColumns, top);
    std::fill(bottom, bottom + kScreenColumns, blank);
    recent_scrolls[scroll_count % kRecentScrolls] =
        RowScroll{static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(last)};
    ++scroll_count;
  }
};

class Display {
 public:
  virtual ~Display() = default;
  virtual DisplayMemory& memory() = 0;
  // Shows the display memory on the device (only what changed).
  virtual void present() = 0;
  // Sounds the bell of the display (used by the text screen's control code 7).
  virtual void beep() = 0;
};

// Keys as the PC keyboard delivers them. A code from 1 to 255 is a character, control
// characters included (13 Enter, 8 Backspace, 9 Tab, 27 Esc, 3 Ctrl+C ...); the named keys that
// deliver no character have the codes from 256 on.
namespace key {
inline constexpr std::uint16_t del = 0x100;
inline constexpr std::uint16_t left = 0x101;
inline constexpr std::uint16_t right = 0x102;
inline constexpr std::uint16_t home = 0x103;
inline constexpr std::uint16_t end = 0x104;
inline constexpr std::uint16_t ctrl_left = 0x105;
inline constexpr std::uint16_t ctrl_right = 0x106;
inline constexpr std::uint16_t ctrl_end = 0x107;
inline constexpr std::uint16_t ins = 0x108;
// Keys that only sound the bell in the line editor.
inline constexpr std::uint16_t up = 0x110;
inline constexpr std::uint16_t down = 0x111;
inline constexpr std::uint16_t ctrl_home = 0x112;
inline constexpr std::uint16_t pg_up = 0x113;
inline constexpr std::uint16_t pg_dn = 0x114;
inline constexpr std::uint16_t ctrl_pg_up = 0x115;
inline constexpr std::uint16_t ctrl_pg_dn = 0x116;
inline constexpr std::uint16_t shift_tab = 0x117;
inline constexpr std::uint16_t ctrl_prtsc = 0x118;
inline constexpr std::uint16_t ctrl_2 = 0x119;
inline constexpr std::uint16_t modified_function = 0x11A;  // Shift, Ctrl or Alt with F1..F12
inline constexpr std::uint16_t alt_character = 0x11B;      // Alt with a letter, digit, - or =
inline constexpr std::uint16_t unmappable = 0x11C;         // a typed character CP437 lacks
// Function keys F1..F12: function_1 + 0 .. function_1 + 11; ignored without a sound.
inline constexpr std::uint16_t function_1 = 0x120;
// Any other key that delivers no character; ignored without a sound.
inline constexpr std::uint16_t other = 0x130;
// Ctrl+Break: acts as Ctrl+C.
inline constexpr std::uint16_t ctrl_break = 0x131;
// Redirected standard input has ended.
inline constexpr std::uint16_t end_of_input = 0x132;
// A typed character whose code page 437 code is a control code (the symbol ☺ U+263A is code 1,
// ♥ is 3): typed_control + code, 1..31. The keyboard tells it apart from the control key of
// the same code (Ctrl+A, Ctrl+C), so that a typed or pasted symbol never acts as that key; what
// the symbol does is the line editor's to decide.
inline constexpr std::uint16_t typed_control = 0x140;
}  // namespace key

struct Key {
  std::uint16_t code = 0;
  bool operator==(const Key&) const = default;
};

// The keyboard, or a redirected standard input read as if typed (characters decoded from the
// locale's character set to code page 437, each a character key, and key::end_of_input when
// the input has ended).
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Waits for the next key.
  virtual Key read_key() = 0;
  // Whether a key is ready without waiting.
  virtual bool key_waiting() = 0;
  // Empties the keyboard buffer.
  virtual void discard_pending() = 0;
};

// The operating system's console: standard output and what is known of both standard handles.
class Console {
 public:
  virtual ~Console() = default;
  virtual bool stdin_is_console() = 0;
  virtual bool stdout_is_console() = 0;
  // Where console output goes: true when it is shown on the display (standard output is the
  // console and the display is drawn there), and then the services write it into the display
  // as teletype output through the text screen; false when it goes to standard output as bytes.
  virtual bool output_on_display() = 0;
  // The bytes to standard output as they are (CR LF included).
  virtual void write(std::string_view bytes) = 0;
};

// What a printer port reports when it fails. Each failure is the run-time error that the
// report channel raises for it: the value is the error number. Which system errors give which
// failure is the port's own table (platform/linux/printer_failures.cpp on Linux).
enum class PrinterFailure : std::uint8_t {
  none = 0,
  not_ready = 24,      // Device timeout: the printer takes no byte, or is off line
  write_fault = 25,    // Device fault: the printer, or the program it is, has failed
  out_of_paper = 27,   // Out of paper
  other = 57,          // Device I/O error: a failure of no other kind
  unavailable = 68,    // Device unavailable: the unit has gone, or took no byte
  write_protect = 70,  // Permission denied
};

// The printer devices LPT1 to LPT3.
class PrinterPort {
 public:
  virtual ~PrinterPort() = default;
  // Opens printer n (1..3) for writing: a character device switched to raw mode, with an
  // installed port. Returns a handle, or nullopt when the device is not available.
  virtual std::optional<int> open(int printer) = 0;
  // Writes exactly one byte; no retry, no buffering.
  virtual PrinterFailure write_byte(int handle, std::uint8_t byte) = 0;
  // Closes the handle. A printer that only now shows that it failed with what it was sent (a
  // print command that ended badly) says so here; the handle is closed all the same.
  virtual PrinterFailure close(int handle) = 0;
  // The title of the jobs opened from now on, in the report's characters (code page 437), for
  // a printer whose jobs have titles (a print queue); the others have no use for it.
  virtual void title_jobs(std::string_view title) { static_cast<void>(title); }
};

// The process: whether the machine can run the program at all, its environment, the system's
// version, the pause before the key prompt, and its end.
class Process {
 public:
  virtual ~Process() = default;
  // False when the machine cannot run the program (on Linux: an interactive run on a terminal
  // that cannot show the screen, or a printer setting that cannot be used), which the machine
  // has already said on standard error: the services then end the run at once, writing
  // nothing, with the start-up failure's status 1.
  virtual bool can_run() { return true; }
  virtual std::optional<std::string> environment(const char* name) = 0;
  // Operating-system version as major * 100 + minor (the services need 2.10 or later).
  virtual int os_version() = 0;
  // A short pause (before the key prompt).
  virtual void pause() = 0;
  // Puts back the terminal and ends the process with the status. Does not return.
  [[noreturn]] virtual void exit(int status) = 0;
};

// The devices of one run.
struct Devices {
  Display& display;
  Keyboard& keyboard;
  Console& console;
  PrinterPort& printers;
  Process& process;
};

// What the usage (--help) says of the system the program runs on, in the user's language: each
// system's own lines, given before a run by system_usage() (machine.h); the command line puts
// them among the lines every system shares (calculator/command_line.cpp). Each ends its last
// line with '\n'.
struct SystemUsage {
  // The Environment section's lines under DIPOLO_LPT1, DIPOLO_LPT2, DIPOLO_LPT3 (what a printer
  // may be, the default devices) and under DIPOLO_PRINTER_CHARSET (the sets it takes).
  std::string printers;
  std::string printer_charsets;
  // The system's other variables, after DIPOLO_PRINTER_TIMEOUT; may be empty.
  std::string environment;
  // The scripted use from its third line on: the rest of the sentence, "impedance, power,
  // continue), for example ...", and the example's lines.
  std::string example;
  // The display without which a run cannot start, for exit status 1: "a terminal", "a console".
  std::string display;
  // The exit statuses of the system's own endings, after 62 (the break, the signals ...).
  std::string endings;
  // The last line: where the manual is.
  std::string manual;
};

}  // namespace dipolo
