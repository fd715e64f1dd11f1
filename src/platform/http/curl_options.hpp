// The libcurl options of one request, each set with its result checked: a request is never sent
// without a property it relies on (only http and https, verified TLS, its time-outs).
#pragma once

// The bit-mask protocol options are deprecated but are all a libcurl before 7.85 knows.
#ifndef CURL_DISABLE_DEPRECATION
#define CURL_DISABLE_DEPRECATION
#endif
#include <curl/curl.h>

#include <optional>
#include <string>

#include "platform/expected.hpp"

namespace lumtra::http {

using SetOption = decltype(&curl_easy_setopt);

// What one request sets beyond libcurl's defaults.
struct Transfer {
  const char* url;
  char* error_text;  // CURL_ERROR_SIZE bytes
  curl_write_callback on_header;
  curl_write_callback on_body;
  void* callback_data;  // given to every callback
  // Called about once a second at least, more often while bytes arrive; none when null.
  curl_xferinfo_callback on_progress = nullptr;
  const char* user_agent = nullptr;  // no User-Agent header when null
  std::optional<long> connect_timeout_ms;
  std::optional<long> timeout_ms;
};

// Sets `transfer` on `curl` through `set`; the error names the first option that could not be
// set. The protocol restriction falls back to the bit mask when libcurl does not know the text
// form.
std::expected<void, std::string> set_options(SetOption set, CURL* curl, const Transfer& transfer);

}  // namespace lumtra::http
