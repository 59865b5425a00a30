// Turning an answer body into text as a browser would: the charset label of the media type,
// the WHATWG Encoding Standard's label table and decoders, a byte-order mark first.

#include <unicode/ucnv_cb.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "odoo/c_handles.hpp"
#include "odoo/http_transport.hpp"
#include "platform/value/text.hpp"

namespace qv::odoo {
namespace {

// How bytes become text. The utf8, utf16 and x_user_defined decoders are written here; single_byte
// uses a cached 128-entry table for the upper half; icu streams through an ICU converter;
// replacement gives one U+FFFD for any non-empty body.
enum class Decoder : std::uint8_t { utf8, utf16le, utf16be, replacement, x_user_defined, single_byte, icu };

// A byte whose meaning in the standard's index differs from ICU's table; 0 marks a byte
// the index leaves unmapped (decoded as U+FFFD).
struct ByteOverride {
  unsigned char byte;
  char16_t code_point;
};

// One decoder as the standard names it: which decoding routine runs and the data that routine
// needs.
struct Encoding {
  Decoder decoder;
  const char* icu_name;  // the ICU converter whose table matches the standard's index
  // Applied last, over whatever ICU gave for those bytes; empty for most encodings.
  std::span<const ByteOverride> overrides = {};
};

// ICU maps the unassigned windows-874 bytes into the private use area.
constexpr ByteOverride kWindows874Overrides[] = {{0xDB, 0}, {0xDC, 0}, {0xDD, 0}, {0xDE, 0},
                                                 {0xFC, 0}, {0xFD, 0}, {0xFE, 0}, {0xFF, 0}};
// The standard's KOI8-U has the Belarusian short u of KOI8-RU in place of two box characters.
constexpr ByteOverride kKoi8uOverrides[] = {{0xAE, 0x045E}, {0xBE, 0x040E}};
constexpr ByteOverride kWindows1255Overrides[] = {{0xCA, 0x05BA}};
// ICU has no ISO-8859-16; its bytes 0xA0 to 0xFF by the standard's index, the rest as
// Latin-1 (0x80 to 0x9F are the C1 controls).
constexpr ByteOverride kIso8859_16Overrides[] = {
    {0xA1, 0x0104}, {0xA2, 0x0105}, {0xA3, 0x0141}, {0xA4, 0x20AC}, {0xA5, 0x201E}, {0xA6, 0x0160}, {0xA8, 0x0161},
    {0xAA, 0x0218}, {0xAC, 0x0179}, {0xAE, 0x017A}, {0xAF, 0x017B}, {0xB2, 0x010C}, {0xB3, 0x0142}, {0xB4, 0x017D},
    {0xB5, 0x201D}, {0xB8, 0x017E}, {0xB9, 0x010D}, {0xBA, 0x0219}, {0xBC, 0x0152}, {0xBD, 0x0153}, {0xBE, 0x0178},
    {0xBF, 0x017C}, {0xC3, 0x0102}, {0xC5, 0x0106}, {0xD0, 0x0110}, {0xD1, 0x0143}, {0xD5, 0x0150}, {0xD7, 0x015A},
    {0xD8, 0x0170}, {0xDD, 0x0118}, {0xDE, 0x021A}, {0xE3, 0x0103}, {0xE5, 0x0107}, {0xF0, 0x0111}, {0xF1, 0x0144},
    {0xF5, 0x0151}, {0xF7, 0x015B}, {0xF8, 0x0171}, {0xFD, 0x0119}, {0xFE, 0x021B},
};

// These have no ICU name; decode_as handles them without a converter.
constexpr Encoding kUtf8{Decoder::utf8, nullptr};
constexpr Encoding kUtf16le{Decoder::utf16le, nullptr};
constexpr Encoding kUtf16be{Decoder::utf16be, nullptr};
constexpr Encoding kReplacement{Decoder::replacement, nullptr};
constexpr Encoding kUserDefined{Decoder::x_user_defined, nullptr};
// With no ICU name, the table starts with each upper byte mapped to the code point of the same
// value, and the listed bytes are then replaced.
constexpr Encoding kIso8859_16{Decoder::single_byte, nullptr, kIso8859_16Overrides};
constexpr Encoding kIbm866{Decoder::single_byte, "ibm-866_P100-1995"};
constexpr Encoding kIso8859_2{Decoder::single_byte, "ibm-912_P100-1995"};
constexpr Encoding kIso8859_3{Decoder::single_byte, "ibm-913_P100-2000"};
constexpr Encoding kIso8859_4{Decoder::single_byte, "ibm-914_P100-1995"};
constexpr Encoding kIso8859_5{Decoder::single_byte, "ibm-915_P100-1995"};
constexpr Encoding kIso8859_6{Decoder::single_byte, "ibm-1089_P100-1995"};
constexpr Encoding kIso8859_7{Decoder::single_byte, "ibm-9005_X110-2007"};
constexpr Encoding kIso8859_8{Decoder::single_byte, "ibm-5012_P100-1999"};  // also ISO-8859-8-I: same decoder
constexpr Encoding kIso8859_10{Decoder::single_byte, "iso-8859_10-1998"};
constexpr Encoding kIso8859_13{Decoder::single_byte, "ibm-921_P100-1995"};
constexpr Encoding kIso8859_14{Decoder::single_byte, "iso-8859_14-1998"};
constexpr Encoding kIso8859_15{Decoder::single_byte, "ibm-923_P100-1998"};
constexpr Encoding kKoi8r{Decoder::single_byte, "ibm-878_P100-1996"};
constexpr Encoding kKoi8u{Decoder::single_byte, "ibm-1168_P100-2002", kKoi8uOverrides};
constexpr Encoding kMacintosh{Decoder::single_byte, "macos-0_2-10.2"};
constexpr Encoding kMacCyrillic{Decoder::single_byte, "macos-7_3-10.2"};
constexpr Encoding kWindows874{Decoder::single_byte, "windows-874-2000", kWindows874Overrides};
constexpr Encoding kWindows1250{Decoder::single_byte, "ibm-5346_P100-1998"};
constexpr Encoding kWindows1251{Decoder::single_byte, "ibm-5347_P100-1998"};
constexpr Encoding kWindows1252{Decoder::single_byte, "ibm-5348_P100-1997"};
constexpr Encoding kWindows1253{Decoder::single_byte, "ibm-5349_P100-1998"};
constexpr Encoding kWindows1254{Decoder::single_byte, "ibm-5350_P100-1998"};
constexpr Encoding kWindows1255{Decoder::single_byte, "ibm-9447_P100-2002", kWindows1255Overrides};
constexpr Encoding kWindows1256{Decoder::single_byte, "ibm-9448_X100-2005"};
constexpr Encoding kWindows1257{Decoder::single_byte, "ibm-9449_P100-2002"};
constexpr Encoding kWindows1258{Decoder::single_byte, "ibm-5354_P100-1998"};
// The standard decodes gbk with the gb18030 decoder.
constexpr Encoding kGb18030{Decoder::icu, "gb18030"};
constexpr Encoding kBig5{Decoder::icu, "ibm-1375_P100-2008"};
constexpr Encoding kEucJp{Decoder::icu, "euc-jp-2007"};
constexpr Encoding kIso2022Jp{Decoder::icu, "ISO_2022,locale=ja,version=0"};
constexpr Encoding kShiftJis{Decoder::icu, "ibm-943_P15A-2003"};
constexpr Encoding kEucKr{Decoder::icu, "windows-949-2000"};

// One row of the label table. Several labels point at one Encoding object, and that address is
// also the key of the single-byte table cache.
struct Label {
  std::string_view label;
  const Encoding* encoding;
};

// Every label of the Encoding Standard, sorted by label for the binary search.
constexpr Label kLabels[] = {
    {"866", &kIbm866},
    {"ansi_x3.4-1968", &kWindows1252},
    {"arabic", &kIso8859_6},
    {"ascii", &kWindows1252},
    {"asmo-708", &kIso8859_6},
    {"big5", &kBig5},
    {"big5-hkscs", &kBig5},
    {"chinese", &kGb18030},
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
    {"csgb2312", &kGb18030},
    {"csibm866", &kIbm866},
    {"csiso2022jp", &kIso2022Jp},
    {"csiso2022kr", &kReplacement},
    {"csiso58gb231280", &kGb18030},
    {"csiso88596e", &kIso8859_6},
    {"csiso88596i", &kIso8859_6},
    {"csiso88598e", &kIso8859_8},
    {"csiso88598i", &kIso8859_8},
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
    {"cskoi8r", &kKoi8r},
    {"csksc56011987", &kEucKr},
    {"csmacintosh", &kMacintosh},
    {"csshiftjis", &kShiftJis},
    {"csunicode", &kUtf16le},
    {"cyrillic", &kIso8859_5},
    {"dos-874", &kWindows874},
    {"ecma-114", &kIso8859_6},
    {"ecma-118", &kIso8859_7},
    {"elot_928", &kIso8859_7},
    {"euc-jp", &kEucJp},
    {"euc-kr", &kEucKr},
    {"gb18030", &kGb18030},
    {"gb2312", &kGb18030},
    {"gb_2312", &kGb18030},
    {"gb_2312-80", &kGb18030},
    {"gbk", &kGb18030},
    {"greek", &kIso8859_7},
    {"greek8", &kIso8859_7},
    {"hebrew", &kIso8859_8},
    {"hz-gb-2312", &kReplacement},
    {"ibm819", &kWindows1252},
    {"ibm866", &kIbm866},
    {"iso-10646-ucs-2", &kUtf16le},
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
    {"iso-8859-8-i", &kIso8859_8},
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
    {"iso-ir-58", &kGb18030},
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
    {"koi", &kKoi8r},
    {"koi8", &kKoi8r},
    {"koi8-r", &kKoi8r},
    {"koi8-ru", &kKoi8u},
    {"koi8-u", &kKoi8u},
    {"koi8_r", &kKoi8r},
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
    {"logical", &kIso8859_8},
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
    {"ucs-2", &kUtf16le},
    {"unicode", &kUtf16le},
    {"unicode-1-1-utf-8", &kUtf8},
    {"unicode11utf8", &kUtf8},
    {"unicode20utf8", &kUtf8},
    {"unicodefeff", &kUtf16le},
    {"unicodefffe", &kUtf16be},
    {"us-ascii", &kWindows1252},
    {"utf-16", &kUtf16le},
    {"utf-16be", &kUtf16be},
    {"utf-16le", &kUtf16le},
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
    {"x-gbk", &kGb18030},
    {"x-mac-cyrillic", &kMacCyrillic},
    {"x-mac-roman", &kMacintosh},
    {"x-mac-ukrainian", &kMacCyrillic},
    {"x-sjis", &kShiftJis},
    {"x-unicode20utf8", &kUtf8},
    {"x-user-defined", &kUserDefined},
    {"x-x-big5", &kBig5},
};

// The replacement character as UTF-8 bytes, appended by every hand-written decoder here in place
// of bad input.
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Encodes one code point as one to four UTF-8 bytes, chosen by its range. There is no range check,
// and the callers here pass at most 0x10FFFF. Example: 0xE9 gives 0xC3 0xA9.
void append_code_point(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The tchar set of RFC 9110, which both parameter names and unquoted values must use.
bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Only `a` is folded, so `lower` must already be lowercase; strings of different sizes never
// match.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view lower) {
  return a.size() == lower.size() && std::equal(a.begin(), a.end(), lower.begin(), [](char x, char y) {
           return (x >= 'A' && x <= 'Z' ? static_cast<char>(x - 'A' + 'a') : x) == y;
         });
}

// The charset parameter of a media type (RFC 9110: type "/" subtype *( OWS ";" OWS
// [ name "=" ( token / quoted-string ) ] )), or none when the value is not one.
std::optional<std::string> charset_parameter(std::string_view header) {
  // Any byte outside visible ASCII and tab rejects the whole header before parsing starts.
  for (const char c : header) {
    const auto byte = static_cast<unsigned char>(c);
    if (!((byte >= 0x20 && byte <= 0x7E) || byte == '\t')) return std::nullopt;
  }
  std::size_t i = 0;
  const std::size_t n = header.size();
  // The two lambdas share the cursor i. token advances i past a run of tchar and returns that run,
  // which is empty when there is none.
  const auto skip_blanks = [&] {
    while (i < n && (header[i] == ' ' || header[i] == '\t')) ++i;
  };
  const auto token = [&] {
    const std::size_t start = i;
    while (i < n && is_token_char(header[i])) ++i;
    return header.substr(start, i - start);
  };
  skip_blanks();
  // Leading blanks are allowed, but none between type, "/" and subtype: "text /xml" gives none.
  if (token().empty() || i >= n || header[i] != '/') return std::nullopt;
  ++i;
  if (token().empty()) return std::nullopt;

  std::optional<std::string> charset;
  for (;;) {
    skip_blanks();
    // Ending after the subtype or after a parameter returns whatever charset was found, or none if
    // there was none.
    if (i >= n) return charset;
    // Anything but ";" after a parameter rejects the header, so "text/xml charset=x" gives none.
    if (header[i] != ';') return std::nullopt;
    ++i;
    skip_blanks();
    if (i >= n) return charset;
    // Empty parameters such as ";;" are skipped.
    if (header[i] == ';') continue;
    const std::string_view name = token();
    // A parameter needs a name and "=": "text/xml; charset" gives none.
    if (name.empty() || i >= n || header[i] != '=') return std::nullopt;
    ++i;
    std::string value;
    // A quoted-string drops its quotes and keeps the byte after each backslash, so charset="utf-8"
    // yields utf-8. A backslash at the very end or a missing closing quote rejects the header.
    if (i < n && header[i] == '"') {
      ++i;
      bool closed = false;
      while (i < n) {
        const char c = header[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c == '\\') {
          if (i >= n) return std::nullopt;
          value.push_back(header[i++]);
        } else {
          value.push_back(c);
        }
      }
      if (!closed) return std::nullopt;
    } else {
      // An unquoted value must be a non-empty token, so "charset=" followed by nothing or by a
      // blank gives none.
      const std::string_view bare = token();
      if (bare.empty()) return std::nullopt;
      value.assign(bare);
    }
    // Names compare without ASCII case and the first charset wins. Later parameters are still
    // parsed, so a malformed one after it still rejects the header.
    if (!charset && equals_ignoring_ascii_case(name, "charset")) charset = std::move(value);
  }
}

// The Encoding for a charset label, or null when the label is unknown; sniff then falls back to
// UTF-8.
const Encoding* encoding_for_label(std::string_view label) {
  const auto is_ascii_white_space = [](char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; };
  while (!label.empty() && is_ascii_white_space(label.front())) label.remove_prefix(1);
  while (!label.empty() && is_ascii_white_space(label.back())) label.remove_suffix(1);
  // Only ASCII white space is trimmed and only ASCII letters are lowercased, so " UTF-8 " finds
  // "utf-8".
  std::string lower(label);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // The binary search relies on kLabels being in std::string_view order; an entry added out of
  // order can make labels near it unfindable.
  const auto* entry =
      std::lower_bound(std::begin(kLabels), std::end(kLabels), lower,
                       [](const Label& item, const std::string& wanted) { return item.label < wanted; });
  if (entry == std::end(kLabels) || entry->label != lower) return nullptr;
  return entry->encoding;
}

// A malformed sequence is replaced by one U+FFFD per maximal subpart; the byte that shows
// a sequence to be broken is not consumed by it.
std::string decode_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    // An ASCII run is copied as one block. After its first byte, eight bytes at a time are tested:
    // memcpy avoids an unaligned read and the mask tests the top bit of each byte. The tail of the
    // run is then checked byte by byte.
    if (s[i] < 0x80) {
      std::size_t j = i + 1;
      while (j + 8 <= n) {
        std::uint64_t word;
        std::memcpy(&word, s + j, 8);
        if ((word & 0x8080808080808080ULL) != 0) break;
        j += 8;
      }
      while (j < n && s[j] < 0x80) ++j;
      out.append(bytes.data() + i, j - i);
      i = j;
      continue;
    }
    const unsigned char lead = s[i];
    std::size_t needed = 0;
    // Only the first continuation byte has a narrower range. This rules out overlong forms after
    // E0 and F0, surrogates after ED and values above 0x10FFFF after F4; the loop resets the range
    // to 80..BF once that byte is accepted.
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    // Lead bytes C2 to F4 start a sequence of one to three continuation bytes. C0, C1, F5 to FF
    // and a stray continuation byte fall to the else branch and give one U+FFFD each.
    if (lead >= 0xC2 && lead <= 0xDF) {
      needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      needed = 2;
      if (lead == 0xE0) lower = 0xA0;
      if (lead == 0xED) upper = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      needed = 3;
      if (lead == 0xF0) lower = 0x90;
      if (lead == 0xF4) upper = 0x8F;
    } else {
      out.append(kReplacementCharacter);
      ++i;
      continue;
    }
    // j walks the continuation bytes and stops at the first one outside the allowed range or at
    // the end of input.
    std::size_t j = i + 1;
    std::size_t seen = 0;
    while (seen < needed && j < n && s[j] >= lower && s[j] <= upper) {
      lower = 0x80;
      upper = 0xBF;
      ++j;
      ++seen;
    }
    // A complete sequence is copied as it stands. Otherwise the lead and the continuation bytes
    // accepted so far become one U+FFFD, and i resumes at the byte that broke the sequence.
    // Example: E0 80 gives two, E0 alone because 80 is below A0, then 80 as a stray byte; E2 82 at
    // the end gives one.
    if (seen == needed) {
      out.append(bytes.data() + i, j - i);
    } else {
      out.append(kReplacementCharacter);
    }
    i = j;
  }
  return out;
}

