// The host part of a URL: domains (to ASCII through UTS #46), IPv4 and IPv6 addresses, and the
// opaque hosts of non-special schemes.
#pragma once

#include <string>
#include <string_view>

#include "platform/expected.hpp"
#include "platform/url/url.hpp"

namespace lumtra::url {

struct Host {
  HostKind kind = HostKind::none;
  std::string text;  // serialised form
};

// `opaque` is true for the hosts of non-special schemes, which are kept (percent-encoded) as
// written instead of being read as domains or addresses.
std::expected<Host, std::string> parse_host(std::string_view input, bool opaque);

}  // namespace lumtra::url
