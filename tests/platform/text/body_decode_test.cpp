/*
 * Drives decode_body, which turns a response body into UTF-8 using its Content-Type. The tests
 * cover finding the charset parameter in the media type, a leading byte order mark that beats any
 * label, and the replacement of malformed UTF-8 and UTF-16. They also cover legacy single- and
 * multi-byte encodings reached through their labels, long inputs, and agreement between passing a
 * string and a view. A label that cannot be read, or is unknown, leaves the body decoded as UTF-8.
 */
#include <gtest/gtest.h>

#include "platform/text/body_decode.hpp"
#include "byte_strings.hpp"

namespace qv::text {
namespace {

using test::bytes;
using test::kFffd;

TEST(DecodeBody, FindsTheCharsetOfTheMediaType) {
  // 0xE9 0x80 is "é€" in windows-1252 and one truncated sequence in UTF-8.
  const std::string latin = bytes({0xE9, 0x80});
  const std::string as_1252 = "é€";
  const std::string as_utf8 = kFffd;
  struct Case {
    const char* content_type;
    const std::string& expected;
  };
  // Each case decodes the same two bytes, so the output shows only which encoding was picked: "é€"
  // means a windows-1252 label was found (US-ASCII and ansi_x3.4-1968 included), and kFffd means
  // UTF-8. Quoting allows inner spaces, a tab and a backslash escape, and the value is trimmed.
  // The first charset wins, and a colon needs quotes. A missing type or subtype, a space before an
  // unquoted value, an unclosed quote, a control or non-ASCII byte anywhere, or a misspelled name
  // drops the label.
  const Case cases[] = {
      {"", as_utf8},
      {"text/xml", as_utf8},
      {"text/xml; charset=ISO-8859-1", as_1252},
      {"text/xml;charset=latin1", as_1252},
      {"TEXT/XML; CHARSET=US-ASCII", as_1252},
      {"text/xml; charset=\"windows-1252\"", as_1252},
      {"text/xml; charset=\" ascii\t\"", as_1252},
      {"text/xml; charset=\"lat\\in1\"", as_1252},
      {"text/xml; a=b; charset=cp1252; c=\"d;e\"", as_1252},
      {"text/xml; charset=l1; charset=utf-8", as_1252},
      {"text/xml; charset=\"iso_8859-1:1987\";", as_1252},
      {"text/xml; charset=iso_8859-1:1987", as_utf8},  // a colon is no token character
      {"text/xml ; charset=x-cp1252", as_1252},
      {"  text/xml;;charset=ansi_x3.4-1968  ", as_1252},
      {"text/xml; charset=klingon", as_utf8},
      {"text/xml; charset=", as_utf8},
      {"text/xml; charset= latin1", as_utf8},
      {"text/xml; charset=\"latin1", as_utf8},
      {"text/xml; charset", as_utf8},
      {"text; charset=latin1", as_utf8},
      {"/xml; charset=latin1", as_utf8},
      {"text/; charset=latin1", as_utf8},
      {"text/xml charset=latin1", as_utf8},
      {"text/xml; char set=latin1", as_utf8},
      {"text/xml; charset=latin1; x=\xC3\xA9", as_utf8},
      {"text/xml; charset=latin1\x01", as_utf8},
      {"text/xml; charsets=latin1", as_utf8},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_body(latin, c.content_type), c.expected) << c.content_type;
}

TEST(DecodeBody, AByteOrderMarkWinsAndIsDropped) {
  struct Case {
    const char* name;
    std::string body;
    const char* content_type;
    std::string expected;
  };
  // The mark is removed and picks the encoding even against a conflicting label or the replacement
  // label. Only the first mark is removed, and a body that is only a mark decodes to nothing. Two
  // bytes of a three-byte mark are no mark at all, so they decode as truncated UTF-8 into one
  // kFffd.
  const Case cases[] = {
      {"UTF-8 mark", bytes({0xEF, 0xBB, 0xBF, 'a', 0xC3, 0xA9}), "text/xml; charset=latin1", "aé"},
      {"UTF-16LE mark over utf-8", bytes({0xFF, 0xFE, 'A', 0, 0xE9, 0}), "text/xml; charset=utf-8", "Aé"},
      {"UTF-16BE mark", bytes({0xFE, 0xFF, 0, 'A', 0x20, 0xAC}), "", "A€"},
      {"UTF-16LE mark over utf-16be", bytes({0xFF, 0xFE, 'A', 0}), "text/xml; charset=utf-16be", "A"},
      {"mark over the replacement encoding", bytes({0xEF, 0xBB, 0xBF, 'o', 'k'}), "text/xml; charset=iso-2022-kr",
       "ok"},
      {"only the first mark", bytes({0xEF, 0xBB, 0xBF, 0xEF, 0xBB, 0xBF}), "", "\xEF\xBB\xBF"},
      {"a mark alone", bytes({0xFE, 0xFF}), "", ""},
      {"half a mark", bytes({0xEF, 0xBB}), "", kFffd},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_body(c.body, c.content_type), c.expected) << c.name;
}

TEST(DecodeBody, ReplacesMalformedUtf8PerMaximalSubpart) {
  struct Case {
    const char* name;
    std::string body;
    std::string expected;
  };
  // A truncated but otherwise valid sequence becomes one kFffd, as when three bytes of a four-byte
  // sequence come before "A". Overlong forms, surrogates, values past U+10FFFF and bytes that
  // never lead a sequence are replaced byte by byte. A lead followed by another lead loses only
  // the first.
  const Case cases[] = {
      {"valid", "Ünï 😀 plain ascii", "Ünï 😀 plain ascii"},
      {"stray continuation", bytes({'a', 0x80, 'b'}), "a" + kFffd + "b"},
      {"truncated at the end", bytes({'a', 0xE2, 0x82}), "a" + kFffd},
      {"truncated before ASCII", bytes({0xF0, 0x9F, 0x98, 'A'}), kFffd + "A"},
      {"overlong two bytes", bytes({0xC0, 0xAF}), kFffd + kFffd},
      {"overlong four bytes", bytes({0xF0, 0x80, 0x80, 0x80}), kFffd + kFffd + kFffd + kFffd},
      {"surrogate", bytes({0xED, 0xA0, 0x80}), kFffd + kFffd + kFffd},
      {"above U+10FFFF", bytes({0xF4, 0x90, 0x80, 0x80}), kFffd + kFffd + kFffd + kFffd},
      {"never a lead", bytes({0xF8, 0xFF, 0xC1}), kFffd + kFffd + kFffd},
      {"lead then lead", bytes({0xC3, 0xC3, 0xA9}), kFffd + "é"},
      {"highest and lowest", bytes({0xF4, 0x8F, 0xBF, 0xBF, 0xE0, 0xA0, 0x80}), "\xF4\x8F\xBF\xBF\xE0\xA0\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_body(c.body, "text/xml; charset=utf-8"), c.expected) << c.name;
}

TEST(DecodeBody, DecodesUtf16ByTheStandard) {
  struct Case {
    const char* name;
    std::string body;
    const char* label;
    std::string expected;
  };
  // With the utf-16 and unicode labels the bytes are read little-endian. A lone trail surrogate, a
  // lead without a trail, or an odd final byte each give one kFffd. A plain unit after a lead
  // surrogate is still decoded, and a lead surrogate followed by a lone byte yields a single
  // kFffd.
  const Case cases[] = {
      {"utf-16 means little endian", bytes({'A', 0, 'B', 0}), "utf-16", "AB"},
      {"unicode label", bytes({0xAC, 0x20}), "unicode", "€"},
      {"big endian label", bytes({0, 'A', 0x20, 0xAC}), "unicodefffe", "A€"},
      {"surrogate pair", bytes({0x3D, 0xD8, 0x00, 0xDE}), "utf-16le", "😀"},
      {"odd byte at the end", bytes({'A', 0, 'B'}), "utf-16le", "A" + kFffd},
      {"lead surrogate at the end", bytes({'A', 0, 0x3D, 0xD8}), "utf-16le", "A" + kFffd},
      {"lead surrogate before a unit", bytes({0x3D, 0xD8, 'A', 0}), "utf-16le", kFffd + "A"},
      {"lone trail surrogate", bytes({0x00, 0xDE, 'A', 0}), "utf-16le", kFffd + "A"},
      {"lead surrogate and odd byte", bytes({0x3D, 0xD8, 'A'}), "utf-16le", kFffd},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_body(c.body, std::string("text/xml; charset=") + c.label), c.expected) << c.name;
  }
}

TEST(DecodeBody, DecodesLegacyEncodingsByTheirLabels) {
  struct Case {
    const char* label;
    std::string body;
    std::string expected;
  };
  // Labels are matched ignoring case and surrounding spaces, and "latin9" is unknown, so its two
  // bytes decode as UTF-8. Bytes with no mapping become kFffd, the replacement label turns a
  // nonempty body into one kFffd, and an empty body stays empty.
  const Case cases[] = {
      {"windows-1252", bytes({0x80, 0x81, 0x9F, 0xFF}), "€\xC2\x81Ÿÿ"},
      {"latin2", bytes({0xA1, 0xFF}), "Ą˙"},
      {"iso-8859-3", bytes({'a', 0xA5, 'b'}), "a" + kFffd + "b"},
      {"cyrillic", bytes({0xB0}), "А"},
      {"arabic", bytes({0xC7}), "ا"},
      {"greek", bytes({0xE1}), "α"},
      {"hebrew", bytes({0xE0}), "א"},
      {"logical", bytes({0xE0}), "א"},
      {"latin6", bytes({0xA1}), "Ą"},
      {"iso-8859-13", bytes({0xC0}), "Ą"},
      {"iso-8859-14", bytes({0xA1}), "Ḃ"},
      {"l9", bytes({0xA4}), "€"},
      {"latin9", bytes({0xC3, 0xA9}), "é"},  // not a label of the standard
      {"iso-8859-16", bytes({0xA4, 0xAA, 0xDE, 0x85}), "€ȘȚ\xC2\x85"},
      {"koi8-r", bytes({0xC1, 0xE1}), "аА"},
      {"koi8-u", bytes({0xA4, 0xAE, 0xBE}), "єўЎ"},
      {"koi8-ru", bytes({0xAE}), "ў"},
      {"mac", bytes({0x80, 0xDB}), "Ä€"},
      {"x-mac-cyrillic", bytes({0x80}), "А"},
      {"866", bytes({0x80}), "А"},
      {"tis-620", bytes({0xA1, 0xDB}), "ก" + kFffd},
      {"cp1250", bytes({0x8A}), "Š"},
      {"cp1251", bytes({0xC0}), "А"},
      {"latin5", bytes({0xD0}), "Ğ"},
      {"cp1253", bytes({0xE1}), "α"},
      {"cp1255", bytes({0xE0, 0xCA, 0xD9}), "א\u05BA" + kFffd},
      {"cp1256", bytes({0xC7}), "ا"},
      {"cp1257", bytes({0xC0}), "Ą"},
      {"cp1258", bytes({0xC3}), "Ă"},
      {"x-user-defined", bytes({'A', 0x80, 0xFF}), "A\xEF\x9E\x80\xEF\x9F\xBF"},
      {"shift_jis", bytes({0x82, 0xA0, 'A'}), "あA"},
      {"sjis", bytes({0x82}), kFffd},
      {"euc-jp", bytes({0xA4, 0xA2}), "あ"},
      {"iso-2022-jp", bytes({0x1B, '$', 'B', 0x24, 0x22, 0x1B, '(', 'B', 'x'}), "あx"},
      {"gbk", bytes({0xC4, 0xE3, 0x80}), "你€"},
      {"gb18030", bytes({0x81, 0x30, 0x81, 0x30, 0x80}), "\xC2\x80€"},
      {"big5", bytes({0xA4, 0x40}), "一"},
      {"euc-kr", bytes({0xB0, 0xA1}), "가"},
      {"replacement", bytes({'a', 'b'}), kFffd},
      {"hz-gb-2312", bytes({}), ""},
      {" UTF-8 ", bytes({0xC3, 0xA9}), "é"},
      {"Unicode-1-1-UTF-8", bytes({0xC3, 0xA9}), "é"},
  };
  for (const Case& c : cases) {
    // The label is quoted so that " UTF-8 " survives media-type parsing, which rejects a space
    // before an unquoted value.
    const std::string content_type = std::string("text/xml; charset=\"") + c.label + "\"";
    EXPECT_EQ(decode_body(c.body, content_type), c.expected) << c.label;
  }
}

TEST(DecodeBody, KeepsLongTextsWhole) {
  std::string text;
  // 100000 lines mixing two-, three- and four-byte characters must come back unchanged, so a
  // length limit or a split inside a sequence would show here.
  for (int i = 0; i < 100000; ++i) text += "Ünï 😀 " + std::to_string(i) + "\n";
  EXPECT_EQ(decode_body(text, "text/xml"), text);

  // Many characters outside the basic plane.
  std::string gb;
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    gb += bytes({0x94, 0x39, 0xFC, 0x36});  // U+1F600 in gb18030
    expected += "😀";
  }
  EXPECT_EQ(decode_body(gb, "text/xml; charset=gb18030"), expected);
}

TEST(DecodeBody, TakingTheBytesOverGivesTheSameText) {
  struct Case {
    const char* name;
    std::string body;
    const char* content_type;
  };
  // Each case takes a different decoding path: plain UTF-8, a UTF-8 mark, invalid UTF-8, a legacy
  // label, a UTF-16 mark and an empty body. The owning string and the view must give equal text on
  // each.
  const Case cases[] = {
      {"valid UTF-8", "Ünï 😀", "text/xml"},
      {"UTF-8 mark", bytes({0xEF, 0xBB, 0xBF, 'a'}), "text/xml; charset=latin1"},
      {"invalid UTF-8", bytes({'a', 0xFF}), "text/xml"},
      {"legacy label", bytes({0xE9}), "text/xml; charset=latin1"},
      {"UTF-16 mark", bytes({0xFF, 0xFE, 'a', 0}), "text/xml"},
      {"empty", "", "text/xml"},
  };
  for (const Case& c : cases) {
    const std::string_view view = c.body;
    EXPECT_EQ(decode_body(std::string(c.body), c.content_type), decode_body(view, c.content_type)) << c.name;
  }
}

}  // namespace
}  // namespace qv::text