// Pairs the 16-bit units, read in the chosen byte order, into code points; a high surrogate waits
// for the next unit.
std::string decode_utf16(std::string_view bytes, bool big_endian) {
  std::string out;
  out.reserve(bytes.size());
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  char16_t lead_surrogate = 0;
  std::size_t i = 0;
  // The loop takes whole units only; an odd last byte is left for the check after it.
  for (; i + 1 < bytes.size(); i += 2) {
    const char16_t unit =
        big_endian ? static_cast<char16_t>(s[i] << 8 | s[i + 1]) : static_cast<char16_t>(s[i + 1] << 8 | s[i]);
    // A high surrogate not followed by a low one becomes U+FFFD, so D800 0041 gives U+FFFD then A.
    if (lead_surrogate != 0) {
      const char16_t lead = lead_surrogate;
      lead_surrogate = 0;
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        // Example: D800 DC00 gives 0x10000.
        append_code_point(out, 0x10000 + ((static_cast<char32_t>(lead) - 0xD800) << 10) + (unit - 0xDC00));
        continue;
      }
      out.append(kReplacementCharacter);  // and the unit is read again below
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      lead_surrogate = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      // A low surrogate with no high one before it is replaced.
      out.append(kReplacementCharacter);
    } else {
      append_code_point(out, unit);
    }
  }
  // A dangling high surrogate and an odd last byte together still give only one U+FFFD.
  if (lead_surrogate != 0 || i < bytes.size()) out.append(kReplacementCharacter);
  return out;
}

