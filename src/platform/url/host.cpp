/*
 * Turns the host text of a URL into its serialised form and kind. parse_host dispatches: bracketed
 * text goes through parse_ipv6_pieces and serialise_ipv6; an opaque host is only checked and
 * percent-encoded; any other host is percent-decoded, mapped to ASCII by domain_to_ascii
 * (lower-casing, or UTS #46 through ICU when non-ASCII), and then read as IPv4 by parse_ipv4 when
 * ends_in_number says its last label is numeric. Failures carry one of four fixed messages.
 */
#include "platform/url/host.hpp"

#include <unicode/uidna.h>
#include <unicode/ustring.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/url/percent_encode.hpp"

namespace lumtra::url {
namespace {

constexpr std::string_view kInvalidDomainCharacter = "invalid domain character";
constexpr std::string_view kInvalidIdn = "invalid international domain name";
constexpr std::string_view kInvalidIpv4 = "invalid IPv4 address";
constexpr std::string_view kInvalidIpv6 = "invalid IPv6 address";

std::unexpected<std::string> fail(std::string_view message) {
  return std::unexpected(std::string(message));
}

// "%" is not in this list, so an opaque host keeps its escapes as written.
bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// Domains are checked after percent-decoding, so "%", every control byte and DEL are refused as
// well.
bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c < 0x20 || c == '%' || c == 0x7F;
}

bool is_hex(unsigned char c) {
  return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}

int hex_value(unsigned char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// Unlike the query decoder, "+" is kept; an incomplete or non-hex escape is copied as written.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// ---- IPv4 ----

// One dotted part in decimal, octal ("0" prefix) or hexadecimal ("0x" prefix). Values beyond
// 32 bits are clamped: they fail the range checks all the same.
std::optional<uint64_t> parse_ipv4_number(std::string_view part) {
  // "0x" alone leaves an empty part and reads as 0, "0" alone is decimal 0, and "08" fails because
  // 8 is no octal digit.
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] | 0x20) == 'x') {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  uint64_t value = 0;
  for (char ch : part) {
    auto c = static_cast<unsigned char>(ch);
    int digit;
    if (radix == 16 && is_hex(c)) {
      digit = hex_value(c);
    } else if (c >= '0' && c <= '9' && c - '0' < radix) {
      digit = c - '0';
    } else {
      return std::nullopt;
    }
    value = value * radix + digit;
    // Clamping to 2^32 stops overflow on long digit runs while keeping the value too large for any
    // position.
    if (value > 0xFFFFFFFFull) value = 0x100000000ull;
  }
  return value;
}

bool ends_in_number(std::string_view domain) {
  if (!domain.empty() && domain.back() == '.') {
    domain.remove_suffix(1);
    if (domain.empty()) return false;
  }
  size_t dot = domain.rfind('.');
  std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
  if (last.empty()) return false;
  bool all_digits = true;
  for (char c : last) all_digits = all_digits && c >= '0' && c <= '9';
  return all_digits || parse_ipv4_number(last).has_value();
}

std::expected<Host, std::string> parse_ipv4(std::string_view text) {
  // One trailing dot is accepted, as in "1.2.3.4."; a second leaves an empty part, which fails.
  if (!text.empty() && text.back() == '.') text.remove_suffix(1);
  std::array<uint64_t, 4> numbers{};
  size_t count = 0;
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    if (count == 4) return fail(kInvalidIpv4);
    auto number = parse_ipv4_number(text.substr(start, dot - start));
    if (!number) return fail(kInvalidIpv4);
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return fail(kInvalidIpv4);
  }
  uint64_t address = numbers[count - 1];
  // The last number fills all remaining bytes, so with count parts it must be below 2^(8 * (5 -
  // count)): 2^32 for one part, 256 for four. "192.168.257" has three parts, 257 is below 2^16,
  // and 192 << 24 plus 168 << 16 plus 257 serialises as 192.168.1.1.
  if (address >= (1ull << (8 * (5 - count)))) return fail(kInvalidIpv4);
  for (size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift) out += '.';
  }
  return Host{HostKind::ipv4, std::move(out)};
}

