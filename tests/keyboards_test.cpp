/*
 * Drives the two keyboard classes with real descriptors: StreamKeyboard over a pipe (and once a
 * directory), TerminalKeyboard over a pseudo-terminal. Bytes go in at one end through write_all(),
 * and the tests compare the key codes that read_key() returns, along with what key_waiting()
 * reports between them. Each fixture opens a fresh pair of descriptors for its test. Callbacks
 * given to the keyboards count the waits and often type the next key themselves, so a callback
 * that does not run shows up as a hanging test. Where timing matters, helper threads write late
 * and a steady clock sets the bounds.
 */
#include "platform/linux/keyboards.h"
#include "platform/linux/terminfo.h"

#include "platform/linux/end_of_run.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <term.h>

#include "tests/support/pseudo_terminal.h"

namespace dipolo {
namespace {

using Clock = std::chrono::steady_clock;

// write() may take fewer bytes than it was given, so the loop goes on with the rest. A failed
// ASSERT returns from this helper alone; the calling test carries on and is marked as failed.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    ASSERT_GT(n, 0);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Waits (at most a second) until fd has something to read: a pseudo-terminal passes the
// bytes written to its master on to the slave a moment later.
bool wait_readable(int fd) {
  // A timeout gives 0 and an error gives -1, so both come back as false.
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 1000) > 0;
}

// Cuts down to whole milliseconds: 34.9 ms counts as 34. Lower bounds on the result need some
// slack for that.
long elapsed_ms(Clock::time_point since) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// ---- StreamKeyboard over a pipe ----

class StreamKeyboardTest : public ::testing::Test {
 protected:
  // EXPECT and not ASSERT, because the fatal macros contain a return statement that a constructor
  // does not accept. pipe() puts the read end in fds[0] and the write end in fds[1].
  StreamKeyboardTest() {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    read_end = fds[0];
    write_end = fds[1];
  }
  ~StreamKeyboardTest() override {
    ::close(read_end);
    // Harmless when the test has already closed the write end: close_writer() then finds -1.
    close_writer();
  }
  // A pipe reports its end once the last write descriptor is closed, so tests call this to produce
  // end_of_input. Setting -1 keeps a second call from closing a number that the system may have
  // given to another file by then.
  void close_writer() {
    if (write_end >= 0) ::close(write_end);
    write_end = -1;
  }
  // Makes exactly n blocking reads. Asking for more keys than the input holds therefore needs the
  // writer closed first, or the read waits forever.
  std::vector<std::uint16_t> read_keys(Keyboard& keyboard, std::size_t n) {
    std::vector<std::uint16_t> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(keyboard.read_key().code);
    return out;
  }

