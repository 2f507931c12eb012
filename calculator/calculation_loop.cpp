#include "calculator/calculation_loop.h"

#include <source_location>
#include <string>
#include <string_view>

#include "calculator/dipole_model.h"
#include "calculator/report.h"
#include "services/screen_colours.h"

namespace dipolo {

namespace {

constexpr std::string_view kDeviceQuestion = "ENTRE 0 PARA DATOS POR PANTALLA,1 PARA IMPRESORA";
constexpr std::string_view kHeading =
    " CALCULO DE ANTENA DIPOLO Y SUS PARAMETROS POR XX9-LUM NOTA:PARA UNA ANTENA EN V "
    "INVERTIDA DESCUENTA DE LA LONGITUD TOTAL UN 6%";
constexpr std::string_view kAntennaTypePrompt = " TIPO DE ANTENA A CALCULAR:";
constexpr std::string_view kCaption = " INTRODUZCA DATOS PARA PROCESAR:";
constexpr std::string_view kContinueQuestion = " CONTINUO CON OTRO CALCULO? Si= 1, No =2";
constexpr std::string_view kFarewell = "ADIOS - CHAUOO!!! EXITOS CON SU ANTENA***XX9-LUM*** ";

// The five numbers of the entry form, each at its own row from column 6. Each entry is its own
// place in the program: a failure while reading it names the line of its row here.
struct FormEntry {
  int row;
  std::string_view prompt;
  Single DipoleInputs::*value;
  std::source_location where;
};
constexpr FormEntry kFormEntries[] = {
    {7, " FRECUENCIA EN MHZ:", &DipoleInputs::freq_mhz, std::source_location::current()},
    {8, " LONGITUD DE ONDA DE LA ANTENA EN % DE L,ONDA ", &DipoleInputs::wave_fraction,
     std::source_location::current()},
    {9, " DIAMETRO(PULGADAS) O CLIBRE(NUMERO) DEL CONDUCTOR USADO:", &DipoleInputs::conductor_size,
     std::source_location::current()},
    {10, " IMPEDANCIA DE LA LINEA DE ALIMENTACION:", &DipoleInputs::line_impedance,
     std::source_location::current()},
    {11, " POTENCIA APLICADA AL SISTEMA:", &DipoleInputs::power_w, std::source_location::current()},
};

void read_entries(Services& services, CalculatorValues& values) {
  TextScreen& screen = services.screen;
  KeyboardEntry& entry = services.entry;
  DipoleInputs& in = values.inputs;

  // Heading: too long for what is left of row 1 after the tab, so it starts on row 2.
  screen.clear_screen();
  screen.set_colour(colour::bright_white, colour::cyan);
  screen.tab_to(16);
  screen.write_item(kHeading);
  screen.end_line();
  screen.tab_to(27);
  screen.write_item(std::string(35, '*'));
  screen.end_line();
  screen.end_line();

  screen.move_cursor(5, 6);
  screen.set_colour(colour::bright_white, colour::red);
  in.antenna_type = entry.input_text(kAntennaTypePrompt);

  screen.move_cursor(6, 6);
  screen.set_colour(colour::bright_white, colour::cyan);
  screen.write_item(kCaption);
  screen.end_line();

  for (const FormEntry& form : kFormEntries) {
    screen.move_cursor(form.row, 6);
    in.*form.value = entry.input_single(form.prompt, form.where);
  }
}

}  // namespace

void run_calculator(Services& services) {
  TextScreen& screen = services.screen;
  KeyboardEntry& entry = services.entry;
  Channels& channels = services.channels;
  CalculatorValues values;

  for (;;) {
    // A pass starts with a clear and an empty line in the colours the last pass left (light
    // grey on black at the first). Nothing is shown before the clear below, which blanks every
    // cell again and puts the cursor back on row 1, so these two never show; they stay as the
    // dialogue's first steps, which a wait or a pause put between them would show.
    screen.clear_screen();
    screen.end_line();
    // Yellow on cyan: a background of light cyan shows as cyan.
    screen.set_colour(colour::yellow, colour::light_cyan);
    // The function-key line stays off for the whole dialogue. (The keyboard's Caps Lock and Num
    // Lock belong to the terminal emulator: nothing here sets them, and keyboard entry never
    // depends on them.)
    screen.set_key_line(false);
    screen.clear_screen();

    screen.tab_to(8);
    values.inputs.device_choice = entry.input_single(kDeviceQuestion);

    read_entries(services, values);

    compute_dipole(values.inputs, values.results);
    screen.clear_screen();
    const bool on_screen = real_equal(values.inputs.device_choice, 0.0L);
    channels.title_printer_jobs("dipolo: " + values.inputs.antenna_type);  // a queue's job name
    channels.open_channel(on_screen ? "SCRN:" : "LPT1:", kReportChannel, -1, kModeOutput);
    write_report(services, values.inputs, values.results);

    // The continue question always goes to the screen, never through the channel.
    screen.set_colour(colour::blinking(colour::light_green), colour::blue);
    screen.tab_to(20);
    screen.write_item(kContinueQuestion);
    screen.end_line();
    values.again_answer = entry.input_single("");

    if (!real_equal(values.again_answer, 1.0L)) break;
    channels.close_all_channels();
    values = CalculatorValues{};
  }

  if (real_equal(values.again_answer, 2.0L)) screen.clear_screen();
  screen.write_item(kFarewell);
  screen.end_line();
  screen.set_colour(colour::light_grey, colour::black);
  screen.clear_screen();
  services.termination.end_run();
}

}  // namespace dipolo
