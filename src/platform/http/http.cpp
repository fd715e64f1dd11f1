/*
 * Sends HTTP GET requests through a libcurl that is opened with dlopen on first use and reached
 * only through the function pointers in Curl. get parses the URL and loops once per hop of a
 * redirect chain. On each pass it builds a Hop, and perform gives that Hop a fresh easy handle,
 * configures it through set_options and runs the transfer. libcurl's header, write and progress
 * callbacks all receive that Hop, which parses status lines and headers, decides whether to follow
 * a redirect or ask BodyWanted, and stores or hands on the body. A Hop left holding `next` sends
 * get round again, with only the time left before the shared deadline.
 */
#include "platform/http/http.hpp"

#include <dlfcn.h>

#include <cstdlib>
#include <memory>

#include "platform/http/curl_options.hpp"
#include "platform/url/url.hpp"

namespace lumtra::http {
namespace {

using Clock = std::chrono::steady_clock;

// Counts the redirects already followed. The request sent with the counter at 10 is the eleventh,
// and a redirect answered to it fails the call instead of being followed.
constexpr int kMaxRedirects = 10;

// libcurl, loaded with the first request rather than at start: it brings some thirty libraries
// (TLS, SSH, LDAP, Kerberos...) whose loading tripled the start-up time of every process,
// including the many that never fetch anything.
struct Curl {
  // Resolved with dlsym from the loaded library and typed from curl.h's declarations, so every
  // call through them is checked against those signatures.
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_strerror) easy_strerror;
};

// Stores whatever dlsym finds, cast to the pointer type of `function`. It answers false when the
// name is absent, leaving `function` null.
template <class F>
bool find_symbol(void* library, const char* name, F& function) {
  function = reinterpret_cast<F>(dlsym(library, name));
  return function != nullptr;
}

std::expected<Curl, std::string> load_curl() {
  // Stays loaded for the whole process.
  void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  // dlerror describes the failed dlopen. curl_library caches the result, failure included, so a
  // missing library is reported on every request without a retry.
  if (!library) return std::unexpected(std::string("cannot load libcurl: ") + dlerror());
  Curl curl{};
  decltype(&curl_global_init) global_init = nullptr;
  // The || chain stops at the first missing symbol, so the dlerror read below describes that
  // lookup. curl_global_init is needed only here, which is why it is a local rather than a Curl
  // member.
  if (!find_symbol(library, "curl_global_init", global_init) ||
      !find_symbol(library, "curl_easy_init", curl.easy_init) ||
      !find_symbol(library, "curl_easy_setopt", curl.easy_setopt) ||
      !find_symbol(library, "curl_easy_perform", curl.easy_perform) ||
      !find_symbol(library, "curl_easy_cleanup", curl.easy_cleanup) ||
      !find_symbol(library, "curl_easy_strerror", curl.easy_strerror)) {
    return std::unexpected(std::string("cannot load libcurl: ") + dlerror());
  }
  // Runs once per process, before any easy handle exists, because load_curl is reached only
  // through curl_library's static. Its return code is not checked.
  global_init(CURL_GLOBAL_DEFAULT);
  return curl;
}

const std::expected<Curl, std::string>& curl_library() {
  // A function-local static is initialised once, even when several threads make their first
  // request together. A failed load is kept as well.
  static const std::expected<Curl, std::string> curl = load_curl();
  return curl;
}

// libcurl hands over each header line with its CRLF. A line such as "Location: /next\r\n"
// therefore yields "/next" once the name is cut off and this trims both ends.
std::string_view trim_header_value(std::string_view value) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!value.empty() && blank(value.front())) value.remove_prefix(1);
  while (!value.empty() && blank(value.back())) value.remove_suffix(1);
  return value;
}

// Folds case for ASCII only: adding 32 maps A-Z onto a-z, so "Content-Type: text/html" matches the
// prefix "content-type:".
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (lower(text[i]) != lower(prefix[i])) return false;
  }
  return true;
}

