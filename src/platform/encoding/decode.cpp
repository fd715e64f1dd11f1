/*
 * Turns a response body into UTF-8 text. body_encoding picks the encoding: a byte order mark wins,
 * then the charset parameter of the Content-Type looked up in the web label table, and UTF-8 when
 * neither gives one. decode_body strips the mark and returns a copy of the body when decoding
 * could not change it. Otherwise it calls decode, which handles UTF-8, UTF-16, replacement,
 * x-user-defined and ISO-8859-16 itself and hands every other encoding to an ICU converter whose
 * error callback writes U+FFFD. Encodings are compared by address, so only the constants defined
 * here are recognised.
 */
#include "platform/encoding/decode.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

namespace lumtra::encoding {
namespace {

// The second string is the ICU converter name given to ucnv_open. It is empty for the six
// encodings that decode handles without ICU.
constexpr Encoding kUtf8{"UTF-8", ""};
constexpr Encoding kUtf16Le{"UTF-16LE", ""};
constexpr Encoding kUtf16Be{"UTF-16BE", ""};
constexpr Encoding kReplacement{"replacement", ""};
constexpr Encoding kUserDefined{"x-user-defined", ""};
constexpr Encoding kIso8859_16{"ISO-8859-16", ""};
constexpr Encoding kIbm866{"IBM866", "ibm-866_P100-1995"};
constexpr Encoding kIso8859_2{"ISO-8859-2", "ISO-8859-2"};
constexpr Encoding kIso8859_3{"ISO-8859-3", "ISO-8859-3"};
constexpr Encoding kIso8859_4{"ISO-8859-4", "ISO-8859-4"};
constexpr Encoding kIso8859_5{"ISO-8859-5", "ISO-8859-5"};
constexpr Encoding kIso8859_6{"ISO-8859-6", "ISO-8859-6"};
constexpr Encoding kIso8859_7{"ISO-8859-7", "ISO-8859-7"};
constexpr Encoding kIso8859_8{"ISO-8859-8", "ISO-8859-8"};
// ISO-8859-8-I uses the same converter as ISO-8859-8; only the name differs.
constexpr Encoding kIso8859_8I{"ISO-8859-8-I", "ISO-8859-8"};
constexpr Encoding kIso8859_10{"ISO-8859-10", "ISO-8859-10"};
constexpr Encoding kIso8859_13{"ISO-8859-13", "ISO-8859-13"};
constexpr Encoding kIso8859_14{"ISO-8859-14", "ISO-8859-14"};
constexpr Encoding kIso8859_15{"ISO-8859-15", "ISO-8859-15"};
constexpr Encoding kKoi8R{"KOI8-R", "KOI8-R"};
constexpr Encoding kKoi8U{"KOI8-U", "KOI8-U"};
constexpr Encoding kMacintosh{"macintosh", "macos-0_2-10.2"};
constexpr Encoding kWindows874{"windows-874", "windows-874-2000"};
constexpr Encoding kWindows1250{"windows-1250", "windows-1250"};
constexpr Encoding kWindows1251{"windows-1251", "windows-1251"};
constexpr Encoding kWindows1252{"windows-1252", "windows-1252"};
constexpr Encoding kWindows1253{"windows-1253", "windows-1253"};
constexpr Encoding kWindows1254{"windows-1254", "windows-1254"};
constexpr Encoding kWindows1255{"windows-1255", "windows-1255"};
constexpr Encoding kWindows1256{"windows-1256", "windows-1256"};
constexpr Encoding kWindows1257{"windows-1257", "windows-1257"};
constexpr Encoding kWindows1258{"windows-1258", "windows-1258"};
constexpr Encoding kMacCyrillic{"x-mac-cyrillic", "macos-7_3-10.2"};
// The web's GBK decoder is the gb18030 decoder.
constexpr Encoding kGbk{"GBK", "gb18030"};
constexpr Encoding kGb18030{"gb18030", "gb18030"};
constexpr Encoding kBig5{"Big5", "Big5-HKSCS"};
constexpr Encoding kEucJp{"EUC-JP", "EUC-JP"};
constexpr Encoding kIso2022Jp{"ISO-2022-JP", "ISO-2022-JP"};
constexpr Encoding kShiftJis{"Shift_JIS", "windows-31j"};
constexpr Encoding kEucKr{"EUC-KR", "windows-949"};

// Entries in kLabels must stay in ascending byte order of label, because encoding_for_label
// searches them with lower_bound; a label placed out of order can make lookups near it fail.
struct Label {
  std::string_view label;
  const Encoding* encoding;
};

// The web's label table, sorted by label for binary search.
constexpr auto kLabels = std::to_array<Label>({
    {"866", &kIbm866},
    {"ansi_x3.4-1968", &kWindows1252},
    {"arabic", &kIso8859_6},
    {"ascii", &kWindows1252},
    {"asmo-708", &kIso8859_6},
    {"big5", &kBig5},
    {"big5-hkscs", &kBig5},
    {"chinese", &kGbk},
    {"cn-big5", &kBig5},
    {"cp1250", &kWindows1250},
    {"cp1251", &kWindows1251},
    {"cp1252", &kWindows1252},
    {"cp1253", &kWindows1253},
    {"cp1254", &kWindows1254},
    {"cp1255", &kWindows1255},
    {"cp1256", &kWindows1256},
    {"cp1257", &kWindows1257},
    {"cp1258", &kWindows1258},
    {"cp819", &kWindows1252},
    {"cp866", &kIbm866},
    {"csbig5", &kBig5},
    {"cseuckr", &kEucKr},
    {"cseucpkdfmtjapanese", &kEucJp},
    {"csgb2312", &kGbk},
    {"csibm866", &kIbm866},
    {"csiso2022jp", &kIso2022Jp},
    {"csiso2022kr", &kReplacement},
    {"csiso58gb231280", &kGbk},
    {"csiso88596e", &kIso8859_6},
    {"csiso88596i", &kIso8859_6},
    {"csiso88598e", &kIso8859_8},
    {"csiso88598i", &kIso8859_8I},
    {"csisolatin1", &kWindows1252},
    {"csisolatin2", &kIso8859_2},
    {"csisolatin3", &kIso8859_3},
    {"csisolatin4", &kIso8859_4},
    {"csisolatin5", &kWindows1254},
    {"csisolatin6", &kIso8859_10},
    {"csisolatin9", &kIso8859_15},
    {"csisolatinarabic", &kIso8859_6},
    {"csisolatincyrillic", &kIso8859_5},
    {"csisolatingreek", &kIso8859_7},
    {"csisolatinhebrew", &kIso8859_8},
    {"cskoi8r", &kKoi8R},
    {"csksc56011987", &kEucKr},
    {"csmacintosh", &kMacintosh},
    {"csshiftjis", &kShiftJis},
    {"csunicode", &kUtf16Le},
    {"cyrillic", &kIso8859_5},
    {"dos-874", &kWindows874},
    {"ecma-114", &kIso8859_6},
    {"ecma-118", &kIso8859_7},
    {"elot_928", &kIso8859_7},
    {"euc-jp", &kEucJp},
    {"euc-kr", &kEucKr},
    {"gb18030", &kGb18030},
    {"gb2312", &kGbk},
    {"gb_2312", &kGbk},
    {"gb_2312-80", &kGbk},
    {"gbk", &kGbk},
    {"greek", &kIso8859_7},
    {"greek8", &kIso8859_7},
    {"hebrew", &kIso8859_8},
    {"hz-gb-2312", &kReplacement},
    {"ibm819", &kWindows1252},
    {"ibm866", &kIbm866},
    {"iso-10646-ucs-2", &kUtf16Le},
    {"iso-2022-cn", &kReplacement},
    {"iso-2022-cn-ext", &kReplacement},
    {"iso-2022-jp", &kIso2022Jp},
    {"iso-2022-kr", &kReplacement},
    {"iso-8859-1", &kWindows1252},
    {"iso-8859-10", &kIso8859_10},
    {"iso-8859-11", &kWindows874},
    {"iso-8859-13", &kIso8859_13},
    {"iso-8859-14", &kIso8859_14},
    {"iso-8859-15", &kIso8859_15},
    {"iso-8859-16", &kIso8859_16},
    {"iso-8859-2", &kIso8859_2},
    {"iso-8859-3", &kIso8859_3},
    {"iso-8859-4", &kIso8859_4},
    {"iso-8859-5", &kIso8859_5},
    {"iso-8859-6", &kIso8859_6},
    {"iso-8859-6-e", &kIso8859_6},
    {"iso-8859-6-i", &kIso8859_6},
    {"iso-8859-7", &kIso8859_7},
    {"iso-8859-8", &kIso8859_8},
    {"iso-8859-8-e", &kIso8859_8},
    {"iso-8859-8-i", &kIso8859_8I},
    {"iso-8859-9", &kWindows1254},
    {"iso-ir-100", &kWindows1252},
    {"iso-ir-101", &kIso8859_2},
    {"iso-ir-109", &kIso8859_3},
    {"iso-ir-110", &kIso8859_4},
    {"iso-ir-126", &kIso8859_7},
    {"iso-ir-127", &kIso8859_6},
    {"iso-ir-138", &kIso8859_8},
    {"iso-ir-144", &kIso8859_5},
    {"iso-ir-148", &kWindows1254},
    {"iso-ir-149", &kEucKr},
    {"iso-ir-157", &kIso8859_10},
    {"iso-ir-58", &kGbk},
    {"iso8859-1", &kWindows1252},
    {"iso8859-10", &kIso8859_10},
    {"iso8859-11", &kWindows874},
    {"iso8859-13", &kIso8859_13},
    {"iso8859-14", &kIso8859_14},
    {"iso8859-15", &kIso8859_15},
    {"iso8859-2", &kIso8859_2},
    {"iso8859-3", &kIso8859_3},
    {"iso8859-4", &kIso8859_4},
    {"iso8859-5", &kIso8859_5},
    {"iso8859-6", &kIso8859_6},
    {"iso8859-7", &kIso8859_7},
    {"iso8859-8", &kIso8859_8},
    {"iso8859-9", &kWindows1254},
    {"iso88591", &kWindows1252},
    {"iso885910", &kIso8859_10},
    {"iso885911", &kWindows874},
    {"iso885913", &kIso8859_13},
    {"iso885914", &kIso8859_14},
    {"iso885915", &kIso8859_15},
    {"iso88592", &kIso8859_2},
    {"iso88593", &kIso8859_3},
    {"iso88594", &kIso8859_4},
    {"iso88595", &kIso8859_5},
    {"iso88596", &kIso8859_6},
    {"iso88597", &kIso8859_7},
    {"iso88598", &kIso8859_8},
    {"iso88599", &kWindows1254},
    {"iso_8859-1", &kWindows1252},
    {"iso_8859-15", &kIso8859_15},
    {"iso_8859-1:1987", &kWindows1252},
    {"iso_8859-2", &kIso8859_2},
    {"iso_8859-2:1987", &kIso8859_2},
    {"iso_8859-3", &kIso8859_3},
    {"iso_8859-3:1988", &kIso8859_3},
    {"iso_8859-4", &kIso8859_4},
    {"iso_8859-4:1988", &kIso8859_4},
    {"iso_8859-5", &kIso8859_5},
    {"iso_8859-5:1988", &kIso8859_5},
    {"iso_8859-6", &kIso8859_6},
    {"iso_8859-6:1987", &kIso8859_6},
    {"iso_8859-7", &kIso8859_7},
    {"iso_8859-7:1987", &kIso8859_7},
    {"iso_8859-8", &kIso8859_8},
    {"iso_8859-8:1988", &kIso8859_8},
    {"iso_8859-9", &kWindows1254},
    {"iso_8859-9:1989", &kWindows1254},
    {"koi", &kKoi8R},
    {"koi8", &kKoi8R},
    {"koi8-r", &kKoi8R},
    {"koi8-ru", &kKoi8U},
    {"koi8-u", &kKoi8U},
    {"koi8_r", &kKoi8R},
    {"korean", &kEucKr},
    {"ks_c_5601-1987", &kEucKr},
    {"ks_c_5601-1989", &kEucKr},
    {"ksc5601", &kEucKr},
    {"ksc_5601", &kEucKr},
    {"l1", &kWindows1252},
    {"l2", &kIso8859_2},
    {"l3", &kIso8859_3},
    {"l4", &kIso8859_4},
    {"l5", &kWindows1254},
    {"l6", &kIso8859_10},
    {"l9", &kIso8859_15},
    {"latin1", &kWindows1252},
    {"latin2", &kIso8859_2},
    {"latin3", &kIso8859_3},
    {"latin4", &kIso8859_4},
    {"latin5", &kWindows1254},
    {"latin6", &kIso8859_10},
    {"logical", &kIso8859_8I},
    {"mac", &kMacintosh},
    {"macintosh", &kMacintosh},
    {"ms932", &kShiftJis},
    {"ms_kanji", &kShiftJis},
    {"replacement", &kReplacement},
    {"shift-jis", &kShiftJis},
    {"shift_jis", &kShiftJis},
    {"sjis", &kShiftJis},
    {"sun_eu_greek", &kIso8859_7},
    {"tis-620", &kWindows874},
    {"ucs-2", &kUtf16Le},
    {"unicode", &kUtf16Le},
    {"unicode-1-1-utf-8", &kUtf8},
    {"unicode11utf8", &kUtf8},
    {"unicode20utf8", &kUtf8},
    {"unicodefeff", &kUtf16Le},
    {"unicodefffe", &kUtf16Be},
    {"us-ascii", &kWindows1252},
    {"utf-16", &kUtf16Le},
    {"utf-16be", &kUtf16Be},
    {"utf-16le", &kUtf16Le},
    {"utf-8", &kUtf8},
    {"utf8", &kUtf8},
    {"visual", &kIso8859_8},
    {"windows-1250", &kWindows1250},
    {"windows-1251", &kWindows1251},
    {"windows-1252", &kWindows1252},
    {"windows-1253", &kWindows1253},
    {"windows-1254", &kWindows1254},
    {"windows-1255", &kWindows1255},
    {"windows-1256", &kWindows1256},
    {"windows-1257", &kWindows1257},
    {"windows-1258", &kWindows1258},
    {"windows-31j", &kShiftJis},
    {"windows-874", &kWindows874},
    {"windows-949", &kEucKr},
    {"x-cp1250", &kWindows1250},
    {"x-cp1251", &kWindows1251},
    {"x-cp1252", &kWindows1252},
    {"x-cp1253", &kWindows1253},
    {"x-cp1254", &kWindows1254},
    {"x-cp1255", &kWindows1255},
    {"x-cp1256", &kWindows1256},
    {"x-cp1257", &kWindows1257},
    {"x-cp1258", &kWindows1258},
    {"x-euc-jp", &kEucJp},
    {"x-gbk", &kGbk},
    {"x-mac-cyrillic", &kMacCyrillic},
    {"x-mac-roman", &kMacintosh},
    {"x-mac-ukrainian", &kMacCyrillic},
    {"x-sjis", &kShiftJis},
    {"x-unicode20utf8", &kUtf8},
    {"x-user-defined", &kUserDefined},
    {"x-x-big5", &kBig5},
});

// ISO-8859-16 is missing from ICU's data; its upper half from 0xA0.
constexpr std::array<char16_t, 96> kIso8859_16Upper = {
    0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7, 0x0161, 0x00A9, 0x0218, 0x00AB,
    0x0179, 0x00AD, 0x017A, 0x017B, 0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D, 0x00B6, 0x00B7,
    0x017E, 0x010D, 0x0219, 0x00BB, 0x0152, 0x0153, 0x0178, 0x017C, 0x00C0, 0x00C1, 0x00C2, 0x0102,
    0x00C4, 0x0106, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x015A, 0x0170, 0x00D9, 0x00DA, 0x00DB,
    0x00DC, 0x0118, 0x021A, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x0111, 0x0144, 0x00F2, 0x00F3,
    0x00F4, 0x0151, 0x00F6, 0x015B, 0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF,
};

// U+FFFD as UTF-8 bytes, written for each undecodable sequence.
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

bool is_ascii_whitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The space test is a parameter because labels are trimmed of all five ASCII whitespace
// characters, while a Content-Type is trimmed only of spaces and tabs.
std::string_view trim(std::string_view text, bool (*is_space)(char)) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// Encodes one code point; U+00E9, for example, takes the two-byte branch and gives C3 A9. No
// caller passes a surrogate or anything above U+10FFFF, so the four-byte branch needs no bound
// check.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Length of the valid UTF-8 sequence at the start of `s`, or 0 with `bad` set to the length of
// the maximal invalid prefix (at least 1), which becomes one U+FFFD.
size_t utf8_sequence(std::string_view s, size_t& bad) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  const uint8_t lead = byte(0);
  // ASCII is one byte. Continuation bytes, C0, C1 and F5 to FF fall to the else branch, and each
  // counts as one bad byte.
  if (lead < 0x80) return 1;
  size_t need = 0;
  uint8_t low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    // The narrowed second-byte ranges reject overlong forms (after E0 and F0), UTF-16 surrogates
    // (after ED) and code points above U+10FFFF (after F4). low and high go back to 80..BF for the
    // later bytes.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    bad = 1;
    return 0;
  }
  for (size_t i = 1; i <= need; ++i) {
    // bad is the number of bytes accepted so far. E1 80 41 gives bad = 2: E1 80 become one U+FFFD
    // and 41 is read again as 'A'. A sequence cut short by the end of the text fails the same way.
    if (i >= s.size() || byte(i) < low || byte(i) > high) {
      bad = i;
      return 0;
    }
    low = 0x80;
    high = 0xBF;
  }
  return need + 1;
}

}  // namespace

