/*
 * Prints one calculation as a fixed title followed by a table-driven list of values. Text goes
 * through the report channel, while cursor position and colours are set directly on the screen
 * object. The caller must have opened the channel for output and computed the results beforehand;
 * nothing here changes the values or closes the channel.
 */
#include "calculator/report.h"

#include <array>
#include <string>
#include <string_view>

#include "services/number_text.h"
#include "services/screen_colours.h"

namespace dipolo {

namespace {

struct ResultLine {
  std::string_view label;
  Single DipoleResults::*field;  // null for the frequency, which comes from the inputs
  std::string_view unit;         // empty for the figure of merit
};

// Rows print in this order. The count must follow the rows: too many fail to compile, but too few
// leave a blank row whose null field would print the frequency again without label or unit.
constexpr std::array<ResultLine, 14> kResultLines = {{
    {" LONGITUD DE LA ANTENA=", &DipoleResults::length_m, "Metros"},
    {" FRECUENCIA DE OPERACION=", nullptr, "Mhz"},
    {" LA INDUCTANCIA DE LA ANTENA ES:", &DipoleResults::inductance_uh, "Microhenrios"},
    {" LA REACTANCIA INDUCTIVA Y CAPACITIVA ES DE:", &DipoleResults::reactance_ohm, "Ohmios"},
    {" LA CAPACIDAD DISTRIBUIDA EN LA ANTENA ES:", &DipoleResults::capacitance_pf, "Mmfds"},
    {" LA FIGURA DE MERITO (Q) DE LA ANTENA ES:", &DipoleResults::q_report, ""},
    {" EL ANCHO DE BANDA DE LA ANTENA ES:", &DipoleResults::bandwidth_khz, "KHZ"},
    {" LA RESISTENCIA DE RADIACION DE LA ANTENA ES:", &DipoleResults::radiation_ohm, "Ohmios"},
    {" LA RESISTENCIA CARACTERISTICA DE LA ANTENA ES:", &DipoleResults::characteristic_ohm,
     "Ohmios"},
    {" LA POTENCIA REFLEJADA EN LA ANTENA ES DE:", &DipoleResults::reflected_w, "Watts"},
    {" LA POTENCIA EFECTIVA EN ANTENA ES DE:", &DipoleResults::effective_w, "Watts"},
    {" LA R-O-E EN LA ANTENA ES DE:", &DipoleResults::swr, ":1"},
    {" LA CORRIENTE EN LA ANTENA ES:", &DipoleResults::current_a, "Amps"},
    {" EL VOLTAJE EN LA ANTENA ES DE:", &DipoleResults::voltage_v, "Voltios"},
}};

constexpr std::string_view kTitle =
    " RESULTADOS DEL CALCULO DE LA ANTENA Y PARAMETROS PARA EL TIPO:";

}  // namespace

void write_report(Services& services, const DipoleInputs& inputs, const DipoleResults& results) {
  TextScreen& screen = services.screen;
  Channels& channels = services.channels;

  // On paper this leaves an empty line above the title; on the screen the cursor is placed
  // explicitly just afterwards.
  channels.select_channel(kReportChannel).end_line();

  screen.move_cursor(14, 5);
  // Black on green: a background of light green shows as green.
  screen.set_colour(colour::black, colour::light_green);
  {
    ItemOutput& out = channels.select_channel(kReportChannel);
    out.write_item(kTitle);
    out.write_item(inputs.antenna_type);
    out.end_line();
  }
  {
    ItemOutput& out = channels.select_channel(kReportChannel);
    // Three spaces and 75 stars, 78 characters in all.
    out.write_item("   " + std::string(75, '*'));
    out.end_line();
  }

  screen.set_colour(colour::black, colour::cyan);
  for (const ResultLine& line : kResultLines) {
    // The null test has to come first, as a null member pointer must not be applied to the
    // results.
    const Single value = line.field ? results.*line.field : inputs.freq_mhz;
    ItemOutput& out = channels.select_channel(kReportChannel);
    out.tab_to(10);
    out.write_item(line.label);
    // Without a unit the number itself has to end the line; otherwise the line is held open until
    // the unit is written.
    if (line.unit.empty()) {
      print_single(out, value, ItemEnding::end_of_line);
    } else {
      print_single(out, value, ItemEnding::continue_line);
      out.write_item(line.unit);
      out.end_line();
    }
  }
}

}  // namespace dipolo
