// The host of a run in a web page or under node: the object the page (or platform/web/node_host.js)
// passes to createDipolo as `dipoloHost`, reached from here and nowhere else. The contract is
// platform/web/README.md; every call below is one of its functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dipolo::web {

// Whether the host has a terminal (the page); false: a run with piped answers (node).
bool host_has_terminal();
// Terminal output (UTF-8 and the sequences of xterm.js's description).
void host_write(std::string_view bytes);
// Standard output (when it is not the terminal) and standard error. Whether standard output
// took every byte (when not, errno says why: the host's "ENOSPC", "EPIPE" or another failure).
bool host_stdout(std::string_view bytes);
void host_stderr(std::string_view bytes);

struct TerminalSize {
  int rows = 25;
  int columns = 80;
};
// The page terminal's size now.
TerminalSize host_size();

// Waits up to timeout_ms (negative: without limit) for input: the bytes typed (or piped) since
// the last call; empty when the time passed with none; nullopt at the end of piped input. The
// run is suspended meanwhile (ASYNCIFY), the page goes on.
std::optional<std::string> host_read_input(int timeout_ms);
// The bytes that have arrived and not been taken, without waiting.
std::string host_take_ready_input();

// The run's environment variable (dipoloEnv), nullopt when it is not set.
std::optional<std::string> host_environment(const char* name);

// "" when printer `port` (1..3) can take a job; otherwise why it cannot (the node command's
// printer with no file named). A host without printerProblem takes every job.
std::string host_printer_problem(int port);
// One finished job: the report in the three character sets, the download's file name, and the
// set the run's printers are set to (DIPOLO_PRINTER_CHARSET: "UTF-8", "CP437" or "ASCII").
struct PrinterJob {
  int port = 1;
  std::string file_name;
  std::string utf8, cp437, ascii;
  std::string charset;
};
// Hands a finished job to the host: "" when it took it, else why not as "CODE\ttext" (a
// system error's name such as ENOSPC, then the cause for the user).
std::string host_printer_job(const PrinterJob& job);

// Milliseconds since some start, for the blink.
double host_now_ms();
// A pause of the run (the page goes on).
void host_sleep(int ms);

// Tells the host that the run has ended with `status`, and never returns: the run stays
// suspended until the page drops it (the node command ends its process).
[[noreturn]] void host_exit(int status);

}  // namespace dipolo::web