  int read_end = -1;
  int write_end = -1;
};

TEST_F(StreamKeyboardTest, BytesAsTyped) {
  StreamKeyboard keyboard(read_end);
  // Line ends and escape bytes come as they are; NUL is Ctrl+2; UTF-8 becomes code page 437;
  // a byte outside UTF-8 is its own code page 437 character, also one cut off by the end.
  write_all(write_end, std::string("ab\r\n\x1b[D\x7f\x08\0", 10));
  // Worked through: C3 A9 is one character and gives 0x82; E2 82 AC has no code page 437 character
  // and gives unmappable; E2 99 A5 gives typed_control + 3. The lone 82 stays 0x82, C3 before "("
  // stays C3 with the bracket kept as its own key, and the last C3 is cut off by the end.
  write_all(write_end, "\xc3\xa9\xe2\x82\xac\xe2\x99\xa5\x82\xc3(\xc3");
  // Must come before the reads: the final C3 could still be the start of a character until the end
  // of input settles it.
  close_writer();
  const std::vector<std::uint16_t> want = {'a',
                                           'b',
                                           13,
                                           10,
                                           27,
                                           '[',
                                           'D',
                                           127,
                                           8,
                                           key::ctrl_2,
                                           0x82,
                                           key::unmappable,
                                           key::typed_control + 3,
                                           0x82,
                                           0xC3,
                                           '(',
                                           0xC3,
                                           key::end_of_input,
                                           key::end_of_input};
  EXPECT_EQ(read_keys(keyboard, want.size()), want);
}

// The filler leaves one free place in the buffer, so the two bytes of the character can fall into
// different reads. They must still come out as the single key 0x82, with the z after it intact.
TEST_F(StreamKeyboardTest, CharacterAcrossTheBufferEdge) {
  StreamKeyboard keyboard(read_end);
  // Written from a second thread because a pipe holds a limited amount: a write larger than that
  // blocks until the test reads.
  std::thread writer([&] {
    write_all(write_end, std::string(StreamKeyboard::kBufferSize - 1, 'a') + "\xc3\xa9z");
    close_writer();
  });
  std::vector<std::uint16_t> want(StreamKeyboard::kBufferSize - 1, 'a');
  want.push_back(0x82);
  want.push_back('z');
  want.push_back(key::end_of_input);
  EXPECT_EQ(read_keys(keyboard, want.size()), want);
  // Joined after the reads, which drain the pipe for the writer. The thread also changes
  // write_end, so it has to be finished before the destructor looks at that field.
  writer.join();
}

TEST_F(StreamKeyboardTest, KeyWaitingNeverBlocks) {
  StreamKeyboard keyboard(read_end);
  const Clock::time_point start = Clock::now();
  EXPECT_FALSE(keyboard.key_waiting());
  // A generous bound: it tells an immediate answer from a wait without failing on a slow machine.
  EXPECT_LT(elapsed_ms(start), 500);
  write_all(write_end, "xy");
  EXPECT_TRUE(keyboard.key_waiting());
  EXPECT_EQ(keyboard.read_key(), Key{'x'});
  // The y may already have left the pipe with the x, so the answer has to cover bytes held in the
  // keyboard as well as those in the descriptor.
  EXPECT_TRUE(keyboard.key_waiting());
  EXPECT_EQ(keyboard.read_key(), Key{'y'});
  EXPECT_FALSE(keyboard.key_waiting());
  close_writer();
  EXPECT_FALSE(keyboard.key_waiting());  // the end is no key waiting
  EXPECT_EQ(keyboard.read_key(), Key{key::end_of_input});
  EXPECT_FALSE(keyboard.key_waiting());
}

TEST_F(StreamKeyboardTest, BeforeWaitOnlyWhenTheReadWouldBlock) {
  int waits = 0;
  // The callback supplies the key that the read is about to wait for. If it did not run before the
  // blocking read, the second read_key() below would not return.
  StreamKeyboard keyboard(read_end, [&] {
    ++waits;
    write_all(write_end, "k");
  });
  write_all(write_end, "j");
  EXPECT_EQ(keyboard.read_key(), Key{'j'});
  EXPECT_EQ(waits, 0);
  EXPECT_EQ(keyboard.read_key(), Key{'k'});
  EXPECT_EQ(waits, 1);
}

TEST_F(StreamKeyboardTest, NonBlockingInput) {
  ::fcntl(read_end, F_SETFL, ::fcntl(read_end, F_GETFL) | O_NONBLOCK);
  // With O_NONBLOCK an empty pipe makes read() fail with EAGAIN. The keyboard has to wait for the
  // q, 30 ms away, and not take that failure for the end of the input.
  StreamKeyboard keyboard(read_end);
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    write_all(write_end, "q");
    close_writer();
  });
  EXPECT_EQ(keyboard.read_key(), Key{'q'});
  EXPECT_EQ(keyboard.read_key(), Key{key::end_of_input});
  writer.join();
}

// Answers that cannot be read end like answers that ran out, and a line says why.
TEST(StreamKeyboardFailure, AReadErrorEndsTheInputAndSaysWhy) {
  // The deferred text outlives a single test, so it is emptied before and after; the comparison
  // below then sees just this test's line.
  discard_deferred_standard_error();
  const int directory = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);  // read(): EISDIR
  ASSERT_GE(directory, 0);
  StreamKeyboard keyboard(directory, {});
  EXPECT_EQ(keyboard.read_key().code, key::end_of_input);
  EXPECT_EQ(keyboard.read_key().code, key::end_of_input);
  ::close(directory);
  EXPECT_EQ(deferred_standard_error(),
            "dipolo: standard input: Is a directory (the answers cannot be read)\n")
      << "one line, however often the keyboard is asked";
  discard_deferred_standard_error();
}

// After the a has been read, b and c may sit in the keyboard or in the pipe. Discarding must drop
// them and still leave the keyboard usable for the d typed later.
TEST_F(StreamKeyboardTest, DiscardDropsWhatWasReadAhead) {
  StreamKeyboard keyboard(read_end);
  write_all(write_end, "abc");
  EXPECT_EQ(keyboard.read_key(), Key{'a'});
  keyboard.discard_pending();
  EXPECT_FALSE(keyboard.key_waiting());
  write_all(write_end, "d");
  EXPECT_EQ(keyboard.read_key(), Key{'d'});
}

