// The multi-byte decoders' edge cases: the bytes the standard reads again after an error,
// the ranges of four-byte gb18030, the states of ISO-2022-JP, and the bytes where other
// converters (ICU among them) differ from the standard's indexes.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "platform/text/body_decode.hpp"
#include "byte_strings.hpp"

namespace qv::text {
namespace {

using test::bytes;
using test::kFffd;
// The escape byte that begins each ISO-2022-JP escape sequence in the cases. It is an int so it
// sits in bytes() lists next to character literals such as '$' and 'B', which bytes() narrows back
// to char.
constexpr int kEsc = 0x1B;

// One row of the table: raw input bytes, the encoding label they are decoded under, and the UTF-8
// text the decoder must produce.
struct Case {
  // Only printed with a failure, so rows sharing a name still run, but a failure then can't be
  // traced to one row.
  const char* name;
  // An encoding label such as shift_jis or gbk, spliced into the charset parameter of the content
  // type; the gbk and gb18030 rows differ only here.
  const char* label;
  // Built with bytes() because a string literal with \x81 followed by a letter that is a hex digit
  // would merge both into one escape.
  std::string body;
  // UTF-8 text holding one U+FFFD per error, followed by any byte the decoder reads again. For
  // example, ESC $ B, 24 22, LF, 24 22, ESC ( B, LF gives あ from the first pair, U+FFFD for the
  // line feed inside the two-byte state, あ again, then a plain line feed once ESC ( B returns to
  // ASCII.
  std::string expected;
};

// A recurring rule: when a lead byte is followed by an ASCII trail byte that doesn't complete a
// mapped character, the decoder outputs U+FFFD and then decodes the trail byte on its own. So
// shift_jis 81 20 gives U+FFFD then a space, while 81 AD, whose trail is not ASCII, ends as a
// single U+FFFD.
TEST(LegacyDecoders, FollowTheStandardsAlgorithms) {
  // gb18030 can read up to three bytes again. In 81 30 81 41 the fourth byte is not a digit, so
  // the output is U+FFFD, then 30 as the digit 0, then 81 41 as a two-byte pair giving U+4E04.
  // Four bytes map to a pointer as (b1-0x81)*12600 + (b2-0x30)*1260 + (b3-0x81)*10 + (b4-0x30), so
  // 84 31 A4 39 is 37800+1260+350+9 = 39419, the last pointer of the basic plane.
  const Case cases[] = {
      // Shift_JIS
      {"sjis 0x80 is U+0080", "shift_jis", bytes({0x80}), "\xC2\x80"},
      {"sjis ASCII controls pass", "shift_jis", bytes({0x1A, 0x1C, 0x7F}), "\x1A\x1C\x7F"},
      {"sjis backslash and tilde", "shift_jis", bytes({0x5C, 0x7E}), "\\~"},
      {"sjis half-width katakana", "shift_jis", bytes({0xA1, 0xDF}), "\uFF61\uFF9F"},
      {"sjis never a lead", "shift_jis", bytes({0xA0, 0xFD, 0xFE, 0xFF}), kFffd + kFffd + kFffd + kFffd},
      {"sjis two bytes", "shift_jis", bytes({0x81, 0x41}), "\u3001"},
      {"sjis unmapped pointer", "shift_jis", bytes({0x81, 0xAD}), kFffd},
      {"sjis ASCII trail read again", "shift_jis", bytes({0x81, 0x20}), kFffd + " "},
      {"sjis 0x7F trail read again", "shift_jis", bytes({0x81, 0x7F}), kFffd + "\x7F"},
      {"sjis user-defined area", "shift_jis", bytes({0xF0, 0x40, 0xF9, 0xFC}), "\uE000\uE757"},
      {"sjis IBM extension", "shift_jis", bytes({0xFA, 0x40}), "\u2170"},
      {"sjis lead at the end", "shift_jis", bytes({'a', 0x81}), "a" + kFffd},
      // EUC-JP
      {"euc-jp two bytes", "euc-jp", bytes({0xA4, 0xA2}), "あ"},
      {"euc-jp half-width katakana", "euc-jp", bytes({0x8E, 0xA1}), "\uFF61"},
      {"euc-jp jis0212", "euc-jp", bytes({0x8F, 0xA2, 0xAF}), "\u02D8"},
      {"euc-jp 0x8F then ASCII", "euc-jp", bytes({0x8F, 0x41}), kFffd + "A"},
      {"euc-jp jis0212 then ASCII", "euc-jp", bytes({0x8F, 0xA2, 0x41}), kFffd + "A"},
      {"euc-jp 0x8E past katakana", "euc-jp", bytes({0x8E, 0xE0}), kFffd},
      {"euc-jp lead at the end", "euc-jp", bytes({0xA4}), kFffd},
      {"euc-jp 0x80", "euc-jp", bytes({0x80, 'a'}), kFffd + "a"},
      // EUC-KR
      {"euc-kr first pointer", "euc-kr", bytes({0x81, 0x41}), "\uAC02"},
      {"euc-kr unmapped pointer, ASCII trail", "euc-kr", bytes({0x82, 0x5B}), kFffd + "["},
      {"euc-kr ASCII trail read again", "euc-kr", bytes({0xB0, 0x30}), kFffd + "0"},
      {"euc-kr never a lead", "euc-kr", bytes({0x80, 0xFF}), kFffd + kFffd},
      {"euc-kr lead at the end", "euc-kr", bytes({0xB0}), kFffd},
      // Big5
      {"big5 88 40", "big5", bytes({0x88, 0x40}), "\u31C0"},
      {"big5 letter and macron", "big5", bytes({0x88, 0x62}), "\u00CA\u0304"},
      {"big5 letter and caron", "big5", bytes({0x88, 0x64}), "\u00CA\u030C"},
      {"big5 small letter and macron", "big5", bytes({0x88, 0xA3}), "\u00EA\u0304"},
      {"big5 small letter and caron", "big5", bytes({0x88, 0xA5}), "\u00EA\u030C"},
      {"big5 past the basic plane", "big5", bytes({0x87, 0x45}), "\U00027267"},
      {"big5 ASCII trail read again", "big5", bytes({0xA4, 0x30}), kFffd + "0"},
      {"big5 trail 0x7F read again", "big5", bytes({0xA4, 0x7F}), kFffd + "\x7F"},
      {"big5 0x80", "big5", bytes({0x80}), kFffd},
      {"big5 lead at the end", "big5", bytes({0xA4}), kFffd},
      // gb18030 and gbk
      {"gb18030 A3 A0", "gb18030", bytes({0xA3, 0xA0}), "\u3000"},
      {"gbk A3 A0", "gbk", bytes({0xA3, 0xA0}), "\u3000"},
      {"gb18030 0x80 is the euro sign", "gb18030", bytes({0x80}), "€"},
      {"gb18030 0xFF", "gb18030", bytes({0xFF}), kFffd},
      {"gb18030 first four bytes", "gb18030", bytes({0x81, 0x30, 0x81, 0x30}), "\u0080"},
      {"gb18030 last of the basic plane", "gb18030", bytes({0x84, 0x31, 0xA4, 0x39}), "\uFFFF"},
      {"gb18030 past the basic plane's ranges", "gb18030", bytes({0x84, 0x31, 0xA5, 0x30}), kFffd},
      {"gb18030 first supplementary", "gb18030", bytes({0x90, 0x30, 0x81, 0x30}), "\U00010000"},
      {"gb18030 last supplementary", "gb18030", bytes({0xE3, 0x32, 0x9A, 0x35}), "\U0010FFFF"},
      {"gb18030 past U+10FFFF", "gb18030", bytes({0xE3, 0x32, 0x9A, 0x36}), kFffd},
      {"gb18030 pointer 7457", "gb18030", bytes({0x81, 0x35, 0xF4, 0x37}), "\uE7C7"},
      {"gb18030 fourth byte not a digit", "gb18030", bytes({0x81, 0x30, 0x81, 'A'}), kFffd + "0\u4E04"},
      {"gb18030 third byte not a lead", "gb18030", bytes({0x81, 0x30, 'A'}), kFffd + "0A"},
      {"gb18030 ASCII trail read again", "gb18030", bytes({0x81, 0x20}), kFffd + " "},
      {"gb18030 two bytes at the end", "gb18030", bytes({0x81, 0x30}), kFffd},
      {"gb18030 three bytes at the end", "gb18030", bytes({0x81, 0x30, 0x81}), kFffd},
      // ISO-2022-JP
      {"iso-2022-jp line feed in the two-byte state", "iso-2022-jp",
       bytes({kEsc, '$', 'B', 0x24, 0x22, '\n', 0x24, 0x22, kEsc, '(', 'B', '\n'}), "あ" + kFffd + "あ\n"},
      {"iso-2022-jp line feed after a lead byte", "iso-2022-jp", bytes({kEsc, '$', 'B', 0x24, '\n', 0x24, 0x22}),
       kFffd + "あ"},
      {"iso-2022-jp escape after a lead byte", "iso-2022-jp", bytes({kEsc, '$', 'B', 0x24, kEsc, '(', 'B', 'a'}),
       kFffd + "a"},
      {"iso-2022-jp lead byte at the end", "iso-2022-jp", bytes({kEsc, '$', '@', 0x24}), kFffd},
      {"iso-2022-jp unmapped pointer", "iso-2022-jp", bytes({kEsc, '$', 'B', 0x22, 0x2F}), kFffd},
      {"iso-2022-jp roman", "iso-2022-jp", bytes({kEsc, '(', 'J', 0x5C, 0x7E, 'a'}), "¥‾a"},
      {"iso-2022-jp katakana", "iso-2022-jp", bytes({kEsc, '(', 'I', 0x21, 0x5F, 0x60}), "\uFF61\uFF9F" + kFffd},
      {"iso-2022-jp two escapes in a row", "iso-2022-jp", bytes({kEsc, '(', 'J', kEsc, '(', 'B', 'a'}), kFffd + "a"},
      {"iso-2022-jp an escape at the start", "iso-2022-jp", bytes({kEsc, '(', 'B', 'a'}), "a"},
      {"iso-2022-jp escape and nothing", "iso-2022-jp", bytes({kEsc, '$', 'B'}), ""},
      {"iso-2022-jp unknown escape", "iso-2022-jp", bytes({kEsc, 'x'}), kFffd + "x"},
      {"iso-2022-jp unknown escape final", "iso-2022-jp", bytes({kEsc, '(', 'x'}), kFffd + "(x"},
      {"iso-2022-jp unknown escape in katakana", "iso-2022-jp", bytes({kEsc, '(', 'I', kEsc, '(', 'x'}),
       kFffd + "\uFF68" + kFffd},
      {"iso-2022-jp escape at the end", "iso-2022-jp", bytes({'a', kEsc}), "a" + kFffd},
      {"iso-2022-jp half an escape at the end", "iso-2022-jp", bytes({kEsc, '('}), kFffd + "("},
      {"iso-2022-jp shift out and in", "iso-2022-jp", bytes({0x0E, 0x0F}), kFffd + kFffd},
      {"iso-2022-jp high bytes", "iso-2022-jp", bytes({0x80, 0xA4, 0xA2}), kFffd + kFffd + kFffd},
      // Single-byte indexes where other tables fill gaps
      {"windows-1253 0xAA", "windows-1253", bytes({0xAA}), kFffd},
      {"windows-1253 0xA2", "windows-1253", bytes({0xA2}), "\u0386"},
      {"windows-874 0xDB", "windows-874", bytes({0xDB, 0xFC}), kFffd + kFffd},
      {"windows-1255 0xCA", "windows-1255", bytes({0xCA}), "\u05BA"},
      {"koi8-u 0xAE", "koi8-u", bytes({0xAE, 0xBE}), "ўЎ"},
  };
  // Each row is decoded on its own, and its name goes with any failure; EXPECT_EQ lets the loop
  // continue, so one run reports every mismatching row.
  for (const Case& c : cases) {
    // The label reaches the decoder as the charset parameter of a text/xml content type.
    EXPECT_EQ(decode_body(c.body, std::string("text/xml; charset=") + c.label), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace qv::text
