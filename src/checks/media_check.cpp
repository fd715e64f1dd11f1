#include "checks/media_check.hpp"

#include <array>

#include "checks/fetch.hpp"
#include "checks/http_check.hpp"
#include "checks/probe.hpp"
#include "checks/runner.hpp"
#include "platform/encoding/decode.hpp"
#include "platform/hls/hls.hpp"
#include "platform/http/http.hpp"
#include "platform/url/url.hpp"

namespace lumtra::checks {
namespace {

constexpr std::array<std::string_view, 5> kVideoExtensions = {".mp4", ".flv", ".mkv", ".webm",
                                                              ".av1"};

bool is_2xx(long status) { return status >= 200 && status <= 299; }

// The path of the address as written, not of where redirects lead; case-sensitive.
bool has_video_extension(std::string_view url) {
  auto parsed = url::parse(url);
  if (!parsed) return false;
  std::string_view path = parsed->pathname();
  for (std::string_view extension : kVideoExtensions) {
    if (path.ends_with(extension)) return true;
  }
  return false;
}

// "application/x-mpegURL" and its kin; the lower-case registered type does not count.
bool announces_hls(const std::optional<std::string>& content_type) {
  return content_type && encoding::is_visible_ascii(*content_type) &&
         content_type->find("mpegURL") != std::string::npos;
}

bool passes(const std::expected<bool, std::string>& result) {
  return result.has_value() && *result;
}

bool is_accessible(const std::string& url, const CheckOptions& options) {
  if (!url::parse(url)) return false;
  if (options.skipIpv6 && has_ipv6_literal(url)) return false;
  if (options.quickMode) return passes(check_host(url));
  if (!options.checkM3u8) return passes(check_url(url));
  return passes(check_media_url(url));
}

}  // namespace

std::expected<bool, std::string> check_media_url(std::string_view url) {
  auto probe = check_host(url);
  if (!probe || !*probe) return probe;
  bool video_file = has_video_extension(url);
  std::string body;
  auto answer = http::get(
      url, browser_client_options(),
      [&](const http::Response& head) {
        return is_2xx(head.status) && !video_file && announces_hls(head.content_type);
      },
      keep_up_to(body, kMaxCheckedTextBytes));
  if (!answer) return std::unexpected(answer.error());
  if (!is_2xx(answer->status)) return false;
  if (video_file) return true;
  if (!answer->body_read) return false;
  std::string text = encoding::decode_body(body, answer->content_type);
  return text.starts_with("#EXTM3U") && hls::read_playlist(text).has_value();
}

std::vector<std::string> urls_accessibility(const std::vector<std::string>& urls,
                                            const CheckOptions& options,
                                            std::shared_ptr<EventSink> sink, unsigned processors) {
  if (urls.empty()) return {};
  std::size_t chunk = chunk_size(urls.size(), ChunkPlan::A, processors);
  auto counter =
      std::make_shared<ProgressCounter>(std::move(sink), kUrlsAccessibilityEvent, urls.size());
  counter->send_start();
  return run_in_chunks(urls, chunk, [options, counter](std::vector<std::string> run) {
    return check_urls_chunk(std::move(run), options, counter);
  });
}

std::vector<std::string> check_urls_chunk(std::vector<std::string> run, CheckOptions options,
                                          std::shared_ptr<ProgressCounter> counter) {
  std::vector<std::string> accessible;
  for (std::string& url : run) {
    if (is_accessible(url, options)) accessible.push_back(std::move(url));
    counter->step();
  }
  return accessible;
}

}  // namespace lumtra::checks
