// The per-record checks of a configuration: whether a site, parser or live source can be used.
// Site and parser checks leave their record as it was; live and channel checks keep only the
// addresses that passed.
#pragma once

#include <concepts>
#include <string>
#include <string_view>

#include "config/records.hpp"
#include "platform/expected.hpp"

namespace lumtra::checks {

// Site: its api, then its ext (a site script is fetched and the site it names probed).
std::expected<bool, std::string> check_vod(config::Vod& vod, bool quickMode, bool skipIpv6);
// Parser: its url; never an error.
bool check_parse(config::Parse& parse, bool quickMode, bool skipIpv6);
// Live source: its own url and each channel; drops failed channels and, with skipIpv6, an IPv6
// url. Usable when the url passed or a channel kept an address.
bool check_live(config::Live& live, bool quickMode, bool skipIpv6);
// Channel: keeps the addresses that pass, in their order; always true.
bool check_channel(config::Channel& channel, bool quickMode, bool skipIpv6);

// A live source's own address in full mode: a 2xx "text/plain" answer with a line holding an
// http(s) address.
bool check_txt_url(std::string_view address);

// The parameters of a "proxy://" channel address, all required.
struct Proxy {
  std::string do_;  // `do` in the query string
  std::string type;
  std::string ext;  // an http(s) address, or its URL-safe Base64 form
};

// Reads the query text after the "proxy://" prefixes.
std::expected<Proxy, std::string> parse_proxy(std::string_view query);

// One check operation for every record kind, so one runner checks lists of any of them.
inline std::expected<bool, std::string> check_record(config::Vod& r, bool quick, bool skip) {
  return check_vod(r, quick, skip);
}
inline std::expected<bool, std::string> check_record(config::Parse& r, bool quick, bool skip) {
  return check_parse(r, quick, skip);
}
inline std::expected<bool, std::string> check_record(config::Live& r, bool quick, bool skip) {
  return check_live(r, quick, skip);
}
inline std::expected<bool, std::string> check_record(config::Channel& r, bool quick, bool skip) {
  return check_channel(r, quick, skip);
}

template <class T>
concept Checkable = std::copy_constructible<T> && requires(T& record, bool flag) {
  { check_record(record, flag, flag) } -> std::same_as<std::expected<bool, std::string>>;
};

}  // namespace lumtra::checks
