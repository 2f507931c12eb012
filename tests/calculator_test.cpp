// Whole passes of the calculator in-process, on fake devices: the form's rows, columns and
// colours, the report on the screen and on the printer, the continue question, the reset and
// the endings.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "calculator/calculation_loop.h"
#include "fakes.h"
#include "report_form.h"

namespace dipolo {
namespace {

using testing::FakeMachine;
using testing::ProcessExit;
using testing::ScriptExhausted;

std::string row_text(const DisplayMemory& m, int row, int from = 1, int to = kScreenColumns) {
  std::string s;
  for (int c = from; c <= to; ++c) s += static_cast<char>(m.at(row, c).ch);
  return s;
}

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Runs the calculator until it ends (the status) or until the keyboard script runs out while
// the program waits for a key (-1), leaving the screen as it was at that moment.
struct PassRun {
  FakeMachine machine;
  std::optional<Services> services;
  int status = -1;

  explicit PassRun(std::string_view typed, bool piped = false) {
    machine.keyboard.type(typed);
    machine.console.stdin_console = !piped;
    machine.keyboard.end_of_input_when_empty = piped;
    services.emplace(machine.devices(), kModuleName);
    try {
      services->termination.run([&] { run_calculator(*services); });
    } catch (const ProcessExit& e) {
      status = e.status;
    } catch (const ScriptExhausted&) {
    }
  }
  const DisplayMemory& screen() const { return machine.display.memory_; }
  std::string stdout_bytes() const { return machine.console.out; }
  std::string paper() { return machine.printers.paper[1]; }
};

constexpr std::string_view kWorkedExample = "Dipolo 40 m\r7\r0.5\r14\r50\r100\r";

TEST(CalculatorForm, DeviceQuestionStandsOnRowOneInYellowOnCyan) {
  PassRun run("");
  const auto& m = run.screen();
  EXPECT_EQ(row_text(m, 1, 1, 7), std::string(7, ' '));
  EXPECT_EQ(row_text(m, 1, 8, 57), "ENTRE 0 PARA DATOS POR PANTALLA,1 PARA IMPRESORA? ");
  for (int c = 1; c <= 80; ++c) EXPECT_EQ(m.at(1, c).attr, 0x3E) << c;
  for (int r = 2; r <= 25; ++r) EXPECT_EQ(rtrim(row_text(m, r)), "") << r;
  EXPECT_EQ(m.at(25, 1).attr, 0x3E);
  EXPECT_EQ(m.cursor_row, 1);
  EXPECT_EQ(m.cursor_column, 58);
}

TEST(CalculatorForm, HeadingAndFormRowsAndColours) {
  PassRun run("0\rDipolo\r7\r0.5\r14\r50\r");
  const auto& m = run.screen();
  EXPECT_EQ(row_text(m, 2, 77, 80), "EN V");
  EXPECT_EQ(row_text(m, 3, 1, 10), " INVERTID" "A");
  EXPECT_EQ(rtrim(row_text(m, 3)), " INVERTIDA DESCUENTA DE LA LONGITUD TOTAL UN 6%");
  EXPECT_EQ(rtrim(row_text(m, 4)), std::string(26, ' ') + std::string(35, '*'));
  EXPECT_EQ(m.at(2, 1).attr, 0x3F);
  EXPECT_EQ(row_text(m, 5, 6, 40), " TIPO DE ANTENA A CALCULAR:? Dipolo");
  EXPECT_EQ(m.at(5, 6).attr, 0x4F);
  EXPECT_EQ(m.at(5, 5).attr, 0x3E);  // cells the entry did not write keep the clear's colour
  EXPECT_EQ(m.at(5, 41).attr, 0x3E);
  EXPECT_EQ(rtrim(row_text(m, 6)), "      INTRODUZCA DATOS PARA PROCESAR:");
  EXPECT_EQ(rtrim(row_text(m, 7)), "      FRECUENCIA EN MHZ:? 7");
  EXPECT_EQ(rtrim(row_text(m, 8)), "      LONGITUD DE ONDA DE LA ANTENA EN % DE L,ONDA ? 0.5");
  EXPECT_EQ(rtrim(row_text(m, 9)),
            "      DIAMETRO(PULGADAS) O CLIBRE(NUMERO) DEL CONDUCTOR USADO:? 14");
  EXPECT_EQ(rtrim(row_text(m, 10)), "      IMPEDANCIA DE LA LINEA DE ALIMENTACION:? 50");
  EXPECT_EQ(row_text(m, 11, 6, 37), " POTENCIA APLICADA AL SISTEMA:? ");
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

TEST(CalculatorReport, WorkedExampleOnTheScreen) {
  PassRun run("0\r" + std::string(kWorkedExample));
  const auto& m = run.screen();
  EXPECT_EQ(run.status, -1);  // waiting at the continue question
  EXPECT_EQ(row_text(m, 7, 1, 80),
            "    " + std::string(" RESULTADOS DEL CALCULO DE LA ANTENA Y PARAMETROS PARA EL TIPO:") +
                "Dipolo 40 m  ");
  EXPECT_EQ(m.at(7, 5).attr, 0x20);
  EXPECT_EQ(row_text(m, 8, 1, 78), "   " + std::string(75, '*'));
  EXPECT_EQ(m.at(8, 1).attr, 0x20);
  EXPECT_EQ(rtrim(row_text(m, 9)), "         " " LONGITUD DE LA ANTENA= 20.35714 Metros");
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
  EXPECT_EQ(row_text(m, 14, 51, 60), " 17.63964 ");
  EXPECT_EQ(row_text(m, 23, 20, 59), " CONTINUO CON OTRO CALCULO? Si= 1, No =2");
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
  EXPECT_EQ(row_text(m, 14, 20, 59), " CONTINUO CON OTRO CALCULO? Si= 1, No =2");
  EXPECT_EQ(row_text(m, 15, 1, 2), "? ");
}

TEST(CalculatorLoop, AnswerTwoClearsWritesTheFarewellAndEnds) {
  PassRun run("0\r" + std::string(kWorkedExample) + "2\r");
  EXPECT_EQ(run.status, 0);
  const auto& m = run.screen();
  for (int r = 1; r <= 25; ++r) {
    EXPECT_EQ(rtrim(row_text(m, r)), "") << r;
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(m.at(r, c).attr, 0x07) << r << "," << c;
  }
  EXPECT_EQ(m.cursor_row, 1);
  EXPECT_EQ(m.cursor_column, 1);
  EXPECT_EQ(run.stdout_bytes(), "");
}

TEST(CalculatorLoop, AnswerOneStartsAnIdenticalPass) {
  PassRun once("1\r" + std::string(kWorkedExample) + "2\r");
  PassRun twice("1\r" + std::string(kWorkedExample) + "1\r1\r" + std::string(kWorkedExample) + "2\r");
  EXPECT_EQ(once.status, 0);
  EXPECT_EQ(twice.status, 0);
  EXPECT_EQ(twice.paper(), once.paper() + once.paper());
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
  EXPECT_TRUE(testing::is_report_with_location(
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
  const std::string answers[] = {"", "0\n", "0\nD\n", "0\nD\n7\n", "0\nD\n7\n0.5\n",
                                 "0\nD\n7\n0.5\n14\n", "0\nD\n7\n0.5\n14\n50\n",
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

}  // namespace
}  // namespace dipolo