// ---- IPv6 ----

std::expected<std::array<uint16_t, 8>, std::string> parse_ipv6_pieces(std::string_view in) {
  // compress holds the piece index just after a "::", and pieces read after it are moved to the
  // end. For "1::2", piece 0 is 1, the "::" sets piece and compress to 2, 2 lands in piece 2, and
  // the swap loop moves it to piece 7, giving 1:0:0:0:0:0:0:2.
  std::array<uint16_t, 8> address{};
  size_t piece = 0;
  std::optional<size_t> compress;
  size_t p = 0;
  auto at = [&in](size_t i) { return i < in.size() ? static_cast<unsigned char>(in[i]) : 0; };
  auto is_digit = [](unsigned char c) { return c >= '0' && c <= '9'; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return fail(kInvalidIpv6);
    p += 2;
    compress = ++piece;
  }
  while (p < in.size()) {
    if (piece == 8) return fail(kInvalidIpv6);
    if (at(p) == ':') {
      if (compress) return fail(kInvalidIpv6);
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    size_t length = 0;
    // At most four hex digits are read; a fifth is then an unexpected character and fails below.
    while (length < 4 && p < in.size() && is_hex(at(p))) {
      value = value * 16 + hex_value(at(p));
      ++p;
      ++length;
    }
    // An embedded IPv4 address: the digits just read are re-read as decimal parts from 0 to 255,
    // two per piece, so it needs two pieces and may start at piece 6 at most; it must also end the
    // text.
    if (at(p) == '.') {
      if (length == 0 || piece > 6) return fail(kInvalidIpv6);
      p -= length;
      int numbers_seen = 0;
      while (p < in.size()) {
        if (numbers_seen > 0) {
          if (at(p) != '.' || numbers_seen >= 4) return fail(kInvalidIpv6);
          ++p;
        }
        if (!is_digit(at(p))) return fail(kInvalidIpv6);
        int part = -1;
        while (is_digit(at(p))) {
          int digit = at(p) - '0';
          // A part that began with 0 may not go on, so "01" fails.
          if (part == 0) return fail(kInvalidIpv6);
          part = part < 0 ? digit : part * 10 + digit;
          if (part > 255) return fail(kInvalidIpv6);
          ++p;
        }
        address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + part);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return fail(kInvalidIpv6);
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A trailing single ":" fails; a second ":" is taken by the compress branch on the next
      // pass.
      if (p >= in.size()) return fail(kInvalidIpv6);
    } else if (p < in.size()) {
      return fail(kInvalidIpv6);
    }
    address[piece++] = static_cast<uint16_t>(value);
  }
  if (compress) {
    // Moves the pieces after the compression point to the end, back to front, leaving zeros
    // between.
    size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return fail(kInvalidIpv6);
  }
  return address;
}

// Lower-case hex pieces; the first longest run of two or more zero pieces becomes "::".
std::string serialise_ipv6(const std::array<uint16_t, 8>& address) {
  // best_length starts at 1 so only runs of two or more zeros are compressed, and ">" keeps the
  // first of equally long runs. 1:0:0:0:0:0:0:2 gives best_start 1, length 6 and "[1::2]"; all
  // zeros give "[::]".
  size_t best_start = 8, best_length = 1;
  for (size_t i = 0; i < 8;) {
    size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_length) {
      best_start = i;
      best_length = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  std::string out = "[";
  bool ignore0 = false;
  for (size_t i = 0; i < 8; ++i) {
    // The run is maximal, so the first non-zero piece after it ends the skipping.
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (i == best_start) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    char buffer[8];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, address[i], 16);
    out.append(buffer, end);
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// ---- domains ----

const UIDNA* uts46() {
  // Opened once, on first use, as a function-local static; a null handle from a failed open makes
  // every non-ASCII domain invalid.
  static const UIDNA* idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    return uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                               UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
                           &status);
  }();
  return idna;
}

// Hyphen placement and DNS length limits are not checked for URL hosts.
constexpr uint32_t kIgnoredIdnaErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

std::expected<std::string, std::string> unicode_domain_to_ascii(std::string_view domain) {
  const UIDNA* idna = uts46();
  if (!idna) return fail(kInvalidIdn);
  UErrorCode status = U_ZERO_ERROR;
  // UTF-8 never needs more UTF-16 units than it has bytes, so size + 1 is room enough; ill-formed
  // bytes become U+FFFD.
  std::vector<UChar> utf16(domain.size() + 1);
  int32_t utf16_length = 0;
  u_strFromUTF8WithSub(utf16.data(), static_cast<int32_t>(utf16.size()), &utf16_length,
                       domain.data(), static_cast<int32_t>(domain.size()), 0xFFFD, nullptr,
                       &status);
  if (U_FAILURE(status)) return fail(kInvalidIdn);
  // A first guess at the output size; on U_BUFFER_OVERFLOW_ERROR the call is repeated with the
  // exact length ICU reported.
  std::vector<UChar> ascii(utf16_length * 4 + 64);
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  int32_t length = uidna_nameToASCII(idna, utf16.data(), utf16_length, ascii.data(),
                                     static_cast<int32_t>(ascii.size()), &info, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    ascii.resize(length);
    length =
        uidna_nameToASCII(idna, utf16.data(), utf16_length, ascii.data(), length, &info, &status);
  }
  // Any IDNA error outside the ignored set fails, as does a non-ASCII unit left in the result.
  if (U_FAILURE(status) || (info.errors & ~kIgnoredIdnaErrors) != 0) return fail(kInvalidIdn);
  std::string out;
  out.reserve(length);
  for (int32_t i = 0; i < length; ++i) {
    if (ascii[i] > 0x7F) return fail(kInvalidIdn);
    out += static_cast<char>(ascii[i]);
  }
  return out;
}

// An all-ASCII domain is only lower-cased: labels that merely look like Punycode are kept as
// written, as browsers do.
std::expected<std::string, std::string> domain_to_ascii(std::string_view domain) {
  bool ascii = true;
  for (char c : domain) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  std::expected<std::string, std::string> result;
  if (ascii) {
    std::string lowered(domain);
    for (char& c : lowered) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
    }
    result = std::move(lowered);
  } else {
    result = unicode_domain_to_ascii(domain);
    if (!result) return result;
  }
  if (result->empty()) return fail(kInvalidIdn);
  // The check runs on the result, so an escape such as "%2F" that decoded to "/" is refused too.
  for (char c : *result) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
      return fail(kInvalidDomainCharacter);
    }
  }
  return result;
}

