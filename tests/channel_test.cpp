/*
 * Drives Channels against a fake display, printer port and console, and checks what reaches each
 * device byte by byte or cell by cell. The route is the same throughout: open_channel gives a
 * device a number, select_channel returns the ItemOutput for one statement, and write_item,
 * write_chars, tab_to and end_line send text through it. The printer column belongs to the port's
 * printer and outlives a channel, so tests that run several rows build new devices for each row.
 * Table tests cover the order of the opening checks and the line-breaking rules. The rest cover
 * errors, the places they name, and closing.
 */
#include "services/channel.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "services/console_output.h"
#include "services/errors.h"
#include "tests/support/attributes.h"
#include "tests/support/fakes.h"

namespace dipolo {
namespace {

using test::FakeConsole;
using test::FakeDisplay;
using test::FakePrinterPort;

// The error number a call raises, 0 when it raises none.
int raised_by(const std::function<void()>& call) {
  // Turns a raised error into its number so that a table can hold it beside 0 for success. Only
  // RaisedError is caught; another exception leaves the helper and fails the test.
  try {
    call();
  } catch (const RaisedError& error) {
    return error_number(error.message_id);
  }
  return 0;
}

// For tests that build their own Channels instead of using the fixture's. Calling it again stands
// for the start of a new statement on channel 1.
ItemOutput& out_of(Channels& channels) { return channels.select_channel(1); }

// The leading blank counts: the text is 63 columns wide, which leaves 17 on an 80-column line. The
// title cases and the screen test rely on that width.
const std::string kTitle = " RESULTADOS DEL CALCULO DE LA ANTENA Y PARAMETROS PARA EL TIPO:";
const std::string kCrLf = "\r\n";

// Gives each test an unopened set of channels on fakes it can inspect or make fail. The 620 is the
// system version, above the 300 from which the open table accepts access bits.
class ChannelTest : public ::testing::Test {
 protected:
  ChannelTest() : channels(screen, port, output, 620) {}

  std::string& paper(int printer = 1) { return port.paper[printer]; }
  ItemOutput& out() { return channels.select_channel(1); }
  // Record length -1 means none was given; 0 or another negative length would be refused with
  // error 5.
  void open_printer(std::string_view name = "LPT1:") {
    channels.open_channel(name, 1, -1, kModeOutput);
  }
  // The report's title statement after its empty first line.
  void write_title(std::string_view antenna_type) {
    // The channel is selected again after the empty line because each statement selects it for
    // itself.
    out().end_line();
    ItemOutput& o = out();
    o.write_item(kTitle);
    o.write_item(antenna_type);
    o.end_line();
  }

