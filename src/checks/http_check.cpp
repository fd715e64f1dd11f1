#include "checks/http_check.hpp"

#include <chrono>

#include "checks/probe.hpp"

namespace lumtra::checks {
namespace {

// Unicode lower-casing maps no character other than the ASCII capitals onto the letters of
// "http://" and "https://", so an ASCII case-insensitive prefix test is the same test.
bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view lower_prefix) {
  if (text.size() < lower_prefix.size()) return false;
  for (size_t i = 0; i < lower_prefix.size(); ++i) {
    const char c = text[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c) != lower_prefix[i]) return false;
  }
  return true;
}

}  // namespace

http::Options browser_client_options() {
  using namespace std::chrono_literals;
  return {
      .user_agent = std::string(BROWSER_USER_AGENT), .connect_timeout = 6s, .total_timeout = 10s};
}

std::expected<bool, std::string> check_url(std::string_view url) {
  if (auto probed = check_host(url); !probed) return probed;
  const auto response =
      http::get(url, browser_client_options(), [](const http::Response&) { return false; });
  if (!response) return std::unexpected(response.error());
  return response->status >= 200 && response->status <= 299;
}

bool is_http_url(std::string_view text) {
  return starts_with_ignoring_ascii_case(text, "http://") ||
         starts_with_ignoring_ascii_case(text, "https://");
}

bool has_ipv6_literal(std::string_view text) { return text.find("://[") != std::string_view::npos; }

}  // namespace lumtra::checks
