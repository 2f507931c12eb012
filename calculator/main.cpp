// dipolo: a calculator for wire dipole antennas, for radio amateurs.
#include "calculator/calculation_loop.h"
#include "platform/linux_machine.h"
#include "services/services.h"

int main() {
  dipolo::LinuxMachine machine;
  dipolo::Services services(machine.devices());
  services.termination.run([&] { dipolo::run_calculator(services); });
}
