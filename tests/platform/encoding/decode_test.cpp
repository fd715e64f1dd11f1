/*
 * Checks the charset handling in platform/encoding/decode. charset_parameter pulls the charset
 * from a Content-Type value, and encoding_for_label maps a label, aliases included, to an
 * Encoding. decode turns bytes in that encoding into UTF-8. decode_body combines these with byte
 * order mark detection. Malformed input never fails; it becomes U+FFFD.
 */
#include "platform/encoding/decode.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace lumtra::encoding {
namespace {

TEST(CharsetParameter, ReadsOnlyWellFormedVisibleMediaTypes) {
  struct Case {
    std::string content_type;
    std::optional<std::string> charset;
  };
  // A charset is read only when the type has type/subtype form and a quoted value is closed. The
  // whole header must also hold only visible ASCII, so a control byte or a non-ASCII byte anywhere
  // voids it. Names match without regard to case, other parameters are skipped, and the first
  // charset wins.
  const Case cases[] = {
      {"text/plain; charset=GBK", "GBK"},
      {"text/html;charset=\"utf-8\"", "utf-8"},
      {"text/plain ;\tfoo=bar; CharSet=koi8-r", "koi8-r"},
      {"text/plain; charset=a; charset=b", "a"},
      {"text/plain", std::nullopt},
      {"text/plain; charset", std::nullopt},
      {"text; charset=gbk", std::nullopt},
      {"charset=gbk", std::nullopt},
      {"text/plain; charset=\"gbk", std::nullopt},
      {"text/plain; charset=gbk\x01", std::nullopt},
      {"text/plain; charset=gbk; n=\xC3\xA9", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(charset_parameter(c.content_type), c.charset) << c.content_type;
  }
}

TEST(EncodingForLabel, IgnoresCaseAndSurroundingWhiteSpace) {
  struct Case {
    const char* label;
    const char* name;  // nullptr: no encoding
  };
  // Spaces and a newline around the label are trimmed, but a leading vertical tab is not, so that
  // label fails. An empty label, or one with extra trailing characters, also gives nullptr.
  const Case cases[] = {
      {" GBK\n", "GBK"},      {"latin1", "windows-1252"},  {"US-ASCII", "windows-1252"},
      {"utf-16", "UTF-16LE"}, {"unicodefffe", "UTF-16BE"}, {"x-sjis", "Shift_JIS"},
      {"utf8", "UTF-8"},      {"bogus", nullptr},          {"", nullptr},
      {"utf-8x", nullptr},    {"\vutf-8", nullptr},
  };
  for (const auto& c : cases) {
    const Encoding* encoding = encoding_for_label(c.label);
    if (c.name == nullptr) {
      EXPECT_EQ(encoding, nullptr) << c.label;
    } else {
      ASSERT_NE(encoding, nullptr) << c.label;
      EXPECT_EQ(encoding->name, c.name);
    }
  }
}

// One distinctive character per encoding proves that its decoder is wired up.
TEST(Decode, EveryEncodingDecodes) {
  struct Case {
    const char* label;
    std::string bytes;
    std::string text;
  };
  // gbk shares the gb18030 decoder, so four-byte sequences decode under it. The windows-1252,
  // x-user-defined and replacement rows cover special cases: an unassigned byte is kept as a code
  // point, a high byte is mapped into the private-use range, and a non-empty input collapses to a
  // single U+FFFD while an empty one gives nothing.
  const Case cases[] = {
      {"ibm866", "\x80", "А"},
      {"iso-8859-2", "\xA1", "Ą"},
      {"iso-8859-3", "\xA1", "Ħ"},
      {"iso-8859-4", "\xA2", "ĸ"},
      {"iso-8859-5", "\xB0", "А"},
      {"iso-8859-6", "\xC7", "ا"},
      {"iso-8859-7", "\xC1", "Α"},
      {"iso-8859-8", "\xE0", "א"},
      {"iso-8859-8-i", "\xE0", "א"},
      {"iso-8859-10", "\xA2", "Ē"},
      {"iso-8859-13", "\xA1", "”"},
      {"iso-8859-14", "\xA1", "Ḃ"},
      {"iso-8859-15", "\xA4", "€"},
      {"iso-8859-16", "\xA4\xAA\xFE", "€Șț"},
      {"koi8-r", "\xC1", "а"},
      {"koi8-u", "\xA4", "є"},
      {"macintosh", "\x80", "Ä"},
      {"windows-874", "\xA1", "ก"},
      {"windows-1250", "\x8A", "Š"},
      {"windows-1251", "\xC0", "А"},
      {"windows-1252", "\x80\x81", "€\xC2\x81"},
      {"windows-1253", "\xC1", "Α"},
      {"windows-1254", "\xD0", "Ğ"},
      {"windows-1255", "\xE0\xCA", "א\u05BA"},
      {"windows-1256", "\xC7", "ا"},
      {"windows-1257", "\xC0", "Ą"},
      {"windows-1258", "\xC3", "Ă"},
      {"x-mac-cyrillic", "\x80", "А"},
      {"gbk", "\xC4\xE3\xBA\xC3", "你好"},
      {"gbk", "\x81\x30\x81\x30", "\xC2\x80"},  // four-byte sequences decode as gb18030
      {"gbk", "\x80", "€"},
      {"gb18030", "\x81\x30\x81\x30", "\xC2\x80"},
      {"big5", "\xA4\xA4", "中"},
      {"euc-jp", "\xA4\xA2", "あ"},
      {"iso-2022-jp", "\x1B$B$\"\x1B(B", "あ"},
      {"shift_jis", "\x82\xA0", "あ"},
      {"euc-kr", "\xB0\xA1", "가"},
      {"utf-16be", std::string("\x00\x41\xD8\x3D\xDE\x00", 6), "A😀"},
      {"utf-16le", std::string("\x41\x00", 2), "A"},
      {"x-user-defined", "a\x80", "a\xEF\x9E\x80"},
      {"replacement", "abc", "\xEF\xBF\xBD"},
      {"replacement", "", ""},
  };
  for (const auto& c : cases) {
    const Encoding* encoding = encoding_for_label(c.label);
    ASSERT_NE(encoding, nullptr) << c.label;
    EXPECT_EQ(decode(*encoding, c.bytes), c.text) << c.label;
  }
}

TEST(Decode, MalformedInputBecomesReplacementCharacters) {
  struct Case {
    const char* label;
    std::string bytes;
    std::string text;
  };
  // An overlong or out-of-range UTF-8 sequence gives one U+FFFD per byte. In UTF-16, an odd
  // trailing byte, a high surrogate followed by a normal unit, and a lone low surrogate each give
  // one, and the normal unit after the surrogate still decodes.
  const Case cases[] = {
      {"utf-8", "a\xF0\x9F\x98", "a\uFFFD"},  // a truncated sequence is one error
      {"utf-8", "\xC0\x80", "\uFFFD\uFFFD"},
      {"utf-8", "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // no surrogates
      {"utf-8", "\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"utf-16le", std::string("\x41\x00\x42", 3), "A\uFFFD"},
      {"utf-16le", std::string("\x00\xD8\x41\x00", 4), "\uFFFDA"},
      {"utf-16le", std::string("\x00\xDC", 2), "\uFFFD"},
      {"iso-8859-3", "\xA5", "\uFFFD"},
      {"gbk", "\xC4", "\uFFFD"},
      {"shift_jis", "\xA0", "\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode(*encoding_for_label(c.label), c.bytes), c.text) << c.label;
  }
}

TEST(DecodeBody, FollowsCharsetAndByteOrderMark) {
  struct Case {
    const char* what;
    std::optional<std::string> content_type;
    std::string body;
    std::string text;
  };
  // A byte order mark outranks the header. FF FE picks UTF-16LE and FE FF picks UTF-16BE, and both
  // marks are stripped. EF BB BF picks UTF-8 even against a gbk header, and that mark stays when
  // the body comes back unchanged; it goes only when decoding replaced something. An unknown
  // label, a missing header, or one charset_parameter rejects all fall back to UTF-8.
  const Case cases[] = {
      {"charset GBK", "text/plain; charset=GBK", "\xD6\xD0\xCE\xC4", "中文"},
      {"unknown label is UTF-8", "text/plain; charset=bogus", "中", "中"},
      {"no header is UTF-8", std::nullopt, "a\xFF", "a\uFFFD"},
      {"invisible header is ignored", "text/plain; charset=gbk\x7F", "\xD6\xD0", "\uFFFD\uFFFD"},
      {"FF FE beats the header", "text/plain; charset=utf-8", std::string("\xFF\xFE\x41\x00", 4),
       "A"},
      {"FE FF", std::nullopt, std::string("\xFE\xFF\x00\x41", 4), "A"},
      {"UTF-8 mark kept when nothing changes", std::nullopt, "\xEF\xBB\xBFok", "\xEF\xBB\xBFok"},
      {"UTF-8 mark beats the header", "text/plain; charset=gbk", "\xEF\xBB\xBF中",
       "\xEF\xBB\xBF中"},
      {"UTF-8 mark dropped when decoding changes", std::nullopt,
       "\xEF\xBB\xBF"
       "a\xFFz",
       "a\uFFFDz"},
      {"ASCII in a legacy encoding stays", "text/html; charset=latin1", "plain", "plain"},
      {"legacy bytes decode", "text/html; charset=latin1", "caf\xE9", "café"},
      {"empty body", "text/plain; charset=utf-16le", "", ""},
  };
  for (const auto& c : cases) {
    // Turns the owned optional string into the optional view decode_body takes, keeping nullopt
    // for the rows with no header.
    const auto content_type =
        c.content_type ? std::optional<std::string_view>(*c.content_type) : std::nullopt;
    EXPECT_EQ(decode_body(c.body, content_type), c.text) << c.what;
  }
}

}  // namespace
}  // namespace lumtra::encoding