  // Declaration order matters: members are built from the top down and destroyed from the bottom
  // up. Channels comes last, so its destructor can still close printers through a living port.
  FakeDisplay display;
  TextScreen screen{display};
  FakePrinterPort port;
  FakeConsole console;
  ConsoleOutput output{console, screen};
  Channels channels;
};

// ---------------------------------------------------------------------------------------------
// Opening: every check, in its order. Each row names a call that more than one check might
// refuse where that shows the order.

struct OpenCase {
  const char* what;
  std::string_view name;
  // -1 means no number was given and raises 5, while other numbers outside 1 to 255 raise 52.
  int number;
  int record_length;
  // The low byte holds the mode and the high byte the access bits. 0x0100 | kOut is refused with
  // 73 at version 299, while 0x4200 | kOut opens at 300.
  int mode_word;
  int os_version;
  bool channel_one_open;  // "SCRN:" on channel 1 before the call
  int error;              // 0: opens
  std::int8_t device;     // of the opened channel
};

// The mode codes as a caller writes them in the mode word's low byte.
constexpr int kIn = 1, kOut = 2, kRandom = 4, kAppend = 8;

// clang-format off
const OpenCase kOpenCases[] = {
    {"access bits before version 3", "", 0, 0, 0x0100 | kOut, 299, false, 73, 0},
    {"access bits from version 3", "SCRN:", 2, -1, 0x4200 | kOut, 300, false, 0, device::scrn},
    {"empty name before the number", "", -1, 0, kOut, 620, false, 52, 0},
    {"no number", "SCRN:", -1, 0, kOut, 620, false, 5, 0},
    {"number 0", "SCRN:", 0, -1, kOut, 620, false, 52, 0},
    {"negative number", "SCRN:", -2, -1, kOut, 620, false, 52, 0},
    {"number 256", "SCRN:", 256, -1, kOut, 620, false, 52, 0},
    {"number 255", "SCRN:", 255, -1, kOut, 620, false, 0, device::scrn},
    {"already open before record length", "SCRN:", 1, 0, kOut, 620, true, 55, 0},
    {"record length 0", "SCRN:", 2, 0, kOut, 620, false, 5, 0},
    {"negative record length", "LPT1:X", 2, -5, kOut, 620, false, 5, 0},
    {"record length given", "SCRN:", 2, 128, kOut, 620, false, 0, device::scrn},
    {"keyboard for output", "KYBD:", 2, -1, kOut, 620, false, 54, 0},
    {"keyboard for input", "kybd:", 2, -1, kIn, 620, false, 0, device::kybd},
    {"screen for input", "SCRN:", 2, -1, kIn, 620, false, 54, 0},
    {"screen for append", "SCRN:", 2, -1, kAppend, 620, false, 54, 0},
    {"screen, text after colon ignored", "sCrN:anything", 2, -1, kOut, 620, false, 0,
     device::scrn},
    {"console", "CONS:", 2, -1, kOut, 620, false, 0, device::cons},
    {"first serial port", "COM1:", 2, -1, kOut, 620, false, 68, 0},
    {"second serial port", "com2:", 2, -1, kOut, 620, false, 68, 0},
    {"pipe device", "PIPE:", 2, -1, kOut, 620, false, 68, 0},
    {"printer name without colon is a file", "LPT1", 2, -1, kOut, 620, false, 68, 0},
    {"four characters and colon only", "LPT:", 2, -1, kOut, 620, false, 68, 0},
    {"file name", "REPORT.TXT", 2, -1, kOut, 620, false, 68, 0},
    {"printer in lower case", "lpt1:", 2, -1, kOut, 620, false, 0, device::lpt1},
    {"printer for random access", "LPT3:", 2, -1, kRandom, 620, false, 0, device::lpt3},
    {"printer for input, before its option", "LPT1:X", 2, -1, kIn, 620, false, 54, 0},
    {"printer for append", "LPT1:", 2, -1, kAppend, 620, false, 54, 0},
    {"printer with another option", "LPT1:X", 2, -1, kOut, 620, false, 64, 0},
    {"printer option with more than BIN", "LPT2:BINX", 2, -1, kOut, 620, false, 64, 0},
    {"printer with raw option", "LPT2: bIn  ", 2, -1, kOut, 620, false, 0, device::lpt2},
    {"printer with blanks only", "LPT2:   ", 2, -1, kOut, 620, false, 0, device::lpt2},
};
// clang-format on

TEST(ChannelOpen, ChecksInOrder) {
  // New devices for each row keep a channel opened by one row from being found in use by the next.
  for (const OpenCase& c : kOpenCases) {
    SCOPED_TRACE(c.what);
    FakeDisplay display;
    TextScreen screen{display};
    FakePrinterPort port;
    FakeConsole console;
    ConsoleOutput output(console, screen);
    Channels channels(screen, port, output, c.os_version);
    // Occupies number 1 for the row that also passes record length 0. That row expects 55 and not
    // 5, which shows that the number in use is noticed first.
    if (c.channel_one_open) channels.open_channel("SCRN:", 1, -1, kOut);
    // Counted after the preparatory open, so that the comparison below concerns the tested call
    // alone.
    const int opens_before = port.opens;

    const int error =
        raised_by([&] { channels.open_channel(c.name, c.number, c.record_length, c.mode_word); });

    EXPECT_EQ(error, c.error);
    if (c.error == 0) {
      const auto record = channels.record(c.number);
      ASSERT_TRUE(record.has_value());
      EXPECT_EQ(record->device, c.device);
      EXPECT_EQ(record->number, c.number);
    } else {
      EXPECT_EQ(port.opens, opens_before) << "a refused channel leaves the printer unopened";
      // Number 2 is checked and not c.number, because in the row where channel 1 was already open
      // it must still be open after the refusal.
      EXPECT_EQ(channels.record(2).has_value(), false);
      EXPECT_TRUE(port.open_handles.empty());
    }
    EXPECT_TRUE(port.paper.empty()) << "opening sends nothing";
  }
}

// Random access is kept as such for a printer but turned into output for the screen. The console's
// 255 goes with its lines never being broken, unlike the 80 of the other two.
TEST_F(ChannelTest, RecordsWidthModeAndRawFlag) {
  channels.open_channel("SCRN:", 1, -1, kModeRandom);
  channels.open_channel("LPT1:BIN", 2, -1, kModeRandom);
  channels.open_channel("CONS:", 3, -1, kModeOutput);
  const ChannelRecord screen_record = *channels.record(1);
  EXPECT_EQ(screen_record.mode, kModeOutput) << "the screen records random access as output";
  EXPECT_EQ(screen_record.line_width, 80);
  const ChannelRecord printer_record = *channels.record(2);
  EXPECT_EQ(printer_record.mode, kModeRandom);
  EXPECT_TRUE(printer_record.raw);
  EXPECT_EQ(printer_record.line_width, 80);
  // One printer is open here, so the first handle in the port's table must be the one in the
  // record.
  EXPECT_EQ(printer_record.printer_handle, port.open_handles.begin()->first);
  EXPECT_EQ(channels.record(3)->line_width, 255);
}

// A failed open must leave no record behind. Otherwise select_channel would accept the number, and
// the second open would find it in use.
TEST_F(ChannelTest, MissingPrinterIsUnavailableAndNothingStaysOpen) {
  port.available[1] = false;
  EXPECT_EQ(raised_by([&] { open_printer(); }), err::device_unavailable);
  EXPECT_FALSE(channels.record(1).has_value());
  EXPECT_EQ(raised_by([&] { channels.select_channel(1); }), err::bad_file_name_or_number);
  port.available[1] = true;
  open_printer();  // the number is free
  EXPECT_TRUE(channels.record(1).has_value());
}

TEST_F(ChannelTest, OpenErrorNamesTheCallersPlace) {
  // Captured on a different line from the call, so the match below can only come from the location
  // passed in, not from a default taken at the call.
  const auto here = std::source_location::current();
  try {
    channels.open_channel("KYBD:", 1, -1, kModeOutput, here);
    FAIL() << "no error";
  } catch (const RaisedError& error) {
    EXPECT_EQ(error.location, location_code(here));
  }
}

// Number 3 is within range but not open, and raises the same error as a number out of range. Here
// -1 has no special meaning as it has in open_channel. Channel 4 is open, so it gets as far as the
// mode check.
TEST_F(ChannelTest, SelectRefusesBadNumbersAndInputChannels) {
  channels.open_channel("KYBD:", 4, -1, kModeInput);
  EXPECT_EQ(raised_by([&] { channels.select_channel(0); }), err::bad_file_name_or_number);
  EXPECT_EQ(raised_by([&] { channels.select_channel(256); }), err::bad_file_name_or_number);
  EXPECT_EQ(raised_by([&] { channels.select_channel(-1); }), err::bad_file_name_or_number);
  EXPECT_EQ(raised_by([&] { channels.select_channel(3); }), err::bad_file_name_or_number);
  EXPECT_EQ(raised_by([&] { channels.select_channel(4); }), err::bad_file_mode);
}

// ---------------------------------------------------------------------------------------------
// The printer's byte stream.

struct TitleCase {
  // Characters in the antenna type, chosen around the 17 columns left after the title. At 18 the
  // line would need 81 columns, so the type moves whole to the next line.
  std::size_t type_length;
  std::string (*expected)(const std::string& type);
};

// clang-format off
const TitleCase kTitleCases[] = {
    {0, [](const std::string&) { return kCrLf + kTitle + kCrLf; }},
    {13, [](const std::string& t) { return kCrLf + kTitle + t + kCrLf; }},
    {14, [](const std::string& t) { return kCrLf + kTitle + t + kCrLf; }},
    {16, [](const std::string& t) { return kCrLf + kTitle + t + kCrLf; }},
    // 63 + 17 = 80 columns: the full line ends by itself, the statement's end adds an empty one.
    {17, [](const std::string& t) { return kCrLf + kTitle + t + kCrLf + kCrLf; }},
    {18, [](const std::string& t) { return kCrLf + kTitle + kCrLf + t + kCrLf; }},
};
// clang-format on

TEST_F(ChannelTest, TitleLineShapesOnThePrinter) {
  // The expected shapes rest on this width; if the title changes, this stops the test before the
  // rows fail for a less obvious reason.
  ASSERT_EQ(kTitle.size(), 63u);
  for (const TitleCase& c : kTitleCases) {
    SCOPED_TRACE(c.type_length);
    FakePrinterPort printer;
    Channels printing(screen, printer, output, 620);
    printing.open_channel("LPT1:", 1, -1, kModeOutput);
    std::string type;
    // Running letters instead of one repeated character make a lost or misplaced character
    // visible.
    for (std::size_t i = 0; i < c.type_length; ++i) type += static_cast<char>('A' + i % 26);

    out_of(printing).end_line();
    ItemOutput& o = out_of(printing);
    o.write_item(kTitle);
    o.write_item(type);
    o.end_line();

    EXPECT_EQ(printer.paper[1], c.expected(type));
    // Holds in each row, also where the line ended by itself, because the statement's own line end
    // comes last.
    EXPECT_EQ(printing.printer_state(1).printer_column, 0);
  }
}

TEST_F(ChannelTest, TextOutputBytesAndColumn) {
  struct Case {
    const char* what;
    std::string text;
    std::string bytes;
    // The 0-based column after the text, which is also the number of columns used on the current
    // line.
    int column;
  };
  // clang-format off
  const Case cases[] = {
      {"printable", "abc", "abc", 3},
      {"carriage return brings its line feed", "ab\rc", "ab\r\nc", 1},
      {"a line feed in a text is sent", "a\r\nb", "a\r\n\nb", 1},
      {"backspace counts back, not below 0", "ab\b\b\bc", "ab\b\b\bc", 1},
      {"other control codes leave the column", "a\a\tb", "a\a\tb", 2},
      {"codes above 127 are printable", "\xB0\xB1", "\xB0\xB1", 2},
      {"a full line ends itself", std::string(80, 'x') + "y",
       std::string(80, 'x') + "\r\ny", 1},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakePrinterPort printer;
    Channels printing(screen, printer, output, 620);
    printing.open_channel("LPT1:", 1, -1, kModeOutput);
    // write_chars works character by character. For "ab\b\b\bc" the column goes 1, 2, 1, 0, stays
    // at 0 for the third backspace, and ends at 1, though all three backspaces are sent.
    out_of(printing).write_chars(c.text);
    EXPECT_EQ(printer.paper[1], c.bytes);
    EXPECT_EQ(printing.printer_state(1).printer_column, c.column);
  }
}

// The return in the text already brought its line feed. end_line still sends a full pair of its
// own, so an empty line follows.
TEST_F(ChannelTest, EndLineAfterAReturnInTheTextSendsOnePairMore) {
  open_printer();
  ItemOutput& o = out();
  o.write_chars("a\r");
  o.end_line();
  EXPECT_EQ(paper(), "a\r\n\r\n");
}

TEST_F(ChannelTest, ItemRuleUsesThePrinterColumn) {
  open_printer();
  ItemOutput& o = out();
  o.write_item(std::string(70, 'a'));
  o.write_item(std::string(10, 'b'));  // exactly fits: ends in the 80th column, line ends itself
  o.write_item(std::string(5, 'c'));
  o.write_item(std::string(76, 'd'));  // 75 left: new line first
  EXPECT_EQ(paper(), std::string(70, 'a') + std::string(10, 'b') + kCrLf + std::string(5, 'c') +
                         kCrLf + std::string(76, 'd'));
  // Counts the last item alone: it did not fit in the 75 columns left after the five c's and began
  // again at column 0.
  EXPECT_EQ(channels.printer_state(1).printer_column, 76);
}

// An item wider than the line gains nothing from a new line when already at column 0, so none is
// sent first. It breaks after 80 characters and leaves 127 - 80 = 47 on the second line.
TEST_F(ChannelTest, LongItemAtColumnZeroContinuesOnTheNextLine) {
  open_printer();
  const std::string item(127, 'z');
  out().write_item(item);
  EXPECT_EQ(paper(), item.substr(0, 80) + kCrLf + item.substr(80));
  EXPECT_EQ(channels.printer_state(1).printer_column, 47);
}

TEST_F(ChannelTest, TabRuleUsesThePrinterColumn) {
  open_printer();
  ItemOutput& o = out();
  o.write_chars("abcd");
  o.tab_to(20);  // from column 4 (0-based) to 19
  o.write_chars("x");
  o.tab_to(10);  // left of the column: a new line, then 9 blanks
  o.write_chars("y");
  o.tab_to(91);  // 91 on 80 columns is column 11, where the next character goes: nothing
  o.write_chars("z");
  // tab_to counts columns from 1 and printer_column from 0, so going from 4 to 19 takes 15 blanks.
  // The y ends at 10, which is where 91 - 80 = 11 points.
  EXPECT_EQ(paper(), "abcd" + std::string(15, ' ') + "x" + kCrLf + std::string(9, ' ') + "yz");
}

// The column is kept for the printer and not for the channel, since the paper stays where it was
// when the channel closes.
TEST_F(ChannelTest, ColumnSurvivesCloseAndReopen) {
  open_printer();
  out().write_chars("abc");
  channels.close_all_channels();
  EXPECT_EQ(port.closes, 1);
  EXPECT_EQ(paper(), "abc") << "closing sends nothing";
  EXPECT_EQ(channels.printer_state(1).printer_column, 3);

  channels.open_channel("LPT1:", 7, -1, kModeOutput);
  // Another channel number on the same printer goes on from column 3, so reaching 0-based column 9
  // takes 6 blanks.
  channels.select_channel(7).tab_to(10);
  EXPECT_EQ(paper(), "abc" + std::string(6, ' '));
  EXPECT_EQ(channels.printer_state(2).printer_column, 0) << "each printer has its own column";
}

TEST_F(ChannelTest, TwoReportsBackToBack) {
  const auto one_report = [&] {
    open_printer();
    write_title("Dipolo 40 m");
    ItemOutput& rule = out();
    // 3 blanks and 75 asterisks make 78 columns, short of the 80 at which a line ends itself, so
    // end_line adds just one line end.
    rule.write_item("   " + std::string(75, '*'));
    rule.end_line();
    ItemOutput& line = out();
    line.tab_to(10);
    line.write_item(" LONGITUD DE LA ANTENA=");
    line.write_item(" 20.35714 ");
    line.write_item("Metros");
    line.end_line();
    channels.close_all_channels();
  };
  const std::string report = kCrLf + kTitle + "Dipolo 40 m" + kCrLf + "   " + std::string(75, '*') +
                             kCrLf + std::string(9, ' ') +
                             " LONGITUD DE LA ANTENA= 20.35714 Metros" + kCrLf;
  one_report();
  EXPECT_EQ(paper(), report);
  one_report();
  EXPECT_EQ(paper(), report + report) << "no form feed, the second starts at column 0";
}

TEST_F(ChannelTest, RawOutputSendsBytesAsWritten) {
  open_printer("LPT1: bin");
  ItemOutput& o = out();
  o.write_chars("ab\rc\n");
  // a and b count to 2, the return goes back to 0, c makes 1, and the line feed leaves the column
  // alone. No line feed is added after the return.
  EXPECT_EQ(channels.printer_state(1).printer_column, 1);
  o.end_line();
  EXPECT_EQ(paper(), "ab\rc\n\r\n");
  EXPECT_FALSE(channels.printer_state(1).after_cr) << "raw output only counts the column";

  // Emptied so that the next comparison sees only the wide items; the end_line above has already
  // put the column back to 0.
  paper().clear();
  ItemOutput& wide = out();
  wide.write_item(std::string(100, 'w'));  // at column 0: no line end of its own
  wide.write_item("x");                    // past the width: the item rule still moves it
  EXPECT_EQ(paper(), std::string(100, 'w') + kCrLf + "x");
}

// Which system error gives which exit status is one table test beside the Linux printer port.
TEST_F(ChannelTest, FailingByteRaisesItsErrorAndNothingFollows) {
  const struct {
    PrinterFailure failure;
    int error;
  } cases[] = {{PrinterFailure::not_ready, err::device_timeout},
               {PrinterFailure::unavailable, err::device_unavailable}};
  for (const auto& c : cases) {
    // Byte 0 is the return of the empty line and byte 1 its line feed, so the first statement
    // raises. Byte 5 falls inside the title, so the second one does.
    for (std::size_t fail_at : {0u, 1u, 5u}) {
      SCOPED_TRACE(::testing::Message() << static_cast<int>(c.failure) << " at " << fail_at);
      FakePrinterPort printer;
      printer.fail_at_byte = fail_at;
      printer.failure = c.failure;
      Channels printing(screen, printer, output, 620);
      printing.open_channel("LPT1:", 1, -1, kModeOutput);

      const int error = raised_by([&] {
        out_of(printing).end_line();
        ItemOutput& o = out_of(printing);
        o.write_item(kTitle);
        o.end_line();
      });

      EXPECT_EQ(error, c.error);
      // Just the bytes before the failing one arrive: for 5, the line end and the title's first
      // three characters.
      EXPECT_EQ(printer.paper[1], (kCrLf + kTitle).substr(0, fail_at));
      EXPECT_TRUE(printing.record(1).has_value()) << "the channel stays open";
      // Closing works after a failed write, so the printer handle is released and not lost.
      printing.close_all_channels();
      EXPECT_EQ(printer.closes, 1);
    }
  }
}

TEST_F(ChannelTest, DeviceFailureNamesTheStatementsPlace) {
  // Set before the open, which still succeeds because opening sends nothing; the first byte of
  // write_item is the one that fails.
  port.fail_at_byte = 0;
  open_printer();
  const auto here = std::source_location::current();
  // The place given to select_channel serves the whole statement: write_item is passed none, yet
  // its error must name this one.
  ItemOutput& o = channels.select_channel(1, here);
  try {
    o.write_item("x");
    FAIL() << "no error";
  } catch (const RaisedError& error) {
    EXPECT_EQ(error.location, location_code(here));
  }
}

// ---------------------------------------------------------------------------------------------
// The screen and the console.

TEST_F(ChannelTest, ScreenChannelWritesAtTheCursorInTheScreensColour) {
  screen.clear_screen();
  channels.open_channel("SCRN:", 1, -1, kModeOutput);
  screen.move_cursor(14, 5);
  // Foreground 0 on background 10 appears in the cells as attribute 0x20, so the background there
  // is 2.
  screen.set_colour(0, 10);
  ItemOutput& o = out();
  o.write_item(kTitle);
  // The title fills columns 5 to 67, which leaves 13, one too few for this item.
  o.write_item("ABCDEFGHIJKLMN");  // 14 characters from column 68: the next row
  o.end_line();

  const DisplayMemory& memory = display.memory();
  EXPECT_EQ(memory.at(14, 5), (Cell{' ', 0x20}));
  EXPECT_EQ(memory.at(14, 6), (Cell{'R', 0x20}));
  EXPECT_EQ(memory.at(14, 67), (Cell{':', 0x20}));
  EXPECT_EQ(memory.at(14, 68).attr, test::attr::light_grey_on_black) << "not written";
  EXPECT_EQ(memory.at(15, 1), (Cell{'A', 0x20}));
  EXPECT_EQ(memory.at(15, 14), (Cell{'N', 0x20}));
  EXPECT_EQ(screen.cursor_row(), 16);
  EXPECT_EQ(screen.cursor_column(), 1);

  // Without a row the cursor stays on row 16, so the new line from tab_to leads to row 17.
  screen.move_cursor(std::nullopt, 30);
  out().tab_to(10);  // the screen's column decides: left of it, so a new line first
  EXPECT_EQ(screen.cursor_row(), 17);
  EXPECT_EQ(screen.cursor_column(), 10);

  const std::string before = screen.dump();
  channels.close_all_channels();
  EXPECT_EQ(screen.dump(), before) << "closing the screen channel writes nothing";
  EXPECT_TRUE(port.paper.empty());
  EXPECT_TRUE(console.out.empty());
}

TEST_F(ChannelTest, ConsoleChannelHasNoLineWidth) {
  channels.open_channel("CONS:", 1, -1, kModeOutput);
  ItemOutput& o = channels.select_channel(1);
  o.write_item("ab");
  o.write_item(std::string(300, 'c'));  // never moved to a new line
  o.end_line();
  o.write_item("d");
  o.tab_to(4);
  // d leaves the cursor in column 2, so reaching column 4 takes two blanks.
  o.write_item("e");
  EXPECT_EQ(console.out, "ab" + std::string(300, 'c') + "\r\nd  e");
  // Counted from 1, unlike printer_column: e stands in column 4 and the next character goes to 5.
  EXPECT_EQ(channels.select_channel(1).current_column(), 5);
}

TEST_F(ChannelTest, CloseAllWithNothingOpenDoesNothing) {
  const std::string before = screen.dump();
  // Called twice to show that closing can be repeated without touching the port or the screen.
  channels.close_all_channels();
  channels.close_all_channels();
  EXPECT_EQ(port.closes, 0);
  EXPECT_EQ(screen.dump(), before);
}

TEST_F(ChannelTest, CloseAllClosesEveryChannelAndFreesItsNumber) {
  channels.open_channel("LPT1:", 1, -1, kModeOutput);
  channels.open_channel("LPT2:BIN", 200, -1, kModeOutput);
  channels.open_channel("SCRN:", 3, -1, kModeOutput);
  channels.close_all_channels();
  // Three channels but two closes: the screen channel holds nothing on the printer port.
  EXPECT_EQ(port.closes, 2);
  EXPECT_TRUE(port.open_handles.empty());
  EXPECT_TRUE(port.paper.empty());
  for (int number : {1, 3, 200}) EXPECT_FALSE(channels.record(number).has_value());
  channels.open_channel("LPT1:", 1, -1, kModeOutput);  // free again: no "File already open"
}

// Channels close in the order of their numbers; of several that fail, the first is raised.
TEST_F(ChannelTest, FailureAtCloseIsRaisedAfterEveryChannelIsClosed) {
  // Printers are opened in the reverse order of their channel numbers, so that closing by channel
  // and closing by printer would raise different errors.
  channels.open_channel("LPT3:", 1, -1, kModeOutput);
  channels.open_channel("LPT2:", 2, -1, kModeOutput);
  channels.open_channel("LPT1:", 3, -1, kModeOutput);
  // Keyed by printer: LPT2 is on channel 2 and LPT1 on channel 3. Channel 2 closes first, so
  // out_of_paper is raised and the write fault is not.
  port.close_failures = {{2, PrinterFailure::out_of_paper}, {1, PrinterFailure::write_fault}};
  const auto here = std::source_location::current();
  try {
    channels.close_all_channels(here);
    FAIL() << "no error";
  } catch (const RaisedError& error) {
    EXPECT_EQ(error.message_id, run_time_error_id(err::out_of_paper));
    EXPECT_EQ(error.location, location_code(here)) << "the place of the close";
  }
  EXPECT_EQ(port.closes, 3) << "every channel closed before the failure is raised";
  // A channel whose close failed is freed too, so the second close below has nothing left to
  // raise.
  for (int number : {1, 2, 3}) EXPECT_FALSE(channels.record(number).has_value());
  channels.close_all_channels();  // nothing open: nothing to fail
}

TEST(ChannelLifetime, DestroyingTheChannelsClosesThePrinters) {
  FakeDisplay display;
  TextScreen screen{display};
  FakePrinterPort port;
  FakeConsole console;
  ConsoleOutput output(console, screen);
  port.close_failure = PrinterFailure::write_fault;  // nothing is raised by the destructor
  {
    // The inner block ends the life of the channels while the port is still there to be checked.
    // An exception leaving the destructor would end the whole test program.
    Channels channels(screen, port, output, 620);
    channels.open_channel("LPT1:", 1, -1, kModeOutput);
  }
  EXPECT_EQ(port.closes, 1);
  EXPECT_TRUE(port.paper.empty());
}

}  // namespace
}  // namespace dipolo
