#include "commands/utility.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "commands/utf8.hpp"

namespace lumtra::commands {

namespace {

// `PATH` entries are separated by this character and name the program without a suffix.
constexpr char kPathSeparator = ':';

std::string candidate_path(const std::string& folder, const std::string& file) {
  if (folder.empty()) return file;
  return (std::filesystem::path(folder) / file).string();
}

// Interface names of the default IPv4 routes in /proc/net/route, lowest metric first.
std::optional<std::string> default_route_interface() {
  std::ifstream routes("/proc/net/route");
  if (!routes) return std::nullopt;
  std::string line;
  std::getline(routes, line);  // column headings
  std::optional<std::string> best;
  long best_metric = LONG_MAX;
  while (std::getline(routes, line)) {
    std::istringstream fields(line);
    std::string name, destination, gateway, flags, refcnt, use, metric, mask;
    if (!(fields >> name >> destination >> gateway >> flags >> refcnt >> use >> metric >> mask)) {
      continue;
    }
    const unsigned long up = std::strtoul(flags.c_str(), nullptr, 16) & 0x1;
    if (destination != "00000000" || mask != "00000000" || !up) continue;
    long value = std::strtol(metric.c_str(), nullptr, 10);
    if (value < best_metric) {
      best_metric = value;
      best = name;
    }
  }
  return best;
}

}  // namespace

bool save_file(const std::string& path, const std::string& content) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const char* data = content.data();
  std::size_t left = content.size();
  bool written = true;
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      written = false;
      break;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0 && written;
}

bool is_install(const std::string& application) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string value = path;
  if (!is_valid_utf8(value)) value.clear();
  std::size_t start = 0;
  while (true) {
    std::size_t end = value.find(kPathSeparator, start);
    std::string folder = value.substr(start, end == std::string::npos ? end : end - start);
    struct stat info;
    if (::stat(candidate_path(folder, application).c_str(), &info) == 0) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

std::string hash_text(const std::string& content) {
  XXH64_hash_t hash = XXH3_64bits_withSeed(content.data(), content.size(), 42);
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(hash));
  return buf;
}

std::optional<std::vector<std::string>> lan_ip() {
  auto interface = default_route_interface();
  if (!interface) return std::nullopt;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::nullopt;
  std::vector<std::string> addresses;
  for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    if (*interface != entry->ifa_name) continue;
    char text[INET_ADDRSTRLEN];
    auto* address = reinterpret_cast<sockaddr_in*>(entry->ifa_addr);
    if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) addresses.push_back(text);
  }
  ::freeifaddrs(list);
  return addresses;
}

}  // namespace lumtra::commands