// ASCII stays as it is; each byte from 0x80 up maps to U+F780 plus its offset, so 0x80 gives
// U+F780 and 0xFF gives U+F7FF.
std::string decode_user_defined(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    append_code_point(out, byte < 0x80 ? byte : 0xF780 + (byte - 0x80));
  }
  return out;
}

// Passed to the ICU callback so that it knows whether the gb18030 euro rule applies.
struct IcuContext {
  bool gb18030;
};

// Every malformed or unmapped sequence becomes U+FFFD (ICU would otherwise give U+001A for
// some), except the lone byte 0x80, which the standard's gb18030 decoder reads as the euro sign.
void replace_malformed(const void* context, UConverterToUnicodeArgs* args, const char* units, int32_t length,
                       UConverterCallbackReason reason, UErrorCode* error) {
  // Reasons past UCNV_IRREGULAR are ICU's reset, close and clone calls, which carry no bytes to
  // replace.
  if (reason > UCNV_IRREGULAR) return;
  const auto* icu = static_cast<const IcuContext*>(context);
  // units holds the bytes ICU could not convert. Only a single 0x80 byte gets the euro sign; a
  // longer sequence that starts with 0x80 still gets U+FFFD.
  const UChar replacement = (icu->gb18030 && length == 1 && units[0] == '\x80') ? UChar{0x20AC} : UChar{0xFFFD};
  *error = U_ZERO_ERROR;
  // Clearing the error tells ICU the sequence is handled, and conversion goes on after the written
  // unit.
  ucnv_cbToUWriteUChars(args, &replacement, 1, 0, error);
}

