#include "services/termination.h"

#include <cstdlib>
#include <new>
#include <string_view>

#include "services/messages.h"

namespace dipolo {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// Versions as major * 100 + minor: below 2.00 the run cannot even report; below 2.10 it says so.
constexpr int kOldestVersion = 200;
constexpr int kRequiredVersion = 210;

constexpr int kStartupFailureStatus = 1;
constexpr int kNoErrorNumberStatus = 255;

std::string_view phrase(std::uint16_t message_id) { return message_or_unprintable(message_id); }

bool in_lower_layer_group(std::uint16_t message_id) {
  return (message_id >> 8) == kLowerLayerGroup;
}

// Runs one step of an ending. An error or a break raised by the step is dropped: the run is
// already ending, and it ends exactly once, so nothing raised now is reported again.
template <typename Step>
void guarded(Step&& step) {
  try {
    step();
  } catch (const RaisedError&) {
  } catch (const UserBreak&) {
  }
}

// Ends the process. Process::exit does not return; the abort only tells the compiler so, since
// the promise is not carried through a virtual call.
[[noreturn]] void end_process(Process& process, int status) {
  process.exit(status);
  std::abort();
}

}  // namespace

Termination::Termination(TextScreen& screen, Channels& channels, Keyboard& keyboard,
                         ConsoleOutput& console, Process& process, std::string_view module_name)
    : screen_(screen),
      channels_(channels),
      keyboard_(keyboard),
      console_(console),
      process_(process),
      module_name_(module_name),
      start_cursor_shape_(screen.display().memory().cursor_shape) {}

void Termination::run(const std::function<void()>& program) {
  // A machine that cannot run the program has said why already.
  if (!process_.can_run()) {
    begin_ending(kStartupFailureStatus);
    end_process(process_, kStartupFailureStatus);
  }
  const int version = process_.os_version();
  if (version < kOldestVersion) {
    begin_ending(kStartupFailureStatus);
    end_process(process_, kStartupFailureStatus);
  }
  if (version < kRequiredVersion) startup_failure(msg::requires_dos);

  stdin_redirected_ = !console_.stdin_is_console();
  stdout_redirected_ = !console_.stdout_is_console();

  // The arithmetic's start-up echo: the value of NO87 without its leading blanks.
  if (auto value = process_.environment("NO87")) {
    const auto first = value->find_first_not_of(' ');
    if (first != std::string::npos) {
      console_.write(std::string(*value, first).append(kLineEnd));
    }
  }

  try {
    program();
  } catch (const RaisedError& error) {
    fatal_error(error);
  } catch (const UserBreak&) {
    user_break();
  } catch (const std::bad_alloc&) {
    // Memory for the program's texts ran out: an ordinary fatal error.
    fatal_error(RaisedError{run_time_error_id(7), std::nullopt});
  }
  // The program leaves through end_run; a program that simply returns ends the same way.
  end_run();
}

void Termination::end_run() {
  // A printer that fails as its channel closes (a print command whose job failed) ends the run
  // with that printer's error instead.
  if (!ending_) {
    try {
      channels_.close_all_channels();
    } catch (const RaisedError& error) {
      fatal_error(error);
    }
  }
  begin_ending(0);
  recorded_error_ = 0;
  ending_steps();
  end_process(process_, 0);
}

void Termination::fatal_error(const RaisedError& error) {
  if (error.message_id >= kStartupGroupFirst) startup_failure(error.message_id);
  begin_ending(exit_status(error.message_id));
  recorded_error_ = error.message_id;
  const std::string report =
      fatal_report(module_name_, error.message_id, error.location.value_or(kUnknownPlace));
  guarded([&] { console_.write(report); });
  ending_steps();
  end_process(process_, exit_status_);
}

void Termination::user_break() {
  begin_ending(kUserBreakStatus);
  guarded([&] { keyboard_.discard_pending(); });
  recorded_error_ = msg::user_break;
  // At the cursor, where keyboard entry left it after the typed text: no line end around it.
  guarded([&] { console_.write(phrase(msg::user_break)); });
  ending_steps();
  end_process(process_, kUserBreakStatus);
}

void Termination::startup_failure(std::uint16_t message_id) {
  const bool lower_layer = in_lower_layer_group(message_id);
  begin_ending(exit_status(message_id));
  recorded_error_ = message_id;
  std::string report;
  if (lower_layer) {
    // "run-time error " and the failure's code and description lines, each with its line end.
    report.append(phrase(msg::run_time_error_heading));
    if (auto text = message_text(message_id)) {
      report.append(*text);
    } else {
      report.append(phrase(msg::unprintable_error)).append(kLineEnd);
    }
  } else {
    report.append(kLineEnd).append(phrase(message_id)).append(kLineEnd);
  }
  guarded([&] { console_.write(report); });
  end_process(process_, exit_status_);
}

std::string Termination::fatal_report(std::string_view module_name, std::uint16_t message_id,
                                      LocationCode where) {
  std::string report(kLineEnd);
  report.append(message_or_unprintable(message_id));
  if (message_id < kStartupGroupFirst) {
    if (message_id < msg::no_line_number) report.append(phrase(msg::in));
    // The module carries no line numbers, so "line n of " never appears.
    report.append(phrase(msg::module))
        .append(module_name)
        .append(phrase(msg::at_address))
        .append(format_location(where));
  }
  report.append(kLineEnd);
  return report;
}

int Termination::exit_status(std::uint16_t message_id) {
  if (in_lower_layer_group(message_id)) return kNoErrorNumberStatus;
  if (message_id >= kStartupGroupFirst) return kStartupFailureStatus;
  const int number = error_number(message_id);
  // A failure must never end with the status of success.
  return number != 0 ? number : kNoErrorNumberStatus;
}

void Termination::begin_ending(int status) {
  if (ending_) end_process(process_, exit_status_);
  ending_ = true;
  exit_status_ = status;
}

void Termination::ending_steps() {
  // The one closing of the channels of every ending (the start-up failures excepted): after the
  // ending's own text, before the key prompt.
  guarded([&] { channels_.close_all_channels(); });
  if (recorded_error_ != 0 && !stdin_redirected_ && !stdout_redirected_) {
    guarded([&] { key_prompt(); });
  }
  guarded([&] { put_back_screen(); });
  // The process puts back the terminal (modes, cursor, signals) as it ends.
}

void Termination::key_prompt() {
  console_.write(std::string(kLineEnd).append(phrase(msg::hit_any_key)));
  screen_.display().present();
  process_.pause();
  // Keys typed before the prompt (during the report, or while the pause ran) do not count.
  keyboard_.discard_pending();
  screen_.display().present();
  keyboard_.read_key();
  console_.write(kLineEnd);
}

void Termination::put_back_screen() {
  if (screen_.key_line_on()) screen_.set_key_line(false);
  screen_.set_cursor_shape(start_cursor_shape_);
}

}  // namespace dipolo
