// The worked example typed at the real dialogue on a display of the caller's, from the device
// question (0: the screen) to the farewell, with fake keyboard, console, printers and process.
// The renderer test and the session benchmark replay it frame by frame.
#pragma once

#include "calculator/calculation_loop.h"
#include "services/services.h"
#include "tests/support/fakes.h"

namespace dipolo::test {

inline void run_worked_dialogue(Display& display) {
  FakeKeyboard keyboard("0\rDipolo 40 m\r7\r0.5\r14\r50\r100\r2\r");
  keyboard.all_waiting = false;  // one key at a time: every wait draws a frame
  FakeConsole console;
  FakePrinterPort printers;
  FakeProcess process;
  Services services(Devices{display, keyboard, console, printers, process}, kModuleName);
  try {
    services.termination.run([&] { run_calculator(services); });
  } catch (const ProcessExit&) {
  }
  display.present();  // the last frame, as the process draws it at its end
}

}  // namespace dipolo::test
