#include "platform/http/http.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace lumtra::http {
namespace {

constexpr long kMaxRedirects = 10;

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string_view trim_header_value(std::string_view value) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!value.empty() && blank(value.front())) value.remove_prefix(1);
  while (!value.empty() && blank(value.back())) value.remove_suffix(1);
  return value;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(text[i]) != lower(prefix[i])) return false;
  }
  return true;
}

// Follows the head of each response in a redirect chain and hands the final one to the caller.
struct Transfer {
  CURL* curl;
  const BodyWanted* body_wanted;
  Response response;
  bool has_location = false;
  bool head_done = false;
  bool declined = false;

  void start_response(std::string_view status_line) {
    response.content_type.reset();
    has_location = false;
    const size_t space = status_line.find(' ');
    response.status =
        space == std::string_view::npos
            ? 0
            : std::strtol(std::string(status_line.substr(space + 1, 3)).c_str(), nullptr, 10);
  }

  // libcurl follows a 3xx that carries a Location; informational answers precede the real one.
  bool is_final_head() const {
    if (response.status >= 100 && response.status < 200) return false;
    return !(response.status >= 300 && response.status < 400 && response.status != 304 &&
             has_location);
  }

  // Returns false to stop the transfer.
  bool finish_head() {
    head_done = true;
    char* url = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url) {
      response.final_url = url;
    }
    if (*body_wanted && !(*body_wanted)(response)) {
      declined = true;
      response.body_read = false;
      return false;
    }
    return true;
  }

  bool on_header(std::string_view line) {
    if (line.starts_with("HTTP/")) {
      start_response(trim_header_value(line));
    } else if (trim_header_value(line).empty()) {
      if (is_final_head()) return finish_head();
    } else if (starts_with_ignoring_case(line, "content-type:")) {
      if (!response.content_type) {
        response.content_type = std::string(trim_header_value(line.substr(13)));
      }
    } else if (starts_with_ignoring_case(line, "location:")) {
      has_location = !trim_header_value(line.substr(9)).empty();
    }
    return true;
  }
};

size_t header_callback(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  return transfer->on_header(std::string_view(data, size * count)) ? size * count : 0;
}

size_t write_callback(char* data, size_t size, size_t count, void* user) {
  static_cast<Transfer*>(user)->response.body.append(data, size * count);
  return size * count;
}

}  // namespace

std::expected<Response, std::string> get(std::string_view url, const Options& options,
                                         const BodyWanted& body_wanted) {
  init_curl_once();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), &curl_easy_cleanup);
  if (!handle) return std::unexpected(std::string("failed to create an HTTP client"));
  CURL* curl = handle.get();
  Transfer transfer{curl, &body_wanted, {}};
  char error_text[CURL_ERROR_SIZE] = {};
  const std::string target(url);

  curl_easy_setopt(curl, CURLOPT_URL, target.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // many transfers run on worker threads
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // proxy answers are not ours
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, header_callback);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_callback);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  if (options.user_agent) curl_easy_setopt(curl, CURLOPT_USERAGENT, options.user_agent->c_str());
  if (options.connect_timeout) {
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options.connect_timeout->count()));
  }
  if (options.total_timeout) {
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout->count()));
  }

  const CURLcode code = curl_easy_perform(curl);
  if (transfer.declined) return std::move(transfer.response);
  if (code != CURLE_OK) {
    return std::unexpected(error_text[0] != '\0' ? std::string(error_text)
                                                 : std::string(curl_easy_strerror(code)));
  }
  if (!transfer.head_done) transfer.finish_head();
  if (transfer.declined) transfer.response.body.clear();
  return std::move(transfer.response);
}

}  // namespace lumtra::http