bool is_utf8(std::string_view s) {
  size_t bad = 0;
  while (!s.empty()) {
    // Eight ASCII bytes at a time: most of a large text is ASCII.
    uint64_t word;
    if (s.size() >= sizeof word) {
      std::memcpy(&word, s.data(), sizeof word);
      // The mask tests the top bit of all eight bytes at once, so byte order does not matter here.
      if ((word & 0x8080808080808080u) == 0) {
        s.remove_prefix(sizeof word);
        continue;
      }
    }
    // When a word holds a non-ASCII byte, or fewer than eight bytes are left, one sequence is
    // checked and the fast path is tried again after it.
    const size_t n = utf8_sequence(s, bad);
    if (n == 0) return false;
    s.remove_prefix(n);
  }
  return true;
}

namespace {

std::string decode_utf8(std::string_view s) {
  std::string out;
  // Reserving the input size is exact for valid text; replacements can make the output longer.
  out.reserve(s.size());
  size_t bad = 0;
  while (!s.empty()) {
    const size_t n = utf8_sequence(s, bad);
    if (n == 0) {
      out += kReplacementCharacter;
      // The maximal invalid prefix is dropped as a whole, so the byte after it starts a new
      // sequence.
      s.remove_prefix(bad);
    } else {
      out.append(s.substr(0, n));
      s.remove_prefix(n);
    }
  }
  return out;
}

std::string decode_utf16(std::string_view s, bool big_endian) {
  std::string out;
  out.reserve(s.size());
  const auto unit = [&](size_t i) -> char16_t {
    const auto a = static_cast<uint8_t>(s[i]), b = static_cast<uint8_t>(s[i + 1]);
    return big_endian ? static_cast<char16_t>(a << 8 | b) : static_cast<char16_t>(b << 8 | a);
  };
  size_t i = 0;
  for (; i + 1 < s.size(); i += 2) {
    const char16_t u = unit(i);
    // A high surrogate is joined with a following low surrogate only when four bytes remain from
    // i. D83D DE00, for example, gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < s.size()) {
      const char16_t next = unit(i + 2);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00));
        i += 2;
        continue;
      }
    }
    // An unpaired surrogate becomes one U+FFFD. This covers a high surrogate with no low after it
    // and a lone low surrogate; the next unit is then read normally.
    if (u >= 0xD800 && u <= 0xDFFF) {
      out += kReplacementCharacter;
    } else {
      append_utf8(out, u);
    }
  }
  if (i < s.size()) out += kReplacementCharacter;  // an odd byte at the end
  return out;
}

