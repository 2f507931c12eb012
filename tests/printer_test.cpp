#include "platform/linux/printer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/end_of_run.h"
#include "platform/linux/locale.h"
#include "platform/linux/printer_failures.h"
#include "platform/printer_settings.h"
#include "services/channel.h"
#include "services/console_output.h"
#include "services/termination.h"
#include "tests/support/fakes.h"
#include "tests/support/pseudo_terminal.h"

namespace dipolo {
namespace {

namespace fs = std::filesystem;

// The program ignores SIGPIPE, so that a FIFO without a reader fails a write with EPIPE; this
// test program must do the same.
const bool sigpipe_ignored = [] { return std::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class PrinterPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sigpipe_ignored);
    char pattern[] = "/tmp/dipolo-printer-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }
  // The printer's name, for the ports made after it.
  void name_printer(int printer, const fs::path& path) { settings.named[printer - 1] = path; }
  // A FIFO in the test's directory with a reader already open (non-blocking), named as LPT1;
  // returns the reader's descriptor, or -1 after a failed assertion.
  int fifo_printer_with_reader() {
    const fs::path fifo = dir / "fifo";
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(reader, 0);
    name_printer(1, fifo);
    return reader;
  }
  // Default paths inside the test's directory, none of which exists, and (unless told) a CUPS
  // server that is not there either.
  LinuxPrinterPort port_with_missing_defaults(std::string cups_server = {}) {
    return LinuxPrinterPort(
        settings, {(dir / "lp0").string(), (dir / "lp1").string(), (dir / "lp2").string()},
        cups_server.empty() ? no_cups_server() : cups_server);
  }
  std::string no_cups_server() const { return (dir / "no-cups.sock").string(); }
  static double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  void write_text(LinuxPrinterPort& port, int handle, std::string_view text) {
    for (char c : text) {
      ASSERT_EQ(port.write_byte(handle, static_cast<std::uint8_t>(c)), PrinterFailure::none);
    }
  }

