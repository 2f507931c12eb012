// CUPS destinations through libcups: "printer:NAME" and "printer:" (the default destination),
// and LPT1's fallback to the default. The destination is looked up when the printer opens; the
// report is kept, and sent as one job when it closes: the job is made, the document sent and
// finished, each step on a connection of its own that waits for the printer timeout at most. A
// job that fails after it was made is cancelled, so that nothing of a failed report prints and
// printing it again doubles nothing; the cause line says how far the job got.
//
// libcups itself is loaded by the first destination looked up (cups_library.h), so that no other
// run loads it.
//
// Every text goes to CUPS as data (names, title, document): nothing passes through a shell.
// Names from the environment are in the user's character set and CUPS's are UTF-8: each is
// converted on its way.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "platform/linux/cups_library.h"
#include "platform/linux/locale.h"
#include "platform/linux/printer_failures.h"
#include "platform/linux/printer_job.h"
#include "platform/printer_common.h"
#include "platform/printer_settings.h"

namespace dipolo {

namespace {

// libcups's functions, once find_cups_destination has loaded it: nothing before that calls them.
const CupsLibrary& cups() {
  std::string unused;
  return *cups_library(unused);
}

// The document's type: plain text, which CUPS takes as UTF-8.
constexpr const char* kDocumentFormat = "text/plain";
// The report is handed to CUPS this many bytes at a time.
constexpr std::size_t kSendChunk = 4096;

// The user's text (the environment's bytes) in UTF-8, as CUPS takes names; a byte that is no
// character of the user's set stays as it is.
std::string to_utf8(std::string_view text) {
  const Charset& user = users_charset();
  std::string utf8;
  while (!text.empty()) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const CharStep step = user.decode({bytes, text.size()});
    if (step.result == CharStep::Result::complete && step.length > 0) {
      utf8.append(encode_utf8(step.code_point));
      text.remove_prefix(step.length);
    } else {
      utf8.push_back(text.front());
      text.remove_prefix(1);
    }
  }
  return utf8;
}

// CUPS's UTF-8 text in the user's character set, "?" for a character the set lacks.
std::string from_utf8(std::string_view text) {
  const Charset& user = users_charset();
  std::string local;
  while (!text.empty()) {
    const CharStep step = decode_utf8(text);
    std::optional<std::string> bytes;
    if (step.result == CharStep::Result::complete) bytes = user.encode(step.code_point);
    local.append(bytes ? *bytes : std::string("?"));
    text.remove_prefix(step.length > 0 ? step.length : 1);
  }
  return local;
}

// The server as libcups reaches it: the one named for the tests, else libcups's own choice
// (CUPS_SERVER, client.conf, the local socket).
std::string server_host(const std::string& server) {
  return !server.empty() ? server : std::string(cups().cupsServer());
}

// "CUPS at /run/cups/cups.sock", "CUPS at printhost:631".
std::string server_words(const std::string& server) {
  const std::string host = server_host(server);
  const std::string place =
      host.starts_with('/') ? host : host + ":" + std::to_string(cups().ippPort());
  return translate("CUPS at %s", {place});
}

// CUPS's own word on the last request of this thread.
std::string cups_error() {
  const char* text = cups().cupsLastErrorString();
  return from_utf8(
      text != nullptr && *text != '\0' ? text : cups().ippErrorString(cups().cupsLastError()));
}

// Why a local socket takes no connection, as the system says it ("No such file or directory",
// "Connection refused"): libcups reports every such failure alike.
int local_socket_error(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return errno;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    ::close(fd);
    return ENAMETOOLONG;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  const int error = connected == 0 || errno == EAGAIN || errno == EINPROGRESS ? ETIMEDOUT : errno;
  ::close(fd);
  return error;
}

// One connection to the server, every wait on it bounded by the printer timeout.
class CupsConnection {
 public:
  CupsConnection(const std::string& server, std::chrono::milliseconds timeout) {
    const std::string host = server_host(server);
    const int milliseconds = static_cast<int>(std::min<std::int64_t>(timeout.count(), 1 << 30));
    // Made first and connected after, so that a failed connection leaves its error to read.
    http_ = cups().httpConnect2(host.c_str(), cups().ippPort(), nullptr, AF_UNSPEC,
                                cups().cupsEncryption(), 1, 0, nullptr);
    if (http_ == nullptr) {
      connect_error_ = errno != 0 ? errno : EHOSTUNREACH;  // the host's address was not found
      return;
    }
    if (cups().httpReconnect2(http_, milliseconds, nullptr) != 0) {
      connect_error_ = host.starts_with('/') ? local_socket_error(host) : cups().httpError(http_);
      timed_out_ = connect_error_ == ETIMEDOUT;
      cups().httpClose(http_);
      http_ = nullptr;
      return;
    }
    cups().httpSetTimeout(http_, static_cast<double>(timeout.count()) / 1000.0,
                          &CupsConnection::waited, this);
  }
  ~CupsConnection() {
    if (http_ != nullptr) cups().httpClose(http_);
  }
  CupsConnection(const CupsConnection&) = delete;
  CupsConnection& operator=(const CupsConnection&) = delete;