std::string decode_user_defined(std::string_view s) {
  std::string out;
  for (const char c : s) {
    const auto b = static_cast<uint8_t>(c);
    // Bytes from 0x80 map to the block starting at U+F780, so 0xC1 becomes U+F7C1.
    append_utf8(out, b < 0x80 ? b : 0xF780 + (b - 0x80));
  }
  return out;
}

std::string decode_iso8859_16(std::string_view s) {
  std::string out;
  for (const char c : s) {
    const auto b = static_cast<uint8_t>(c);
    // Bytes below 0xA0 are their own code points; byte 0xA4 reads entry 4 of the table.
    append_utf8(out, b < 0xA0 ? b : kIso8859_16Upper[b - 0xA0]);
  }
  return out;
}

// Single bytes that ICU's tables leave unmapped but the web's decoders map.
struct ByteFix {
  const Encoding* encoding;
  uint8_t byte;
  UChar code_point;
};
// Each entry names a single byte that, when ICU reports it as an error in that encoding, is
// written as the given code point instead of U+FFFD.
constexpr ByteFix kByteFixes[] = {
    {&kGbk, 0x80, 0x20AC},
    {&kGb18030, 0x80, 0x20AC},
    {&kWindows1255, 0xCA, 0x05BA},
};

// ICU substitutes U+001A for some single-byte errors; the web always wants U+FFFD.
void substitute_replacement_character(const void* context, UConverterToUnicodeArgs* args,
                                      const char* bytes, int32_t length,
                                      UConverterCallbackReason reason, UErrorCode* error) {
  if (reason > UCNV_IRREGULAR) return;  // reset, close and clone need nothing
  UChar replacement = 0xFFFD;
  // The context is the Encoding constant registered in decode_with_icu. It has static storage, so
  // it outlives the converter.
  const auto* encoding = static_cast<const Encoding*>(context);
  for (const auto& fix : kByteFixes) {
    if (fix.encoding == encoding && length == 1 && static_cast<uint8_t>(bytes[0]) == fix.byte) {
      replacement = fix.code_point;
    }
  }
  *error = U_ZERO_ERROR;
  // error is cleared first so that the write goes ahead and conversion continues past the bad
  // bytes instead of stopping.
  ucnv_cbToUWriteUChars(args, &replacement, 1, 0, error);
}

