// dipolo: a calculator for wire dipole antennas, for radio amateurs.
#include <string>
#include <string_view>
#include <vector>

#include "calculator/calculation_loop.h"
#include "calculator/command_line.h"
#include "platform/machine.h"
#include "services/services.h"

int main(int argc, char** argv) {
  // The user's locale first; then the command line is answered before anything else of the
  // machine is touched.
  dipolo::take_users_locale();
  const std::vector<std::string> given = dipolo::program_arguments(argc, argv);
  const std::vector<std::string_view> arguments(given.begin(), given.end());
  const dipolo::UserLanguage user{dipolo::translated, dipolo::printable_character_length};
  const dipolo::CommandLineAnswer answer =
      dipolo::answer_command_line(arguments, user, DIPOLO_VERSION);
  if (!answer.start_dialogue) {
    // The usage or the version that standard output did not take is a failure, not an answer.
    if (!dipolo::write_standard_output(answer.out)) {
      dipolo::write_standard_error(dipolo::translated("dipolo: standard output: write error\n"));
      return 1;
    }
    dipolo::write_standard_error(answer.err);
    return answer.status;
  }

  dipolo::Machine machine;
  dipolo::Services services(machine.devices(), dipolo::kModuleName);
  services.termination.run([&] { dipolo::run_calculator(services); });
}