  fs::path dir;
  PrinterSettings settings;  // no printer named, the default timeout
};

TEST_F(PrinterPortTest, NamedFileIsCreatedThenAppendedTo) {
  const fs::path paper = dir / "out.prn";
  name_printer(2, paper);
  const mode_t old_mask = ::umask(022);
  LinuxPrinterPort port = port_with_missing_defaults();

  const auto first = port.open(2);
  ::umask(old_mask);
  ASSERT_TRUE(first.has_value());
  EXPECT_NE(::fcntl(*first, F_GETFD) & FD_CLOEXEC, 0) << "not inherited by other programs";
  write_text(port, *first, "\r\nab");
  port.close(*first);

  struct stat status {};
  ASSERT_EQ(::stat(paper.c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(status.st_mode & 0777, 0644u);

  const auto second = port.open(2);
  ASSERT_TRUE(second.has_value());
  write_text(port, *second, "c");
  port.close(*second);
  EXPECT_EQ(read_all(paper), "\r\nabc") << "appended, never truncated";
  EXPECT_FALSE(port.open(1).has_value()) << "printer 1 has its own variable and default";
}

TEST_F(PrinterPortTest, DefaultPathsAreNeverCreated) {
  LinuxPrinterPort port = port_with_missing_defaults();
  EXPECT_FALSE(port.open(1).has_value());
  EXPECT_FALSE(port.open(3).has_value());
  EXPECT_FALSE(fs::exists(dir / "lp0"));
  EXPECT_FALSE(fs::exists(dir / "lp2"));

  // The built-in defaults as well (this test may run with the rights to create them).
  if (!fs::exists("/dev/lp0")) {
    LinuxPrinterPort system_port(settings, kDefaultPrinterPaths, no_cups_server());
    EXPECT_FALSE(system_port.open(1).has_value());
    EXPECT_FALSE(fs::exists("/dev/lp0"));
    if (fs::is_regular_file("/dev/lp0")) fs::remove("/dev/lp0");  // undo what a fault made
  }
}

// The report in each printer character set, for a file and a print command alike: code page
// 437 (the default) byte for byte; UTF-8 and ISO 8859-1 converted, with the stand-in of a glyph
// the set lacks; the control codes as they are.
TEST_F(PrinterPortTest, ReportsInThePrintersCharacterSet) {
  if (!charset_named("ISO-8859-1")) {
    GTEST_SKIP() << "SKIPPED: this system's iconv does not convert ISO-8859-1 (its conversion "
                    "modules are missing)";
  }
  const std::string report =
      "A\xA4o \xA8"
      "cu\xA0l?\xC4\r\n\x0C";  // Año ¿cuál?─ CR LF FF
  const struct {
    std::string charset;
    std::string bytes;
    // clang-format off
  } cases[] = {
      {"CP437", report},
      {"UTF-8", "A\xC3\xB1o \xC2\xBF" "cu\xC3\xA1l?\xE2\x94\x80\r\n\x0C"},
      {"ISO-8859-1", "A\xF1o \xBF" "cu\xE1l?-\r\n\x0C"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.charset);
    settings.charset = c.charset;
    for (const std::string& printer : {(dir / (c.charset + ".prn")).string(),
                                       "|cat > " + (dir / (c.charset + ".job")).string()}) {
      name_printer(1, printer);
      LinuxPrinterPort port = port_with_missing_defaults();
      const auto handle = port.open(1);
      ASSERT_TRUE(handle.has_value());
      write_text(port, *handle, report);
      ASSERT_EQ(port.close(*handle), PrinterFailure::none);
    }
    EXPECT_EQ(read_all(dir / (c.charset + ".prn")), c.bytes);
    EXPECT_EQ(read_all(dir / (c.charset + ".job")), c.bytes);
  }
}

// LPT1 with no variable and no device is CUPS's default destination, as "printer:" is. Where
// CUPS is not running, or does not answer (a socket that never replies), the cause line names
// the device, what was asked and what to set; a printer whose variable is set never asks CUPS,
// and LPT2 has no such fallback.
TEST_F(PrinterPortTest, WithoutItsDeviceLpt1AsksCupsAndSaysWhatWasTried) {
  settings.timeout = std::chrono::milliseconds(300);
  const std::string lp0 = (dir / "lp0").string();
#if !DIPOLO_HAS_CUPS
  // A build without libcups (a cross build whose target lacks it) says so for every one.
  name_printer(3, "printer:Oficina");
  LinuxPrinterPort without_cups = port_with_missing_defaults();
  EXPECT_FALSE(without_cups.open(1).has_value());
  EXPECT_FALSE(without_cups.open(3).has_value());
  EXPECT_EQ(deferred_standard_error(),
            "dipolo: LPT1: " + lp0 +
                ": No such file or directory, and CUPS destinations are not available: this "
                "dipolo was built without libcups; DIPOLO_LPT1 may name a file, a FIFO, a printer "
                "device, printer:NAME or |command\n"
                "dipolo: LPT3: CUPS destinations are not available: this dipolo was built "
                "without libcups\n");
  return;
#endif
  {
    LinuxPrinterPort port = port_with_missing_defaults();
    EXPECT_FALSE(port.open(1).has_value());
    EXPECT_EQ(deferred_standard_error(),
              "dipolo: LPT1: " + lp0 + ": No such file or directory, and CUPS at " +
                  no_cups_server() +
                  " cannot be reached: No such file or directory (is the "
                  "CUPS scheduler running?); DIPOLO_LPT1 may name a file, a FIFO, a printer "
                  "device, printer:NAME or |command\n");
    discard_deferred_standard_error();
    EXPECT_FALSE(port.open(2).has_value());
    EXPECT_EQ(deferred_standard_error(),
              "dipolo: LPT2: " + (dir / "lp1").string() +
                  ": No such file or directory (DIPOLO_LPT2 "
                  "may name a file, a FIFO, a printer device, printer:NAME or |command)\n");
    discard_deferred_standard_error();
  }
  // A server that takes the connection and never answers.
  const fs::path silent = dir / "silent.sock";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(silent.string().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, silent.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  {
    name_printer(2, dir / "named.prn");
    name_printer(3, "printer:Oficina \"1\"; rm -rf ~");
    LinuxPrinterPort port = port_with_missing_defaults(silent.string());
    const auto named = port.open(2);
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(port.close(*named), PrinterFailure::none);
    EXPECT_LT(::accept(listener, nullptr, nullptr), 0) << "a named printer asked CUPS";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(port.open(1).has_value());
    EXPECT_GE(seconds_since(start), 0.3);
    EXPECT_LT(seconds_since(start), 10.0);
    EXPECT_EQ(deferred_standard_error(),
              "dipolo: LPT1: " + lp0 + ": No such file or directory, and CUPS at " +
                  silent.string() +
                  " did not answer in 0.3 seconds (DIPOLO_PRINTER_TIMEOUT); "
                  "DIPOLO_LPT1 may name a file, a FIFO, a printer device, printer:NAME or "
                  "|command\n");
    discard_deferred_standard_error();
    // Named as a CUPS destination: the same server, the same cause, without the device.
    EXPECT_FALSE(port.open(3).has_value());
    EXPECT_EQ(deferred_standard_error(),
              "dipolo: LPT3: CUPS at " + silent.string() +
                  " did not answer in 0.3 seconds (DIPOLO_PRINTER_TIMEOUT)\n");
  }
  ::close(listener);
}

TEST_F(PrinterPortTest, FullDeviceIsOutOfPaperAtTheFirstByte) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  name_printer(1, "/dev/full");
  LinuxPrinterPort port(settings);
  const auto handle = port.open(1);
  ASSERT_TRUE(handle.has_value());
  EXPECT_EQ(port.write_byte(*handle, '\r'), PrinterFailure::out_of_paper);
  port.close(*handle);
}

TEST_F(PrinterPortTest, UnusablePathsAreUnavailable) {
  const fs::path fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path directory = dir / "directory";
  fs::create_directory(directory);

  const fs::path socket_path = dir / "socket";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socket_path.string().copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  const struct {
    const char* what;
    fs::path path;
    // clang-format off
  } cases[] = {
      {"FIFO with no reader", fifo},
      {"directory", directory},
      {"socket", socket_path},
      {"file in a missing directory", dir / "missing" / "out.prn"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    name_printer(1, c.path);
    LinuxPrinterPort port(settings);
    EXPECT_FALSE(port.open(1).has_value());
  }
  EXPECT_FALSE(fs::exists(dir / "missing"));
  ::close(listener);
}

TEST_F(PrinterPortTest, FifoWhoseReaderGoesAwayIsADeviceFault) {
  const int reader = fifo_printer_with_reader();
  ASSERT_GE(reader, 0);
  LinuxPrinterPort port(settings);
  const auto handle = port.open(1);
  ASSERT_TRUE(handle.has_value());

  write_text(port, *handle, "x");
  char received = 0;
  EXPECT_EQ(::read(reader, &received, 1), 1);
  EXPECT_EQ(received, 'x');
  ::close(reader);
  EXPECT_EQ(port.write_byte(*handle, 'y'), PrinterFailure::write_fault);
  port.close(*handle);
}

// Closing a FIFO printer closes its end of the FIFO: the reader sees the end of the job then,
// not when the program ends.
TEST_F(PrinterPortTest, FifoReaderSeesTheEndOfEachJob) {
  const int reader = fifo_printer_with_reader();
  ASSERT_GE(reader, 0);
  LinuxPrinterPort port(settings);
  for (int job = 0; job < 2; ++job) {
    const auto handle = port.open(1);
    ASSERT_TRUE(handle.has_value());
    write_text(port, *handle, "ab");
    char got[2];
    ASSERT_EQ(::read(reader, got, sizeof got), 2);
    EXPECT_EQ(port.close(*handle), PrinterFailure::none);
    EXPECT_EQ(::read(reader, got, sizeof got), 0) << "the end of job " << job;
  }
  ::close(reader);
}

// A named file that cannot be created says why its creation failed. Where creating is refused:
// a directory without write permission, or (for root, whom that does not stop) sysfs.
TEST_F(PrinterPortTest, ARefusedCreationSaysWhy) {
  const fs::path locked = dir / "locked";
  fs::create_directory(locked);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  std::string path;
  int refusal = 0;
  for (const fs::path& place : {locked, fs::path("/sys")}) {
    const fs::path probe = place / "dipolo-creation-probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      fs::remove(probe);
    } else if (errno != ENOENT && errno != EEXIST) {
      path = (place / "out.prn").string();
      refusal = errno;
      break;
    }
  }
  if (path.empty()) GTEST_SKIP() << "no directory here refuses to create a file";
  discard_deferred_standard_error();
  name_printer(1, path);
  LinuxPrinterPort port(settings);
  EXPECT_FALSE(port.open(1).has_value());
  EXPECT_EQ(deferred_standard_error(),
            "dipolo: LPT1: " + path + ": " + std::strerror(refusal) + "\n");
  discard_deferred_standard_error();
  fs::permissions(locked, fs::perms::owner_all);
}

TEST_F(PrinterPortTest, TerminalIsRawWhilePrinting) {
  // The terminal side is our own view of the terminal, to look at its modes.
  test::PseudoTerminal pty;
  if (!pty.ok()) GTEST_SKIP() << "no pseudo-terminals";
  const int master = pty.controller();
  const int slave = pty.terminal();
  const std::string& slave_path = pty.path();
  termios before{};
  ASSERT_EQ(::tcgetattr(slave, &before), 0);
  ASSERT_NE(before.c_oflag & OPOST, 0u) << "a fresh terminal translates its output";

  name_printer(1, slave_path);
  LinuxPrinterPort port(settings);
  const auto handle = port.open(1);
  ASSERT_TRUE(handle.has_value());
  termios printing{};
  ASSERT_EQ(::tcgetattr(slave, &printing), 0);
  EXPECT_EQ(printing.c_oflag & OPOST, 0u);
  EXPECT_EQ(printing.c_lflag & (ICANON | ECHO), 0u);

  write_text(port, *handle, "a\n");
  // Each byte is its own write, so the terminal may pass them on one at a time: take what comes
  // until nothing more arrives within a short wait.
  std::string received;
  pollfd ready{master, POLLIN, 0};
  while (::poll(&ready, 1, received.size() < 2 ? 2000 : 100) > 0) {
    char chunk[8];
    const ssize_t n = ::read(master, chunk, sizeof chunk);
    if (n <= 0) break;
    received.append(chunk, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(received, "a\n") << "no carriage return added";

  port.close(*handle);
  termios after{};
  ASSERT_EQ(::tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
}

// The one path of a printer failure, from the system's error to the run's exit status: the
// port's table, the channel that raises the failure, the ending's status.
TEST(PrinterFailures, SystemErrorGivesTheExitStatus) {
  constexpr int kSelected = 0x10, kNoError = 0x08, kPaperOut = 0x20;
  constexpr int kHealthy = kSelected | kNoError;
  const struct {
    int error;
    std::optional<int> status;
    int exit_status;
    // clang-format off
  } cases[] = {
      {ENOSPC, std::nullopt, 27},
      {EDQUOT, std::nullopt, 27},  // a disk quota is as full as the disk
      {EFBIG, std::nullopt, 27},   // so is the file-size limit
      {EIO, kHealthy | kPaperOut, 27},
      {EIO, kNoError, 24},  // off line
      {EIO, kSelected, 25},
      {EIO, kHealthy, 57},
      {EIO, std::nullopt, 57},
      {EAGAIN, std::nullopt, 24},
      {EBUSY, std::nullopt, 24},
      {ETIMEDOUT, std::nullopt, 24},
      {EPIPE, std::nullopt, 25},
      {ENODEV, std::nullopt, 68},
      {ENXIO, std::nullopt, 68},
      {EACCES, std::nullopt, 70},
      {EPERM, std::nullopt, 70},
      {EROFS, std::nullopt, 70},
      {EINVAL, std::nullopt, 57},
      {ENOSPC, kHealthy, 27},  // the status refines only EIO
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "errno " << c.error << " status " << c.status.value_or(-1));
    test::FakeDisplay display;
    TextScreen screen{display};
    test::FakeConsole console;
    ConsoleOutput output(console, screen);
    test::FakePrinterPort port;
    port.fail_at_byte = 0;
    port.failure = printer_failure_for(c.error, c.status);
    Channels channels(screen, port, output, 620);
    channels.open_channel("LPT1:", 1, -1, kModeOutput);
    int exit_status = 0;
    try {
      channels.select_channel(1).write_item("x");
    } catch (const RaisedError& error) {
      exit_status = Termination::exit_status(error.message_id);
    }
    EXPECT_EQ(exit_status, c.exit_status);
  }
}

TEST(PrinterTimeout, DecimalSecondsGreaterThanZero) {
  using std::chrono::milliseconds;
  const struct {
    const char* text;
    std::optional<milliseconds> timeout;
    // clang-format off
  } cases[] = {
      {"30", milliseconds(30'000)}, {"2.5", milliseconds(2'500)}, {".5", milliseconds(500)},
      {"1.", milliseconds(1'000)},  {"0.0001", milliseconds(1)},  {"0", std::nullopt},
      {"0.0", std::nullopt},        {"-1", std::nullopt},         {"1e3", std::nullopt},
      {" 5", std::nullopt},         {"5s", std::nullopt},         {".", std::nullopt},
      {"1.2.3", std::nullopt},      {"", std::nullopt},           {"9999999", std::nullopt},
      {"inf", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_printer_timeout(c.text), c.timeout);
  }
}
// clang-format on

// The timeout as the cause lines say it.
TEST(PrinterTimeout, SaidInSeconds) {
  using std::chrono::milliseconds;
  const struct {
    milliseconds timeout;
    const char* text;
    // clang-format off
  } cases[] = {
      {milliseconds(30'000), "30 seconds"}, {milliseconds(1'000), "1 second"},
      {milliseconds(1'500), "1.5 seconds"}, {milliseconds(2'250), "2.25 seconds"},
      {milliseconds(300), "0.3 seconds"},   {milliseconds(1), "0.001 seconds"},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(timeout_text(c.timeout), c.text);
}

// What a failed write says: the printer's own word where its status byte gives one.
TEST(PrinterFailures, WriteFailureSaysThePrintersWord) {
  constexpr int kSelected = 0x10, kNoError = 0x08, kPaperOut = 0x20;
  constexpr int kHealthy = kSelected | kNoError;
  const std::string eio = "/dev/lp0: " + std::string(std::strerror(EIO));
  const struct {
    int error;
    std::optional<int> status;
    bool fifo;
    std::string text;
    // clang-format off
  } cases[] = {
      {EIO, kHealthy | kPaperOut, false, eio + " (the printer is out of paper)"},
      {EIO, kPaperOut, false, eio + " (the printer is out of paper)"},
      {EIO, kNoError, false, eio + " (the printer is off line)"},
      {EIO, kSelected, false, eio + " (the printer reports an error)"},
      {EIO, kHealthy, false, eio},
      {EIO, std::nullopt, false, eio},
      {EPIPE, std::nullopt, true,
       "/dev/lp0: " + std::string(std::strerror(EPIPE)) +
           " (the program reading the FIFO has ended)"},
      {EPIPE, std::nullopt, false, "/dev/lp0: " + std::string(std::strerror(EPIPE))},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(write_failure_text("/dev/lp0", c.error, c.status, c.fifo), c.text);
  }
}

// The settings as the machine reads them from its environment at start-up.
TEST(PrinterSettings, ReadOnceFromTheEnvironment) {
  auto read = [](std::map<std::string, std::string> variables) {
    return read_printer_settings([&variables](const char* name) { return variables[name]; });
  };
  const PrinterSettings set = read({{"DIPOLO_LPT1", "/tmp/a.prn"},
                                    {"DIPOLO_LPT3", "|lp -d x"},
                                    {"DIPOLO_PRINTER_TIMEOUT", "2.5"}});
  EXPECT_EQ(set.named, (std::array<std::string, 3>{"/tmp/a.prn", "", "|lp -d x"}));
  EXPECT_EQ(set.timeout, std::chrono::milliseconds(2'500));
  EXPECT_TRUE(set.problems.empty());

  const PrinterSettings unset = read({{"DIPOLO_LPT2", ""}, {"DIPOLO_PRINTER_TIMEOUT", ""}});
  EXPECT_EQ(unset.named, (std::array<std::string, 3>{}));  // empty: as if unset
  EXPECT_EQ(unset.timeout, kDefaultPrinterTimeout);
  EXPECT_TRUE(unset.problems.empty());

  const PrinterSettings bad = read({{"DIPOLO_PRINTER_TIMEOUT", "soon"}});
  EXPECT_EQ(bad.timeout, kDefaultPrinterTimeout);
  EXPECT_EQ(bad.problems, std::vector<std::string>{
                              "dipolo: DIPOLO_PRINTER_TIMEOUT: \"soon\" is not a number of "
                              "seconds (give a decimal number greater than 0 and below 2147483, "
                              "such as 30 or 2.5)"});
}

// Printers that are pipes: FIFOs and print commands, with a short printer timeout.
class PipePrinterTest : public PrinterPortTest {
 protected:
  void SetUp() override {
    PrinterPortTest::SetUp();
    discard_deferred_standard_error();
    settings.timeout = std::chrono::milliseconds(300);
  }
  void TearDown() override {
    discard_deferred_standard_error();
    PrinterPortTest::TearDown();
  }
  void name_command(const std::string& command) { settings.named[0] = command; }
  // Writes the bytes until one fails; how many were taken and the failure.
  std::pair<std::size_t, PrinterFailure> write_until_failure(LinuxPrinterPort& port, int handle,
                                                             std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const PrinterFailure failure = port.write_byte(handle, static_cast<std::uint8_t>(text[i]));
      if (failure != PrinterFailure::none) return {i, failure};
    }
    return {text.size(), PrinterFailure::none};
  }
};

TEST_F(PipePrinterTest, CommandGetsEveryByteAndEachOpenIsOneJob) {
  const fs::path paper = dir / "jobs";
  name_command("|cat > \"" + (dir / "job").string() + "\"; cat \"" + (dir / "job").string() +
               "\" >> \"" + paper.string() + "\"; echo job done");
  LinuxPrinterPort port(settings);
  for (std::string_view job : {"\r\nfirst\r\n", "second\r\n"}) {
    const auto handle = port.open(1);
    ASSERT_TRUE(handle.has_value()) << deferred_standard_error();
    write_text(port, *handle, job);
    EXPECT_EQ(port.close(*handle), PrinterFailure::none) << deferred_standard_error();
  }
  EXPECT_EQ(read_all(paper), "\r\nfirst\r\nsecond\r\n");
  EXPECT_EQ(deferred_standard_error(), "job done\njob done\n") << "output kept for the end";
}

TEST_F(PipePrinterTest, CommandHasNoTerminalAndNoDescriptorOfOurs) {
  const fs::path seen = dir / "seen";
  // The command lists its descriptors and tries the controlling terminal.
  name_command("|cat >/dev/null; ls /proc/self/fd > \"" + seen.string() +
               "\"; (: </dev/tty) 2>/dev/null && echo tty >> \"" + seen.string() +
               "\"; trap - PIPE; kill -l > /dev/null");
  const int ours = ::open("/dev/null", O_RDONLY);  // not close-on-exec: the child closes it
  ASSERT_GE(ours, 3);
  LinuxPrinterPort port(settings);
  const auto handle = port.open(1);
  ASSERT_TRUE(handle.has_value());
  write_text(port, *handle, "x");
  EXPECT_EQ(port.close(*handle), PrinterFailure::none) << deferred_standard_error();
  ::close(ours);
  std::istringstream listed(read_all(seen));
  std::string fd;
  std::vector<std::string> fds;
  while (listed >> fd) fds.push_back(fd);
  // 0, 1, 2 and the one that ls itself opens to read the list.
  EXPECT_LE(fds.size(), 4u) << read_all(seen);
  EXPECT_EQ(std::count(fds.begin(), fds.end(), "tty"), 0) << "no controlling terminal";
}

TEST_F(PipePrinterTest, FailedCommandsAreDeviceFaults) {
  const struct {
    const char* what;
    const char* command;
    const char* line;  // after "dipolo: LPT1: "
    // clang-format off
  } cases[] = {
      {"status after reading all", "|cat >/dev/null; echo no queue >&2; exit 3",
       "no queue\ndipolo: LPT1: print command \"cat >/dev/null; echo no queue >&2; exit 3\" "
       "ended with status 3\n"},
      {"ends before reading", "|exit 0",
       "dipolo: LPT1: print command \"exit 0\" ended with status 0 before reading the whole "
       "report\n"},
      {"killed by a signal", "|cat >/dev/null; kill -9 $$",
       "dipolo: LPT1: print command \"cat >/dev/null; kill -9 $$\" was ended by signal 9 "
       "(Killed)\n"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    discard_deferred_standard_error();
    name_command(c.command);
    LinuxPrinterPort port(settings);
    const auto handle = port.open(1);
    ASSERT_TRUE(handle.has_value());
    const auto [taken, failure] = write_until_failure(port, *handle, "\r\nreport\r\n");
    if (failure == PrinterFailure::none) {
      EXPECT_EQ(port.close(*handle), PrinterFailure::write_fault);
    } else {
      EXPECT_EQ(failure, PrinterFailure::write_fault) << "a broken pipe";
      EXPECT_EQ(port.close(*handle), PrinterFailure::none) << "already raised";
    }
    EXPECT_EQ(deferred_standard_error(), c.line);
  }
}

// A parent that ignored SIGCHLD makes the kernel reap the command itself, and the wait learns
// nothing: that job has failed, whatever the command did. (The program sets SIGCHLD to its
// default at start, so only a system that still loses the status gets here.)
TEST_F(PipePrinterTest, CommandWhoseEndCannotBeLearntHasFailed) {
  name_command("|cat >/dev/null; exit 0");
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &previous), 0);
  LinuxPrinterPort port(settings);
  const auto handle = port.open(1);
  ASSERT_TRUE(handle.has_value());
  write_text(port, *handle, "\r\nreport\r\n");
  const PrinterFailure failure = port.close(*handle);
  ::sigaction(SIGCHLD, &previous, nullptr);
  EXPECT_EQ(failure, PrinterFailure::write_fault);
  EXPECT_EQ(deferred_standard_error(),
            "dipolo: LPT1: print command \"cat >/dev/null; exit 0\" could not be waited for: "
            "No child processes (how it ended is unknown)\n");
}

// A process's state as /proc tells it ('Z' once it has ended); '\0' when it cannot be read.
char process_state(pid_t pid) {
  const std::string stat = read_all("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t name_end = stat.rfind(')');
  return name_end != std::string::npos && name_end + 2 < stat.size() ? stat[name_end + 2] : '\0';
}

// Whether a process is there and has not ended (a zombie has).
bool running(pid_t pid) {
  if (pid <= 0 || ::kill(pid, 0) != 0) return false;
  const char state = process_state(pid);
  return state != '\0' && state != 'Z';
}

pid_t pid_in(const fs::path& file) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (std::string text; std::chrono::steady_clock::now() < give_up;
       std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
    text = read_all(file);
    if (!text.empty() && text.back() == '\n') return std::stoi(text);
  }
  return -1;
}

// An ending signal stops the print commands still running, their whole process groups; a
// command that has ended is no longer the program's, nor is what it left running behind it.
TEST_F(PipePrinterTest, AnEndingStopsTheCommandsStillRunningAndNoOther) {
  const fs::path left = dir / "left", still = dir / "still";
  settings.named[0] =
      "|cat >/dev/null; sleep 30 </dev/null >/dev/null 2>&1 & echo $! > \"" + left.string() + "\"";
  settings.named[1] =
      "|sleep 30 </dev/null >/dev/null 2>&1 & echo $! > \"" + still.string() + "\"; cat >/dev/null";
  LinuxPrinterPort port(settings);
  const auto ended = port.open(1);
  ASSERT_TRUE(ended.has_value());
  write_text(port, *ended, "x");
  ASSERT_EQ(port.close(*ended), PrinterFailure::none) << deferred_standard_error();
  const auto running_command = port.open(2);
  ASSERT_TRUE(running_command.has_value());
  write_text(port, *running_command, "x");
  const pid_t left_behind = pid_in(left), in_running_group = pid_in(still);
  ASSERT_TRUE(running(left_behind));
  ASSERT_TRUE(running(in_running_group));
  kill_command_groups_from_signal_handler();
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (running(in_running_group) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(running(in_running_group)) << "the running command's group is stopped";
  EXPECT_TRUE(running(left_behind)) << "what an ended command left is not the program's";
  ::kill(left_behind, SIGKILL);
  port.close(*running_command);
}

// While the port waits for a command's end it sleeps: a command that has closed its output and
// goes on a while costs no processor time.
TEST_F(PipePrinterTest, WaitingForACommandThatClosedItsOutputIsNoBusyWait) {
  name_command("|cat >/dev/null; exec >&- 2>&-; sleep 1");
  settings.timeout = std::chrono::seconds(10);
  LinuxPrinterPort port(settings);
  const auto handle = port.open(1);
  ASSERT_TRUE(handle.has_value());
  write_text(port, *handle, "x");
  const std::clock_t processor_before = std::clock();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(port.close(*handle), PrinterFailure::none) << deferred_standard_error();
  const double waited = seconds_since(start);
  const double processor = static_cast<double>(std::clock() - processor_before) / CLOCKS_PER_SEC;
  EXPECT_GE(waited, 0.5);
  EXPECT_LT(processor, waited / 4) << "processor seconds while waiting " << waited << " s";
}

TEST_F(PipePrinterTest, CommandThatWillNotStartOrIsEmptyIsUnavailable) {
  name_command("|   ");
  LinuxPrinterPort port(settings);
  EXPECT_FALSE(port.open(1).has_value());
  EXPECT_EQ(deferred_standard_error(),
            "dipolo: LPT1: the print command is empty (DIPOLO_LPT1='|lp' prints on the "
            "default printer)\n");
}

TEST_F(PipePrinterTest, CommandThatReadsNothingTimesOutAndIsStopped) {
  const fs::path pid_file = dir / "pid";
  name_command("|echo $$ > \"" + pid_file.string() + "\"; exec sleep 60");
  LinuxPrinterPort port(settings);
  const auto handle = port.open(1);
  ASSERT_TRUE(handle.has_value());
  const auto start = std::chrono::steady_clock::now();
  // More than any pipe holds: the writes stop, and the wait ends with the timeout.
  const auto [taken, failure] = write_until_failure(port, *handle, std::string(1 << 20, 'x'));
  EXPECT_EQ(failure, PrinterFailure::not_ready);
  EXPECT_GE(seconds_since(start), 0.3);
  EXPECT_LT(seconds_since(start), 5.0);
  EXPECT_GT(taken, 0u) << "the pipe took what fitted";
  const pid_t pid = std::stoi(read_all(pid_file));
  EXPECT_NE(::kill(pid, 0), 0) << "stopped and reaped: not even a zombie";
  EXPECT_EQ(port.close(*handle), PrinterFailure::none);
  EXPECT_EQ(deferred_standard_error(),
            "dipolo: LPT1: print command \"echo $$ > \"" + pid_file.string() +
                "\"; exec sleep 60\" took no byte in 0.3 seconds (DIPOLO_PRINTER_TIMEOUT)\n");
}

TEST_F(PipePrinterTest, CommandOutputIsBoundedAndNeverBlocksIt) {
  // Megabytes of chatter before and while it reads.
  name_command("|head -c 3000000 /dev/zero | tr '\\0' a; cat >/dev/null; echo end");
  LinuxPrinterPort port(settings);
  const auto handle = port.open(1);
  ASSERT_TRUE(handle.has_value());
  write_text(port, *handle, std::string(200'000, 'r'));  // more than the pipe holds
  EXPECT_EQ(port.close(*handle), PrinterFailure::none);
  const std::string said = deferred_standard_error();
  EXPECT_EQ(said.substr(0, 8), "aaaaaaaa");
  EXPECT_LE(said.size(), kCommandOutputLimit + 200);
  EXPECT_NE(said.find("more bytes of its output left out"), std::string::npos)
      << said.substr(said.size() - std::min<std::size_t>(said.size(), 200));
}

// The first 16 KiB of a command's output are kept, and the rest counted: all of it, also what
// a command that has already ended left in a full pipe, and what one writes after its input
// has ended (read while the port waits for its end).
TEST_F(PipePrinterTest, CommandOutputIsKeptTo16KiBAndTheRestCounted) {
  const fs::path pid_file = dir / "pid";
  const std::string ended_at_once =
      "|echo $$ > \"" + pid_file.string() + "\"; exec head -c 65536 /dev/zero";
  const std::string after_its_input = "|cat >/dev/null; head -c 200000 /dev/zero";
  for (const std::string& command : {ended_at_once, after_its_input}) {
    SCOPED_TRACE(command);
    discard_deferred_standard_error();
    name_command(command);
    LinuxPrinterPort port(settings);
    const auto handle = port.open(1);
    ASSERT_TRUE(handle.has_value());
    std::size_t total = 200'000;
    if (command == ended_at_once) {
      // Closed only once the command has ended, its 64 KiB waiting in the pipe.
      total = 65'536;
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      std::string state;
      while (state != "Z" && std::chrono::steady_clock::now() < give_up) {
        ::poll(nullptr, 0, 10);
        const std::string pid = read_all(pid_file);
        if (pid.empty()) continue;
        if (const char now = process_state(std::stoi(pid))) state = std::string(1, now);
      }
      ASSERT_EQ(state, "Z") << "the command has not ended";
    } else {
      write_text(port, *handle, "x");
    }
    EXPECT_EQ(port.close(*handle), PrinterFailure::none) << deferred_standard_error().substr(16384);
    const std::string said = deferred_standard_error();
    const std::string count_line = "dipolo: LPT1: print command \"" + command.substr(1) +
                                   "\": " + std::to_string(total - 16384) +
                                   " more bytes of its output left out\n";
    EXPECT_EQ(said.size(), 16384 + 1 + count_line.size());
    EXPECT_EQ(said.substr(0, 16385), std::string(16384, '\0') + "\n");
    EXPECT_EQ(said.substr(std::min<std::size_t>(said.size(), 16385)), count_line);
  }
}

TEST_F(PipePrinterTest, StalledFifoReaderTimesOutAfterTheBytesItTook) {
  const int reader = fifo_printer_with_reader();
  ASSERT_GE(reader, 0);
  LinuxPrinterPort port(settings);
  const auto handle = port.open(1);
  ASSERT_TRUE(handle.has_value());
  write_text(port, *handle, "abcdef");  // fits in the pipe; the reader takes three bytes only
  char got[3];
  ASSERT_EQ(::read(reader, got, sizeof got), 3);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(port.close(*handle), PrinterFailure::not_ready) << "closing waits for the reader";
  EXPECT_GE(seconds_since(start), 0.3);
  EXPECT_LT(seconds_since(start), 5.0);
  EXPECT_EQ(deferred_standard_error(), "dipolo: LPT1: " + (dir / "fifo").string() +
                                           ": took no byte in 0.3 seconds "
                                           "(DIPOLO_PRINTER_TIMEOUT)\n");
  ::close(reader);
}

TEST_F(PipePrinterTest, SlowFifoReaderIsNeverATimeout) {
  const int reader = fifo_printer_with_reader();
  ASSERT_GE(reader, 0);
  const int pipe_size = ::fcntl(reader, F_SETPIPE_SZ, 4096);
  ASSERT_GT(pipe_size, 0);
  LinuxPrinterPort port(settings);
  const auto handle = port.open(1);
  ASSERT_TRUE(handle.has_value());
  // The reader takes 100 bytes every 20 ms, much slower than the writes: the pipe is full most
  // of the time, and frees room for the writer only once a whole page has been read (about
  // 0.8 s here), beyond the timeout.
  const std::size_t total = static_cast<std::size_t>(pipe_size) + 40;
  std::string received;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::thread slow([&] {
    while (received.size() < total && std::chrono::steady_clock::now() < give_up) {
      ::poll(nullptr, 0, 20);
      char buffer[100];
      const ssize_t n = ::read(reader, buffer, sizeof buffer);
      if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
    }
  });
  const auto [taken, failure] = write_until_failure(port, *handle, std::string(total, 'z'));
  EXPECT_EQ(failure, PrinterFailure::none);
  EXPECT_EQ(port.close(*handle), PrinterFailure::none);
  slow.join();
  EXPECT_EQ(received, std::string(total, 'z'));
  EXPECT_EQ(deferred_standard_error(), "");
  ::close(reader);
}

TEST_F(PipePrinterTest, OpenAndWriteFailuresSayTheirCause) {
  const fs::path directory = dir / "directory";
  fs::create_directory(directory);
  const fs::path fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string value;  // of DIPOLO_LPT1, empty: unset (the default path)
    std::string line;
    // clang-format off
  } cases[] = {
      {directory.string(), directory.string() + ": Is a directory (DIPOLO_LPT1 may name a "
                                                "file, a FIFO, a printer device, printer:NAME "
                                                "or |command)"},
      {(dir / "missing" / "x.prn").string(),
       (dir / "missing" / "x.prn").string() + ": No such file or directory (there is no "
                                              "directory " + (dir / "missing").string() + ")"},
      {fifo.string(), fifo.string() + ": No such device or address (no program is reading "
                                      "the FIFO)"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    discard_deferred_standard_error();
    name_printer(1, c.value);
    LinuxPrinterPort port = port_with_missing_defaults();
    EXPECT_FALSE(port.open(1).has_value());
    EXPECT_EQ(deferred_standard_error(), "dipolo: LPT1: " + c.line + "\n");
  }
  if (fs::exists("/dev/full")) {
    discard_deferred_standard_error();
    name_printer(1, "/dev/full");
    LinuxPrinterPort port(settings);
    const auto handle = port.open(1);
    ASSERT_TRUE(handle.has_value());
    EXPECT_EQ(port.write_byte(*handle, 'x'), PrinterFailure::out_of_paper);
    EXPECT_EQ(deferred_standard_error(), "dipolo: LPT1: /dev/full: No space left on device\n");
  }
}

}  // namespace
}  // namespace dipolo
