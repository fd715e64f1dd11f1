/*
 * Answers small questions about the machine: file replacement, program lookup along `PATH`, a text
 * hash and the LAN addresses. `lan_ip` first finds the interface of the default route by reading
 * the kernel's routing tables under /proc/net, IPv4 before IPv6, through one parser driven by a
 * column table. It then lists that interface's IPv4 addresses from `getifaddrs`.
 */
#include "commands/utility.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <xxhash.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "commands/utf8.hpp"
#include "platform/files/replace_file.hpp"

namespace lumtra::commands {

namespace {

// `PATH` entries are separated by this character and name the program without a suffix.
constexpr char kPathSeparator = ':';

// An empty `PATH` entry gives the bare name, which `stat` then resolves against the working
// directory.
std::string candidate_path(const std::string& folder, const std::string& file) {
  if (folder.empty()) return file;
  return (std::filesystem::path(folder) / file).string();
}

// Where a routing table of /proc/net keeps the fields of a route, and how a default route reads.
struct RouteColumns {
  // `count` is the fewest fields a line must have before any column index is used; `metric_base`
  // is the radix of the metric field.
  const char* file;
  bool headings;
  int destination, prefix_or_mask, metric, flags, name, count;
  std::string_view default_destination, default_prefix;
  int metric_base;
};

constexpr unsigned long kRouteUp = 0x1;
constexpr unsigned long kRouteReject = 0x200;

// The interface of the usable default route with the lowest metric in `table`.
std::optional<std::string> default_route_interface(const RouteColumns& table) {
  std::ifstream routes(table.file);
  if (!routes) return std::nullopt;
  std::string line;
  // Only the IPv4 table starts with a heading line, skipped here.
  if (table.headings) std::getline(routes, line);
  std::optional<std::string> best;
  unsigned long best_metric = ULONG_MAX;
  while (std::getline(routes, line)) {
    std::istringstream stream(line);
    std::vector<std::string> fields;
    for (std::string field; stream >> field;) fields.push_back(field);
    if (static_cast<int>(fields.size()) < table.count) continue;
    // Flags are read as hexadecimal; a route counts only when up, not a reject route, and its
    // destination and prefix texts equal the table's default texts exactly.
    const unsigned long flags = std::strtoul(fields[table.flags].c_str(), nullptr, 16);
    if (fields[table.destination] != table.default_destination ||
        fields[table.prefix_or_mask] != table.default_prefix || !(flags & kRouteUp) ||
        (flags & kRouteReject)) {
      continue;
    }
    const unsigned long metric =
        std::strtoul(fields[table.metric].c_str(), nullptr, table.metric_base);
    // Strict `<` keeps the first of equal metrics, and the first usable route is taken whatever
    // its metric, since `best` is still empty.
    if (!best || metric < best_metric) {
      best_metric = metric;
      best = fields[table.name];
    }
  }
  return best;
}

// The interface that carries traffic to the public internet: the IPv4 default route, or on a
// machine with only an IPv6 default route, that route's interface.
std::optional<std::string> default_interface() {
  static constexpr RouteColumns kIpv4 = {.file = "/proc/net/route",
                                         .headings = true,
                                         .destination = 1,
                                         .prefix_or_mask = 7,
                                         .metric = 6,
                                         .flags = 3,
                                         .name = 0,
                                         .count = 8,
                                         .default_destination = "00000000",
                                         .default_prefix = "00000000",
                                         .metric_base = 10};
  static constexpr RouteColumns kIpv6 = {.file = "/proc/net/ipv6_route",
                                         .headings = false,
                                         .destination = 0,
                                         .prefix_or_mask = 1,
                                         .metric = 5,
                                         .flags = 8,
                                         .name = 9,
                                         .count = 10,
                                         .default_destination = "00000000000000000000000000000000",
                                         .default_prefix = "00",
                                         .metric_base = 16};
  // The IPv6 table is read only when the IPv4 table yields no usable default route or cannot be
  // opened.
  if (auto name = default_route_interface(kIpv4)) return name;
  return default_route_interface(kIpv6);
}

}  // namespace

bool save_file(const std::string& path, const std::string& content) {
  return files::replace_file(path, content).has_value();
}

bool is_install(const std::string& application) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string value = path;
  // A `PATH` that is not valid UTF-8 becomes empty, which still leaves one empty entry, so only
  // the working directory is tried.
  if (!is_valid_utf8(value)) value.clear();
  std::size_t start = 0;
  while (true) {
    std::size_t end = value.find(kPathSeparator, start);
    std::string folder = value.substr(start, end == std::string::npos ? end : end - start);
    struct stat info;
    // Any existing entry counts, whatever its type or permissions, and the first hit ends the
    // search; with `PATH` "/usr/bin:/bin" the loop tries /usr/bin, then /bin, then answers false.
    if (::stat(candidate_path(folder, application).c_str(), &info) == 0) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

std::string hash_text(const std::string& content) {
  XXH64_hash_t hash = XXH3_64bits_withSeed(content.data(), content.size(), 42);
  char buf[17];
  // Zero-padded to 16 upper-case digits, so `buf` needs 17 bytes with the terminating NUL; a hash
  // of 0x1F prints as 000000000000001F.
  std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(hash));
  return buf;
}

std::optional<std::vector<std::string>> lan_ip() {
  auto interface = default_interface();
  if (!interface) return std::nullopt;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::nullopt;
  std::vector<std::string> addresses;
  for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    // Only IPv4 entries of the chosen interface count; one interface may give several addresses,
    // or none, which answers an empty list rather than no list.
    if (*interface != entry->ifa_name) continue;
    char text[INET_ADDRSTRLEN];
    auto* address = reinterpret_cast<sockaddr_in*>(entry->ifa_addr);
    if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) addresses.push_back(text);
  }
  ::freeifaddrs(list);
  return addresses;
}

}  // namespace lumtra::commands
