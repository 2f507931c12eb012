// What the Linux printer port keeps of one open printer, and the parts of the port that work on
// it, each in its own file:
//   printer_paths.cpp     the printers that are paths: devices, FIFOs and files;
//   print_command.cpp     print commands: starting one, capturing its output, waiting for it;
//   printer_flow.cpp      flow control: waiting for a printer to take bytes, the timeout;
//   printer_failures.cpp  the failure of each system error, and the lines that say the cause;
//   printer.cpp           the port itself (printer.h), which opens, writes and closes by kind.
// Only these files include this header.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/charset.h"
#include "platform/interfaces.h"
#include "platform/printer_common.h"

namespace dipolo {

// What an open printer is. Each kind decides how it is opened, written, waited for and closed.
enum class PrinterKind : std::uint8_t {
  file,       // a regular file, appended to
  fifo,       // a FIFO: the bytes wait in the pipe until its reader takes them
  lp_device,  // a parallel or USB printer: errors at once, and a status byte that explains EIO
  terminal,   // a terminal, in raw mode while open
  device,     // any other character device
  command,    // a print command, with the bytes on its standard input (a pipe)
  cups,       // a CUPS destination: the report kept, and sent as one job at close
};

// Whether the printer's bytes wait in a pipe until its reader takes them.
constexpr bool bytes_wait_in_pipe(PrinterKind kind) {
  return kind == PrinterKind::fifo || kind == PrinterKind::command;
}

// The process of a print command.
struct CommandProcess {
  pid_t pid = -1;
  int pidfd = -1;    // readable when the command has ended; -1 where the system has none
  int capture = -1;  // its standard output and standard error
  std::string output;
  std::size_t output_left_out = 0;
  std::optional<int> wait_status;  // once it has ended
  // Set when the wait could not learn how it ended (why, as an errno): its status is unknown,
  // and the job has failed.
  int wait_error = 0;
};

// A job for a CUPS destination, as it is found at open and filled until close (all in UTF-8).
struct CupsJob {
  std::string destination;      // the destination's name, as CUPS has it
  std::string title;            // the job's title
  std::string document;         // the report so far
  std::string stopped_because;  // a stopped queue: why, said at the first byte
};

struct OpenPrinter {
  int printer = 0;  // 1..3
  PrinterKind kind = PrinterKind::file;
  std::string path;  // the path, or the print command's text
  int fd = -1;       // what the bytes are written to: the device, or the command's input
  // An lp device whose abort-on-error flag was off before we asked for it: put it back at close.
  bool clear_abort_at_close = false;
  std::optional<termios> saved_terminal;  // a terminal used as printer, as it was
  CommandProcess command;                 // a print command's process
  CupsJob cups;                           // a CUPS destination's job
  bool failed = false;  // a failure has been said (and raised): closing then waits for nothing
  // The bytes of each report byte in the printer's character set; null: the byte itself.
  const PrinterEncoding* encoding = nullptr;
};

inline void close_if_open(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Sets O_NONBLOCK on the descriptor; false when it cannot be set.
bool make_non_blocking(int fd);

// Printers that are paths (printer_paths.cpp).

// Opens the path of the printer (`named`: given in its variable, not a default device), finds
// its kind and makes it ready for non-blocking writes; the descriptor, or nullopt after saying
// why not.
std::optional<int> open_path(OpenPrinter& printer, bool named);
// Whether the character device is a parallel or USB printer (an lp device).
bool is_lp_device(const std::string& path, const struct stat& status);
// Puts back what opening changed (a terminal's modes, an lp device's flag) and closes.
// Gives back the device and closes it; the close's error (0 when none: an interruption has
// closed it too).
int release_device(OpenPrinter& printer);
// The status byte of an lp device, read after a write failed; nullopt for any other printer.
std::optional<int> lp_status_after_failure(const OpenPrinter& printer);

// Print commands (print_command.cpp).

// Starts the command of printer.path; the descriptor of its input, or nullopt after saying why
// it could not start.
std::optional<int> start_command(OpenPrinter& printer);
// Reads what the command has written so far, a bounded amount at a time.
void take_output(OpenPrinter& printer);
// What the command wrote, for standard error at the end of the run.
void pass_on_output(OpenPrinter& printer);
// True once the command has ended (and is reaped).
bool has_ended(OpenPrinter& printer);
// How the ended command ended, for its cause line ("ended with status 3"), and whether that was
// success (status 0, and known).
std::string command_end_text(const CommandProcess& process);
bool command_succeeded(const CommandProcess& process);
// Waits for at most `wait_ms` for the command to end or write something, taking its output.
void wait_on_command(OpenPrinter& printer, int wait_ms);
// Waits until the command has ended, reading its output; false when the deadline passed first.
bool wait_for_end(OpenPrinter& printer, PrinterClock::time_point deadline);
// Kills the command's process group and reaps it.
void stop_command(OpenPrinter& printer);

// Flow control (printer_flow.cpp).

// Waits until the printer can take a byte, reading a command's output meanwhile. False when the
// deadline has passed first; a reader seen taking bytes from a pipe moves the deadline on by
// the timeout. `attempt` counts the writes of this byte that took nothing.
bool wait_for_room(OpenPrinter& printer, PrinterClock::time_point& deadline,
                   std::chrono::milliseconds timeout, int attempt);
// Waits until the reader has taken every byte of the job from the pipe. A reader that takes
// none for the timeout has stalled; one that goes away first has left the job unfinished.
Taken wait_until_taken(OpenPrinter& printer, std::chrono::milliseconds timeout);
// Says that the printer stalled: `what` with its "%s" replaced by the timeout, as in "took no
// byte in 30 seconds (DIPOLO_PRINTER_TIMEOUT)"; a command is stopped first.
void say_stalled(OpenPrinter& printer, std::string_view what, std::chrono::milliseconds timeout);

// CUPS destinations (printer_cups.cpp). `server`: where CUPS is, empty for libcups's own choice
// (CUPS_SERVER, client.conf, the local socket); every request waits for `timeout` at most.

// Finds the destination `queue` (its name, or empty for the default) and keeps
// it in printer.cups; nullopt when it can take a job, else why not (a stopped queue takes one,
// and printer.cups says why it will not print it).
std::optional<std::string> find_cups_destination(OpenPrinter& printer, const std::string& queue,
                                                 const std::string& server,
                                                 std::chrono::milliseconds timeout);
// Sends the kept report as one job: made, sent and finished, or cancelled when a step fails
// after the job was made; the failure after saying it, with how far the job got.
PrinterFailure send_cups_job(OpenPrinter& printer, const std::string& server,
                             std::chrono::milliseconds timeout);

}  // namespace dipolo
