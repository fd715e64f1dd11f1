#include "platform/http/http.hpp"

#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdlib>
#include <memory>

#include "platform/url/url.hpp"

namespace lumtra::http {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxRedirects = 10;

// libcurl, loaded with the first request rather than at start: it brings some thirty libraries
// (TLS, SSH, LDAP, Kerberos...) whose loading tripled the start-up time of every process,
// including the many that never fetch anything.
struct Curl {
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_strerror) easy_strerror;
};

template <class F>
bool find_symbol(void* library, const char* name, F& function) {
  function = reinterpret_cast<F>(dlsym(library, name));
  return function != nullptr;
}

std::expected<Curl, std::string> load_curl() {
  // Stays loaded for the whole process.
  void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (!library) return std::unexpected(std::string("cannot load libcurl: ") + dlerror());
  Curl curl{};
  decltype(&curl_global_init) global_init = nullptr;
  if (!find_symbol(library, "curl_global_init", global_init) ||
      !find_symbol(library, "curl_easy_init", curl.easy_init) ||
      !find_symbol(library, "curl_easy_setopt", curl.easy_setopt) ||
      !find_symbol(library, "curl_easy_perform", curl.easy_perform) ||
      !find_symbol(library, "curl_easy_cleanup", curl.easy_cleanup) ||
      !find_symbol(library, "curl_easy_strerror", curl.easy_strerror)) {
    return std::unexpected(std::string("cannot load libcurl: ") + dlerror());
  }
  global_init(CURL_GLOBAL_DEFAULT);
  return curl;
}

const std::expected<Curl, std::string>& curl_library() {
  static const std::expected<Curl, std::string> curl = load_curl();
  return curl;
}

std::string_view trim_header_value(std::string_view value) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!value.empty() && blank(value.front())) value.remove_prefix(1);
  while (!value.empty() && blank(value.back())) value.remove_suffix(1);
  return value;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (lower(text[i]) != lower(prefix[i])) return false;
  }
  return true;
}

bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One request of a redirect chain. Redirects are followed here rather than by libcurl so that
// only the redirect statuses are followed, the Location is resolved as a browser resolves it,
// and the caller's decision is asked on the final head alone.
struct Hop {
  const url::Url& address;
  const BodyWanted& body_wanted;
  Response response;
  std::optional<std::string> location;
  std::optional<url::Url> next;  // set when this answer is a redirect to follow
  bool head_done = false;
  bool stopped = false;  // the transfer was ended on purpose after the head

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
    if (response.status >= 100 && response.status < 200) return true;  // more heads follow
    head_done = true;
    if (is_redirect_status(response.status) && location) {
      if (auto resolved = url::parse(*location, &address)) {
        next = std::move(*resolved);
        stopped = true;
        return false;
      }
    }
    response.final_url = address.href();
    if (body_wanted && !body_wanted(response)) {
      stopped = true;
      response.body_read = false;
      return false;
    }
    return true;
  }

  bool on_header(std::string_view line) {
    if (head_done) return true;  // trailers
    if (line.starts_with("HTTP/")) {
      start_response(trim_header_value(line));
    } else if (trim_header_value(line).empty()) {
      return finish_head();
    } else if (starts_with_ignoring_case(line, "content-type:")) {
      if (!response.content_type) {
        response.content_type = std::string(trim_header_value(line.substr(13)));
      }
    } else if (starts_with_ignoring_case(line, "location:")) {
      if (!location) location = std::string(trim_header_value(line.substr(9)));
    }
    return true;
  }
};

size_t header_callback(char* data, size_t size, size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  return hop->on_header(std::string_view(data, size * count)) ? size * count : 0;
}

size_t write_callback(char* data, size_t size, size_t count, void* user) {
  static_cast<Hop*>(user)->response.body.append(data, size * count);
  return size * count;
}

std::unexpected<std::string> error(std::string text) { return std::unexpected(std::move(text)); }

// Sends one GET for `hop.address`; `time_left` bounds it when set.
std::expected<void, std::string> perform(const Curl& lib, Hop& hop, const Options& options,
                                         std::optional<std::chrono::milliseconds> time_left) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(lib.easy_init(), lib.easy_cleanup);
  if (!handle) return error("failed to create an HTTP client");
  CURL* curl = handle.get();
  char error_text[CURL_ERROR_SIZE] = {};
  const std::string target(hop.address.href());

  lib.easy_setopt(curl, CURLOPT_URL, target.c_str());
  lib.easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  lib.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // transfers run on many threads
  lib.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  lib.easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // a proxy's answer is not ours
  lib.easy_setopt(curl, CURLOPT_HEADERFUNCTION, header_callback);
  lib.easy_setopt(curl, CURLOPT_HEADERDATA, &hop);
  lib.easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_callback);
  lib.easy_setopt(curl, CURLOPT_WRITEDATA, &hop);
  if (options.user_agent) lib.easy_setopt(curl, CURLOPT_USERAGENT, options.user_agent->c_str());
  if (options.connect_timeout) {
    lib.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options.connect_timeout->count()));
  }
  if (time_left) lib.easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(time_left->count()));

  const CURLcode code = lib.easy_perform(curl);
  if (hop.stopped) return {};
  if (code != CURLE_OK) {
    return error(error_text[0] != '\0' ? error_text : lib.easy_strerror(code));
  }
  if (!hop.head_done) return error("the server sent no response head");
  return {};
}

}  // namespace

std::expected<Response, std::string> get(std::string_view url, const Options& options,
                                         const BodyWanted& body_wanted) {
  const auto& lib = curl_library();
  if (!lib) return error(lib.error());
  auto address = url::parse(url);
  if (!address) return error(address.error());
  std::optional<Clock::time_point> deadline;
  if (options.total_timeout) deadline = Clock::now() + *options.total_timeout;

  for (int redirects = 0;; ++redirects) {
    std::optional<std::chrono::milliseconds> time_left;
    if (deadline) {
      time_left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      if (time_left->count() <= 0) return error("operation timed out");
    }
    Hop hop{*address, body_wanted, {}};
    if (auto sent = perform(*lib, hop, options, time_left); !sent) return error(sent.error());
    if (!hop.next) return std::move(hop.response);
    if (redirects == kMaxRedirects) return error("too many redirects (more than 10)");
    address = std::move(*hop.next);
  }
}

}  // namespace lumtra::http