// Turns ICU's UTF-16 output into UTF-8; a surrogate pair may arrive split across two
// buffers, so a lead surrogate waits for the next unit.
class Utf16ToUtf8 {
 public:
  // Appends to a string it does not own, so that string must outlive the sink.
  explicit Utf16ToUtf8(std::string& out) : out_(out) {}

  // Pairs surrogates as decode_utf16 does, but the pending high surrogate lives in the object, so
  // it survives between ICU output buffers.
  void put(char16_t unit) {
    if (pending_ != 0) {
      const char16_t lead = pending_;
      pending_ = 0;
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        append_code_point(out_, 0x10000 + ((static_cast<char32_t>(lead) - 0xD800) << 10) + (unit - 0xDC00));
        return;
      }
      out_.append(kReplacementCharacter);
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      pending_ = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out_.append(kReplacementCharacter);
    } else {
      append_code_point(out_, unit);
    }
  }

  // Called once after the last buffer; a high surrogate still pending then becomes U+FFFD.
  void finish() {
    if (pending_ != 0) out_.append(kReplacementCharacter);
    pending_ = 0;
  }

 private:
  std::string& out_;
  char16_t pending_ = 0;
};

std::string decode_with_icu(std::string_view bytes, const char* converter_name) {
  UErrorCode status = U_ZERO_ERROR;
  const Converter converter(ucnv_open(converter_name, &status));
  // A converter that ICU cannot open makes the body decode as UTF-8 instead of failing.
  if (U_FAILURE(status) || !converter) return decode_utf8(bytes);
  // Only kGb18030 has this converter name, so only it gets the 0x80 euro rule.
  const IcuContext context{std::string_view(converter_name) == "gb18030"};
  // context is a local, and the converter is used only within this call, while context exists.
  ucnv_setToUCallBack(converter.get(), replace_malformed, &context, nullptr, nullptr, &status);

  std::string out;
  out.reserve(bytes.size());
  Utf16ToUtf8 sink(out);
  // The buffer size only bounds each pass; a larger body takes more passes.
  UChar buffer[8192];
  const char* source = bytes.data();
  const char* const source_end = bytes.data() + bytes.size();
  do {
    UChar* target = buffer;
    status = U_ZERO_ERROR;
    // The whole body is given with flush set. Each pass resumes where source stopped and drains up
    // to 8192 units, and the loop repeats while ICU reports the buffer full.
    ucnv_toUnicode(converter.get(), &target, buffer + std::size(buffer), &source, source_end, nullptr, true, &status);
    for (const UChar* unit = buffer; unit != target; ++unit) sink.put(*unit);
  } while (status == U_BUFFER_OVERFLOW_ERROR);
  sink.finish();
  return out;
}

