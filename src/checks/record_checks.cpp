#include "checks/record_checks.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "checks/fetch.hpp"
#include "checks/http_check.hpp"
#include "checks/probe.hpp"
#include "platform/encoding/decode.hpp"
#include "platform/http/http.hpp"
#include "platform/query/base64.hpp"
#include "platform/query/query.hpp"

namespace lumtra::checks {
namespace {

constexpr std::string_view kConnectFailed = "连接失败!";
constexpr std::string_view kSiteNotFound = "找不到点播站点";
constexpr std::string_view kSiteUnreachable = "点播站点无法连接!";
constexpr std::string_view kProxyPrefix = "proxy://";
// A site script is small; its site address is usually among its first lines.
constexpr size_t kMaxSiteScriptBytes = size_t{2} << 20;

// Addresses of a local proxy are taken as usable without a test.
bool has_local_proxy_prefix(std::string_view ext) {
  return ext.starts_with("http://127.0.0.1") || ext.starts_with("http://localhost");
}

bool is_site_script(std::string_view ext) { return ext.ends_with(".js") || ext.ends_with(".py"); }

bool passes(const std::expected<bool, std::string>& result) {
  return result.has_value() && *result;
}

// The quick or full test of one address, with a plain "not usable" turned into its message.
std::expected<bool, std::string> test_address(std::string_view address, bool quickMode) {
  auto result = quickMode ? check_host(address) : check_url(address);
  if (!result) return result;
  if (!*result) return std::unexpected(std::string(kConnectFailed));
  return true;
}

// The probe of a channel address or proxy target.
bool address_passes(std::string_view address, bool quickMode) {
  return passes(quickMode ? check_host(address) : check_url(address));
}

bool is_site_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' ||
         c == '%' || c == '-';
}

// The leftmost match of "https?://[0-9A-Za-z.%-]+".
std::optional<std::string_view> find_site(std::string_view text) {
  for (std::size_t at = text.find("http"); at != std::string_view::npos;
       at = text.find("http", at + 1)) {
    std::string_view rest = text.substr(at);
    std::size_t start;
    if (rest.starts_with("https://")) {
      start = 8;
    } else if (rest.starts_with("http://")) {
      start = 7;
    } else {
      continue;
    }
    std::size_t end = start;
    while (end < rest.size() && is_site_char(rest[end])) ++end;
    if (end > start) return rest.substr(0, end);
  }
  return std::nullopt;
}

// The bytes of a site script, read only as far as they must be: up to the first whole match of
// the site pattern, or to the end, but never past kMaxSiteScriptBytes.
class SiteScript {
 public:
  // A sink for http::get.
  std::expected<bool, std::string> take(const http::Response& head, std::string_view piece) {
    if (piece.size() > kMaxSiteScriptBytes - bytes_.size()) {
      return std::unexpected(body_too_large(kMaxSiteScriptBytes));
    }
    bytes_.append(piece);
    return !holds_whole_site(head.content_type);
  }

  const std::string& bytes() const { return bytes_; }

 private:
  // True once the bytes read hold a match of the site pattern that the next bytes cannot change:
  // one followed by a character outside the pattern. Then the leftmost match of the whole text
  // lies among them. Searching raw bytes finds what searching the decoded text would only for
  // UTF-8, where no byte of a multi-byte character is ASCII; any other encoding is read whole.
  bool holds_whole_site(const std::optional<std::string>& content_type) {
    // Three bytes decide whether a byte-order mark names another encoding.
    if (bytes_.size() < 3 || encoding::body_encoding(bytes_, content_type).name != "UTF-8") {
      return false;
    }
    const std::string_view text(bytes_);
    const std::optional<std::string_view> site = find_site(text.substr(searched_));
    if (site && site->data() + site->size() < text.data() + text.size()) return true;
    // Next time, search again from a match that may grow, or from a scheme that may be cut off.
    if (site) {
      searched_ = static_cast<size_t>(site->data() - text.data());
    } else if (text.size() > std::string_view("https://").size()) {
      searched_ = std::max(searched_, text.size() - std::string_view("https://").size());
    }
    return false;
  }

