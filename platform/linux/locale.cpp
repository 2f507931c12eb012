#include "platform/linux/locale.h"

#include <iconv.h>
#include <langinfo.h>
#include <libintl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "platform/machine.h"

namespace dipolo {

namespace {

constexpr const char* kTextDomain = "dipolo";

// A set that glibc's iconv converts, one character at a time: a locale's sets are stateless and
// keep ASCII as it is, so each character converts on its own.
class IconvCharset final : public Charset {
 public:
  static std::unique_ptr<Charset> open(std::string name) {
    iconv_t to = iconv_open("UTF-32LE", name.c_str());
    if (to == reinterpret_cast<iconv_t>(-1)) return nullptr;
    iconv_t from = iconv_open(name.c_str(), "UTF-32LE");
    if (from == reinterpret_cast<iconv_t>(-1)) {
      iconv_close(to);
      return nullptr;
    }
    return std::unique_ptr<Charset>(new IconvCharset(std::move(name), to, from));
  }
  ~IconvCharset() override {
    iconv_close(to_unicode_);
    iconv_close(from_unicode_);
  }
  IconvCharset(const IconvCharset&) = delete;
  IconvCharset& operator=(const IconvCharset&) = delete;

  const std::string& name() const override { return name_; }

  CharStep decode(std::span<const std::uint8_t> bytes) const override {
    if (bytes.empty()) return {CharStep::Result::partial, 0, 0};
    if (bytes[0] < 0x80) return {CharStep::Result::complete, bytes[0], 1};
    // The shortest start of the bytes that is one whole character.
    constexpr std::size_t kLongest = 8;
    for (std::size_t n = 1; n <= bytes.size() && n <= kLongest; ++n) {
      char in[kLongest];
      std::memcpy(in, bytes.data(), n);
      unsigned char out[16];
      char* in_at = in;
      std::size_t in_left = n;
      char* out_at = reinterpret_cast<char*>(out);
      std::size_t out_left = sizeof out;
      iconv(to_unicode_, nullptr, nullptr, nullptr, nullptr);
      const std::size_t done = iconv(to_unicode_, &in_at, &in_left, &out_at, &out_left);
      const std::size_t produced = sizeof out - out_left;
      if (done != static_cast<std::size_t>(-1) || (errno == E2BIG && produced >= 4)) {
        if (produced < 4) return {CharStep::Result::invalid, 0, n};
        const char32_t cp =
            out[0] | out[1] << 8 | out[2] << 16 | static_cast<char32_t>(out[3]) << 24;
        return {CharStep::Result::complete, cp, n};
      }
      if (errno == EILSEQ) return {CharStep::Result::invalid, 0, n};
      // EINVAL: the character goes on past these bytes.
    }
    if (bytes.size() < kLongest) return {CharStep::Result::partial, 0, 0};
    return {CharStep::Result::invalid, 0, 1};
  }

  std::optional<std::string> encode(char32_t cp) const override {
    unsigned char in[4] = {static_cast<unsigned char>(cp), static_cast<unsigned char>(cp >> 8),
                           static_cast<unsigned char>(cp >> 16),
                           static_cast<unsigned char>(cp >> 24)};
    char out[16];
    char* in_at = reinterpret_cast<char*>(in);
    std::size_t in_left = sizeof in;
    char* out_at = out;
    std::size_t out_left = sizeof out;
    iconv(from_unicode_, nullptr, nullptr, nullptr, nullptr);
    if (iconv(from_unicode_, &in_at, &in_left, &out_at, &out_left) ==
        static_cast<std::size_t>(-1)) {
      return std::nullopt;
    }
    // A set with shift states ends each character in its initial state.
    iconv(from_unicode_, nullptr, nullptr, &out_at, &out_left);
    return std::string(out, static_cast<std::size_t>(out_at - out));
  }

 private:
  IconvCharset(std::string name, iconv_t to, iconv_t from)
      : name_(std::move(name)), to_unicode_(to), from_unicode_(from) {}

  std::string name_;
  // iconv keeps state in the descriptor: each call starts by resetting it, and the set is only
  // used from the program's one thread.
  iconv_t to_unicode_;
  iconv_t from_unicode_;
};

// Where the message catalogues are: beside the binary in its build directory (build/locale/),
// else under the prefix the binary is installed to (PREFIX/bin/dipolo: PREFIX/share/locale).
std::string catalogue_directory() {
  std::error_code error;
  const std::filesystem::path binary = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return DIPOLO_LOCALEDIR;
  const std::filesystem::path here = binary.parent_path();
  if (std::filesystem::equivalent(here, DIPOLO_BUILD_DIR, error) && !error) {
    return (here / "locale").string();
  }
  return (here.parent_path() / "share" / "locale").string();
}

struct UsersLocale {
  std::unique_ptr<Charset> charset;
  std::string warning;
  bool messages = false;  // the catalogues are in use (bound on first use: bind_catalogues)

  UsersLocale() {
    std::setlocale(LC_ALL, "");
    // The figures are the program's own text: never a decimal comma from the locale.
    std::setlocale(LC_NUMERIC, "C");
    const char* codeset = nl_langinfo(CODESET);
    const std::string name = codeset != nullptr ? codeset : "";
    charset = charset_named(name);
    if (!charset) {
      // In English: the messages' translations could not be converted either.
      warning = "dipolo: warning: the locale's character set '" + name +
                "' cannot be converted; the keys and the screen use ASCII\n";
      charset = ascii_charset(name);
      return;
    }
    messages = true;
  }
};

// The text domain is bound to the catalogues' directory when the first message is translated:
// a run that needs none (most of them) never looks for the directory.
void bind_catalogues() {
  static const bool bound = [] {
    textdomain(kTextDomain);
    bindtextdomain(kTextDomain, catalogue_directory().c_str());
    return true;
  }();
  (void)bound;
}

UsersLocale& users_locale() {
  static UsersLocale locale;
  return locale;
}

}  // namespace

const Charset& users_charset() { return *users_locale().charset; }
const std::string& charset_warning() { return users_locale().warning; }

std::unique_ptr<Charset> charset_named(std::string_view name) {
  if (std::unique_ptr<Charset> builtin = builtin_charset_named(name)) return builtin;
  if (name.empty()) return nullptr;
  return IconvCharset::open(std::string(name));
}

std::string translate(const char* english) {
  if (!users_locale().messages) return english;
  bind_catalogues();
  return dgettext(kTextDomain, english);
}

// ---- the machine's function before a run ----

void take_users_locale() { users_locale(); }

}  // namespace dipolo