  http_t* http() const { return http_; }
  bool timed_out() const { return timed_out_; }
  // Why the connection could not be made.
  std::string connect_error() const {
    return std::strerror(connect_error_ != 0 ? connect_error_ : ECONNREFUSED);
  }

 private:
  // Called when a wait has lasted the whole timeout: the request is given up.
  static int waited(http_t*, void* self) {
    static_cast<CupsConnection*>(self)->timed_out_ = true;
    return 0;
  }

  http_t* http_ = nullptr;
  int connect_error_ = 0;
  bool timed_out_ = false;
};

// "CUPS at /run/cups/cups.sock did not answer in 30 seconds (DIPOLO_PRINTER_TIMEOUT)"
std::string no_answer(const std::string& server, std::chrono::milliseconds timeout) {
  return translate("%s did not answer in %s (DIPOLO_PRINTER_TIMEOUT)",
                   {server_words(server), timeout_words(timeout)});
}

// Why the server could not be asked at all.
std::string unreachable(const std::string& server, const CupsConnection& connection,
                        std::chrono::milliseconds timeout) {
  if (connection.timed_out()) return no_answer(server, timeout);
  return translate("%s cannot be reached: %s (is the CUPS scheduler running?)",
                   {server_words(server), connection.connect_error()});
}

// What libcups asks for the default destination, for the line that says there is none.
std::string default_asked(const std::string& server) {
  std::string asked;
  for (const char* variable : {"LPDEST", "PRINTER"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') {
      asked.append(variable).append("=\"").append(value).append("\", ");
    }
  }
  return translate("%slpoptions and %s", {asked, server_words(server)});
}

// The failure of a request CUPS answered with `status`, or gave up on at the timeout.
PrinterFailure failure_of(ipp_status_t status, bool timed_out) {
  if (timed_out) return PrinterFailure::not_ready;
  switch (status) {
    case IPP_STATUS_ERROR_NOT_FOUND:
    case IPP_STATUS_ERROR_GONE:
    case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS:
    case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE: return PrinterFailure::unavailable;
    case IPP_STATUS_ERROR_BUSY:
    case IPP_STATUS_ERROR_PRINTER_IS_DEACTIVATED: return PrinterFailure::not_ready;
    case IPP_STATUS_ERROR_FORBIDDEN:
    case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
    case IPP_STATUS_ERROR_NOT_AUTHORIZED:
    case IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED: return PrinterFailure::write_protect;
    case IPP_STATUS_ERROR_INTERNAL:  // also a connection that broke
    case IPP_STATUS_ERROR_BAD_REQUEST:
    case IPP_STATUS_ERROR_REQUEST_VALUE:  // also a request larger than the server takes
    case IPP_STATUS_ERROR_REQUEST_ENTITY:
    case IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED:
    case IPP_STATUS_ERROR_DOCUMENT_ACCESS:
    case IPP_STATUS_ERROR_TOO_MANY_DOCUMENTS:
    case IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES: return PrinterFailure::write_fault;
    default: return PrinterFailure::other;
  }
}

// "CUPS printer \"Informes\"" (the name in the user's set).
std::string queue_words(const CupsJob& job) {
  return translate("CUPS printer \"%s\"", {from_utf8(job.destination)});
}

// The destination's URI ("ipp://localhost/printers/NAME", the name percent-encoded) and the
// resource of its requests ("/printers/NAME").
std::string destination_uri(const std::string& name) {
  char uri[HTTP_MAX_URI];
  cups().httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost",
                          cups().ippPort(), "/printers/%s", name.c_str());
  return uri;
}
std::string destination_resource(const std::string& uri) {
  const std::size_t at = uri.find("/printers/");
  return at != std::string::npos ? uri.substr(at) : "/";
}