bool is_web_scheme(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

// Only these five are followed. Any other status, 300 and 304 included, ends the chain as the
// final response.
bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Holds one request to its speed floor, one span after another.
class SpeedWatch {
 public:
  explicit SpeedWatch(const SpeedFloor& floor) : floor_(floor) {}

  // Answers false once a span or more has passed with, on average, fewer bytes a second than the
  // floor; called with the body bytes received so far.
  bool keeps_up(curl_off_t received) {
    // Example with a floor of 1000 bytes/s over 10 s. At 10.2 s with 9000 bytes since the span
    // began, 9000×1000 = 9,000,000 is below 1000×10200 = 10,200,000, so the request fails. With
    // 11000 bytes it passes and a new span starts.
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - span_start_);
    // Nothing is judged before a whole span has passed, so a slow start within the first span is
    // not held against the request.
    if (elapsed < floor_.span) return true;
    if ((received - received_at_start_) * 1000 < floor_.bytes_per_second * elapsed.count()) {
      return false;
    }
    // The next span starts where this check happened, not on a fixed grid, and counts from the
    // bytes received at that moment.
    span_start_ += elapsed;
    received_at_start_ = received;
    return true;
  }

  std::string failure() const {
    return "the transfer was too slow: less than " + std::to_string(floor_.bytes_per_second) +
           " bytes/s over " + std::to_string(floor_.span.count()) + " s";
  }

 private:
  SpeedFloor floor_;
  // Starts when the watch is built, which perform does before the transfer, so connecting and the
  // head count toward the first span.
  Clock::time_point span_start_ = Clock::now();
  curl_off_t received_at_start_ = 0;
};

// One request of a redirect chain. Redirects are followed here rather than by libcurl so that
// only the redirect statuses are followed, the Location is resolved as a browser resolves it,
// and the caller's decision is asked on the final head alone.
struct Hop {
  // Referenced, not owned: get's `address` must outlive the hop, and Location values are resolved
  // against it.
  const url::Url& address;
  const BodyWanted& body_wanted;
  const BodySink& body_sink;
  // perform emplaces this only when the options carry a speed floor. While it is empty,
  // progress_callback lets every call through.
  std::optional<SpeedWatch> speed_watch;
  Response response;
  std::optional<std::string> location;
  std::optional<url::Url> next;  // set when this answer is a redirect to follow
  // Set by the first non-1xx head. Header lines arriving after it are trailers and are ignored.
  bool head_done = false;
  bool stopped = false;                       // the transfer was ended on purpose
  std::optional<std::string> callback_error;  // a callback ended the transfer with this error

  // Each status line, including the one after a 1xx head, resets these fields so that values from
  // an earlier head do not leak into the next. The status is the three characters after the first
  // space: "HTTP/1.1 404 Not Found" gives 404, "HTTP/2 200" gives 200, and a line without a space
  // gives 0.
  void start_response(std::string_view status_line) {
    response.content_type.reset();
    location.reset();
    const size_t space = status_line.find(' ');
    response.status =
        space == std::string_view::npos
            ? 0
            : std::strtol(std::string(status_line.substr(space + 1, 3)).c_str(), nullptr, 10);
  }

  // Returns false to end the transfer.
  bool finish_head() {
    // An interim head leaves head_done false, so the next status line starts a fresh response.
    if (response.status >= 100 && response.status < 200) return true;  // more heads follow
    head_done = true;
    // A redirect status with no Location, or with one that does not resolve against the current
    // address, falls through and becomes the final response.
    if (is_redirect_status(response.status) && location) {
      if (auto resolved = url::parse(*location, &address)) {
        next = std::move(*resolved);
        // Returning false makes header_callback answer 0, which aborts the transfer. `stopped`
        // tells perform that the resulting libcurl error is not a failure.
        stopped = true;
        return false;
      }
    }
    // final_url is filled only for the head that ends the chain, before BodyWanted sees it.
    response.final_url = address.href();
    // With no BodyWanted every final body is read.
    if (body_wanted && !body_wanted(response)) {
      stopped = true;
      response.body_read = false;
      return false;
    }
    return true;
  }

  bool on_header(std::string_view line) {
    if (head_done) return true;  // trailers
    // Status lines are matched case-sensitively; the header names below are not.
    if (line.starts_with("HTTP/")) {
      start_response(trim_header_value(line));
    } else if (trim_header_value(line).empty()) {
      return finish_head();
    } else if (starts_with_ignoring_case(line, "content-type:")) {
      if (!response.content_type) {
        // 13 is the length of "content-type:". Only the first Content-Type of the head is kept.
        response.content_type = std::string(trim_header_value(line.substr(13)));
      }
    } else if (starts_with_ignoring_case(line, "location:")) {
      // 9 is the length of "location:". A second Location in the same head is ignored.
      if (!location) location = std::string(trim_header_value(line.substr(9)));
    }
    return true;
  }
};

// `user` is the Hop passed as callback_data. Answering anything but size × count makes libcurl end
// the transfer.
size_t header_callback(char* data, size_t size, size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  return hop->on_header(std::string_view(data, size * count)) ? size * count : 0;
}

// Answering fewer bytes than given ends the transfer.
size_t write_callback(char* data, size_t size, size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  const std::string_view piece(data, size * count);
  // Without a sink the whole body accumulates in the response.
  if (!hop->body_sink) {
    hop->response.body.append(piece);
    return piece.size();
  }
  // true keeps the transfer going. false marks the end as wanted, so get returns the response read
  // so far. An error text is kept for perform to return.
  auto more = hop->body_sink(hop->response, piece);
  if (more && *more) return piece.size();
  if (more) {
    hop->stopped = true;
  } else {
    hop->callback_error = std::move(more.error());
  }
  return 0;
}

