/*
 * Parses URL text into a Url with the basic URL parser's states. parse() first runs clean_input,
 * which trims outer controls and spaces, drops tabs and newlines and replaces bad UTF-8, copying
 * only when needed; Parser::run then walks the result once, each state reading the character at
 * pos_, the loop increment moving on, and a state stepping pos_ back to hand the same character to
 * its successor. Components go straight into the Url's fields, already percent-encoded, and
 * serialise() builds href_ from them once the input is used up.
 */
#include "platform/url/url.hpp"

#include <charconv>
#include <cstddef>

#include "platform/url/host.hpp"
#include "platform/url/percent_encode.hpp"

namespace lumtra::url {
namespace {

constexpr std::string_view kNoBase = "relative URL without a base";
constexpr std::string_view kOpaqueBase = "relative URL with a cannot-be-a-base base";
constexpr std::string_view kEmptyHost = "empty host";
constexpr std::string_view kInvalidPort = "invalid port number";

// Returned by at() outside the input, so states can test for the end like a character.
constexpr int kEof = -1;

// OR-ing 0x20 folds upper-case letters onto lower case; no other byte lands in "a" to "z".
bool is_alpha(int c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// An explicit port equal to this is dropped, and a scheme without one has the origin "null".
std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

// A letter and ":" or "|"; the "|" form becomes ":" when it is the first path segment of a file
// URL.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

// The drive must be followed by nothing or by a path, query or fragment delimiter: "C:/x" starts
// with one, "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
  }
  return true;
}

// Percent-encoded dots count as dots in either case, so "%2E" is a single-dot segment and "%2e%2E"
// a double-dot one.
bool is_single_dot_segment(std::string_view s) {
  return s == "." || equals_ignoring_case(s, "%2e");
}

bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
         equals_ignoring_case(s, "%2e%2e");
}

// First segment of a hierarchical path ("/a/b" gives "a").
std::string_view first_segment(std::string_view path) {
  if (path.empty()) return {};
  size_t end = path.find('/', 1);
  return path.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
}

// One step of UTF-8 decoding at `i`: a well-formed sequence, or the maximal ill-formed prefix
// that a decoder replaces with a single U+FFFD.
struct Utf8Step {
  size_t length;
  bool valid;
};

// The second byte's range is narrowed after E0, ED, F0 and F4 to exclude overlong forms,
// surrogates and values past U+10FFFF; later bytes take 80 to BF. For E0 41 the result is {1,
// false}: one U+FFFD, and 41 is read again as its own character.
Utf8Step utf8_step(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return {1, true};
  size_t needed;
  unsigned char low = 0x80, high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    needed = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    needed = 2;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    needed = 3;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return {1, false};
  }
  for (size_t k = 1; k <= needed; ++k) {
    if (i + k >= s.size()) return {k, false};
    const auto next = static_cast<unsigned char>(s[i + k]);
    if (next < low || next > high) return {k, false};
    low = 0x80;
    high = 0xBF;
  }
  return {needed + 1, true};
}

// Leading and trailing C0 controls and spaces are dropped, tabs and newlines removed anywhere.
// Invalid UTF-8 becomes U+FFFD, as a browser's string would hold it. The input is only copied
// when something has to change.
std::string_view clean_input(std::string_view input, std::string& storage) {
  // Bytes up to 0x20 cover all C0 controls and the space.
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20)
    input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  bool clean = true;
  // The first pass only looks for something to change; when nothing needs to, the trimmed view is
  // returned without copying.
  for (size_t i = 0; i < input.size() && clean;) {
    unsigned char c = static_cast<unsigned char>(input[i]);
    if (c == '\t' || c == '\n' || c == '\r') {
      clean = false;
    } else if (c < 0x80) {
      ++i;
    } else {
      Utf8Step step = utf8_step(input, i);
      clean = step.valid;
      i += step.length;
    }
  }
  // The result may point into storage, which must outlive it; parse() keeps it alive for the whole
  // run.
  if (clean) return input;
  storage.reserve(input.size());
  for (size_t i = 0; i < input.size();) {
    unsigned char c = static_cast<unsigned char>(input[i]);
    if (c == '\t' || c == '\n' || c == '\r') {
      ++i;
    } else if (c < 0x80) {
      storage += static_cast<char>(c);
      ++i;
    } else {
      Utf8Step step = utf8_step(input, i);
      if (step.valid) {
        storage.append(input.substr(i, step.length));
      } else {
        storage += "\xEF\xBF\xBD";
      }
      i += step.length;
    }
  }
  return storage;
}

}  // namespace