  std::string bytes_;
  size_t searched_ = 0;  // no match of the pattern starts before this offset
};

// A site script is fetched whatever the mode, and the first site address in it is probed. Always
// over HTTP: an address that does not parse fails rather than being read as a local path.
std::expected<bool, std::string> check_site_script(const std::string& ext) {
  SiteScript script;
  auto answer = http::get(ext, content_client_options(), nullptr,
                          [&script](const http::Response& head, std::string_view piece) {
                            return script.take(head, piece);
                          });
  if (!answer) return std::unexpected(answer.error());
  const std::string text = encoding::decode_body(script.bytes(), answer->content_type);
  std::optional<std::string_view> site = find_site(text);
  if (!site) return std::unexpected(std::string(kSiteNotFound));
  if (!passes(check_host(*site))) return std::unexpected(std::string(kSiteUnreachable));
  return true;
}

bool is_2xx(long status) { return status >= 200 && status <= 299; }

// Any letter case: "Text/Plain; charset=UTF-8" is plain text.
bool is_plain_text(const std::optional<std::string>& content_type) {
  const auto value = lower_header_text(content_type);
  return value && value->find("text/plain") != std::string::npos;
}

// The address a proxy channel stands for: its ext, or the text ext encodes.
std::optional<std::string> proxy_target(std::string_view address) {
  std::string_view query = address;
  while (query.starts_with(kProxyPrefix)) query.remove_prefix(kProxyPrefix.size());
  auto proxy = parse_proxy(query);
  if (!proxy) return std::nullopt;
  if (is_http_url(proxy->ext)) return proxy->ext;
  auto decoded = query::decode_base64_url(proxy->ext);
  if (!decoded || !query::is_utf8(*decoded)) return std::nullopt;
  return *decoded;
}

bool channel_address_passes(const std::string& address, bool quickMode, bool skipIpv6) {
  if (is_http_url(address)) {
    if (skipIpv6 && has_ipv6_literal(address)) return false;
    return address_passes(address, quickMode);
  }
  if (!address.starts_with(kProxyPrefix)) return false;
  std::optional<std::string> target = proxy_target(address);
  if (!target) return false;
  if (skipIpv6 && has_ipv6_literal(*target)) return false;
  return address_passes(*target, quickMode);
}

}  // namespace

std::expected<bool, std::string> check_vod(config::Vod& vod, bool quickMode, bool skipIpv6) {
  if (!is_http_url(vod.api)) return true;
  auto api = test_address(vod.api, quickMode);
  if (!api) return api;
  const std::string* ext_address = config::ext_text(vod.ext);
  if (!ext_address) return true;
  const std::string& ext = *ext_address;
  if (has_local_proxy_prefix(ext) || !is_http_url(ext)) return true;
  if (skipIpv6 && has_ipv6_literal(ext)) return false;
  if (is_site_script(ext)) return check_site_script(ext);
  return test_address(ext, quickMode);
}

bool check_parse(config::Parse& parse, bool quickMode, bool skipIpv6) {
  if (!is_http_url(parse.url)) return true;
  if (skipIpv6 && has_ipv6_literal(parse.url)) return false;
  return address_passes(parse.url, quickMode);
}

bool check_live(config::Live& live, bool quickMode, bool skipIpv6) {
  bool usable = false;
  if (live.url) {
    if (skipIpv6 && has_ipv6_literal(*live.url)) {
      live.url.reset();
    } else if (quickMode) {
      usable = passes(check_host(*live.url));
    } else {
      usable = check_txt_url(*live.url);
    }
  }
  if (live.channels) {
    std::vector<config::Channel> kept;
    for (config::Channel& channel : *live.channels) {
      check_channel(channel, quickMode, skipIpv6);
      if (!channel.urls.empty()) kept.push_back(std::move(channel));
    }
    live.channels = std::move(kept);
    usable = usable || !live.channels->empty();
  }
  return usable;
}

bool check_channel(config::Channel& channel, bool quickMode, bool skipIpv6) {
  std::vector<std::string> kept;
  for (std::string& address : channel.urls) {
    if (channel_address_passes(address, quickMode, skipIpv6)) kept.push_back(std::move(address));
  }
  channel.urls = std::move(kept);
  return true;
}

bool check_txt_url(std::string_view address) {
  if (!passes(check_host(address))) return false;
  std::string body;
  auto answer = http::get(
      address, browser_client_options(),
      [](const http::Response& head) {
        return is_2xx(head.status) && is_plain_text(head.content_type);
      },
      keep_up_to(body, kMaxCheckedTextBytes));
  if (!answer || !answer->body_read) return false;
  // The addresses hold no line break, so a match anywhere in the text lies within one line.
  std::string text = encoding::decode_body(body, answer->content_type);
  return text.find("http://") != std::string::npos || text.find("https://") != std::string::npos;
}

std::expected<Proxy, std::string> parse_proxy(std::string_view query) {
  auto fields = query::read_query(query);
  if (!fields) return std::unexpected(fields.error());
  Proxy proxy;
  for (auto [name, field] : {std::pair{"do", &proxy.do_}, std::pair{"type", &proxy.type},
                             std::pair{"ext", &proxy.ext}}) {
    auto found = fields->find(name);
    if (found == fields->end()) return std::unexpected(std::string("missing field `") + name + "`");
    *field = std::move(found->second);
  }
  return proxy;
}

}  // namespace lumtra::checks