std::string decode_with_icu(const Encoding& encoding, std::string_view bytes) {
  UErrorCode error = U_ZERO_ERROR;
  std::unique_ptr<UConverter, decltype(&ucnv_close)> cnv(
      ucnv_open(std::string(encoding.converter).c_str(), &error), &ucnv_close);
  if (U_FAILURE(error)) return decode_utf8(bytes);  // the converter table is always built in
  // The callback gets &encoding as its context, which is how it finds the byte fixes for this
  // encoding.
  ucnv_setToUCallBack(cnv.get(), substitute_replacement_character, &encoding, nullptr, nullptr,
                      &error);
  std::u16string units;
  std::array<UChar, 4096> chunk;
  const char* source = bytes.data();
  const char* const end = bytes.data() + bytes.size();
  // ucnv_toUnicode converts as much as fits in the 4096-unit chunk and reports
  // U_BUFFER_OVERFLOW_ERROR when more remains. flush is true on every call because the whole input
  // is passed at once. error is reset each time because ICU calls do nothing while it holds a
  // failure.
  do {
    UChar* target = chunk.data();
    error = U_ZERO_ERROR;
    ucnv_toUnicode(cnv.get(), &target, chunk.data() + chunk.size(), &source, end, nullptr, true,
                   &error);
    units.append(chunk.data(), target);
  } while (error == U_BUFFER_OVERFLOW_ERROR);
  int32_t length = 0;
  error = U_ZERO_ERROR;
  // The first call, with no buffer, only measures the UTF-8 length; it leaves an overflow error,
  // which is why error is reset. The second call writes into a string of that size, and unpaired
  // surrogates become U+FFFD.
  u_strToUTF8WithSub(nullptr, 0, &length, units.data(), static_cast<int32_t>(units.size()), 0xFFFD,
                     nullptr, &error);
  std::string out(length, '\0');
  error = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), length, &length, units.data(), static_cast<int32_t>(units.size()),
                     0xFFFD, nullptr, &error);
  return out;
}

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; });
}