// The basic URL parser's state machine, without state override. Runs of plain characters
// (authority, segments, query, fragment) are scanned at once rather than buffered one by one.
class Parser {
 public:
  // Neither the input nor the base is owned; both must outlive run().
  Parser(std::string_view input, const Url* base) : in_(input), base_(base) {}

  std::expected<Url, std::string> run();

 private:
  enum class State {
    scheme_start,
    scheme,
    no_scheme,
    special_relative_or_authority,
    path_or_authority,
    relative,
    relative_slash,
    special_authority_slashes,
    special_authority_ignore_slashes,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
  };

  // pos_ is -1 after a restart, so lookbehind and lookahead rely on this range check.
  int at(ptrdiff_t i) const {
    return i >= 0 && static_cast<size_t>(i) < in_.size() ? static_cast<unsigned char>(in_[i])
                                                         : kEof;
  }
  std::string_view rest() const { return in_.substr(static_cast<size_t>(pos_)); }
  bool ends_host(int c) const {
    return c == kEof || c == '/' || c == '?' || c == '#' || (url_.special_ && c == '\\');
  }
  bool is_slash(int c) const { return c == '/' || (url_.special_ && c == '\\'); }
  // Answers the first position from from where stop holds, or the input size; states take a whole
  // run at once and then move pos_ to its end.
  ptrdiff_t scan(ptrdiff_t from, auto stop) const {
    while (from < static_cast<ptrdiff_t>(in_.size()) && !stop(at(from))) ++from;
    return from;
  }

  // special_ is derived here, and every scheme assignment in this parser goes through this method.
  void set_scheme(std::string scheme) {
    url_.scheme_ = std::move(scheme);
    url_.special_ = is_special_scheme(url_.scheme_);
  }
  void copy_authority_from_base() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.host_kind_ = base_->host_kind_;
    url_.port_ = base_->port_;
  }
  // Removes the last segment but keeps a lone normalised drive letter of a file URL: "/C:" stays,
  // "/a/b" becomes "/a", "/a" becomes empty.
  void shorten_path() {
    std::string& path = url_.path_;
    if (url_.scheme_ == "file" && path.find('/', 1) == std::string::npos &&
        is_normalized_windows_drive_letter(first_segment(path))) {
      return;
    }
    if (!path.empty()) path.resize(path.rfind('/'));
  }
  // Returns the host parser's failure message, if any.
  std::optional<std::string> set_host(std::string_view text) {
    // Non-special schemes get opaque hosts; on failure the Url is left as it was.
    auto host = parse_host(text, !url_.special_);
    if (!host) return std::move(host.error());
    url_.host_ = std::move(host->text);
    url_.host_kind_ = host->kind;
    return std::nullopt;
  }
  std::unexpected<std::string> fail(std::string_view message) {
    return std::unexpected(std::string(message));
  }

  std::string_view in_;
  const Url* base_;
  Url url_;
  ptrdiff_t pos_ = 0;
};

