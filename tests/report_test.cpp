// The report of a pass in-process, on fake devices: its title, rule and fourteen result lines
// on the screen, and the same report on the printer with the screen showing none of it.
#include "calculator/report.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/calculator_run.h"
#include "tests/support/screen_text.h"

namespace dipolo {
namespace {

using test::kWorkedExample;
using test::PassRun;
using test::row_text;
using test::rtrim;

TEST(CalculatorReport, WorkedExampleOnTheScreen) {
  PassRun run("0\r" + std::string(kWorkedExample));
  const auto& m = run.screen();
  EXPECT_EQ(run.status, -1);  // waiting at the continue question
  EXPECT_EQ(row_text(m, 7, 1, 80),
            "    " +
                std::string(" RESULTADOS DEL CALCULO DE LA ANTENA Y PARAMETROS PARA EL TIPO:") +
                "Dipolo 40 m  ");
  EXPECT_EQ(m.at(7, 5).attr, 0x20);
  EXPECT_EQ(row_text(m, 8, 1, 78), "   " + std::string(75, '*'));
  EXPECT_EQ(m.at(8, 1).attr, 0x20);
  EXPECT_EQ(rtrim(row_text(m, 9)),
            "         "
            " LONGITUD DE LA ANTENA= 20.35714 Metros");
  EXPECT_EQ(m.at(9, 10).attr, 0x30);
  // The results, one a row, as the worked example gives them.
  const char* results[] = {
      "LONGITUD DE LA ANTENA= 20.35714 Metros",
      "FRECUENCIA DE OPERACION= 7 Mhz",
      "LA INDUCTANCIA DE LA ANTENA ES: 39.98534 Microhenrios",
      "LA REACTANCIA INDUCTIVA Y CAPACITIVA ES DE: 1758.647 Ohmios",
      "LA CAPACIDAD DISTRIBUIDA EN LA ANTENA ES: 12.92821 Mmfds",
      "LA FIGURA DE MERITO (Q) DE LA ANTENA ES: 17.63964",
      "EL ANCHO DE BANDA DE LA ANTENA ES: 232.7522 KHZ",
      "LA RESISTENCIA DE RADIACION DE LA ANTENA ES: 58.47559 Ohmios",
      "LA RESISTENCIA CARACTERISTICA DE LA ANTENA ES: 607.6138 Ohmios",
      "LA POTENCIA REFLEJADA EN LA ANTENA ES DE: .6104854 Watts",
      "LA POTENCIA EFECTIVA EN ANTENA ES DE: 99.38951 Watts",
      "LA R-O-E EN LA ANTENA ES DE: 1.169512 :1",
      "LA CORRIENTE EN LA ANTENA ES: 1.303716 Amps",
      "EL VOLTAJE EN LA ANTENA ES DE: 76.23555 Voltios",
  };
  for (int i = 0; i < 14; ++i) {
    EXPECT_EQ(rtrim(row_text(m, 9 + i)), std::string(10, ' ') + results[i]) << 9 + i;
  }
  // The figure of merit has no unit: its line ends with the number and its trailing blank.
  EXPECT_EQ(row_text(m, 14, 51, 10), " 17.63964 ");
  EXPECT_EQ(row_text(m, 23, 20, 40), " CONTINUO CON OTRO CALCULO? Si= 1, No =2");
  EXPECT_EQ(m.at(23, 20).attr, 0x9A);
  EXPECT_EQ(row_text(m, 24, 1, 2), "? ");
  EXPECT_EQ(m.cursor_row, 24);
  EXPECT_EQ(m.cursor_column, 3);
}

TEST(CalculatorReport, PrinterReceivesTheReportAndTheScreenShowsNone) {
  PassRun run("1\r" + std::string(kWorkedExample));
  const auto& m = run.screen();
  const std::string paper = run.paper();
  ASSERT_GE(paper.size(), 2u);
  EXPECT_EQ(paper.substr(0, 2), "\r\n");
  const std::string title = " RESULTADOS DEL CALCULO DE LA ANTENA Y PARAMETROS PARA EL TIPO:";
  EXPECT_EQ(paper.substr(2, title.size() + 11 + 2), title + "Dipolo 40 m\r\n");
  EXPECT_NE(paper.find("\r\n   " + std::string(75, '*') + "\r\n         " +
                       " LONGITUD DE LA ANTENA= 20.35714 Metros\r\n"),
            std::string::npos);
  int line_ends = 0;
  for (std::size_t i = 0; i + 1 < paper.size(); ++i) line_ends += paper.compare(i, 2, "\r\n") == 0;
  EXPECT_EQ(line_ends, 17);
  EXPECT_EQ(paper.find('\f'), std::string::npos);
  for (int r = 1; r <= 13; ++r) EXPECT_EQ(rtrim(row_text(m, r)), "") << r;
  EXPECT_EQ(row_text(m, 14, 20, 40), " CONTINUO CON OTRO CALCULO? Si= 1, No =2");
  EXPECT_EQ(row_text(m, 15, 1, 2), "? ");
}

}  // namespace
}  // namespace dipolo
