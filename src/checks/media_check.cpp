/*
 * Decides which addresses of a list are accessible, by one of three tests chosen from
 * CheckOptions. check_media_url is the full stream test: after the host probe it sends one GET
 * whose head callback classifies the answer by media type and asks for a body only for an HLS
 * playlist or application/octet-stream. The body then goes either to a bounded text sink or to a
 * sink that keeps only the first stream bytes. urls_accessibility splits the list into chunks for
 * run_in_chunks and reports progress through a shared ProgressCounter, one step per address.
 */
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
  // An address that does not parse has no path and counts as no video file.
  auto parsed = url::parse(url);
  if (!parsed) return false;
  std::string_view path = parsed->pathname();
  for (std::string_view extension : kVideoExtensions) {
    if (path.ends_with(extension)) return true;
  }
  return false;
}

// What an answer serves, as far as its media type tells.
enum class Served { other, hls_playlist, stream, bytes };

// An HLS playlist goes by the registered subtype or by one of the older ones, under any type
// (application/vnd.apple.mpegurl, application/x-mpegurl, audio/mpegurl, audio/x-mpegurl...).
bool names_hls_playlist(std::string_view type) {
  const size_t slash = type.find('/');
  if (slash == std::string_view::npos) return false;
  std::string_view subtype = type.substr(slash + 1);
  // The part before the slash is not checked, so "text/x-mpegurl" also names a playlist.
  return subtype == "vnd.apple.mpegurl" || subtype == "x-mpegurl" || subtype == "mpegurl";
}

Served served_by(const http::Response& head) {
  const auto type = media_type(head.content_type);
  if (!type) return Served::other;
  // The playlist test comes before the audio test, so "audio/mpegurl" is a playlist rather than a
  // stream.
  if (names_hls_playlist(*type)) return Served::hls_playlist;
  if (type->starts_with("video/") || type->starts_with("audio/")) return Served::stream;
  if (*type == "application/octet-stream") return Served::bytes;
  return Served::other;
}

// An MPEG-TS stream has a sync byte at the start of each 188-byte packet; an FLV stream opens
// with its signature.
constexpr size_t kTsPacketBytes = 188;
constexpr size_t kStreamStartBytes = kTsPacketBytes + 1;

bool starts_like_stream(std::string_view bytes) {
  // TS needs 189 bytes so the second packet's sync byte at offset 188 can be seen; FLV needs only
  // its three signature bytes.
  const bool ts =
      bytes.size() >= kStreamStartBytes && bytes[0] == 0x47 && bytes[kTsPacketBytes] == 0x47;
  return ts || bytes.starts_with("FLV");
}

// A body sink that keeps the first kStreamStartBytes of a body and then ends the transfer: a
// live stream's body never ends.
http::BodySink keep_stream_start(std::string& start) {
  return
      [&start](const http::Response&, std::string_view piece) -> std::expected<bool, std::string> {
        // substr takes at most what is still missing, so start never grows past kStreamStartBytes.
        // Example: pieces of 100 and 150 bytes keep 100 (true, go on) and then 89 (false, stop).
        start.append(piece.substr(0, kStreamStartBytes - start.size()));
        return start.size() < kStreamStartBytes;
      };
}

bool passes(const std::expected<bool, std::string>& result) {
  // An error counts as not accessible.
  return result.has_value() && *result;
}

bool is_accessible(const std::string& url, const CheckOptions& options) {
  // An unparsable address fails first, then a skipped IPv6 literal, before any network test runs.
  if (!url::parse(url)) return false;
  if (options.skipIpv6 && has_ipv6_literal(url)) return false;
  if (options.quickMode) return passes(check_host(url));
  if (!options.checkM3u8) return passes(check_url(url));
  return passes(check_media_url(url));
}

}  // namespace

std::expected<bool, std::string> check_media_url(std::string_view url) {
  auto probe = check_host(url);
  // A probe error or a false probe ends the test without a request.
  if (!probe || !*probe) return probe;
  bool video_file = has_video_extension(url);
  Served served = Served::other;
  std::string body;
  http::BodySink keep_text = keep_up_to(body, kMaxCheckedTextBytes);
  // Both sinks write into body, but each response uses only one, chosen by served, which the head
  // callback sets before any piece arrives.
  http::BodySink keep_start = keep_stream_start(body);
  auto answer = http::get(
      url, browser_client_options(),
      [&](const http::Response& head) {
        // A non-2xx answer or a video file by its path needs no body; false stops the transfer
        // after the head.
        if (!is_2xx(head.status) || video_file) return false;
        served = served_by(head);
        return served == Served::hls_playlist || served == Served::bytes;
      },
      [&](const http::Response& head, std::string_view piece) {
        return served == Served::bytes ? keep_start(head, piece) : keep_text(head, piece);
      });
  if (!answer) return std::unexpected(answer.error());
  if (!is_2xx(answer->status)) return false;
  // A video extension passes on any 2xx status, whatever the media type.
  if (video_file) return true;
  switch (served) {
    case Served::stream:
      return true;
    case Served::bytes:
      return starts_like_stream(body);
    case Served::hls_playlist: {
      std::string text = encoding::decode_body(body, answer->content_type);
      // The decoded text must both open with #EXTM3U and read as a playlist.
      return text.starts_with("#EXTM3U") && hls::read_playlist(text).has_value();
    }
    case Served::other:
      return false;
  }
  return false;
}

std::vector<std::string> urls_accessibility(const std::vector<std::string>& urls,
                                            const CheckOptions& options,
                                            std::shared_ptr<EventSink> sink, unsigned processors) {
  // An empty list creates no counter and sends no start event.
  if (urls.empty()) return {};
  std::size_t chunk = chunk_size(urls.size(), ChunkPlan::A, processors);
  auto counter =
      std::make_shared<ProgressCounter>(std::move(sink), kUrlsAccessibilityEvent, urls.size());
  counter->send_start();
  // Each task gets its own copy of options and shares the one counter.
  return run_in_chunks(urls, chunk, [options, counter](std::vector<std::string> run) {
    return check_urls_chunk(std::move(run), options, counter);
  });
}

std::vector<std::string> check_urls_chunk(std::vector<std::string> run, CheckOptions options,
                                          std::shared_ptr<ProgressCounter> counter) {
  std::vector<std::string> accessible;
  for (std::string& url : run) {
    if (is_accessible(url, options)) accessible.push_back(std::move(url));
    // The counter steps once per address, whether it is kept or not.
    counter->step();
  }
  return accessible;
}

}  // namespace lumtra::checks