// Answering non-zero ends the transfer.
int progress_callback(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
  // `received` is the download count libcurl reports. With no watch, every call lets the transfer
  // go on.
  auto* hop = static_cast<Hop*>(user);
  if (!hop->speed_watch || hop->speed_watch->keeps_up(received)) return 0;
  // The failure text is stored before answering non-zero, so perform reports the speed floor
  // rather than libcurl's abort message.
  hop->callback_error = hop->speed_watch->failure();
  return 1;
}

std::unexpected<std::string> error(std::string text) { return std::unexpected(std::move(text)); }

std::unexpected<std::string> cannot_set(const char* option, CURLcode code) {
  return error(std::string("the HTTP client cannot set ") + option + " (libcurl error " +
               std::to_string(static_cast<int>(code)) + "), so the request is not sent");
}

// Only http and https, for the request and for any redirect libcurl would follow. The text form
// exists from libcurl 7.85 on; before it only the bit mask does.
std::expected<void, std::string> restrict_protocols(SetOption set, CURL* curl) {
  struct Restriction {
    CURLoption text_option, mask_option;
    const char* name;
  };
  static constexpr Restriction kRestrictions[] = {
      {CURLOPT_PROTOCOLS_STR, CURLOPT_PROTOCOLS, "CURLOPT_PROTOCOLS"},
      {CURLOPT_REDIR_PROTOCOLS_STR, CURLOPT_REDIR_PROTOCOLS, "CURLOPT_REDIR_PROTOCOLS"},
  };
  for (const auto& r : kRestrictions) {
    // The text form is tried first, and only CURLE_UNKNOWN_OPTION leads to the bit mask. Any other
    // failure, or a failure of the mask itself, is reported under the mask option's name.
    CURLcode code = set(curl, r.text_option, "http,https");
    if (code == CURLE_UNKNOWN_OPTION) {
      code = set(curl, r.mask_option, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
    }
    if (code != CURLE_OK) return cannot_set(r.name, code);
  }
  return {};
}

}  // namespace

// Options are set in order, and `result` latches the first failure. The lambda skips everything
// after it, so the error names that option and nothing later is set.
std::expected<void, std::string> set_options(SetOption set, CURL* curl, const Transfer& transfer) {
  std::expected<void, std::string> result;
  // `auto value` keeps each argument's own type for the variadic setopt, which is why numeric
  // options are written as long literals such as 1L.
  const auto option = [&](CURLoption which, const char* name, auto value) {
    if (!result) return;
    if (const CURLcode code = set(curl, which, value); code != CURLE_OK) {
      result = cannot_set(name, code);
    }
  };
  // The error buffer comes first so that libcurl can fill it for this transfer.
  option(CURLOPT_ERRORBUFFER, "CURLOPT_ERRORBUFFER", transfer.error_text);
  option(CURLOPT_URL, "CURLOPT_URL", transfer.url);
  option(CURLOPT_NOSIGNAL, "CURLOPT_NOSIGNAL", 1L);  // transfers run on many threads
  // Runs only while no earlier option has failed, and its own error takes the place of the latched
  // result.
  if (result) result = restrict_protocols(set, curl);
  option(CURLOPT_FOLLOWLOCATION, "CURLOPT_FOLLOWLOCATION", 0L);  // redirects are followed here
  option(CURLOPT_SSL_VERIFYPEER, "CURLOPT_SSL_VERIFYPEER", 1L);
  // 2 requires the certificate to match the host name. VERIFYPEER at 1 requires the peer's chain
  // to verify.
  option(CURLOPT_SSL_VERIFYHOST, "CURLOPT_SSL_VERIFYHOST", 2L);
  // A proxy's answer to CONNECT is not the server's head.
  option(CURLOPT_SUPPRESS_CONNECT_HEADERS, "CURLOPT_SUPPRESS_CONNECT_HEADERS", 1L);
  option(CURLOPT_HEADERFUNCTION, "CURLOPT_HEADERFUNCTION", transfer.on_header);
  option(CURLOPT_HEADERDATA, "CURLOPT_HEADERDATA", transfer.callback_data);
  option(CURLOPT_WRITEFUNCTION, "CURLOPT_WRITEFUNCTION", transfer.on_body);
  option(CURLOPT_WRITEDATA, "CURLOPT_WRITEDATA", transfer.callback_data);
  if (transfer.user_agent) option(CURLOPT_USERAGENT, "CURLOPT_USERAGENT", transfer.user_agent);
  if (transfer.connect_timeout_ms) {
    option(CURLOPT_CONNECTTIMEOUT_MS, "CURLOPT_CONNECTTIMEOUT_MS", *transfer.connect_timeout_ms);
  }
  if (transfer.timeout_ms) option(CURLOPT_TIMEOUT_MS, "CURLOPT_TIMEOUT_MS", *transfer.timeout_ms);
  // NOPROGRESS must be 0 for libcurl to call the progress function, so it is cleared only together
  // with setting one.
  if (transfer.on_progress) {
    option(CURLOPT_XFERINFOFUNCTION, "CURLOPT_XFERINFOFUNCTION", transfer.on_progress);
    option(CURLOPT_XFERINFODATA, "CURLOPT_XFERINFODATA", transfer.callback_data);
    option(CURLOPT_NOPROGRESS, "CURLOPT_NOPROGRESS", 0L);
  }
  return result;
}

