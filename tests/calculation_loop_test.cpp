// The dialogue in-process, on fake devices: the form's rows, columns and colours, the
// continue question, the reset between passes, the endings and their places.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "calculator/calculation_loop.h"
#include "tests/support/attributes.h"
#include "tests/support/calculator_run.h"
#include "tests/support/report_form.h"
#include "tests/support/screen_text.h"

namespace dipolo {
namespace {

using test::kWorkedExample;
using test::PassRun;
using test::row_text;
using test::rtrim;

TEST(CalculatorForm, DeviceQuestionStandsOnRowOneInYellowOnCyan) {
  PassRun run("");
  const auto& m = run.screen();
  EXPECT_EQ(row_text(m, 1, 1, 7), std::string(7, ' '));
  EXPECT_EQ(row_text(m, 1, 8, 50), "ENTRE 0 PARA DATOS POR PANTALLA,1 PARA IMPRESORA? ");
  for (int c = 1; c <= 80; ++c) EXPECT_EQ(m.at(1, c).attr, 0x3E) << c;
  for (int r = 2; r <= 25; ++r) EXPECT_EQ(rtrim(row_text(m, r)), "") << r;
  EXPECT_EQ(m.at(25, 1).attr, 0x3E);
  EXPECT_EQ(m.cursor_row, 1);
  EXPECT_EQ(m.cursor_column, 58);
}

TEST(CalculatorForm, HeadingAndFormRowsAndColours) {
  PassRun run("0\rDipolo\r7\r0.5\r14\r50\r");
  const auto& m = run.screen();
  EXPECT_EQ(row_text(m, 2, 77, 4), "EN V");
  EXPECT_EQ(row_text(m, 3, 1, 10),
            " INVERTID"
            "A");
  EXPECT_EQ(rtrim(row_text(m, 3)), " INVERTIDA DESCUENTA DE LA LONGITUD TOTAL UN 6%");
  EXPECT_EQ(rtrim(row_text(m, 4)), std::string(26, ' ') + std::string(35, '*'));
  EXPECT_EQ(m.at(2, 1).attr, 0x3F);
  EXPECT_EQ(row_text(m, 5, 6, 35), " TIPO DE ANTENA A CALCULAR:? Dipolo");
  EXPECT_EQ(m.at(5, 6).attr, test::attr::white_on_red);
  EXPECT_EQ(m.at(5, 5).attr, 0x3E);  // cells the entry did not write keep the clear's colour
  EXPECT_EQ(m.at(5, 41).attr, 0x3E);
  EXPECT_EQ(rtrim(row_text(m, 6)), "      INTRODUZCA DATOS PARA PROCESAR:");
  EXPECT_EQ(rtrim(row_text(m, 7)), "      FRECUENCIA EN MHZ:? 7");
  EXPECT_EQ(rtrim(row_text(m, 8)), "      LONGITUD DE ONDA DE LA ANTENA EN % DE L,ONDA ? 0.5");
  EXPECT_EQ(rtrim(row_text(m, 9)),
            "      DIAMETRO(PULGADAS) O CLIBRE(NUMERO) DEL CONDUCTOR USADO:? 14");
  EXPECT_EQ(rtrim(row_text(m, 10)), "      IMPEDANCIA DE LA LINEA DE ALIMENTACION:? 50");
  EXPECT_EQ(row_text(m, 11, 6, 32), " POTENCIA APLICADA AL SISTEMA:? ");
  EXPECT_EQ(m.cursor_row, 11);
  EXPECT_EQ(m.cursor_column, 38);
  EXPECT_EQ(m.at(11, 6).attr, 0x3F);
}

TEST(CalculatorForm, MalformedAnswerIsAskedAgainBelowTheForm) {
  PassRun run("0\rDipolo\rabc\r");
  const auto& m = run.screen();
  EXPECT_EQ(rtrim(row_text(m, 7)), "      FRECUENCIA EN MHZ:? abc");
  EXPECT_EQ(rtrim(row_text(m, 8)), "");
  EXPECT_EQ(rtrim(row_text(m, 9)), "Redo from start");
  EXPECT_EQ(rtrim(row_text(m, 10)), " FRECUENCIA EN MHZ:?");
  EXPECT_EQ(m.cursor_row, 10);
  EXPECT_EQ(m.cursor_column, 22);
}

TEST(CalculatorLoop, AnswerTwoClearsWritesTheFarewellAndEnds) {
  PassRun run("0\r" + std::string(kWorkedExample) + "2\r");
  EXPECT_EQ(run.status, 0);
  const auto& m = run.screen();
  for (int r = 1; r <= 25; ++r) {
    EXPECT_EQ(rtrim(row_text(m, r)), "") << r;
    for (int c = 1; c <= 80; ++c)
      ASSERT_EQ(m.at(r, c).attr, test::attr::light_grey_on_black) << r << "," << c;
  }
  EXPECT_EQ(m.cursor_row, 1);
  EXPECT_EQ(m.cursor_column, 1);
  EXPECT_EQ(run.stdout_bytes(), "");
}

TEST(CalculatorLoop, AnswerOneStartsAnIdenticalPass) {
  PassRun once("1\r" + std::string(kWorkedExample) + "2\r");
  PassRun twice("1\r" + std::string(kWorkedExample) + "1\r1\r" + std::string(kWorkedExample) +
                "2\r");
  EXPECT_EQ(once.status, 0);
  EXPECT_EQ(twice.status, 0);
  EXPECT_EQ(twice.paper(), once.paper() + once.paper());
}

TEST(CalculatorLoop, EachPrintedReportIsAJobTitledByItsAntenna) {
  PassRun run("1\r" + std::string(kWorkedExample) + "1\r1\rA\xA4o\r7\r0.5\r14\r50\r100\r2\r");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.machine.printers.titles_at_open,
            (std::vector<std::string>{"dipolo: Dipolo 40 m", "dipolo: A\xA4o"}));
}

TEST(CalculatorLoop, NothingOfAPassReachesTheNext) {
  // The second pass has a wave fraction the model does not know: it must fault at once
  // instead of reusing the first pass's length.
  PassRun run("0\r" + std::string(kWorkedExample) + "1\r0\rX\r7\r0.3\r14\r50\r100\r", true);
  EXPECT_EQ(run.status, 5);
  EXPECT_NE(run.stdout_bytes().find("Illegal function call"), std::string::npos);
}

struct FaultCase {
  const char* answers;
  int status;
  const char* message;
};

class CalculatorFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(CalculatorFaults, EndTheRunBeforeAnyReportLine) {
  const FaultCase& c = GetParam();
  PassRun run(c.answers, true);
  EXPECT_EQ(run.status, c.status);
  EXPECT_TRUE(test::is_report_with_location(
      run.stdout_bytes(), std::string("\r\n") + c.message + " in module DORNAVEK at address ",
      "\r\n"))
      << run.stdout_bytes();
  EXPECT_EQ(run.paper(), "");
}

// One case for each status a calculation can end with; the model's own test holds every input
// outside its domain.
INSTANTIATE_TEST_SUITE_P(
    OnePerStatus, CalculatorFaults,
    ::testing::Values(FaultCase{"1\nDipolo\n0\n0.5\n14\n50\n100\n", 11, "Division by zero"},
                      FaultCase{"1\nD\n1E-20\n0.5\n14\n50\n100\n", 6, "Overflow"},
                      FaultCase{"1\nD\n7\n0.3\n14\n50\n100\n", 5, "Illegal function call"},
                      FaultCase{"0\nD\n7\n0.5\n14\n50\n", 62, "Input past end of file"}));

}  // namespace
}  // namespace dipolo

