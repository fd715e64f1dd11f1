/*
 * Reads the text an address names, over HTTP or from a local file. read_content parses the
 * address: one with a non-empty host goes to fetch_text, which streams the body through keep_up_to
 * so the transfer stops once the body passes its bound, then decodes it by the response's content
 * type. Anything else goes to read_file, which reads the whole file and refuses it unless it is
 * UTF-8.
 */
#include "checks/fetch.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/encoding/decode.hpp"
#include "platform/memory/huge_pages.hpp"
#include "platform/url/url.hpp"

namespace lumtra::checks {
namespace {

constexpr std::string_view kMissingResource = "无效资源!";
constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

std::unexpected<std::string> system_error(int error) {
  return std::unexpected(std::string(std::strerror(error)));
}

std::expected<std::string, std::string> read_file(std::string_view path) {
  // A path with a NUL byte cannot name a file.
  struct stat info {};
  if (path.find('\0') != std::string_view::npos)
    return std::unexpected(std::string(kMissingResource));
  const std::string name(path);
  // Any stat failure, not only a missing path, reports kMissingResource; a failing open reports
  // the system's text instead.
  if (stat(name.c_str(), &info) != 0) return std::unexpected(std::string(kMissingResource));

  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return system_error(errno);
  std::string bytes;
  // A regular file's size is known: one allocation instead of growing by copies.
  if (S_ISREG(info.st_mode)) {
    bytes.reserve(static_cast<size_t>(info.st_size));
    memory::prepare_for_filling(bytes.data(), static_cast<size_t>(info.st_size));
  }
  // Reads in 64 KiB pieces until read returns 0; a file that is not regular, such as a pipe, grows
  // only by these appends.
  char buffer[65536];
  while (true) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      // A read interrupted by a signal is retried rather than failing the whole file.
      if (errno == EINTR) continue;
      // errno is saved before close, which may overwrite it.
      const int error = errno;
      close(fd);
      return system_error(error);
    }
    bytes.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  // The whole file is read before the test, so an invalid byte anywhere refuses it.
  if (!encoding::is_utf8(bytes)) return std::unexpected(std::string(kNotUtf8));
  return bytes;
}

}  // namespace

http::Options content_client_options() {
  using namespace std::chrono_literals;
  return {.connect_timeout = 30s, .total_timeout = 120s};
}

std::string body_too_large(size_t max_bytes) {
  // Example: 64 << 20 is a whole number of MiB and gives "64 MiB"; 1000 gives "1000 bytes"; 0 also
  // counts as whole and gives "0 MiB".
  const bool whole_mib = max_bytes % (1 << 20) == 0;
  return "the body is larger than " + (whole_mib ? std::to_string(max_bytes >> 20) + " MiB"
                                                 : std::to_string(max_bytes) + " bytes");
}

http::BodySink keep_up_to(std::string& body, size_t max_bytes) {
  return [&body, max_bytes](const http::Response&,
                            std::string_view piece) -> std::expected<bool, std::string> {
    // Comparing with the room left cannot overflow; body.size() never exceeds max_bytes, because a
    // piece that would pass it is refused before appending. A piece that exactly fills the bound
    // is still kept.
    if (piece.size() > max_bytes - body.size()) return std::unexpected(body_too_large(max_bytes));
    body.append(piece);
    return true;
  };
}

std::expected<std::string, std::string> fetch_text(std::string_view url,
                                                   const http::Options& options, size_t max_bytes) {
  std::string body;
  // No head callback is passed, so the body is downloaded whatever the status.
  const auto response = http::get(url, options, nullptr, keep_up_to(body, max_bytes));
  if (!response) return std::unexpected(response.error());
  return encoding::decode_body(body, response->content_type);
}

std::expected<std::string, std::string> read_content(std::string_view uri) {
  const auto url = url::parse(uri);
  // An empty host ("file:///C:/a.json") counts as none: such a text is read as a path.
  if (url && url->has_host() && url->host_kind() != url::HostKind::empty) {
    // The parsed href, not the raw text, is what is fetched.
    return fetch_text(url->href(), content_client_options(), kMaxContentBytes);
  }
  // Text that does not parse as a URL, or a URL with no host or an empty one, is handed to
  // read_file unchanged.
  return read_file(uri);
}

}  // namespace lumtra::checks