namespace {

// Sends one GET for `hop.address`; `time_left` bounds it when set.
std::expected<void, std::string> perform(const Curl& lib, Hop& hop, const Options& options,
                                         std::optional<std::chrono::milliseconds> time_left) {
  // The unique_ptr calls easy_cleanup on every return path, so no handle outlives one hop.
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(lib.easy_init(), lib.easy_cleanup);
  if (!handle) return error("failed to create an HTTP client");
  CURL* curl = handle.get();
  // Zeroed so that an empty first byte shows libcurl wrote no message.
  char error_text[CURL_ERROR_SIZE] = {};
  // Kept as a local so that the pointer handed to CURLOPT_URL stays valid through easy_perform.
  const std::string target(hop.address.href());

  Transfer transfer{.url = target.c_str(),
                    .error_text = error_text,
                    .on_header = header_callback,
                    .on_body = write_callback,
                    .callback_data = &hop};
  if (options.user_agent) transfer.user_agent = options.user_agent->c_str();
  if (options.connect_timeout) transfer.connect_timeout_ms = options.connect_timeout->count();
  // Each hop gets only what remains of the shared deadline, so the whole chain stays within
  // total_timeout.
  if (time_left) transfer.timeout_ms = time_left->count();
  if (options.speed_floor) {
    // A fresh watch per hop, so every request of the chain is judged from its own start.
    hop.speed_watch.emplace(*options.speed_floor);
    transfer.on_progress = progress_callback;
  }
  if (auto set = set_options(lib.easy_setopt, curl, transfer); !set) return error(set.error());

  const CURLcode code = lib.easy_perform(curl);
  // The order matters. An aborted transfer also leaves `code` non-OK, so a callback's error and a
  // deliberate stop are checked before it.
  if (hop.callback_error) return error(std::move(*hop.callback_error));
  if (hop.stopped) return {};
  if (code != CURLE_OK) {
    // The error buffer's message is used when libcurl wrote one; otherwise the generic text for
    // the code.
    return error(error_text[0] != '\0' ? error_text : lib.easy_strerror(code));
  }
  if (!hop.head_done) return error("the server sent no response head");
  return {};
}

}  // namespace

std::expected<Response, std::string> get(std::string_view url, const Options& options,
                                         const BodyWanted& body_wanted, const BodySink& body_sink) {
  const auto& lib = curl_library();
  if (!lib) return error(lib.error());
  auto address = url::parse(url);
  if (!address) return error(address.error());
  std::optional<Clock::time_point> deadline;
  if (options.total_timeout) deadline = Clock::now() + *options.total_timeout;

  for (int redirects = 0;; ++redirects) {
    std::optional<std::chrono::milliseconds> time_left;
    if (deadline) {
      // Rounded up, so 0.4 ms left becomes 1 ms rather than an immediate time-out. A deadline
      // already passed gives zero or less and fails.
      time_left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      if (time_left->count() <= 0) return error("operation timed out");
    }
    // A new Hop per request, so no callback state carries over from the previous hop.
    Hop hop{*address, body_wanted, body_sink, {}};
    if (auto sent = perform(*lib, hop, options, time_left); !sent) return error(sent.error());
    // No redirect to follow, so this is the answer. That also holds when BodyWanted or the sink
    // ended the transfer early.
    if (!hop.next) return std::move(hop.response);
    // url::parse resolves Location to any scheme, so a redirect leaving http and https is refused
    // here before another request is sent.
    if (!is_web_scheme(hop.next->scheme())) {
      return error("redirect to a \"" + hop.next->protocol() +
                   "\" URL refused: only http and https are followed");
    }
    if (redirects == kMaxRedirects) return error("too many redirects (more than 10)");
    address = std::move(*hop.next);
  }
}

}  // namespace lumtra::http