std::expected<Url, std::string> Parser::run() {
  State state = State::scheme_start;
  const ptrdiff_t size = static_cast<ptrdiff_t>(in_.size());
  std::string buffer;
  for (;; ++pos_) {
    const int c = at(pos_);
    switch (state) {
      case State::scheme_start:
        if (is_alpha(c)) {
          buffer += static_cast<char>(c | 0x20);
          state = State::scheme;
        } else {
          state = State::no_scheme;
          --pos_;
        }
        break;

      case State::scheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer += static_cast<char>(is_alpha(c) ? c | 0x20 : c);
        } else if (c == ':') {
          set_scheme(std::move(buffer));
          buffer.clear();
          // "http:" with an http base may still be relative ("http:foo"), other special schemes
          // need an authority, "x:/" goes on to path_or_authority with its slash consumed, and
          // anything else has an opaque path.
          if (url_.scheme_ == "file") {
            state = State::file;
          } else if (url_.special_ && base_ && base_->scheme_ == url_.scheme_) {
            state = State::special_relative_or_authority;
          } else if (url_.special_) {
            state = State::special_authority_slashes;
          } else if (at(pos_ + 1) == '/') {
            state = State::path_or_authority;
            ++pos_;
          } else {
            url_.opaque_path_ = true;
            state = State::opaque_path;
          }
        } else {
          buffer.clear();
          state = State::no_scheme;
          // What looked like a scheme was not one, as in "foo" or "a b": the parse restarts, and
          // the loop increment makes pos_ 0.
          pos_ = -1;
        }
        break;

      case State::no_scheme:
        if (!base_) return fail(kNoBase);
        // A base with an opaque path can only take a reference that is a fragment alone.
        if (base_->opaque_path_ && c != '#') return fail(kOpaqueBase);
        if (base_->opaque_path_) {
          set_scheme(base_->scheme_);
          url_.path_ = base_->path_;
          url_.opaque_path_ = true;
          url_.query_ = base_->query_;
          url_.fragment_.emplace();
          state = State::fragment;
        } else {
          state = base_->scheme_ == "file" ? State::file : State::relative;
          --pos_;
        }
        break;

      case State::special_relative_or_authority:
        if (c == '/' && at(pos_ + 1) == '/') {
          state = State::special_authority_ignore_slashes;
          ++pos_;
        } else {
          state = State::relative;
          --pos_;
        }
        break;

      case State::path_or_authority:
        if (c == '/') {
          state = State::authority;
        } else {
          state = State::path;
          --pos_;
        }
        break;

      // A relative reference takes the base's scheme; unless it starts with a slash it also keeps
      // the base's authority, path and query, then replaces the query or fragment or drops the
      // last path segment before its own. At end of input the result is the base without its
      // fragment.
      case State::relative:
        set_scheme(base_->scheme_);
        if (is_slash(c)) {
          state = State::relative_slash;
        } else {
          copy_authority_from_base();
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          if (c == '?') {
            url_.query_.emplace();
            state = State::query;
          } else if (c == '#') {
            url_.fragment_.emplace();
            state = State::fragment;
          } else if (c != kEof) {
            url_.query_.reset();
            shorten_path();
            state = State::path;
            --pos_;
          }
        }
        break;

      case State::relative_slash:
        // After one slash, a second (either kind for special schemes) starts an authority;
        // anything else is an absolute path on the base's authority.
        if (url_.special_ && (c == '/' || c == '\\')) {
          state = State::special_authority_ignore_slashes;
        } else if (c == '/') {
          state = State::authority;
        } else {
          copy_authority_from_base();
          state = State::path;
          --pos_;
        }
        break;

      // Missing slashes are tolerated and extra ones skipped by the next state, so
      // "http:example.com" gets the host example.com.
      case State::special_authority_slashes:
        if (c == '/' && at(pos_ + 1) == '/') {
          ++pos_;
        } else {
          --pos_;
        }
        state = State::special_authority_ignore_slashes;
        break;

      case State::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
          state = State::authority;
          --pos_;
        }
        break;

      case State::authority: {
        // Credentials end at the last '@' of the authority; the first ':' before it splits
        // them, and any other ':' or '@' is percent-encoded.
        ptrdiff_t end = scan(pos_, [this](int ch) { return ends_host(ch); });
        std::string_view authority = in_.substr(pos_, end - pos_);
        size_t at_sign = authority.rfind('@');
        if (at_sign != std::string_view::npos) {
          std::string_view userinfo = authority.substr(0, at_sign);
          size_t colon = userinfo.find(':');
          append_percent_encoded(userinfo.substr(0, colon), kUserinfoSet, url_.username_);
          if (colon != std::string_view::npos) {
            append_percent_encoded(userinfo.substr(colon + 1), kUserinfoSet, url_.password_);
          }
          // "user:pass@" with nothing after fails; "a@b@c" gives the user "a%40b" and the host
          // "c".
          if (at_sign + 1 == authority.size()) return fail(kEmptyHost);
          pos_ += static_cast<ptrdiff_t>(at_sign) + 1;
        }
        state = State::host;
        --pos_;
        break;
      }

      case State::host: {
        bool in_brackets = false;
        // A ":" between brackets belongs to an IPv6 address, not to a port.
        ptrdiff_t end = scan(pos_, [&](int ch) {
          if (ch == ':' && !in_brackets) return true;
          if (ch == '[') in_brackets = true;
          if (ch == ']') in_brackets = false;
          return ends_host(ch);
        });
        std::string_view text = in_.substr(pos_, end - pos_);
        if (at(end) == ':') {
          if (text.empty()) return fail(kEmptyHost);
          if (auto error = set_host(text)) return std::unexpected(std::move(*error));
          state = State::port;
          pos_ = end;
        } else {
          if (url_.special_ && text.empty()) return fail(kEmptyHost);
          if (auto error = set_host(text)) return std::unexpected(std::move(*error));
          state = State::path_start;
          pos_ = end - 1;
        }
        break;
      }

      case State::port: {
        ptrdiff_t end = scan(pos_, [](int ch) { return !is_digit(ch); });
        if (!ends_host(at(end))) return fail(kInvalidPort);
        if (end > pos_) {
          uint32_t port = 0;
          for (ptrdiff_t i = pos_; i < end; ++i) {
            // Checking inside the loop stops long digit runs before overflow: 65536 fails at its
            // last digit.
            port = port * 10 + (at(i) - '0');
            if (port > 65535) return fail(kInvalidPort);
          }
          // An explicit default port such as ":443" for https is dropped, so it never shows in
          // href.
          if (default_port(url_.scheme_) == port) {
            url_.port_.reset();
          } else {
            url_.port_ = static_cast<uint16_t>(port);
          }
        }
        state = State::path_start;
        pos_ = end - 1;
        break;
      }

      // A file URL starts with an empty host; without a leading slash, a file base supplies host,
      // path and query as in the relative state.
      case State::file:
        set_scheme("file");
        url_.host_.clear();
        url_.host_kind_ = HostKind::empty;
        if (c == '/' || c == '\\') {
          state = State::file_slash;
        } else if (base_ && base_->scheme_ == "file") {
          url_.host_ = base_->host_;
          url_.host_kind_ = base_->host_kind_;
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          if (c == '?') {
            url_.query_.emplace();
            state = State::query;
          } else if (c == '#') {
            url_.fragment_.emplace();
            state = State::fragment;
          } else if (c != kEof) {
            url_.query_.reset();
            // A reference starting with a drive letter ("C:/x") replaces the base path instead of
            // extending it.
            if (!starts_with_windows_drive_letter(rest())) {
              shorten_path();
            } else {
              url_.path_.clear();
            }
            state = State::path;
            --pos_;
          }
        } else {
          state = State::path;
          --pos_;
        }
        break;

      case State::file_slash:
        if (c == '/' || c == '\\') {
          state = State::file_host;
        } else {
          if (base_ && base_->scheme_ == "file") {
            url_.host_ = base_->host_;
            url_.host_kind_ = base_->host_kind_;
            std::string_view drive = first_segment(base_->path_);
            if (!starts_with_windows_drive_letter(rest()) &&
                is_normalized_windows_drive_letter(drive)) {
              url_.path_ = '/';
              url_.path_ += drive;
            }
          }
          state = State::path;
          --pos_;
        }
        break;

      case State::file_host: {
        ptrdiff_t end =
            scan(pos_, [](int ch) { return ch == '/' || ch == '\\' || ch == '?' || ch == '#'; });
        std::string_view text = in_.substr(pos_, end - pos_);
        if (is_windows_drive_letter(text)) {
          // "file://C:/x": the drive letter is the first path segment, not a host.
          state = State::path;
          --pos_;
          break;
        }
        if (!text.empty()) {
          if (auto error = set_host(text)) return std::unexpected(std::move(*error));
          // After lower-casing, "localhost" in any case is serialised as the empty host.
          if (url_.host_ == "localhost") {
            url_.host_.clear();
            url_.host_kind_ = HostKind::empty;
          }
        }
        state = State::path_start;
        pos_ = end - 1;
        break;
      }

      case State::path_start:
        if (url_.special_) {
          state = State::path;
          if (c != '/' && c != '\\') --pos_;
        } else if (c == '?') {
          url_.query_.emplace();
          state = State::query;
        } else if (c == '#') {
          url_.fragment_.emplace();
          state = State::fragment;
        } else if (c != kEof) {
          state = State::path;
          if (c != '/') --pos_;
        }
        break;

      // One segment per pass: "/a/b/../c" gives "/a/c", and "/a/.." gives "/" because a dot
      // segment at the end still leaves a trailing "/". Other segments are appended after "/" in
      // the path set.
      case State::path: {
        ptrdiff_t end = scan(pos_, [this](int ch) {
          return ch == '/' || ch == '?' || ch == '#' || (url_.special_ && ch == '\\');
        });
        std::string_view segment = in_.substr(pos_, end - pos_);
        const int next = at(end);
        const bool slash = is_slash(next);
        if (is_double_dot_segment(segment)) {
          shorten_path();
          if (!slash) url_.path_ += '/';
        } else if (is_single_dot_segment(segment)) {
          if (!slash) url_.path_ += '/';
        } else {
          const bool first = url_.path_.empty();
          url_.path_ += '/';
          append_percent_encoded(segment, kPathSet, url_.path_);
          if (first && url_.scheme_ == "file" && is_windows_drive_letter(segment)) {
            // The path is "/C|" here, so index 2 is the "|" that becomes ":".
            url_.path_[2] = ':';
          }
        }
        if (next == '?') {
          url_.query_.emplace();
          state = State::query;
        } else if (next == '#') {
          url_.fragment_.emplace();
          state = State::fragment;
        }
        pos_ = end;
        break;
      }

      case State::opaque_path: {
        ptrdiff_t end = scan(pos_, [](int ch) { return ch == '?' || ch == '#'; });
        for (ptrdiff_t i = pos_; i < end; ++i) {
          // A space just before the query or fragment is encoded so that it survives
          // serialisation and re-parsing.
          if (at(i) == ' ' && i + 1 == end && end < size) {
            url_.path_ += "%20";
          } else {
            append_percent_encoded(in_.substr(i, 1), kC0ControlSet, url_.path_);
          }
        }
        if (at(end) == '?') {
          url_.query_.emplace();
          state = State::query;
        } else if (at(end) == '#') {
          url_.fragment_.emplace();
          state = State::fragment;
        }
        pos_ = end;
        break;
      }

      case State::query: {
        ptrdiff_t end = scan(pos_, [](int ch) { return ch == '#'; });
        // Special schemes also encode the apostrophe in the query.
        append_percent_encoded(in_.substr(pos_, end - pos_),
                               url_.special_ ? kSpecialQuerySet : kQuerySet, *url_.query_);
        if (at(end) == '#') {
          url_.fragment_.emplace();
          state = State::fragment;
        }
        pos_ = end;
        break;
      }

      case State::fragment:
        append_percent_encoded(rest(), kFragmentSet, *url_.fragment_);
        pos_ = size;
        break;
    }
    // A state that meets the end and steps back hands kEof to its successor; the run ends only
    // once a state leaves pos_ at or past the end, so empty input also passes through no_scheme.
    if (pos_ >= size) break;
  }
  url_.serialise();
  return std::move(url_);
}