// The 128 code points of a single-byte encoding's upper half, read from ICU once per
// encoding and then shared by every call; U+FFFD marks an unmapped byte.
using HighHalf = std::array<char16_t, 128>;

// Builds the upper-half table for one single-byte encoding. Each byte first maps to the code point
// of the same value; ICU's mapping replaces that byte by byte when the encoding names a converter;
// the overrides are applied last.
HighHalf make_high_half(const Encoding& encoding) {
  HighHalf table{};
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<char16_t>(0x80 + i);
  if (encoding.icu_name != nullptr) {
    UErrorCode status = U_ZERO_ERROR;
    const Converter converter(ucnv_open(encoding.icu_name, &status));
    const IcuContext context{false};
    if (converter) ucnv_setToUCallBack(converter.get(), replace_malformed, &context, nullptr, nullptr, &status);
    for (std::size_t i = 0; i < table.size(); ++i) {
      const char byte = static_cast<char>(0x80 + i);
      const char* source = &byte;
      UChar units[4];
      UChar* target = units;
      status = U_ZERO_ERROR;
      if (converter) {
        // Reset before each byte so that no converter state carries from one byte to the next.
        ucnv_reset(converter.get());
        ucnv_toUnicode(converter.get(), &target, units + 4, &source, source + 1, nullptr, true, &status);
      }
      // A byte that fails, gives nothing or gives more than one unit is marked U+FFFD. When the
      // converter could not be opened, every byte gives nothing and so is marked.
      table[i] = (U_SUCCESS(status) && target - units == 1) ? units[0] : char16_t{0xFFFD};
    }
  }
  for (const ByteOverride& change : encoding.overrides) {
    table[change.byte - 0x80] = change.code_point != 0 ? change.code_point : char16_t{0xFFFD};
  }
  return table;
}

