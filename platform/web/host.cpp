/*
 * Carries output, input, environment variables, printer jobs, the clock and the exit between the
 * program's memory and a JavaScript object, Module.dipoloHost. Outgoing bytes are copied before
 * the host gets them; answers come back as a pointer and a length, which `taken` turns into a
 * string and frees. Input takes two steps: an awaited read keeps the bytes in Module.dipoloInput,
 * and a separate take empties it. Host methods are looked up at each call, so a host may leave
 * some out.
 */
#include "platform/web/host.h"

#include <emscripten.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace dipolo::web {

namespace {

// The bytes of the host's answer are copied into memory the program frees (malloc'd here).
// clang-format off
EM_JS(int, js_has_terminal, (), {
  return Module.dipoloHost && Module.dipoloHost.terminal ? 1 : 0;
});

// 0 when the host took the bytes; else what stopped it: 1 no room left, 2 no reader, 3 other.
EM_JS(int, js_send, (int which, const std::uint8_t* bytes, int length), {
  const host = Module.dipoloHost;
  const copy = HEAPU8.slice(bytes, bytes + length);
  const name = which === 0 ? "write" : which === 1 ? "stdout" : "stderr";
  if (!host || typeof host[name] !== "function") return 0;
  const failure = host[name](copy);
  if (!failure) return 0;
  return failure === "ENOSPC" ? 1 : failure === "EPIPE" ? 2 : 3;
});

// The pointers are byte addresses, and the shift by 2 makes them indexes into the 32-bit heap
// view. The "| 0" forces an integer: an undefined size becomes 0, which host_size then turns down.
EM_JS(int, js_size, (int* rows, int* columns), {
  const host = Module.dipoloHost;
  const size = host && typeof host.size === "function" ? host.size() : null;
  if (!size) return 0;
  HEAP32[rows >> 2] = size.rows | 0;
  HEAP32[columns >> 2] = size.cols | 0;
  return 1;
});

// What readInput resolved with and the program has not taken yet is kept in Module.dipoloInput.
EM_JS(std::uint8_t*, js_take, (int* length), {
  const kept = Module.dipoloInput;
  if (!kept || kept.length === 0) {
    // A null pointer with length 0 becomes an empty string in `taken`.
    HEAP32[length >> 2] = 0;
    return 0;
  }
  Module.dipoloInput = null;
  const room = _malloc(kept.length);
  HEAPU8.set(kept, room);
  HEAP32[length >> 2] = kept.length;
  return room;
});

// 1: bytes are kept; 0: none came within the time; -1: the end of the input.
EM_ASYNC_JS(int, js_read_input, (int timeout_ms), {
  if (Module.dipoloInput && Module.dipoloInput.length) return 1;
  const host = Module.dipoloHost;
  if (!host || typeof host.readInput !== "function") return -1;
  const bytes = await host.readInput(timeout_ms);
  if (bytes === null || bytes === undefined) return -1;
  if (bytes.length === 0) return 0;
  Module.dipoloInput = Uint8Array.from(bytes);
  return 1;
});

// A null answer means the variable is not set. The own-property test keeps inherited names such as
// "toString" from passing as variables.
EM_JS(std::uint8_t*, js_environment, (const char* name, int* length), {
  const env = Module.dipoloEnv || {};
  const key = UTF8ToString(name);
  if (!Object.prototype.hasOwnProperty.call(env, key)) return 0;
  const text = String(env[key]);
  if (text === '') {
    // A variable set to the empty text still needs a pointer that is not null, or host_environment
    // would report it as unset; the one byte is freed by `taken`.
    HEAP32[length >> 2] = 0;
    return _malloc(1);
  }
  return Module.dipoloText(text, length);
});

// A host without printerProblem counts as having no problem to report.
EM_JS(std::uint8_t*, js_printer_problem, (int port, int* length), {
  const host = Module.dipoloHost;
  const problem = host && typeof host.printerProblem === "function" ? host.printerProblem(port) : "";
  return Module.dipoloText(problem, length);
});

// The slices are copies, so the host may keep the job's three encodings after this call returns
// and the program's strings are gone.
EM_JS(std::uint8_t*, js_printer_job, (int port, const char* name, const std::uint8_t* utf8,
                                       int utf8_length, const std::uint8_t* cp437, int cp437_length,
                                       const std::uint8_t* ascii, int ascii_length,
                                       const char* charset, int* length), {
  const host = Module.dipoloHost;
  if (!host || typeof host.printerJob !== "function") return 0;
  const refused = host.printerJob({
    port: port,
    fileName: UTF8ToString(name),
    utf8: HEAPU8.slice(utf8, utf8 + utf8_length),
    cp437: HEAPU8.slice(cp437, cp437 + cp437_length),
    ascii: HEAPU8.slice(ascii, ascii + ascii_length),
    charset: UTF8ToString(charset),
  });
  return Module.dipoloText(refused, length);
});

// The two clocks count from different starting points, so only differences between readings mean
// anything.
EM_JS(double, js_now, (), {
  return typeof performance !== "undefined" ? performance.now() : Date.now();
});

// The flag is set before the host is told, so a second call does nothing, even one made while
// host.exit is running.
EM_JS(void, js_exit, (int status), {
  const host = Module.dipoloHost;
  if (Module.dipoloEnded) return;
  Module.dipoloEnded = true;
  if (host && typeof host.exit === "function") host.exit(status);
});

// The run waits here for ever: the page drops it, or the node command has ended.
EM_ASYNC_JS(void, js_wait_for_ever, (), {
  await new Promise(() => {});
});
// clang-format on

std::string taken(std::uint8_t* bytes, int length) {
  // Takes ownership of `bytes`: the pointer must come from malloc and must not be used afterwards.
  if (bytes == nullptr) return {};
  std::string text(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
  std::free(bytes);
  return text;
}

}  // namespace

bool host_has_terminal() { return js_has_terminal() != 0; }

namespace {

// Turns a refusal by the host into errno, which is set only when the result is false. Empty output
// succeeds without calling the host, and so does output for which the host has no method.
bool send(int which, std::string_view bytes) {
  if (bytes.empty()) return true;
  switch (js_send(which, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                  static_cast<int>(bytes.size()))) {
    case 0: return true;
    case 1: errno = ENOSPC; return false;
    case 2: errno = EPIPE; return false;
    default: errno = EIO; return false;
  }
}

}  // namespace

// The result is dropped here, though a failure still changes errno.
void host_write(std::string_view bytes) { send(0, bytes); }

bool host_stdout(std::string_view bytes) { return send(1, bytes); }

void host_stderr(std::string_view bytes) { send(2, bytes); }

TerminalSize host_size() {
  int rows = 0, columns = 0;
  // A missing, zero or negative size is replaced by TerminalSize's own defaults, so callers do not
  // get a size the host left unset.
  if (js_size(&rows, &columns) == 0 || rows <= 0 || columns <= 0) return TerminalSize{};
  return TerminalSize{rows, columns};
}

// Does not wait: it takes what is already kept and leaves nothing behind, so a second call in a
// row gives an empty string.
std::string host_take_ready_input() {
  int length = 0;
  std::uint8_t* bytes = js_take(&length);
  return taken(bytes, length);
}

// Suspends the program until the host answers, unless bytes are already kept. The three outcomes
// stay distinct: nullopt is the end of the input, an empty string means the time ran out, and
// anything else is input.
std::optional<std::string> host_read_input(int timeout_ms) {
  const int result = js_read_input(timeout_ms);
  if (result < 0) return std::nullopt;
  return host_take_ready_input();
}

std::optional<std::string> host_environment(const char* name) {
  int length = 0;
  std::uint8_t* bytes = js_environment(name, &length);
  if (bytes == nullptr) return std::nullopt;
  return taken(bytes, length);
}

std::string host_printer_problem(int port) {
  int length = 0;
  std::uint8_t* bytes = js_printer_problem(port, &length);
  return taken(bytes, length);
}

std::string host_printer_job(const PrinterJob& job) {
  // The pointers lead straight into the job's strings, which is enough because the call is
  // synchronous and copies them before it returns.
  auto data = [](const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); };
  int length = 0;
  std::uint8_t* refused = js_printer_job(
      job.port, job.file_name.c_str(), data(job.utf8), static_cast<int>(job.utf8.size()),
      data(job.cp437), static_cast<int>(job.cp437.size()), data(job.ascii),
      static_cast<int>(job.ascii.size()), job.charset.c_str(), &length);
  return taken(refused, length);
}

double host_now_ms() { return js_now(); }

// `ms` must not be negative, since the cast would turn -1 into a wait of 4294967295 ms.
void host_sleep(int ms) { emscripten_sleep(static_cast<unsigned>(ms)); }

void host_exit(int status) {
  js_exit(status);
  // host.exit returns to its caller like any function, so this wait is what keeps control from
  // going back into the program.
  for (;;) js_wait_for_ever();
}

}  // namespace dipolo::web