// Whether decoding `bytes` would give the same bytes back, so that the input can be used as is.
bool decodes_unchanged(const Encoding& encoding, std::string_view bytes) {
  if (&encoding == &kUtf8) return is_utf8(bytes);
  // UTF-16 and replacement never return their input unchanged, even when it is ASCII, so they
  // always decode.
  if (&encoding == &kUtf16Le || &encoding == &kUtf16Be || &encoding == &kReplacement) return false;
  if (&encoding == &kIso2022Jp) {
    // ASCII ISO-2022-JP text counts as unchanged only when it contains none of the bytes ESC, SO
    // and SI.
    return is_ascii(bytes) && bytes.find_first_of("\x1B\x0E\x0F") == std::string_view::npos;
  }
  // Every other encoding is treated as mapping each ASCII byte to itself, so pure ASCII input is
  // returned as it is.
  return is_ascii(bytes);
}

struct ByteOrderMark {
  std::string_view bytes;
  const Encoding* encoding;
};

const ByteOrderMark* byte_order_mark(std::string_view body) {
  // The UTF-8 mark is three bytes and each UTF-16 mark is two. None is a prefix of another, so the
  // order of the checks does not change the result.
  static constexpr ByteOrderMark kMarks[] = {
      {"\xEF\xBB\xBF", &kUtf8}, {"\xFF\xFE", &kUtf16Le}, {"\xFE\xFF", &kUtf16Be}};
  for (const ByteOrderMark& mark : kMarks) {
    if (body.starts_with(mark.bytes)) return &mark;
  }
  return nullptr;
}

