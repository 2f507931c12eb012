// Fake devices for in-process tests: an in-memory display, a scripted keyboard, a console that
// records standard output, printers that record their bytes and can fail at byte N, and a
// process whose end is an exception the test catches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/interfaces.h"

namespace dipolo::test {

class FakeDisplay : public Display {
 public:
  DisplayMemory& memory() override { return memory_; }
  void present() override { ++presents; }
  void beep() override { ++beeps; }
  DisplayMemory memory_;
  int presents = 0;
  int beeps = 0;  // the bells sounded
};

// Thrown by a keyboard whose script has run out while the program still waits for a key.
struct ScriptExhausted : std::runtime_error {
  ScriptExhausted() : std::runtime_error("keyboard script exhausted") {}
};

class FakeKeyboard : public Keyboard {
 public:
  FakeKeyboard() = default;
  // The keys of a text: each byte a character key.
  explicit FakeKeyboard(std::string_view typed) { type(typed); }
  void type(std::string_view typed) {
    for (unsigned char c : typed) keys.push_back(Key{c});
  }
  void press(std::uint16_t code) { keys.push_back(Key{code}); }

  Key read_key() override {
    if (keys.empty()) {
      if (end_of_input_when_empty) return Key{key::end_of_input};
      throw ScriptExhausted();
    }
    Key k = keys.front();
    keys.pop_front();
    ++reads;
    return k;
  }
  // By default every scripted key counts as waiting (typed ahead); set all_waiting to false to
  // have each key arrive on its own.
  bool key_waiting() override { return all_waiting && !keys.empty(); }
  void discard_pending() override {
    ++discards;
    discarded += keys.size();
    keys.clear();
  }

  std::deque<Key> keys;
  bool all_waiting = true;
  bool end_of_input_when_empty = false;
  int reads = 0;
  int discards = 0;
  std::size_t discarded = 0;
};

class FakeConsole : public Console {
 public:
  bool stdin_is_console() override { return stdin_console; }
  bool stdout_is_console() override { return stdout_console; }
  bool output_on_display() override { return on_display; }
  void write(std::string_view bytes) override { out.append(bytes); }
  bool stdin_console = true;
  bool stdout_console = false;
  bool on_display = false;  // the services then write the output into the display instead
  std::string out;
};

class FakePrinterPort : public PrinterPort {
 public:
  std::optional<int> open(int printer) override {
    if (!available[printer]) return std::nullopt;
    ++opens;
    titles_at_open.push_back(job_title);
    open_handles[next_handle] = printer;
    return next_handle++;
  }
  PrinterFailure write_byte(int handle, std::uint8_t byte) override {
    int printer = open_handles.at(handle);
    auto& sent = paper[printer];
    if (fail_at_byte && written == *fail_at_byte) return failure;
    ++written;
    sent.push_back(static_cast<char>(byte));
    return PrinterFailure::none;
  }
  void title_jobs(std::string_view title) override { job_title = title; }
  PrinterFailure close(int handle) override {
    const int printer = open_handles.at(handle);
    open_handles.erase(handle);
    ++closes;
    const auto own = close_failures.find(printer);
    return own != close_failures.end() ? own->second : close_failure;
  }

  std::map<int, bool> available{{1, true}, {2, true}, {3, true}};
  std::map<int, std::string> paper;         // bytes received, by printer
  std::map<int, int> open_handles;          // handle -> printer
  std::optional<std::size_t> fail_at_byte;  // 0-based index of the first byte that fails
  PrinterFailure failure = PrinterFailure::write_fault;
  PrinterFailure close_failure = PrinterFailure::none;  // what every close reports
  std::map<int, PrinterFailure> close_failures;  // by printer, where its close reports another
  std::size_t written = 0;
  int next_handle = 10;
  std::string job_title;                    // the last title given to the jobs
  std::vector<std::string> titles_at_open;  // the jobs' title at each open
  int opens = 0;
  int closes = 0;
};

// The end of the process, as the fake process reports it.
struct ProcessExit {
  int status;
};

class FakeProcess : public Process {
 public:
  std::optional<std::string> environment(const char* name) override {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  }
  bool can_run() override { return runnable; }
  int os_version() override { return version; }
  void pause() override { ++pauses; }
  [[noreturn]] void exit(int status) override { throw ProcessExit{status}; }

  std::map<std::string, std::string> env;
  bool runnable = true;
  int version = 620;
  int pauses = 0;
};

// A whole machine of fakes.
struct FakeMachine {
  FakeDisplay display;
  FakeKeyboard keyboard;
  FakeConsole console;
  FakePrinterPort printers;
  FakeProcess process;
  Devices devices() { return Devices{display, keyboard, console, printers, process}; }
};

}  // namespace dipolo::test
