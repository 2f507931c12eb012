// Terminfo's parameter language: a string capability with parameters ("\e[%i%p1%d;%p2%dH") and
// the values for them give the bytes to send. A pure function of the format and the
// parameters, the same on every system; nothing here reads a terminal description.
//
// The whole language as terminfo documents it:
//   %%                      a '%'
//   %[[:]flags][width[.precision]][doxXs]
//                           pop a value and print it as printf would (flags '-', '#' and ' ';
//                           the ':' lets '-' be a flag rather than the subtraction)
//   %c                      pop a value and print it as a character (0 is sent as 0x80)
//   %p1 .. %p9              push a parameter
//   %P[a-z] %g[a-z]         pop into / push a dynamic variable
//   %P[A-Z] %g[A-Z]         pop into / push a static variable
//   %'c'  %{nn}             push a character or a decimal constant
//   %l                      push the length of a popped text
//   %+ %- %* %/ %m          arithmetic (a division or remainder by 0 gives 0)
//   %& %| %^ %~ %!          bit operations, logical not
//   %= %< %> %A %O          comparisons, logical and / or
//   %i                      add 1 to the first two parameters (once)
//   %? c %t then %e else %; conditionals, with else-ifs (%? c1 %t b1 %e c2 %t b2 %e b3 %;)
// It gives the same bytes as the terminfo library's own expansion (tests/
// terminfo_expansion_test.cpp holds it to that), with these rules where a format is malformed:
// a pop from an empty stack gives 0 (or the empty text), a push onto a full stack (20 values) is
// lost, arithmetic wraps, and a format without %p (termcap's style) pops the parameters in turn.
// The variables start at 0 at each expansion: nothing is kept from one to the next.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace dipolo {

// One parameter: a number, or a text (the few capabilities that take one, printed with %s).
class TerminfoParameter {
 public:
  constexpr TerminfoParameter(int number = 0) : number_(number) {}  // NOLINT: implicit
  constexpr TerminfoParameter(std::string_view text)                // NOLINT: implicit
      : text_(text), is_text_(true) {}
  constexpr TerminfoParameter(const char* text) : TerminfoParameter(std::string_view(text)) {}

  constexpr bool is_text() const { return is_text_; }
  constexpr int number() const { return number_; }
  constexpr std::string_view text() const { return text_; }

 private:
  int number_ = 0;
  std::string_view text_;
  bool is_text_ = false;
};

inline constexpr std::size_t kTerminfoParameters = 9;

// Appends the expansion of `format` with the parameters (at most nine; those not given are 0)
// to `out`. The format ends at its first NUL byte, as a capability's text does.
void expand_terminfo(std::string_view format, std::span<const TerminfoParameter> parameters,
                     std::string& out);

inline std::string expand_terminfo(std::string_view format,
                                   std::initializer_list<TerminfoParameter> parameters = {}) {
  std::string out;
  expand_terminfo(format, std::span<const TerminfoParameter>(parameters.begin(), parameters.size()),
                  out);
  return out;
}

}  // namespace dipolo