// ---- TerminalKeyboard over a pseudo-terminal ----

class TerminalKeyboardTest : public ::testing::Test {
 protected:
  // Without raw mode the terminal would hold bytes back until a line end, turn a carriage return
  // into a newline and make a signal of byte 3, so the tests would not receive the bytes they
  // type.
  TerminalKeyboardTest() {
    EXPECT_TRUE(pty.ok());
    // Raw mode, as the terminal code sets it.
    termios t{};
    ::tcgetattr(slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
  }
  void close_master() { pty.close_controller(); }
  void type(std::string_view bytes) { write_all(pty.controller(), bytes); }

  // Declared before slave, whose initializer calls pty.terminal(): members are initialized in the
  // order of declaration.
  test::PseudoTerminal pty;
  const int slave = pty.terminal();
  int waits = 0;
};

TEST_F(TerminalKeyboardTest, DecodesWhatArrives) {
  TerminalKeyboard keyboard(slave, KeyDecoder(), [&] { ++waits; });
  type("\x1b[D\x1bOHa\xc3\xa9\x7f\r\x1b[1;5C\x03");
  ASSERT_TRUE(wait_readable(slave));
  EXPECT_TRUE(keyboard.key_waiting());
  // Here byte 7F arrives as 8, the Backspace code, while StreamKeyboard passes it on as 127. The
  // two bytes C3 A9 again make one key, 0x82.
  const std::vector<std::uint16_t> want = {key::left, key::home,       'a', 0x82, 8,
                                           13,        key::ctrl_right, 3};
  std::vector<std::uint16_t> got;
  for (std::size_t i = 0; i < want.size(); ++i) got.push_back(keyboard.read_key().code);
  EXPECT_EQ(got, want);
  EXPECT_EQ(waits, 0);  // everything was there: no wait
  EXPECT_FALSE(keyboard.key_waiting());
}

// The terminal's own sequences are read when the first bytes come, and only then; the
// decoder made then decodes those bytes.
TEST_F(TerminalKeyboardTest, DecoderMadeWhenTheFirstBytesArrive) {
  int made = 0;
  TerminalKeyboard keyboard(
      slave,
      [&] {
        ++made;
        // This decoder knows ESC [ 4 h as kich1. Getting key::ins below shows that the bytes which
        // caused the decoder to be made were also decoded by it.
        return KeyDecoder(std::vector<KeyCapability>{KeyCapability{"kich1", "\x1b[4h"}});
      },
      [&] {
        // Types on the first wait alone; a later wait would otherwise add keys that the test does
        // not expect.
        if (waits++ > 0) return;
        EXPECT_EQ(made, 0) << "the frame before the first wait comes before the decoder";
        type("\x1b[4ha");
      });
  EXPECT_FALSE(keyboard.key_waiting());
  EXPECT_EQ(made, 0);
  EXPECT_EQ(keyboard.read_key(), Key{key::ins});
  EXPECT_EQ(keyboard.read_key(), Key{'a'});
  type("\x1b[4h");
  EXPECT_EQ(keyboard.read_key(), Key{key::ins});
  EXPECT_EQ(made, 1);
}

TEST_F(TerminalKeyboardTest, LoneEscSettlesAfterTheTimeout) {
  TerminalKeyboard keyboard(slave, KeyDecoder(), [] {});
  type("\x1b");
  ASSERT_TRUE(wait_readable(slave));
  EXPECT_TRUE(keyboard.key_waiting());  // it comes without another key
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(keyboard.read_key(), Key{27});
  const long ms = elapsed_ms(start);
  // The 5 ms of slack covers the rounding down in elapsed_ms() and the fact that the clock starts
  // after the byte has arrived.
  EXPECT_GE(ms, TerminalKeyboard::kDefaultEscapeTimeoutMs - 5);
  EXPECT_LT(ms, 1000);
  // ESC and x arriving together make one alt_character key, not 27 followed by x.
  type("\x1bx");
  EXPECT_EQ(keyboard.read_key(), Key{key::alt_character});
}

TEST_F(TerminalKeyboardTest, SequenceCompletedWithinTheTimeout) {
  TerminalKeyboard keyboard(slave, KeyDecoder(), [] {});
  // A long timeout against a pause of 30 ms: the halves ESC [ 1 ; and 5 D have to join into
  // ctrl_left even if the thread is scheduled late.
  keyboard.set_escape_timeout_ms(500);
  type("\x1b[1;");
  std::thread rest([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    type("5D");
  });
  EXPECT_EQ(keyboard.read_key(), Key{key::ctrl_left});
  rest.join();
}

TEST_F(TerminalKeyboardTest, BeforeWaitRunsBeforeBlocking) {
  TerminalKeyboard keyboard(slave, KeyDecoder(), [&] {
    ++waits;
    type("k");
  });
  EXPECT_EQ(keyboard.read_key(), Key{'k'});
  EXPECT_EQ(waits, 1);
}

// The chain is: first wait, a byte into the wake pipe, on_wake types w, and the same read_key()
// call goes on waiting until it can return that w.
TEST_F(TerminalKeyboardTest, WakeFdCallsOnWakeAndWaitsOn) {
  int wake[2];
  ASSERT_EQ(::pipe(wake), 0);
  int wakes = 0;
  TerminalKeyboard keyboard(
      slave, KeyDecoder(),
      [&] {
        if (++waits == 1) write_all(wake[1], "!");
      },
      wake[0],
      [&] {
        char c;
        // The callback has to take the byte out. Left in the pipe, it would keep the descriptor
        // readable and cause further wakes, and the count below would pass 1.
        EXPECT_EQ(::read(wake[0], &c, 1), 1);
        ++wakes;
        type("w");
      });
  EXPECT_EQ(keyboard.read_key(), Key{'w'});
  EXPECT_EQ(wakes, 1);
  ::close(wake[0]);
  ::close(wake[1]);
}

TEST_F(TerminalKeyboardTest, HangupEndsTheInput) {
  TerminalKeyboard keyboard(slave, KeyDecoder(), [] {});
  type("z");
  ASSERT_TRUE(wait_readable(slave));
  // Read before the hangup, so that nothing but the closed terminal is left for the next read.
  EXPECT_EQ(keyboard.read_key(), Key{'z'});
  close_master();
  EXPECT_EQ(keyboard.read_key(), Key{key::end_of_input});
  EXPECT_EQ(keyboard.read_key(), Key{key::end_of_input});
  EXPECT_FALSE(keyboard.key_waiting());
}

TEST_F(TerminalKeyboardTest, DiscardPending) {
  TerminalKeyboard keyboard(slave, KeyDecoder(), [] {});
  // The text ends in an unfinished sequence. If discard_pending() left ESC [ in the decoder, the g
  // typed later would be taken as part of it.
  type("abc\x1b[");
  ASSERT_TRUE(wait_readable(slave));
  EXPECT_TRUE(keyboard.key_waiting());  // reads them into the keyboard
  type("def");
  // Gives def time to reach the slave side, so that the discard meets input in both places: in the
  // keyboard and still in the terminal.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  keyboard.discard_pending();
  EXPECT_FALSE(keyboard.key_waiting());
  type("g");
  EXPECT_EQ(keyboard.read_key(), Key{'g'});
}

TEST_F(TerminalKeyboardTest, TerminfoCapabilities) {
  // The key capabilities come from the terminal's description, handed over: terminfo's current
  // terminal is not set for them, before or after.
  const auto description = TerminfoDescription::load("xterm-256color", slave);
  if (!description) GTEST_SKIP() << "no terminfo description of xterm-256color";
  // cur_term is the terminfo library's global pointer to its current terminal; it is checked on
  // both sides of the call that collects the capabilities.
  EXPECT_EQ(cur_term, nullptr);
  const std::vector<KeyCapability> caps = description->key_capabilities();
  EXPECT_EQ(cur_term, nullptr);
  auto find = [&](std::string_view name) -> std::string {
    for (const auto& cap : caps) {
      if (cap.name == name) return cap.sequence;
    }
    // A missing capability turns into a readable value in the failure message.
    return "(none)";
  };
  EXPECT_EQ(find("kcub1"), "\x1bOD");
  EXPECT_EQ(find("kf13"), "\x1b[1;2P");
  EXPECT_EQ(find("kLFT5"), "\x1b[1;5D");
  TerminalKeyboard keyboard(slave, KeyDecoder(caps), [] {});
  type("\x1bOD\x1b[1;2P\x1b[1;5D\x1b[1;5F");
  EXPECT_EQ(keyboard.read_key(), Key{key::left});
  EXPECT_EQ(keyboard.read_key(), Key{key::modified_function});
  EXPECT_EQ(keyboard.read_key(), Key{key::ctrl_left});
  EXPECT_EQ(keyboard.read_key(), Key{key::ctrl_end});
}

}  // namespace
}  // namespace dipolo
