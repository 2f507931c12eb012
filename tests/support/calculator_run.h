// A whole run of the calculator in-process on fake devices, for the tests of the dialogue and
// of the report: typed answers in, the screen, standard output, the paper and the status out.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "calculator/calculation_loop.h"
#include "services/services.h"
#include "tests/support/fakes.h"

namespace dipolo::test {

// Runs the calculator until it ends (the status) or until the keyboard script runs out while
// the program waits for a key (-1), leaving the screen as it was at that moment.
struct PassRun {
  FakeMachine machine;
  std::optional<Services> services;
  int status = -1;

  explicit PassRun(std::string_view typed, bool piped = false) {
    machine.keyboard.type(typed);
    machine.console.stdin_console = !piped;
    machine.keyboard.end_of_input_when_empty = piped;
    services.emplace(machine.devices(), kModuleName);
    try {
      services->termination.run([&] { run_calculator(*services); });
    } catch (const ProcessExit& e) {
      status = e.status;
    } catch (const ScriptExhausted&) {
    }
  }
  const DisplayMemory& screen() const { return machine.display.memory_; }
  std::string stdout_bytes() const { return machine.console.out; }
  std::string paper() { return machine.printers.paper[1]; }
};

// The worked example's answers after the device question, each ended by Enter.
inline constexpr std::string_view kWorkedExample = "Dipolo 40 m\r7\r0.5\r14\r50\r100\r";

}  // namespace dipolo::test
