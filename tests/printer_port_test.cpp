/*
 * Runs LinuxPrinterPort against real kernel objects (regular files, a FIFO, a socket, a
 * pseudo-terminal and the full device) and checks the errno mapping separately as a pure table.
 * Each fixture test gets its own temporary directory, usually points a DIPOLO_LPTn variable at a
 * path, and only then builds the port, opens the printer, writes single bytes and closes the
 * handle. Environment variables belong to the whole process, so they are cleared both before and
 * after each fixture test.
 */
#include "platform/printer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace dipolo {
namespace {

namespace fs = std::filesystem;

// The program ignores SIGPIPE, so that a FIFO without a reader fails a write with EPIPE; this
// test program must do the same.
const bool sigpipe_ignored = [] { return std::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();

// Binary mode and a whole-buffer copy keep "\r\n" exactly as the port wrote it.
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
    // mkdtemp replaces the X characters in place, so this must be a writable array, not a pointer
    // to a literal.
    char pattern[] = "/tmp/dipolo-printer-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
    // A variable inherited from the caller's environment would otherwise send a test's output to a
    // real printer or file.
    for (const char* name : {"DIPOLO_LPT1", "DIPOLO_LPT2", "DIPOLO_LPT3"}) ::unsetenv(name);
  }
  void TearDown() override {
    for (const char* name : {"DIPOLO_LPT1", "DIPOLO_LPT2", "DIPOLO_LPT3"}) ::unsetenv(name);
    fs::remove_all(dir);
  }
  void name_printer(int printer, const fs::path& path) {
    const std::string variable = "DIPOLO_LPT" + std::to_string(printer);
    ::setenv(variable.c_str(), path.c_str(), 1);
  }
  // Default paths inside the test's directory, none of which exists.
  LinuxPrinterPort port_with_missing_defaults() {
    // Printer n takes entry n - 1, so printer 1 falls back to lp0 and printer 3 to lp2.
    return LinuxPrinterPort({(dir / "lp0").string(), (dir / "lp1").string(),
                             (dir / "lp2").string()});
  }
  // Stops at the first byte that fails. A fatal assertion in a helper leaves only the helper, so
  // the calling test still goes on to its next line.
  void write_text(LinuxPrinterPort& port, int handle, std::string_view text) {
    for (char c : text) {
      ASSERT_EQ(port.write_byte(handle, static_cast<std::uint8_t>(c)), PrinterFailure::none);
    }
  }

  fs::path dir;
};

TEST_F(PrinterPortTest, NamedFileIsCreatedThenAppendedTo) {
  const fs::path paper = dir / "out.prn";
  name_printer(2, paper);
  // The mask is fixed so that the mode check below has one answer: 0666 with 022 masked off gives
  // 0644. It is process-wide, so it is restored straight after the open, before an assertion can
  // leave the test.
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

  // Opening the same path again must keep the four bytes already there: "\r\nab" followed by "c"
  // gives "\r\nabc".
  const auto second = port.open(2);
  ASSERT_TRUE(second.has_value());
  write_text(port, *second, "c");
  port.close(*second);
  EXPECT_EQ(read_all(paper), "\r\nabc") << "appended, never truncated";
  EXPECT_FALSE(port.open(1).has_value()) << "printer 1 has its own variable and default";
}

// Only a path named by a variable may be created. A missing default means there is no such
// printer, and creating it would leave an ordinary file where a device belongs.
TEST_F(PrinterPortTest, DefaultPathsAreNeverCreated) {
  LinuxPrinterPort port = port_with_missing_defaults();
  EXPECT_FALSE(port.open(1).has_value());
  ::setenv("DIPOLO_LPT3", "", 1);  // empty: as if unset
  EXPECT_FALSE(port.open(3).has_value());
  EXPECT_FALSE(fs::exists(dir / "lp0"));
  EXPECT_FALSE(fs::exists(dir / "lp2"));

  // The built-in defaults as well (this test may run with the rights to create them).
  if (!fs::exists("/dev/lp0")) {
    LinuxPrinterPort system_port;
    EXPECT_FALSE(system_port.open(1).has_value());
    EXPECT_FALSE(fs::exists("/dev/lp0"));
    // Only a regular file is removed, so a real device node that appears in the meantime stays.
    if (fs::is_regular_file("/dev/lp0")) fs::remove("/dev/lp0");  // undo what a fault made
  }
}

// Writes to /dev/full fail with ENOSPC, which maps to out_of_paper. Seeing it on the first byte
// also shows that write_byte does not hold bytes back in a buffer and report the failure later.
TEST_F(PrinterPortTest, FullDeviceIsOutOfPaperAtTheFirstByte) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  name_printer(1, "/dev/full");
  LinuxPrinterPort port;
  const auto handle = port.open(1);
  ASSERT_TRUE(handle.has_value());
  EXPECT_EQ(port.write_byte(*handle, '\r'), PrinterFailure::out_of_paper);
  port.close(*handle);
}

