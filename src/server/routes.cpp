/*
 * Maps a request's method and target to a Reply using a fixed table of exact paths. The handlers
 * return shared texts: a built-in link page, or the current playlist and configuration from
 * served_content. HEAD runs the same handler as GET and only clears send_body. Any other method on
 * a known path gets 405, and an unknown path gets 404. http_date formats the Date header and
 * caches the result for each thread.
 */
#include "server/routes.hpp"

#include <array>
#include <cstdio>
#include <ctime>
#include <memory>

namespace lumtra::server {
namespace {

constexpr std::string_view kLinkPage =
    "\n"
    "    <ul>\n"
    "    <a target=_blank href=/playlist.txt>playlist.txt</a><br>\n"
    "    <a target=_blank href=/playlist.m3u>playlist.m3u</a><br>\n"
    "    <a target=_blank href=/playlist.m3u8>playlist.m3u8</a><br>\n"
    "    <a target=_blank href=/lumtra.json>lumtra.json</a>\n"
    "    </ul>\n"
    "    ";

Reply serve_index() {
  // Built on the first call and then shared by every reply for "/", so each answer holds a
  // reference to it rather than a copy.
  static const Text page = std::make_shared<const std::string>(kLinkPage);
  return {.status = 200, .content_type = "text/html", .body = page};
}

Reply serve_playlist_txt() {
  return {.status = 200,
          .content_type = "text/plain; charset=utf-8",
          .body = served_content().playlist()};
}

Reply serve_playlist_m3u() {
  return {
      .status = 200, .content_type = "application/x-mpegURL", .body = served_content().playlist()};
}

Reply serve_lumtra_json() {
  return {
      .status = 200, .content_type = "application/json", .body = served_content().configuration()};
}

struct Route {
  std::string_view path;
  Reply (*handler)();
};

// Both playlist paths share one handler and so serve the same text with the same type; matching is
// by exact string, so the order of entries does not matter.
constexpr std::array kRoutes{
    Route{"/", serve_index},
    Route{"/playlist.txt", serve_playlist_txt},
    Route{"/playlist.m3u", serve_playlist_m3u},
    Route{"/playlist.m3u8", serve_playlist_m3u},
    Route{"/lumtra.json", serve_lumtra_json},
};

// Gives 404 and 405 replies a non-null body, since callers read body->size() for Content-Length.
const Text& empty_text() {
  static const Text empty = std::make_shared<const std::string>();
  return empty;
}

// The path of an origin-form ("/a?q") or absolute-form ("http://host/a?q") request target.
std::string_view request_path(std::string_view target) {
  target = target.substr(0, target.find('?'));
  for (std::string_view scheme : {"http://", "https://"}) {
    if (target.starts_with(scheme)) {
      const size_t slash = target.find('/', scheme.size());
      return slash == std::string_view::npos ? "/" : target.substr(slash);
    }
  }
  return target;
}

}  // namespace

// The path is checked before the method, so an unknown path gives 404 whatever the method is.
Reply route(std::string_view method, std::string_view target) {
  const std::string_view path = request_path(target);
  for (const Route& known : kRoutes) {
    if (known.path != path) continue;
    if (method == "GET") return known.handler();
    if (method == "HEAD") {
      Reply reply = known.handler();
      reply.send_body = false;
      return reply;
    }
    return {.status = 405, .allow = "GET, HEAD", .body = empty_text()};
  }
  return {.status = 404, .body = empty_text()};
}

std::string_view http_date() {
  // Formatted at most once a second per thread.
  thread_local std::time_t formatted_at = 0;
  thread_local std::array<char, 32> text{};
  thread_local size_t size = 0;
  // formatted_at starts at 0, so the first call in each thread formats the date; later calls in
  // the same second reuse the text and size.
  const std::time_t now = std::time(nullptr);
  if (now != formatted_at) {
    // Names spelled out: strftime would follow the locale a GUI program sets.
    static constexpr std::array<const char*, 7> kDays{"Sun", "Mon", "Tue", "Wed",
                                                      "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm parts{};
    gmtime_r(&now, &parts);
    // snprintf returns the length it wrote; the date is 29 characters, which fits in 32.
    size = static_cast<size_t>(
        std::snprintf(text.data(), text.size(), "%s, %02d %s %04d %02d:%02d:%02d GMT",
                      kDays[parts.tm_wday], parts.tm_mday, kMonths[parts.tm_mon],
                      parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec));
    formatted_at = now;
  }
  return {text.data(), size};
}

}  // namespace lumtra::server
