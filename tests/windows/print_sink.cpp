// A print command for the end-to-end tests, the same on every system (Windows' own commands
// that read standard input are not all there under wine): copies its standard input, byte for
// byte, to the file OUT, says on standard output how many bytes it took, and ends with STATUS.
//
//   print_sink OUT [STATUS]
#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fputs("usage: print_sink OUT [STATUS]\n", stderr);
    return 2;
  }
#if defined(_WIN32)
  // The bytes as they come: no text mode, no end at Ctrl+Z.
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 2;
  }
  char buffer[4096];
  unsigned long total = 0;
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
    std::fwrite(buffer, 1, got, out);
    total += static_cast<unsigned long>(got);
  }
  std::fclose(out);
  std::printf("print_sink: %lu bytes\n", total);
  return argc == 3 ? std::atoi(argv[2]) : 0;
}