// RFC 9110 token characters.
bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Case folding is ASCII-only, the same as ascii_lower.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view take_token(std::string_view& text) {
  size_t n = 0;
  while (n < text.size() && is_token_char(text[n])) ++n;
  const auto token = text.substr(0, n);
  text.remove_prefix(n);
  return token;
}

void skip_blanks(std::string_view& text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
}

// A quoted string after its opening quote, unescaped; nullopt when it is not closed.
std::optional<std::string> take_quoted(std::string_view& text) {
  std::string value;
  // A backslash takes the next byte literally, so a"b results from the input a\"b followed by the
  // closing quote. A backslash or an open quote at the end of the text gives nullopt.
  while (!text.empty()) {
    const char c = text.front();
    text.remove_prefix(1);
    if (c == '"') return value;
    if (c == '\\') {
      if (text.empty()) return std::nullopt;
      value += text.front();
      text.remove_prefix(1);
    } else {
      value += c;
    }
  }
  return std::nullopt;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

}  // namespace

const Encoding* encoding_for_label(std::string_view label) {
  // Labels are matched after trimming ASCII whitespace and lowering ASCII letters, so " UTF8 "
  // finds utf8. An unknown label gives nullptr.
  std::string key(trim(label, is_ascii_whitespace));
  std::transform(key.begin(), key.end(), key.begin(), ascii_lower);
  const auto it =
      std::lower_bound(kLabels.begin(), kLabels.end(), key,
                       [](const Label& l, const std::string& k) { return l.label < k; });
  return it != kLabels.end() && it->label == key ? it->encoding : nullptr;
}

