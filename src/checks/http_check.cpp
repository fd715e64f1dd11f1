/*
 * Builds the browser-like client settings and the reachability test check_url, plus small text
 * tests on addresses and header values. check_url runs check_host first, then a GET whose head
 * callback refuses the body, so only the status decides a true or false result. lower_header_text
 * and media_type share ascii_lower, which changes only 'A' through 'Z'.
 */
#include "checks/http_check.hpp"

#include <algorithm>
#include <chrono>

#include "checks/probe.hpp"
#include "platform/encoding/decode.hpp"

namespace lumtra::checks {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Unicode lower-casing maps no character other than the ASCII capitals onto the letters of
// "http://" and "https://", so an ASCII case-insensitive prefix test is the same test.
bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view lower_prefix) {
  // A text shorter than the prefix cannot start with it.
  if (text.size() < lower_prefix.size()) return false;
  for (size_t i = 0; i < lower_prefix.size(); ++i) {
    if (ascii_lower(text[i]) != lower_prefix[i]) return false;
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
  // A probe error is passed back unchanged before any request is sent.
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

std::optional<std::string> lower_header_text(const std::optional<std::string>& value) {
  if (!value || !encoding::is_visible_ascii(*value)) return std::nullopt;
  std::string lower = *value;
  // Only ASCII capitals change; every other byte is left as it is.
  std::ranges::transform(lower, lower.begin(), ascii_lower);
  return lower;
}

std::optional<std::string> media_type(const std::optional<std::string>& content_type) {
  auto type = lower_header_text(content_type);
  if (!type) return std::nullopt;
  // find gives npos when there is no ';', and min clamps that to the size, so nothing is erased.
  type->erase(std::min(type->find(';'), type->size()));
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  // Example: " Text/Plain ; charset=UTF-8" is " text/plain " after the cut, then "text/plain" once
  // trailing and then leading blanks and tabs are erased.
  type->erase(std::ranges::find_if_not(type->rbegin(), type->rend(), blank).base(), type->end());
  type->erase(type->begin(), std::ranges::find_if_not(*type, blank));
  return type;
}

bool has_ipv6_literal(std::string_view text) { return text.find("://[") != std::string_view::npos; }

}  // namespace lumtra::checks
