// WHATWG URL parsing: absolute URLs and references resolved against a base, with the same
// canonical serialisation browsers give.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/expected.hpp"

namespace lumtra::url {

// `empty` is the empty host of "file:///x" or "foo:///x": the URL has a host, and it is "".
enum class HostKind { none, domain, ipv4, ipv6, opaque, empty };

class Url {
 public:
  std::string_view href() const { return href_; }
  std::string_view scheme() const { return scheme_; }  // lower case, without ':'
  std::string protocol() const { return scheme_ + ':'; }
  std::string_view username() const { return username_; }  // percent-encoded
  std::string_view password() const { return password_; }  // percent-encoded
  // True for the empty host too ("file:///x"); callers that need a host to reach test
  // host_kind() as well.
  bool has_host() const { return host_kind_ != HostKind::none; }
  HostKind host_kind() const { return host_kind_; }
  // The serialised host: ASCII domain, dotted IPv4, bracketed canonical IPv6, or opaque host.
  std::string_view hostname() const { return host_; }
  std::string host() const;  // hostname plus ":port" when a port is set
  // The written port; none when absent or equal to the scheme's default.
  std::optional<uint16_t> port() const { return port_; }
  // The written port, else the default of a special scheme (none for file and other schemes).
  std::optional<uint16_t> port_or_default() const;
  std::string_view pathname() const { return path_; }  // percent-encoded
  bool has_opaque_path() const { return opaque_path_; }
  std::optional<std::string_view> query() const;     // without '?'; none when there is none
  std::string search() const;                        // "?query", or "" when empty or none
  std::optional<std::string_view> fragment() const;  // without '#'; none when there is none
  std::string hash() const;                          // "#fragment", or "" when empty or none
  // "scheme://host[:port]" for http(s), ws(s) and ftp (for a blob, that of the http(s) URL it
  // wraps); "null" otherwise.
  std::string origin() const;
  bool is_special() const { return special_; }

 private:
  friend class Parser;
  void serialise();

  std::string href_;
  std::string scheme_;
  std::string username_;
  std::string password_;
  std::string host_;
  std::string path_;  // "/seg/seg" for a hierarchical path, the text itself for an opaque one
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
  std::optional<uint16_t> port_;
  HostKind host_kind_ = HostKind::none;
  bool special_ = false;
  bool opaque_path_ = false;
};

// Parses `input` on its own, or as a reference relative to `base`. A failure carries a short
// message such as "relative URL without a base" or "invalid port number".
std::expected<Url, std::string> parse(std::string_view input, const Url* base = nullptr);

}  // namespace lumtra::url