// Makes the job (Create-Job) on this connection alone: libcups's cupsCreateJob looks the
// destination up again, on its own connection without the printer timeout. The job's id, or 0.
int create_job(http_t* http, const CupsJob& job) {
  const std::string uri = destination_uri(job.destination);
  ipp_t* request = cups().ippNewRequest(IPP_OP_CREATE_JOB);
  cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                      cups().cupsUser());
  cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr,
                      job.title.c_str());
  ipp_t* response = cups().cupsDoRequest(http, request, destination_resource(uri).c_str());
  int id = 0;
  if (response != nullptr && cups().cupsLastError() <= IPP_STATUS_OK_CONFLICTING) {
    if (ipp_attribute_t* attribute = cups().ippFindAttribute(response, "job-id", IPP_TAG_INTEGER)) {
      id = cups().ippGetInteger(attribute, 0);
    }
  }
  cups().ippDelete(response);
  return id;
}

}  // namespace

std::optional<std::string> find_cups_destination(OpenPrinter& printer, const std::string& queue,
                                                 const std::string& server,
                                                 std::chrono::milliseconds timeout) {
  // libcups is loaded here, by the first CUPS destination of the run.
  std::string no_library;
  if (cups_library(no_library) == nullptr) return no_library;
  CupsJob& job = printer.cups;
  CupsConnection connection(server, timeout);
  if (connection.http() == nullptr) return unreachable(server, connection, timeout);
  job.destination = to_utf8(queue);
  if (job.destination.empty()) {
    // The user's default (LPDEST, PRINTER, lpoptions), else the server's.
    const char* named = cups().cupsGetDefault2(connection.http());
    if (named == nullptr || *named == '\0') {
      if (connection.timed_out()) return no_answer(server, timeout);
      return translate("CUPS names no default printer (asked %s: %s)",
                       {default_asked(server), cups_error()});
    }
    job.destination = named;
  }
  // The destination's state, asked of this server alone (libcups's own lookup would go on to
  // other servers and to the network, each with its own long timeout).
  const std::string uri = destination_uri(job.destination);
  ipp_t* request = cups().ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  static const char* const kAsked[] = {"printer-name", "printer-state", "printer-state-message",
                                       "printer-is-accepting-jobs"};
  cups().ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                       static_cast<int>(std::size(kAsked)), nullptr, kAsked);
  ipp_t* response = cups().cupsDoRequest(connection.http(), request, "/");
  if (response == nullptr || cups().cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
    cups().ippDelete(response);
    if (connection.timed_out()) return no_answer(server, timeout);
    return translate("%s: %s (lpstat -e lists the printers of %s)",
                     {queue_words(job), cups_error(), server_words(server)});
  }
  if (ipp_attribute_t* name = cups().ippFindAttribute(response, "printer-name", IPP_TAG_NAME)) {
    if (const char* text = cups().ippGetString(name, 0, nullptr)) job.destination = text;
  }
  ipp_attribute_t* accepting =
      cups().ippFindAttribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
  ipp_attribute_t* state = cups().ippFindAttribute(response, "printer-state", IPP_TAG_ENUM);
  ipp_attribute_t* message =
      cups().ippFindAttribute(response, "printer-state-message", IPP_TAG_TEXT);
  const char* message_text =
      message != nullptr ? cups().ippGetString(message, 0, nullptr) : nullptr;
  const bool refuses = accepting != nullptr && cups().ippGetBoolean(accepting, 0) == 0;
  const bool stopped = state != nullptr && cups().ippGetInteger(state, 0) == IPP_PSTATE_STOPPED;
  const std::string why =
      message_text != nullptr && *message_text != '\0' ? ": " + from_utf8(message_text) : "";
  cups().ippDelete(response);
  const std::string quoted = from_utf8(job.destination);
  if (refuses) {
    return translate("%s does not accept jobs%s (cupsaccept %s lets it)",
                     {queue_words(job), why, quoted});
  }
  if (stopped) {
    job.stopped_because =
        translate("%s is stopped%s (cupsenable %s starts it)", {queue_words(job), why, quoted});
  }
  return std::nullopt;
}