// An opaque host is neither decoded nor lower-cased: after the check only controls and non-ASCII
// bytes are percent-encoded, and empty input gives an empty host.
std::expected<Host, std::string> parse_opaque_host(std::string_view input) {
  for (char c : input) {
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) {
      return fail(kInvalidDomainCharacter);
    }
  }
  Host host{input.empty() ? HostKind::empty : HostKind::opaque, {}};
  append_percent_encoded(input, kC0ControlSet, host.text);
  return host;
}

}  // namespace

std::expected<Host, std::string> parse_host(std::string_view input, bool opaque) {
  // Brackets mean IPv6 for every scheme, opaque or not; "[" alone fails because its last byte is
  // not "]".
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return fail(kInvalidIpv6);
    auto pieces = parse_ipv6_pieces(input.substr(1, input.size() - 2));
    if (!pieces) return std::unexpected(std::move(pieces.error()));
    return Host{HostKind::ipv6, serialise_ipv6(*pieces)};
  }
  if (opaque) return parse_opaque_host(input);
  auto domain = domain_to_ascii(percent_decode(input));
  if (!domain) return std::unexpected(std::move(domain.error()));
  if (ends_in_number(*domain)) return parse_ipv4(*domain);
  return Host{HostKind::domain, std::move(*domain)};
}

}  // namespace lumtra::url
