// What the server answers, worked out once for both HTTP versions.
#pragma once

#include <string>
#include <string_view>

#include "server/served_content.hpp"

namespace lumtra::server {

// One answer: no Content-Type or Allow when empty; `body` is the whole text (its size is the
// Content-Length even when `send_body` is false, as for HEAD).
struct Reply {
  unsigned status = 200;
  std::string_view content_type;
  std::string_view allow;
  Text body;
  bool send_body = true;
};

// The answer for a request line. Nothing else of the request matters.
Reply route(std::string_view method, std::string_view target);

// The current time as an HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT").
std::string_view http_date();

}  // namespace lumtra::server