bool is_visible_ascii(std::string_view value) {
  return std::all_of(value.begin(), value.end(),
                     [](char c) { return (c >= 0x20 && c < 0x7F) || c == '\t'; });
}

std::optional<std::string> charset_parameter(std::string_view content_type) {
  // A Content-Type with any byte other than printable ASCII or tab has no charset.
  if (!is_visible_ascii(content_type)) return std::nullopt;
  std::string_view rest = trim(content_type, is_blank);
  // The value must begin with type/subtype, both tokens: "text/html" passes, while "text" or
  // "/html" gives nullopt.
  if (take_token(rest).empty() || rest.empty() || rest.front() != '/') return std::nullopt;
  rest.remove_prefix(1);
  if (take_token(rest).empty()) return std::nullopt;
  std::optional<std::string> charset;
  // Each pass reads one parameter of the form ';' name=value. A trailing ';' is accepted, but any
  // other malformed parameter makes the whole header give nullopt, even after a charset was found.
  while (true) {
    skip_blanks(rest);
    if (rest.empty()) return charset;
    if (rest.front() != ';') return std::nullopt;
    rest.remove_prefix(1);
    skip_blanks(rest);
    if (rest.empty()) return charset;
    const auto name = take_token(rest);
    if (name.empty() || rest.empty() || rest.front() != '=') return std::nullopt;
    rest.remove_prefix(1);
    std::string value;
    if (!rest.empty() && rest.front() == '"') {
      rest.remove_prefix(1);
      auto quoted = take_quoted(rest);
      if (!quoted) return std::nullopt;
      value = std::move(*quoted);
    } else {
      value = take_token(rest);
      if (value.empty()) return std::nullopt;
    }
    // The first charset parameter, matched without regard to case, wins: for text/html;
    // charset="utf-8"; Charset=gbk the result is utf-8. A header with no charset parameter returns
    // nullopt at its end.
    if (!charset && equals_ignoring_case(name, "charset")) charset = std::move(value);
  }
}

