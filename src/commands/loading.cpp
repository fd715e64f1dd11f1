/*
 * Loads text from an address for the page, either raw or as a parsed configuration. `parse_lumtra`
 * reads, parses with `#` as the comment character, rebases relative addresses and writes the
 * result, printing and rejecting at the first failing step. `download` streams a body into
 * `files::replace_file_with`.
 */
#include "commands/loading.hpp"

#include <string_view>

#include "checks/fetch.hpp"
#include "commands/diagnostics.hpp"
#include "commands/rejection.hpp"
#include "commands/utility.hpp"
#include "config/parse_source.hpp"
#include "config/rebase.hpp"
#include "config/write.hpp"
#include "platform/files/replace_file.hpp"
#include "platform/http/http.hpp"

namespace lumtra::commands {

namespace {

// Byte comparison on purpose: "HTTPS://" or a leading blank is no web address here.
bool is_web_address(std::string_view uri) {
  return uri.starts_with("http://") || uri.starts_with("https://");
}

std::optional<std::string> rebase_address(const std::string& uri,
                                          const std::optional<std::string>& base) {
  // A web address is its own base whatever `base` says; any other `uri` uses `base`, and with none
  // given nothing is rebased.
  if (is_web_address(uri)) return uri;
  return base;
}

}  // namespace

Answer parse_lumtra(const std::string& uri, const std::optional<std::string>& base) {
  auto text = checks::read_content(uri);
  if (!text) {
    print_line("err:" + text.error());
    // A read failure is an `asset not found` rejection, a parse failure a `not in the allowlist`
    // one; each is printed first.
    return std::unexpected(asset_not_found(text.error()));
  }
  auto source = config::parse_source(std::move(*text), U'#');
  if (!source) {
    print_line("err:" + source.error());
    return std::unexpected(not_in_allowlist(source.error()));
  }
  if (auto address = rebase_address(uri, base)) config::resolve_source_urls(*source, *address);
  return json::Written{config::write_source_text(*source)};
}

std::string get_content(const std::string& uri) {
  auto text = checks::read_content(uri);
  // Every read failure, whatever its cause, collapses to the empty string.
  return text ? std::move(*text) : std::string();
}

bool download(const std::string& url, const std::string& path, const DownloadLimits& limits) {
  const http::Options options{
      .connect_timeout = limits.connect,
      .speed_floor = http::SpeedFloor{limits.slowest_bytes_per_second, limits.span}};
  const auto fetch = [&](const files::Write& write) -> std::expected<void, std::string> {
    const auto pass_on = [&write](const http::Response&,
                                  std::string_view piece) -> std::expected<bool, std::string> {
      // A failed write ends the transfer with the writer's message; the response is not inspected,
      // so a body of any status is saved.
      if (auto written = write(piece); !written) return std::unexpected(written.error());
      return true;
    };
    if (auto response = http::get(url, options, nullptr, pass_on); !response) {
      return std::unexpected(response.error());
    }
    return {};
  };
  return files::replace_file_with(path, fetch).has_value();
}

}  // namespace lumtra::commands