namespace dipolo {
namespace {

TEST(CalculatorEntries, EachQuestionIsItsOwnPlaceInTheFatalReport) {
  // The answers run out at each question in turn: the device, the antenna type, the five numbers
  // of the form and the continue question. Each names a place of its own, the same every time.
  const std::string answers[] = {"",
                                 "0\n",
                                 "0\nD\n",
                                 "0\nD\n7\n",
                                 "0\nD\n7\n0.5\n",
                                 "0\nD\n7\n0.5\n14\n",
                                 "0\nD\n7\n0.5\n14\n50\n",
                                 "0\nD\n7\n0.5\n14\n50\n100\n"};
  const std::string lead = "\r\nInput past end of file in module DORNAVEK at address ";
  std::set<std::string> places;
  for (const std::string& typed : answers) {
    PassRun run(typed, true);
    const std::string out = run.stdout_bytes();
    ASSERT_EQ(run.status, 62) << typed;
    const std::size_t at = out.rfind(lead);
    ASSERT_NE(at, std::string::npos) << out;
    const std::string place = out.substr(at + lead.size(), 9);
    EXPECT_EQ(PassRun(typed, true).stdout_bytes(), out);
    places.insert(place);
  }
  EXPECT_EQ(places.size(), std::size(answers));
}

TEST(CalculatorEntries, EachPlaceKeepsTheAddressItHasAlwaysHad) {
  // The address is what a user sees of the place, in every fatal report; a script or a note of
  // an earlier failure may hold it. Moving a call to another line moves its address: these stay.
  const std::pair<std::string, std::string> places[] = {
      {"", "2F84:0062"},                             // the device question
      {"0\n", "2F84:003D"},                          // the antenna type
      {"0\nD\n", "2F84:0021"},                       // the frequency
      {"0\nD\n7\n", "2F84:0023"},                    // the wave fraction
      {"0\nD\n7\n0.5\n", "2F84:0025"},               // the conductor
      {"0\nD\n7\n0.5\n14\n", "2F84:0027"},           // the line's impedance
      {"0\nD\n7\n0.5\n14\n50\n", "2F84:0028"},       // the power
      {"0\nD\n7\n0.5\n14\n50\n100\n", "2F84:0072"},  // the continue question
  };
  for (const auto& [typed, address] : places) {
    PassRun run(typed, true);
    EXPECT_EQ(run.stdout_bytes(),
              "\r\nInput past end of file in module DORNAVEK at address " + address + "\r\n")
        << typed;
  }
}

}  // namespace
}  // namespace dipolo