// Every field is stored encoded, so only delimiters are added. A password without a user still
// gives ":pass@", and an empty query or fragment still shows its "?" or "#"; only nullopt omits
// them.
void Url::serialise() {
  href_.clear();
  href_.reserve(scheme_.size() + username_.size() + password_.size() + host_.size() + path_.size() +
                (query_ ? query_->size() + 1 : 0) + (fragment_ ? fragment_->size() + 1 : 0) + 12);
  href_ += scheme_;
  href_ += ':';
  if (has_host()) {
    href_ += "//";
    if (!username_.empty() || !password_.empty()) {
      href_ += username_;
      if (!password_.empty()) {
        href_ += ':';
        href_ += password_;
      }
      href_ += '@';
    }
    href_ += host_;
    if (port_) {
      href_ += ':';
      href_ += std::to_string(*port_);
    }
  } else if (!opaque_path_ && path_.starts_with("//")) {
    // Without this, the empty first segment would read back as an authority.
    href_ += "/.";
  }
  href_ += path_;
  if (query_) {
    href_ += '?';
    href_ += *query_;
  }
  if (fragment_) {
    href_ += '#';
    href_ += *fragment_;
  }
}

std::string Url::host() const {
  if (!port_) return host_;
  return host_ + ':' + std::to_string(*port_);
}

std::optional<uint16_t> Url::port_or_default() const {
  if (port_) return port_;
  return default_port(scheme_);
}

std::optional<std::string_view> Url::query() const {
  if (!query_) return std::nullopt;
  return std::string_view(*query_);
}

// Unlike query(), an empty query gives an empty string rather than "?".
std::string Url::search() const {
  if (!query_ || query_->empty()) return {};
  return '?' + *query_;
}

std::optional<std::string_view> Url::fragment() const {
  if (!fragment_) return std::nullopt;
  return std::string_view(*fragment_);
}

std::string Url::hash() const {
  if (!fragment_ || fragment_->empty()) return {};
  return '#' + *fragment_;
}

std::string Url::origin() const {
  if (scheme_ == "blob") {
    auto inner = lumtra::url::parse(path_);
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return "null";
  }
  if (!default_port(scheme_)) return "null";
  return scheme_ + "://" + host();
}

// storage holds the cleaned copy when one is needed, and lives until the parser has finished.
std::expected<Url, std::string> parse(std::string_view input, const Url* base) {
  std::string storage;
  return Parser(clean_input(input, storage), base).run();
}

}  // namespace lumtra::url