const HighHalf& high_half(const Encoding& encoding) {
  static std::mutex mutex;
  static std::map<const Encoding*, HighHalf> tables;  // guarded by mutex; entries never move
  // The lock is held while a table is built, so two threads never build the same one. The returned
  // reference stays valid after the lock is released because map nodes never move.
  std::lock_guard lock(mutex);
  auto found = tables.find(&encoding);
  if (found == tables.end()) found = tables.emplace(&encoding, make_high_half(encoding)).first;
  return found->second;
}

// Bytes below 0x80 are copied unchanged; every other byte goes through the encoding's cached
// table.
std::string decode_single_byte(std::string_view bytes, const Encoding& encoding) {
  const HighHalf& table = high_half(encoding);
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out.push_back(c);
    } else {
      append_code_point(out, table[byte - 0x80]);
    }
  }
  return out;
}

}  // namespace

namespace {

struct Sniffed {
  const Encoding* encoding;
  std::size_t mark_size;  // bytes of a byte-order mark to drop
};

// A byte-order mark at the start wins over the header's charset, and a known charset label comes
// next. UTF-8 is the default when there is no label, the label is unknown or the header cannot be
// parsed.
Sniffed sniff(std::string_view bytes, std::string_view content_type) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return {&kUtf8, 3};
  if (bytes.starts_with("\xFF\xFE")) return {&kUtf16le, 2};
  if (bytes.starts_with("\xFE\xFF")) return {&kUtf16be, 2};
  if (const std::optional<std::string> label = charset_parameter(content_type)) {
    if (const Encoding* named = encoding_for_label(*label)) return {named, 0};
  }
  return {&kUtf8, 0};
}