TEST_F(PrinterPortTest, UnusablePathsAreUnavailable) {
  // A blocking open for writing would wait here for a reader and hang the test; the port has to
  // fail at once instead.
  const fs::path fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path directory = dir / "directory";
  fs::create_directory(directory);

  const fs::path socket_path = dir / "socket";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address starts zeroed and the copy leaves the last byte alone, so the path stays
  // null-terminated. Binding is enough to create the socket's file; nothing needs to listen.
  socket_path.string().copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  const struct {
    const char* what;
    fs::path path;
  } cases[] = {
      {"FIFO with no reader", fifo},
      {"directory", directory},
      {"socket", socket_path},
      {"file in a missing directory", dir / "missing" / "out.prn"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    name_printer(1, c.path);
    LinuxPrinterPort port;
    EXPECT_FALSE(port.open(1).has_value());
  }
  // Failing is not enough: the port must not create parent directories either.
  EXPECT_FALSE(fs::exists(dir / "missing"));
  ::close(listener);
}

TEST_F(PrinterPortTest, FifoWhoseReaderGoesAwayIsADeviceFault) {
  const fs::path fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The reader has to exist before the port opens the FIFO, and O_NONBLOCK lets this open return
  // although there is no writer yet.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  name_printer(1, fifo);
  LinuxPrinterPort port;
  const auto handle = port.open(1);
  ASSERT_TRUE(handle.has_value());

  write_text(port, *handle, "x");
  char received = 0;
  EXPECT_EQ(::read(reader, &received, 1), 1);
  EXPECT_EQ(received, 'x');
  ::close(reader);
  // With the last reader closed, the write fails with EPIPE, which becomes write_fault. Were
  // SIGPIPE not ignored, the signal would end the whole test program here.
  EXPECT_EQ(port.write_byte(*handle, 'y'), PrinterFailure::write_fault);
  port.close(*handle);
}

TEST_F(PrinterPortTest, TerminalIsRawWhilePrinting) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) GTEST_SKIP() << "no pseudo-terminals";
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  // ptsname returns a pointer to static storage, so the path is copied into a string at once.
  const std::string slave_path = ::ptsname(master);
  // Our own view of the terminal, to look at its modes.
  const int slave = ::open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  // Modes belong to the terminal, not to a descriptor, so this second descriptor sees what the
  // port changes. The starting modes are kept to compare after the close.
  termios before{};
  ASSERT_EQ(::tcgetattr(slave, &before), 0);
  // If output processing were already off, the raw-mode checks below would prove nothing.
  ASSERT_NE(before.c_oflag & OPOST, 0u) << "a fresh terminal translates its output";

  name_printer(1, slave_path);
  LinuxPrinterPort port;
  const auto handle = port.open(1);
  ASSERT_TRUE(handle.has_value());
  termios printing{};
  ASSERT_EQ(::tcgetattr(slave, &printing), 0);
  EXPECT_EQ(printing.c_oflag & OPOST, 0u);
  EXPECT_EQ(printing.c_lflag & (ICANON | ECHO), 0u);

  // With output processing on, the newline would normally reach the master as "\r\n", three bytes
  // in all instead of two.
  write_text(port, *handle, "a\n");
  char received[8] = {};
  EXPECT_EQ(::read(master, received, sizeof received), 2) << "no carriage return added";
  EXPECT_EQ(std::string(received, 2), "a\n");

  // Closing the handle must put back the modes found at open, or the terminal would stay raw for
  // its next user.
  port.close(*handle);
  termios after{};
  ASSERT_EQ(::tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  ::close(slave);
  ::close(master);
}

// The status bits matter only for EIO. kNoError is set when all is well, so kSelected alone (0x10)
// means a fault, while kNoError alone (0x08) means off line. Paper out wins even when both healthy
// bits are set (0x38). A healthy status (0x18) or none at all leaves EIO as other.
TEST(PrinterFailureFor, ErrnoAndStatusGiveTheCategory) {
  constexpr int kSelected = 0x10, kNoError = 0x08, kPaperOut = 0x20;
  constexpr int kHealthy = kSelected | kNoError;
  const struct {
    int error;
    std::optional<int> status;
    PrinterFailure failure;
  } cases[] = {
      {ENOSPC, std::nullopt, PrinterFailure::out_of_paper},
      {EIO, kHealthy | kPaperOut, PrinterFailure::out_of_paper},
      {EIO, kNoError, PrinterFailure::not_ready},  // off line
      {EIO, kSelected, PrinterFailure::write_fault},
      {EIO, kHealthy, PrinterFailure::other},
      {EIO, std::nullopt, PrinterFailure::other},
      {EAGAIN, std::nullopt, PrinterFailure::not_ready},
      {EBUSY, std::nullopt, PrinterFailure::not_ready},
      {ETIMEDOUT, std::nullopt, PrinterFailure::not_ready},
      {EPIPE, std::nullopt, PrinterFailure::write_fault},
      {ENODEV, std::nullopt, PrinterFailure::unit_unknown},
      {ENXIO, std::nullopt, PrinterFailure::unit_unknown},
      {EACCES, std::nullopt, PrinterFailure::write_protect},
      {EPERM, std::nullopt, PrinterFailure::write_protect},
      {EROFS, std::nullopt, PrinterFailure::write_protect},
      {EINVAL, std::nullopt, PrinterFailure::other},
      {ENOSPC, kHealthy, PrinterFailure::out_of_paper},  // the status refines only EIO
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "errno " << c.error << " status "
                                      << c.status.value_or(-1));
    EXPECT_EQ(printer_failure_for(c.error, c.status), c.failure);
  }
}

}  // namespace
}  // namespace dipolo
