/*
 * Resolves relative addresses in configuration records against a base address. Each public
 * function builds one Rebaser, which parses the base on the first value that needs it and reuses
 * the result for the rest of the pass. The base is therefore parsed at most once, and never when
 * no value is relative.
 */
#include "config/rebase.hpp"

#include <optional>

#include "platform/url/url.hpp"

namespace lumtra::config {
namespace {

// The base is parsed once per rewrite pass; a base that does not parse leaves every value alone.
class Rebaser {
 public:
  explicit Rebaser(std::string_view base) : base_text_(base) {}

  std::string join(std::string_view value) {
    if (value.empty() || (value.front() != '.' && value.front() != '/')) return std::string(value);
    const url::Url* base = parsed_base();
    if (!base) return std::string(value);
    auto resolved = url::parse(value, base);
    return resolved ? std::string(resolved->href()) : std::string(value);
  }

  void rewrite(std::string& value) { value = join(value); }

  void rewrite_live(Live& live) {
    if (live.url) rewrite(*live.url);
    if (!live.channels) return;
    for (Channel& channel : *live.channels) {
      for (std::string& address : channel.urls) rewrite(address);
    }
  }

 private:
  const url::Url* parsed_base() {
    if (!base_tried_) {
      base_tried_ = true;
      if (auto parsed = url::parse(base_text_)) base_ = std::move(*parsed);
    }
    return base_ ? &*base_ : nullptr;
  }

  std::string_view base_text_;
  std::optional<url::Url> base_;
  bool base_tried_ = false;
};

}  // namespace

std::string join_url(std::string_view base, std::string_view value) {
  return Rebaser(base).join(value);
}

void resolve_live_urls(Live& live, std::string_view base) { Rebaser(base).rewrite_live(live); }

void resolve_source_urls(Source& source, std::string_view base) {
  Rebaser rebaser(base);
  for (Vod& site : source.sites) {
    rebaser.rewrite(site.api);
    if (const std::string* ext = ext_text(site.ext)) site.ext = nlohmann::json(rebaser.join(*ext));
  }
  for (Live& live : source.lives) rebaser.rewrite_live(live);
  if (source.spider) {
    // Only the first piece is an address; the rest (and every ';') is kept byte for byte.
    std::string& spider = *source.spider;
    // For "./a.jar;md5;x" only "./a.jar" is joined and ";md5;x" is appended unchanged; with no
    // ';', end is npos and the whole string is joined.
    size_t end = spider.find(';');
    std::string first = rebaser.join(std::string_view(spider).substr(0, end));
    spider = end == std::string::npos ? first : first + spider.substr(end);
  }
}

}  // namespace lumtra::config
