// The devices of a run in the page or under node, wired together: the page's terminal as the
// display and the keyboard when the host has a terminal, otherwise a headless display and the
// piped answers; the console (standard output is the terminal exactly when there is one); the
// printers as jobs for the host; the process, whose end is the host's exit(status).
//
// Setting up the machine changes nothing and never ends the run: a machine that cannot run the
// program (a printer setting that cannot be used) says why on standard error and leaves the
// ending to the services, so that every run ends through Process::exit.
#include "platform/machine.h"

#include <new>
#include <utility>

#include "platform/deferred_standard_error.h"
#include "platform/printer_common.h"
#include "platform/printer_settings.h"
#include "platform/web/display.h"
#include "platform/web/host.h"
#include "platform/web/keyboards.h"
#include "platform/web/locale.h"
#include "platform/web/printer.h"

namespace dipolo {

namespace {

class PageConsole : public Console {
 public:
  explicit PageConsole(bool terminal) : terminal_(terminal) {}
  bool stdin_is_console() override { return terminal_; }
  bool stdout_is_console() override { return terminal_; }
  bool output_on_display() override { return terminal_; }
  void write(std::string_view bytes) override { web::host_stdout(bytes); }

 private:
  bool terminal_;
};

class PageProcess : public Process {
 public:
  PageProcess(PageDisplay& display, bool can_run) : display_(display), can_run_(can_run) {}
  bool can_run() override { return can_run_; }
  std::optional<std::string> environment(const char* name) override {
    return web::host_environment(name);
  }
  int os_version() override { return 1000; }
  void pause() override { web::host_sleep(100); }
  [[noreturn]] void exit(int status) override {
    display_.finish();
    write_deferred_standard_error();
    web::host_exit(status);
  }

 private:
  PageDisplay& display_;
  bool can_run_;
};

}  // namespace

struct Machine::Parts {
  std::unique_ptr<PageDisplay> display;
  std::unique_ptr<Keyboard> keyboard;
  std::unique_ptr<PageConsole> console;
  std::unique_ptr<PagePrinterPort> printers;
  std::unique_ptr<PageProcess> process;
};

Machine::Machine() {
  parts_ = std::make_unique<Parts>();
  Parts& p = *parts_;
  PrinterSettings printer_settings = take_printer_settings(
      "dipolo: DIPOLO_PRINTER_CHARSET: \"%s\" is not a character set this system converts "
      "(give UTF-8, CP437 or ASCII)");
  const bool printers_set = printer_settings.problems.empty();
  for (const std::string& problem : printer_settings.problems) {
    write_standard_error(problem + "\n");
  }
  p.printers = std::make_unique<PagePrinterPort>(std::move(printer_settings));
  const bool terminal = web::host_has_terminal();
  p.display = std::make_unique<PageDisplay>(terminal);
  if (terminal) {
    p.keyboard = std::make_unique<PageKeyboard>(*p.display);
  } else {
    p.keyboard = std::make_unique<HostAnswerStream>();
  }
  p.console = std::make_unique<PageConsole>(terminal);
  p.process = std::make_unique<PageProcess>(*p.display, printers_set);
}

Machine::~Machine() = default;

Devices Machine::devices() {
  Parts& p = *parts_;
  return Devices{*p.display, *p.keyboard, *p.console, *p.printers, *p.process};
}

std::vector<std::string> program_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::string environment_value(const char* name) {
  return web::host_environment(name).value_or(std::string());
}

bool write_standard_output(std::string_view bytes) { return web::host_stdout(bytes); }

void write_standard_error(std::string_view bytes) { web::host_stderr(bytes); }

void write_deferred_standard_error() { web::host_stderr(take_deferred_standard_error()); }

void end_when_memory_runs_out() {
  std::set_new_handler([] { end_out_of_memory(); });
}

void end_out_of_memory() {
  static constexpr char kLine[] = "dipolo: out of memory\n";
  web::host_stderr(std::string_view(kLine, sizeof kLine - 1));
  web::host_exit(kOutOfMemoryStatus);
}

}  // namespace dipolo