std::string decode(const Encoding& encoding, std::string_view bytes) {
  // Dispatch compares addresses, so only the constants defined here, as returned by
  // encoding_for_label or body_encoding, select a built-in decoder. Any other Encoding goes to ICU
  // by its converter name.
  if (&encoding == &kUtf8) return decode_utf8(bytes);
  if (&encoding == &kUtf16Le) return decode_utf16(bytes, false);
  if (&encoding == &kUtf16Be) return decode_utf16(bytes, true);
  // replacement turns any non-empty input into a single U+FFFD.
  if (&encoding == &kReplacement) return bytes.empty() ? "" : std::string(kReplacementCharacter);
  if (&encoding == &kUserDefined) return decode_user_defined(bytes);
  if (&encoding == &kIso8859_16) return decode_iso8859_16(bytes);
  return decode_with_icu(encoding, bytes);
}

const Encoding& body_encoding(std::string_view body, std::optional<std::string_view> content_type) {
  // A byte order mark overrides whatever charset the Content-Type names.
  if (const ByteOrderMark* mark = byte_order_mark(body)) return *mark->encoding;
  const Encoding* encoding = nullptr;
  if (content_type) {
    if (const auto label = charset_parameter(*content_type)) encoding = encoding_for_label(*label);
  }
  // A missing or malformed header, a header with no charset parameter, and an unknown label all
  // fall back to UTF-8.
  return encoding ? *encoding : kUtf8;
}

std::string decode_body(std::string_view body, std::optional<std::string_view> content_type) {
  const Encoding& encoding = body_encoding(body, content_type);
  std::string_view rest = body;
  // The mark is stripped before decoding; it is looked up again here because body_encoding returns
  // only the encoding.
  if (const ByteOrderMark* mark = byte_order_mark(body)) rest.remove_prefix(mark->bytes.size());
  if (decodes_unchanged(encoding, rest)) return std::string(body);
  return decode(encoding, rest);
}

}  // namespace lumtra::encoding