PrinterFailure send_cups_job(OpenPrinter& printer, const std::string& server,
                             std::chrono::milliseconds timeout) {
  CupsJob& job = printer.cups;
  if (job.document.empty()) return PrinterFailure::none;  // nothing was printed: no job
  const std::string total = std::to_string(job.document.size());

  // Says the failure, with how far the job got, and gives its status.
  auto fail = [&](const std::string& what, ipp_status_t status, bool timed_out, int job_id,
                  std::size_t sent) {
    std::string text = queue_words(job) + ": " + what;
    if (job_id == 0) {
      text += translate("; no job was made, nothing of the report (%s bytes) was sent", {total});
    } else {
      const std::string id = from_utf8(job.destination) + "-" + std::to_string(job_id);
      CupsConnection again(server, timeout);
      const bool cancelled =
          again.http() != nullptr && cups().cupsCancelJob2(again.http(), job.destination.c_str(),
                                                           job_id, 0) <= IPP_STATUS_OK_CONFLICTING;
      if (cancelled) {
        text += translate(
            "; job %s was cancelled after %s of the report's %s bytes were sent: "
            "nothing of it prints",
            {id, std::to_string(sent), total});
      } else {
        text += translate(
            "; job %s had %s of the report's %s bytes and could not be cancelled "
            "(%s): lpstat -o shows whether it prints",
            {id, std::to_string(sent), total,
             again.http() == nullptr ? unreachable(server, again, timeout) : cups_error()});
      }
    }
    say_printer_problem(printer.printer, text);
    return failure_of(status, timed_out);
  };
  // What went wrong with the last request on the connection.
  auto reason = [&](const CupsConnection& connection) {
    return connection.timed_out() ? no_answer(server, timeout) : cups_error();
  };

  CupsConnection connection(server, timeout);
  if (connection.http() == nullptr) {
    return fail(unreachable(server, connection, timeout),
                connection.timed_out() ? IPP_STATUS_OK : IPP_STATUS_ERROR_SERVICE_UNAVAILABLE,
                connection.timed_out(), 0, 0);
  }
  const int job_id = create_job(connection.http(), job);
  if (job_id == 0) {
    return fail(reason(connection), cups().cupsLastError(), connection.timed_out(), 0, 0);
  }
  std::size_t sent = 0;
  if (cups().cupsStartDocument(connection.http(), job.destination.c_str(), job_id,
                               job.title.c_str(), kDocumentFormat, 1) != HTTP_STATUS_CONTINUE) {
    return fail(reason(connection), cups().cupsLastError(), connection.timed_out(), job_id, sent);
  }
  while (sent < job.document.size()) {
    const std::size_t length = std::min(kSendChunk, job.document.size() - sent);
    if (cups().cupsWriteRequestData(connection.http(), job.document.data() + sent, length) !=
        HTTP_STATUS_CONTINUE) {
      return fail(reason(connection), cups().cupsLastError(), connection.timed_out(), job_id, sent);
    }
    sent += length;
  }
  const ipp_status_t finished =
      cups().cupsFinishDocument(connection.http(), job.destination.c_str());
  if (finished > IPP_STATUS_OK_CONFLICTING) {
    return fail(reason(connection), finished, connection.timed_out(), job_id, sent);
  }
  return PrinterFailure::none;
}

}  // namespace dipolo
