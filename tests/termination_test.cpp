// The endings of a run, in-process on fake devices: the fatal report's bytes, the key prompt and
// when it is shown, the user break, the orderly end, the start-up checks and echo, the exit
// statuses, and that a run ends exactly once.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/messages.h"
#include "services/services.h"
#include "tests/support/attributes.h"
#include "tests/support/fakes.h"
#include "tests/support/report_form.h"
#include "tests/support/screen_text.h"

namespace dipolo {
namespace {

using test::FakeConsole;
using test::FakeKeyboard;
using test::FakeMachine;
using test::FakeProcess;
using test::ProcessExit;

// The module that the program hands to the services; the fatal report names it.
constexpr std::string_view kModule = "CALCULAT";

// One log of what the devices were asked to do, in order, so that tests can check the order of
// the ending's steps across devices.
using Events = std::vector<std::string>;

struct LoggingConsole : FakeConsole {
  explicit LoggingConsole(Events& e) : events(e) {}
  void write(std::string_view bytes) override {
    FakeConsole::write(bytes);
    events.push_back("write " + std::string(bytes));
  }
  Events& events;
};

// A keyboard on which the person presses `after_prompt` once the prompt has emptied the buffer;
// keys typed earlier are in `keys`. `on_read` may act in place of the read.
struct LoggingKeyboard : FakeKeyboard {
  explicit LoggingKeyboard(Events& e) : events(e) {}
  void discard_pending() override {
    FakeKeyboard::discard_pending();
    events.push_back("discard");
    if (after_prompt) press(*after_prompt);
  }
  Key read_key() override {
    events.push_back("read");
    if (on_read) on_read();
    return FakeKeyboard::read_key();
  }
  Events& events;
  std::optional<std::uint16_t> after_prompt = 'x';
  std::function<void()> on_read;
};

struct LoggingProcess : FakeProcess {
  explicit LoggingProcess(Events& e) : events(e) {}
  void pause() override {
    FakeProcess::pause();
    events.push_back("pause");
  }
  Events& events;
};

// The run's devices and services; `run` starts the program under the ending's control and
// answers the exit status.
struct Machine {
  explicit Machine(bool stdin_console = false, bool stdout_console = false,
                   bool console_on_screen = false) {
    // On the screen, the services write the console's output into the display.
    console->on_display = console_on_screen;
    console->stdin_console = stdin_console;
    console->stdout_console = stdout_console;
  }

  Services& services() {
    if (!services_) {
      services_.emplace(Devices{fakes.display, keyboard, *console, fakes.printers, process},
                        kModule);
    }
    return *services_;
  }

  int run(const std::function<void(Services&)>& program) {
    Services& s = services();
    try {
      s.termination.run([&] { program(s); });
    } catch (const ProcessExit& e) {
      return e.status;
    }
    ADD_FAILURE() << "the run returned";
    return -1;
  }

  // Any ending called directly (end_run, fatal_error, startup_failure ...).
  int end(const std::function<void(Termination&)>& ending) {
    try {
      ending(services().termination);
    } catch (const ProcessExit& e) {
      return e.status;
    }
    ADD_FAILURE() << "the ending returned";
    return -1;
  }

  const std::string& out() const { return console->out; }