// Dispatches on the decoder kind; single_byte and icu also use the encoding's table or converter
// name.
std::string decode_as(std::string_view bytes, const Encoding& encoding) {
  switch (encoding.decoder) {
    case Decoder::utf8:
      return decode_utf8(bytes);
    case Decoder::utf16le:
      return decode_utf16(bytes, false);
    case Decoder::utf16be:
      return decode_utf16(bytes, true);
    case Decoder::replacement:
      // Any non-empty body gives a single U+FFFD, whatever its length.
      return bytes.empty() ? std::string() : std::string(kReplacementCharacter);
    case Decoder::x_user_defined:
      return decode_user_defined(bytes);
    case Decoder::single_byte:
      return decode_single_byte(bytes, encoding);
    case Decoder::icu:
      return decode_with_icu(bytes, encoding.icu_name);
  }
  return decode_utf8(bytes);
}

}  // namespace

// Drops only a mark that sniff found; a charset from the header never removes bytes.
std::string decode_body(std::string_view bytes, std::string_view content_type) {
  const Sniffed sniffed = sniff(bytes, content_type);
  return decode_as(bytes.substr(sniffed.mark_size), *sniffed.encoding);
}

// Takes ownership of the bytes so that a body that is already valid UTF-8 is returned without
// copying; anything else goes through the same decoding as the view overload.
std::string decode_body(std::string&& bytes, std::string_view content_type) {
  const Sniffed sniffed = sniff(bytes, content_type);
  if (sniffed.encoding->decoder == Decoder::utf8 &&
      text::is_valid_utf8(std::string_view(bytes).substr(sniffed.mark_size))) {
    // Only the mark is erased in place; with no mark the string is moved out unchanged.
    bytes.erase(0, sniffed.mark_size);
    return std::move(bytes);
  }
  return decode_as(std::string_view(bytes).substr(sniffed.mark_size), *sniffed.encoding);
}

}  // namespace qv::odoo
