// dipolo: a calculator for wire dipole antennas, for radio amateurs.
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "calculator/calculation_loop.h"
#include "calculator/command_line.h"
#include "platform/machine.h"
#include "services/services.h"

int main(int argc, char** argv) try {
  dipolo::end_when_memory_runs_out();
  // The command line is answered before anything of the machine is touched.
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const dipolo::MessagesLocale locale = dipolo::messages_locale(
      dipolo::environment_value("LC_ALL"), dipolo::environment_value("LC_MESSAGES"),
      dipolo::environment_value("LANG"));
  const dipolo::CommandLineAnswer answer =
      dipolo::answer_command_line(arguments, locale, DIPOLO_VERSION);
  if (!answer.start_dialogue) {
    // The usage or the version that standard output did not take is a failure, not an answer.
    if (!dipolo::write_standard_output(answer.out)) {
      dipolo::write_standard_error(std::string("dipolo: standard output: ") +
                                   std::strerror(errno) + "\n");
      return 1;
    }
    dipolo::write_standard_error(answer.err);
    return answer.status;
  }

  dipolo::Machine machine;
  dipolo::Services services(machine.devices(), dipolo::kModuleName);
  services.termination.run([&] { dipolo::run_calculator(services); });
} catch (const std::bad_alloc&) {
  dipolo::end_out_of_memory();
}