  Events events;
  FakeMachine fakes;
  LoggingConsole logging_console{events};
  LoggingConsole* console = &logging_console;
  LoggingKeyboard keyboard{events};
  LoggingProcess process{events};
  std::optional<Services> services_;
};

using test::is_report_with_location;
using test::location_in;

// Both from one place in the program, so they must name the same place.
void divide_by_zero_here() { raise_error(err::division_by_zero); }

TEST(FatalReport, RedirectedOutputGetsTheExactBytes) {
  Machine machine;
  const int status = machine.run([](Services&) { raise_error(err::division_by_zero); });
  EXPECT_EQ(status, 11);
  EXPECT_TRUE(is_report_with_location(
      machine.out(), "\r\nDivision by zero in module CALCULAT at address ", "\r\n"))
      << machine.out();
  // Nothing is awaited when standard output is not the console.
  EXPECT_EQ(machine.keyboard.reads, 0);
  EXPECT_EQ(machine.process.pauses, 0);
}

TEST(FatalReport, SamePlaceGivesSameCodeAndOtherPlacesDiffer) {
  Machine first;
  first.run([](Services&) { divide_by_zero_here(); });
  Machine second;
  second.run([](Services&) { divide_by_zero_here(); });
  Machine elsewhere;
  elsewhere.run([](Services&) { raise_error(err::division_by_zero); });

  ASSERT_FALSE(location_in(first.out()).empty());
  EXPECT_EQ(location_in(first.out()), location_in(second.out()));
  EXPECT_NE(location_in(first.out()), location_in(elsewhere.out()));
}

TEST(FatalReport, PiecesByGroup) {
  const LocationCode where{0x1A2B, 0x0042};
  struct Case {
    std::uint16_t id;
    std::string bytes;
  };
  // clang-format off
  const Case cases[] = {
      {0x100B, "\r\nDivision by zero in module CALCULAT at address 1A2B:0042\r\n"},
      {0x103E, "\r\nInput past end of file in module CALCULAT at address 1A2B:0042\r\n"},
      // A number without a row of its own.
      {0x1001, "\r\nUnprintable error in module CALCULAT at address 1A2B:0042\r\n"},
      {0x10C8, "\r\nUnprintable error in module CALCULAT at address 1A2B:0042\r\n"},
      {0x9000, "\r\nString space corrupt in module CALCULAT at address 1A2B:0042\r\n"},
      // The line-lookup failure's own text ends in " in ".
      {0x9400, "\r\nNo line number in module CALCULAT at address 1A2B:0042\r\n"},
      // Start-up failures have no place.
      {0x9800, "\r\nRequires DOS 2.10 or later\r\n"},
      {0x9802, "\r\nOut of memory\r\n"},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(Termination::fatal_report(kModule, c.id, where), c.bytes) << std::hex << c.id;
  }
}

TEST(FatalReport, AFaultWithoutAPlaceNamesTheUnknownPlace) {
  Machine machine;
  EXPECT_EQ(machine.run([](Services&) { raise_fault(err::overflow); }), 6);
  EXPECT_EQ(machine.out(), "\r\nOverflow in module CALCULAT at address 0000:0000\r\n");
}

TEST(KeyPrompt, ShownOnlyWhenNeitherHandleIsRedirected) {
  struct Case {
    bool stdin_console;
    bool stdout_console;
    bool prompt;
  };
  const Case cases[] = {
      {true, true, true}, {false, true, false}, {true, false, false}, {false, false, false}};
  for (const auto& c : cases) {
    Machine machine(c.stdin_console, c.stdout_console);
    const int status = machine.run([](Services&) { raise_error(err::device_unavailable); });
    EXPECT_EQ(status, 68);
    const std::string report = Termination::fatal_report(kModule, 0x1044, LocationCode{});
    const std::string prompt = "\r\nHit any key to return to system\r\n";
    EXPECT_EQ(machine.out().size(), report.size() + (c.prompt ? prompt.size() : 0))
        << c.stdin_console << c.stdout_console;
    EXPECT_EQ(machine.out().ends_with(prompt), c.prompt);
    EXPECT_EQ(machine.keyboard.reads, c.prompt ? 1 : 0);
    EXPECT_EQ(machine.process.pauses, c.prompt ? 1 : 0);
  }
}

TEST(KeyPrompt, KeysTypedBeforeThePromptDoNotCount) {
  Machine machine(true, true);
  machine.keyboard.type("abc");  // typed while the report was being written
  machine.run([](Services&) { raise_error(err::division_by_zero); });

  const Events& e = machine.events;
  ASSERT_EQ(e.size(), 6u);
  EXPECT_TRUE(e[0].starts_with("write \r\nDivision by zero in module CALCULAT"));
  EXPECT_EQ(e[1], "write \r\nHit any key to return to system");
  EXPECT_EQ(e[2], "pause");
  EXPECT_EQ(e[3], "discard");
  EXPECT_EQ(e[4], "read");
  EXPECT_EQ(e[5], "write \r\n");
  EXPECT_EQ(machine.keyboard.discarded, 3u);
  EXPECT_TRUE(machine.keyboard.keys.empty());  // the key read is the one pressed after it
}

TEST(KeyPrompt, OnTheScreenTheReportTakesTheCellsColours) {
  Machine machine(true, true, true);
  const int status = machine.run([](Services& s) {
    s.screen.set_colour(14, 1);
    s.screen.clear_screen();
    s.screen.move_cursor(5, 10);
    s.screen.write_text("FRECUENCIA? 0");
    s.screen.set_cursor_shape(CursorShape::underline);
    s.screen.set_key_line(true);
    raise_error(err::division_by_zero);
  });
  EXPECT_EQ(status, 11);

  const DisplayMemory& m = machine.fakes.display.memory_;
  auto row = [&](int r) { return test::trimmed_row(m, r); };
  EXPECT_EQ(row(5), "         FRECUENCIA? 0");
  EXPECT_TRUE(
      is_report_with_location(row(6), "Division by zero in module CALCULAT at address ", ""))
      << row(6);
  EXPECT_EQ(row(7), "");
  EXPECT_EQ(row(8), "Hit any key to return to system");
  for (int c = 1; c <= kScreenColumns; ++c) {
    EXPECT_EQ(m.at(6, c).attr, test::attr::yellow_on_blue) << c;
    EXPECT_EQ(m.at(8, c).attr, test::attr::yellow_on_blue) << c;
  }
  // After the key: the next line; the key line is off, the cursor shape as found at start-up.
  EXPECT_EQ(m.cursor_row, 9);
  EXPECT_EQ(m.cursor_column, 1);
  EXPECT_EQ(m.cursor_shape, CursorShape::hidden);
  EXPECT_FALSE(machine.services().screen.key_line_on());
  EXPECT_EQ(row(25), "");
}

TEST(UserBreak, BreakThenPromptOnTheConsole) {
  Machine machine(true, true);
  machine.keyboard.type("zz");
  const int status = machine.run([](Services&) { raise_user_break(); });
  EXPECT_EQ(status, 130);
  EXPECT_EQ(machine.out(), "*Break*\r\nHit any key to return to system\r\n");
  EXPECT_EQ(machine.services().termination.recorded_error(), msg::user_break);
  // Once by the break itself, once by the prompt after its pause; then the one key.
  EXPECT_EQ(machine.keyboard.discards, 2);
  EXPECT_EQ(machine.keyboard.reads, 1);
}

TEST(UserBreak, OnlyTheBreakWhenRedirected) {
  for (const bool stdin_console : {false, true}) {
    Machine machine(stdin_console, !stdin_console);
    EXPECT_EQ(machine.run([](Services&) { raise_user_break(); }), 130);
    EXPECT_EQ(machine.out(), "*Break*");
    EXPECT_EQ(machine.keyboard.reads, 0);
  }
}

TEST(EndRun, WritesNothingAwaitsNothingAndKeepsTheScreen) {
  Machine machine(true, true, true);
  const int status = machine.run([](Services& s) {
    s.screen.clear_screen();
    s.screen.move_cursor(12, 30);
    s.screen.write_text("ADIOS");
    s.termination.end_run();
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(machine.out(), "");
  EXPECT_EQ(machine.keyboard.reads, 0);
  EXPECT_EQ(machine.process.pauses, 0);
  const DisplayMemory& m = machine.fakes.display.memory_;
  EXPECT_EQ(m.at(12, 30).ch, 'A');
  EXPECT_EQ(m.cursor_row, 12);
  EXPECT_EQ(m.cursor_column, 35);
  EXPECT_EQ(machine.services().termination.recorded_error(), 0);
}

TEST(EndRun, ClosesTheReportChannel) {
  Machine machine;
  machine.run([](Services& s) {
    s.channels.open_channel("LPT1:", 1, -1, kModeOutput);
    s.termination.end_run();
  });
  EXPECT_EQ(machine.fakes.printers.opens, 1);
  EXPECT_EQ(machine.fakes.printers.closes, 1);
  EXPECT_TRUE(machine.fakes.printers.open_handles.empty());
}

TEST(EndRun, APrinterThatFailsAsItClosesEndsTheRunWithItsError) {
  Machine machine;
  machine.fakes.printers.close_failure = PrinterFailure::write_fault;
  const int status = machine.run([](Services& s) {
    s.channels.open_channel("LPT1:", 1, -1, kModeOutput);
    s.termination.end_run();
  });
  EXPECT_EQ(status, err::device_fault);
  EXPECT_TRUE(machine.out().starts_with("\r\nDevice fault in module CALCULAT at address "))
      << machine.out();
  EXPECT_EQ(machine.fakes.printers.closes, 1) << "closed once";
}

TEST(ExitStatus, EveryEnding) {
  struct Case {
    const char* name;
    std::function<void(Services&)> program;
    int status;
  };
  // clang-format off
  const Case cases[] = {
      {"end_run", [](Services& s) { s.termination.end_run(); }, 0},
      {"program returns", [](Services&) {}, 0},
      // An interruption, as a shell reports a program interrupted from the keyboard.
      {"user break", [](Services&) { raise_user_break(); }, 130},
      {"illegal function call", [](Services&) { raise_error(5); }, 5},
      {"division by zero", [](Services&) { raise_error(11); }, 11},
      {"device timeout", [](Services&) { raise_error(24); }, 24},
      {"input past end", [](Services&) { raise_error(62); }, 62},
      {"device unavailable", [](Services&) { raise_error(68); }, 68},
      {"number without a row", [](Services&) { raise_error(200); }, 200},
      {"unprintable error", [](Services&) { raise_error(255); }, 255},
      // Failures with no error number of their own never end as a success.
      {"error 0", [](Services&) { raise_error(0); }, 255},
      {"internal failure", [](Services&) { raise_error(0x9007); }, 255},
      {"out of memory", [](Services&) { throw std::bad_alloc(); }, 7},
      {"start-up failure", [](Services&) { raise_error(0x9802); }, 1},
      {"lower-layer failure", [](Services&) { raise_error(0x9A03); }, 255},
  };
  // clang-format on
  for (const auto& c : cases) {
    Machine machine;
    EXPECT_EQ(machine.run(c.program), c.status) << c.name;
  }
}

TEST(Startup, No87IsEchoedBeforeTheProgram) {
  struct Case {
    std::optional<std::string> value;
    std::string echo;
  };
  const Case cases[] = {
      {std::nullopt, ""},       {"", ""}, {"   ", ""}, {"hola", "hola\r\n"}, {"  hola", "hola\r\n"},
      {"  a b  ", "a b  \r\n"},
  };
  for (const auto& c : cases) {
    Machine machine;
    if (c.value) machine.process.env["NO87"] = *c.value;
    std::string seen_by_program;
    const int status = machine.run([&](Services&) { seen_by_program = machine.out(); });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(seen_by_program, c.echo) << c.value.value_or("(absent)");
    EXPECT_EQ(machine.out(), c.echo);
  }
}

TEST(Startup, VersionChecks) {
  struct Case {
    int version;
    std::string out;
    int status;
    bool program_runs;
  };
  // clang-format off
  const Case cases[] = {
      {199, "", 1, false},
      {200, "\r\nRequires DOS 2.10 or later\r\n", 1, false},
      {209, "\r\nRequires DOS 2.10 or later\r\n", 1, false},
      {210, "", 0, true},
  };
  // clang-format on
  for (const auto& c : cases) {
    Machine machine(true, true);
    machine.process.version = c.version;
    machine.process.env["NO87"] = "eco";
    bool ran = false;
    const int status = machine.run([&](Services&) { ran = true; });
    EXPECT_EQ(status, c.status) << c.version;
    EXPECT_EQ(ran, c.program_runs) << c.version;
    // A start-up failure comes before the echo, and never awaits a key.
    EXPECT_EQ(machine.out(), c.program_runs ? "eco\r\n" : c.out) << c.version;
    EXPECT_EQ(machine.keyboard.reads, 0);
  }
}

// A machine that cannot run the program (it has said why itself) ends at once, whatever its
// version: status 1, nothing written, no key awaited.
TEST(Startup, AMachineThatCannotRunEndsAtOnce) {
  Machine machine(true, true);
  machine.process.runnable = false;
  machine.process.env["NO87"] = "eco";
  bool ran = false;
  EXPECT_EQ(machine.run([&](Services&) { ran = true; }), 1);
  EXPECT_FALSE(ran);
  EXPECT_EQ(machine.out(), "");
  EXPECT_EQ(machine.keyboard.reads, 0);
}

TEST(Startup, FailuresSkipTheEndingSteps) {
  Machine machine(true, true);
  const int status = machine.run([](Services& s) {
    s.screen.set_key_line(true);
    s.channels.open_channel("LPT1:", 1, -1, kModeOutput);
    s.termination.startup_failure(0x9802);
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(machine.out(), "\r\nOut of memory\r\n");
  EXPECT_EQ(machine.keyboard.reads, 0);
  EXPECT_EQ(machine.fakes.printers.closes, 0);
  EXPECT_TRUE(machine.services().screen.key_line_on());
}

TEST(LowerLayer, RunTimeErrorFormAndStatus255) {
  struct Case {
    std::uint16_t id;
    std::string out;
  };
  // clang-format off
  const Case cases[] = {
      {0x9A02, "\r\nrun-time error R6002\r\n- floating point not loaded\r\n"},
      {0x9A00, "\r\nrun-time error R6000\r\n- stack overflow\r\n"},
      {0x9A03, "\r\nrun-time error R6003\r\n- integer divide by 0\r\n"},
  };
  // clang-format on
  for (const auto& c : cases) {
    Machine machine(true, true);  // a person at the console is still not asked for a key
    EXPECT_EQ(machine.end([&](Termination& t) { t.startup_failure(c.id); }), 255);
    EXPECT_EQ(machine.out(), c.out);
    EXPECT_EQ(machine.keyboard.reads, 0);
    EXPECT_EQ(machine.process.pauses, 0);
  }
}

TEST(ExactlyOnce, AnErrorDuringTheEndingIsNotReportedAgain) {
  struct Case {
    const char* name;
    std::function<void()> during_prompt;
  };
  const Case cases[] = {
      {"error", [] { raise_error(err::input_past_end); }},
      {"break", [] { raise_user_break(); }},
  };
  for (const auto& c : cases) {
    Machine machine(true, true);
    machine.keyboard.on_read = c.during_prompt;
    const int status = machine.run([](Services&) { raise_error(err::division_by_zero); });
    EXPECT_EQ(status, 11) << c.name;
    const std::string& out = machine.out();
    EXPECT_TRUE(out.starts_with("\r\nDivision by zero in module CALCULAT")) << c.name;
    EXPECT_EQ(out.find("Input past end"), std::string::npos) << c.name;
    EXPECT_EQ(out.find("*Break*"), std::string::npos) << c.name;
    EXPECT_EQ(std::count(machine.events.begin(), machine.events.end(), "read"), 1) << c.name;
  }
}

TEST(ExactlyOnce, ASecondEndingKeepsTheFirstStatusAndWritesNothing) {
  Machine machine(true, true);
  Services& s = machine.services();
  bool nested = false;
  machine.keyboard.on_read = [&] {
    if (std::exchange(nested, true)) return;
    s.termination.fatal_error(RaisedError{run_time_error_id(err::device_fault), LocationCode{}});
  };
  EXPECT_EQ(machine.run([](Services&) { raise_error(err::division_by_zero); }), 11);
  EXPECT_EQ(machine.out().find("Device fault"), std::string::npos);
  EXPECT_EQ(machine.services().termination.recorded_error(), 0x100B);

  // A break requested after the orderly end has begun writes no "*Break*".
  Machine after_end;
  const int status = after_end.end([](Termination& t) {
    try {
      t.end_run();
    } catch (const ProcessExit&) {
    }
    t.user_break();
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(after_end.out(), "");
}

}  // namespace
}  // namespace dipolo
