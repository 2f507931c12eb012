// Fuzz target: the key decoder, which reads every byte a terminal or a pipe sends.
//
// The input: byte 0 says how the bytes arrive and what the decoder knows. Bits 0-2 give the
// largest piece a read hands over (1 to 8 bytes; the pieces' sizes then come from a small
// generator seeded by byte 1); bit 3 gives the decoder terminal key capabilities, read from the
// input after byte 1: a count byte (up to 8 capabilities), then for each a byte naming it (among
// the names the decoder knows) and a length byte (1 to 8) followed by that many bytes of its
// sequence; bit 4 lets the wait for more bytes run out after a piece whose first byte is odd;
// bit 5 has the characters typed in another set than UTF-8: code page 437 with bit 6, else
// ASCII. What is left is what the terminal sends.
//
// Whatever arrives: no Key{0} and only codes the editor knows come out; no key without a byte
// read for it; the keys do not depend on how the bytes were cut into reads (as long as no wait
// ran out between them); and once the waits have run out nothing is left over. On every byte
// the UTF-8 step, the character set's step and the key table's match keep to what they
// promise.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/charset.h"
#include "platform/key_decoder.h"

namespace {

using namespace dipolo;

void check(bool condition) {
  if (!condition) std::abort();
}

// A code the decoder may give: a character, a named key, or the typed symbol of a control code.
bool known_code(std::uint16_t code) {
  return code < 0x100 || (code >= key::del && code <= key::other) ||
         (code > key::typed_control && code < key::typed_control + 32);
}

struct Input {
  std::size_t largest_piece = 1;
  std::uint8_t seed = 0;
  bool waits_run_out = false;
  const Charset* charset = nullptr;  // UTF-8
  std::vector<KeyCapability> capabilities;
  std::vector<std::uint8_t> sent;
};

Input read_input(const std::uint8_t* data, std::size_t size) {
  Input in;
  std::size_t i = 0;
  auto next = [&]() -> std::uint8_t { return i < size ? data[i++] : 0; };
  const std::uint8_t mode = next();
  in.largest_piece = 1 + (mode & 7);
  in.seed = next();
  in.waits_run_out = (mode & 0x10) != 0;
  if (mode & 0x20) {
    static const auto cp437 = cp437_charset();
    static const auto ascii = ascii_charset();
    in.charset = (mode & 0x40) ? cp437.get() : ascii.get();
  }
  if (mode & 8) {
    const auto names = key_capability_names();
    for (int n = next() % 9; n > 0 && i < size; --n) {
      KeyCapability capability;
      capability.name = names[next() % names.size()];
      for (int length = 1 + next() % 8; length > 0 && i < size; --length) {
        capability.sequence += static_cast<char>(next());
      }
      in.capabilities.push_back(capability);
    }
  }
  in.sent.assign(data + i, data + size);
  return in;
}

// The pieces reads hand over: sizes from 1 to largest, from a generator seeded by the input.
std::vector<std::span<const std::uint8_t>> pieces(const Input& in) {
  std::vector<std::span<const std::uint8_t>> out;
  std::uint32_t state = 0x9E3779B9u ^ in.seed;
  for (std::size_t at = 0; at < in.sent.size();) {
    state = state * 1664525u + 1013904223u;
    const std::size_t n = std::min(1 + (state >> 16) % in.largest_piece, in.sent.size() - at);
    out.push_back(std::span<const std::uint8_t>(in.sent).subspan(at, n));
    at += n;
  }
  return out;
}

void take_key(std::vector<std::uint16_t>& keys, Key k) {
  check(k.code != 0);
  check(known_code(k.code));
  keys.push_back(k.code);
}

void drain(KeyDecoder& decoder, std::vector<std::uint16_t>& keys) {
  while (auto k = decoder.next()) take_key(keys, *k);
}

// The waits run out until nothing is left: each takes at least one byte.
void settle_all(KeyDecoder& decoder, std::vector<std::uint16_t>& keys, std::size_t bytes) {
  for (std::size_t round = 0; !decoder.empty(); ++round) {
    check(round <= bytes);
    if (auto k = decoder.settle()) take_key(keys, *k);
    drain(decoder, keys);
  }
  check(!decoder.pending());
  check(!decoder.settle().has_value());
}

KeyDecoder make_decoder(const Input& in) {
  return in.capabilities.empty() ? KeyDecoder(in.charset) : KeyDecoder(in.capabilities, in.charset);
}

// The UTF-8 step, the set's step and the table's match at the start of every suffix of the
// bytes.
void check_steps(const KeyDecoder& decoder, const Charset* charset,
                 std::span<const std::uint8_t> bytes) {
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    const auto rest = bytes.subspan(at, std::min<std::size_t>(bytes.size() - at, 16));
    if (charset != nullptr) {
      const CharStep own = charset->decode(rest);
      if (own.result != CharStep::Result::partial) {
        check(own.length >= 1 && own.length <= rest.size());
      }
    }
    const CharStep step = decode_utf8(rest);
    switch (step.result) {
      case CharStep::Result::complete: {
        check(step.length >= 1 && step.length <= 4 && step.length <= rest.size());
        const char32_t cp = step.code_point;
        check(cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF));
        // The shortest form only: the code point takes exactly that many bytes.
        const std::size_t shortest = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        check(step.length == shortest);
        break;
      }
      case CharStep::Result::partial: check(rest.size() < 4 && rest[0] >= 0xC2); break;
      case CharStep::Result::invalid:
        check(step.length >= 1 && step.length <= 3 && step.length <= rest.size());
        break;
    }
    const KeyTable::Match m = decoder.table().match(rest);
    if (m.result == KeyTable::Result::complete) {
      check(m.length >= 1 && m.length <= rest.size());
      check(m.key.code != 0 && known_code(m.key.code));
    } else if (m.result == KeyTable::Result::partial) {
      check(m.settled_length <= rest.size());
      if (m.settled_key) check(m.settled_length >= 1 && known_code(m.settled_key->code));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Input in = read_input(data, size);
  const std::span<const std::uint8_t> sent(in.sent);

  // All the bytes in one read.
  KeyDecoder whole = make_decoder(in);
  std::vector<std::uint16_t> keys_whole;
  whole.feed(sent);
  drain(whole, keys_whole);
  settle_all(whole, keys_whole, sent.size());
  check(keys_whole.size() <= sent.size());

  // The same bytes in pieces, with no wait running out between them: the same keys.
  KeyDecoder cut = make_decoder(in);
  std::vector<std::uint16_t> keys_cut;
  for (auto piece : pieces(in)) {
    cut.feed(piece);
    drain(cut, keys_cut);
  }
  settle_all(cut, keys_cut, sent.size());
  check(keys_cut == keys_whole);

  // In pieces with waits running out between some of them: keys as always, nothing left over.
  if (in.waits_run_out) {
    KeyDecoder waited = make_decoder(in);
    std::vector<std::uint16_t> keys_waited;
    for (auto piece : pieces(in)) {
      waited.feed(piece);
      drain(waited, keys_waited);
      if (piece[0] & 1) {
        if (auto k = waited.settle()) take_key(keys_waited, *k);
        drain(waited, keys_waited);
      }
    }
    settle_all(waited, keys_waited, sent.size());
    check(keys_waited.size() <= sent.size());
  }

  check_steps(whole, in.charset, sent);
  return 0;
}
