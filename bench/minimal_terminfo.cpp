// The yardstick for dipolo's start-up: the least a terminfo program can do to show a screen.
// It opens the terminal, reads its description, clears it, draws 25 rows of 80 characters in one
// colour pair with one write, and exits.
#include <fcntl.h>
#include <term.h>
#include <unistd.h>

#include <string>

int main() {
  int fd = open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (fd < 0) fd = STDOUT_FILENO;
  int error = 0;
  if (setupterm(nullptr, fd, &error) != 0) return 1;
  std::string frame;
  auto add = [&frame](const char* cap) {
    if (cap != nullptr && cap != reinterpret_cast<char*>(-1)) frame += cap;
  };
  add(tigetstr("clear"));
  char* setaf = tigetstr("setaf");
  char* setab = tigetstr("setab");
  if (setaf != nullptr && setaf != reinterpret_cast<char*>(-1)) add(tiparm(setaf, 11));
  if (setab != nullptr && setab != reinterpret_cast<char*>(-1)) add(tiparm(setab, 6));
  char* cup = tigetstr("cup");
  for (int row = 0; row < 25; ++row) {
    if (cup != nullptr && cup != reinterpret_cast<char*>(-1)) add(tiparm(cup, row, 0));
    frame.append(row == 24 ? 79 : 80, 'x');
  }
  add(tigetstr("sgr0"));
  return write(fd, frame.data(), frame.size()) == static_cast<ssize_t>(frame.size()) ? 0 : 1;
}
