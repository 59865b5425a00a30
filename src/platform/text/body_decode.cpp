// Turning an answer body into text as a browser would: the charset label of the media type,
// the WHATWG Encoding Standard's label table and decoders, a byte-order mark first.

#include "platform/text/body_decode.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "encoding_indexes.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/multi_byte_decoders.hpp"
#include "platform/text/utf8.hpp"

namespace qv::text {
namespace {

// Selects which decoding routine decode_as runs; each Encoding constant below names one of these.
enum class Decoder : std::uint8_t {
  utf8,
  utf16le,
  utf16be,
  replacement,
  x_user_defined,
  single_byte,
  gb18030,
  big5,
  euc_jp,
  iso_2022_jp,
  shift_jis,
  euc_kr,
};

// One encoding as decode_as needs it: the routine, plus the byte table used by the single_byte
// routine, which dereferences high_half without a check; the other constants leave it null.
struct Encoding {
  Decoder decoder;
  // The code points of bytes 0x80 to 0xFF for a single-byte encoding, 0 where unmapped.
  const std::span<const std::uint16_t, 128>* high_half = nullptr;
};

// Labels in kLabels point at these constants, so an encoding with many labels still has a single
// constant.
constexpr Encoding kUtf8{Decoder::utf8};
constexpr Encoding kUtf16le{Decoder::utf16le};
constexpr Encoding kUtf16be{Decoder::utf16be};
// Labels mapped here decode any non-empty body to a single U+FFFD; see decode_as.
constexpr Encoding kReplacement{Decoder::replacement};
constexpr Encoding kUserDefined{Decoder::x_user_defined};
// The single-byte tables come from encoding_indexes.hpp, each covering bytes 0x80 to 0xFF.
constexpr Encoding kIbm866{Decoder::single_byte, &index::ibm866};
constexpr Encoding kIso8859_2{Decoder::single_byte, &index::iso_8859_2};
constexpr Encoding kIso8859_3{Decoder::single_byte, &index::iso_8859_3};
constexpr Encoding kIso8859_4{Decoder::single_byte, &index::iso_8859_4};
constexpr Encoding kIso8859_5{Decoder::single_byte, &index::iso_8859_5};
constexpr Encoding kIso8859_6{Decoder::single_byte, &index::iso_8859_6};
constexpr Encoding kIso8859_7{Decoder::single_byte, &index::iso_8859_7};
constexpr Encoding kIso8859_8{Decoder::single_byte, &index::iso_8859_8};  // also ISO-8859-8-I: same decoder
constexpr Encoding kIso8859_10{Decoder::single_byte, &index::iso_8859_10};
constexpr Encoding kIso8859_13{Decoder::single_byte, &index::iso_8859_13};
constexpr Encoding kIso8859_14{Decoder::single_byte, &index::iso_8859_14};
constexpr Encoding kIso8859_15{Decoder::single_byte, &index::iso_8859_15};
constexpr Encoding kIso8859_16{Decoder::single_byte, &index::iso_8859_16};
constexpr Encoding kKoi8r{Decoder::single_byte, &index::koi8_r};
constexpr Encoding kKoi8u{Decoder::single_byte, &index::koi8_u};
constexpr Encoding kMacintosh{Decoder::single_byte, &index::macintosh};
constexpr Encoding kMacCyrillic{Decoder::single_byte, &index::x_mac_cyrillic};
constexpr Encoding kWindows874{Decoder::single_byte, &index::windows_874};
constexpr Encoding kWindows1250{Decoder::single_byte, &index::windows_1250};
constexpr Encoding kWindows1251{Decoder::single_byte, &index::windows_1251};
constexpr Encoding kWindows1252{Decoder::single_byte, &index::windows_1252};
constexpr Encoding kWindows1253{Decoder::single_byte, &index::windows_1253};
constexpr Encoding kWindows1254{Decoder::single_byte, &index::windows_1254};
constexpr Encoding kWindows1255{Decoder::single_byte, &index::windows_1255};
constexpr Encoding kWindows1256{Decoder::single_byte, &index::windows_1256};
constexpr Encoding kWindows1257{Decoder::single_byte, &index::windows_1257};
constexpr Encoding kWindows1258{Decoder::single_byte, &index::windows_1258};
// The standard decodes gbk with the gb18030 decoder.
constexpr Encoding kGb18030{Decoder::gb18030};
constexpr Encoding kBig5{Decoder::big5};
constexpr Encoding kEucJp{Decoder::euc_jp};
constexpr Encoding kIso2022Jp{Decoder::iso_2022_jp};
constexpr Encoding kShiftJis{Decoder::shift_jis};
constexpr Encoding kEucKr{Decoder::euc_kr};

// A lowercase label and the encoding it names; encoding_for_label compares only the trimmed,
// lowercased input against it.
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

// U+FFFD in UTF-8, appended for each byte sequence that cannot be decoded.
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// The token characters of RFC 9110: letters, digits and the listed punctuation; any other
// character ends a token.
bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// The charset parameter of a media type (RFC 9110: type "/" subtype *( OWS ";" OWS
// [ name "=" ( token / quoted-string ) ] )), or none when the value is not one.
std::optional<std::string> charset_parameter(std::string_view header) {
  // A header with any byte outside printable ASCII and tab (a raw 0x80, say) has no charset at
  // all, and sniff then falls back to UTF-8.
  for (const char c : header) {
    const auto byte = static_cast<unsigned char>(c);
    if (!((byte >= 0x20 && byte <= 0x7E) || byte == '\t')) return std::nullopt;
  }
  std::size_t i = 0;
  const std::size_t n = header.size();
  const auto skip_blanks = [&] {
    while (i < n && (header[i] == ' ' || header[i] == '\t')) ++i;
  };
  // token consumes the longest run of token characters at i and returns it; the run may be empty,
  // which callers treat as malformed.
  const auto token = [&] {
    const std::size_t start = i;
    while (i < n && is_token_char(header[i])) ++i;
    return header.substr(start, i - start);
  };
  skip_blanks();
  // The || chain evaluates left to right, so header[i] is read after token() has advanced i past
  // the type; "text/html" passes here with i on the slash.
  if (token().empty() || i >= n || header[i] != '/') return std::nullopt;
  ++i;
  // The subtype may end the header: "text/html" with no parameters returns an empty optional from
  // the loop below.
  if (token().empty()) return std::nullopt;

  std::optional<std::string> charset;
  for (;;) {
    skip_blanks();
    if (i >= n) return charset;
    // After the subtype or a parameter value, only blanks and ';' may follow, so "text/html
    // charset=x" is rejected as a whole.
    if (header[i] != ';') return std::nullopt;
    ++i;
    skip_blanks();
    // A trailing ';' and empty parameters such as "; ;" are allowed and skipped.
    if (i >= n) return charset;
    if (header[i] == ';') continue;
    const std::string_view name = token();
    // A parameter needs a token name followed directly by '='; a blank before or after the '='
    // rejects the header.
    if (name.empty() || i >= n || header[i] != '=') return std::nullopt;
    ++i;
    std::string value;
    // In a quoted-string a backslash takes the next character literally, so an escaped quote
    // becomes a plain quote in the value. A missing closing quote, or a backslash at the very end,
    // rejects the header.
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
      const std::string_view bare = token();
      if (bare.empty()) return std::nullopt;
      value.assign(bare);
    }
    // Only the first charset parameter is kept, its name matched without regard to ASCII case and
    // its value untouched. Later parameters are still parsed, so a malformed one after it still
    // makes the whole result none.
    if (!charset && equals_ignoring_ascii_case(name, "charset")) charset = std::move(value);
  }
}

// Trims ASCII whitespace from both ends, lowercases A to Z and binary-searches kLabels. For
// example, " UTF8 " becomes "utf8" and finds kUtf8, while an unknown label gives nullptr.
const Encoding* encoding_for_label(std::string_view label) {
  const auto is_ascii_white_space = [](char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; };
  while (!label.empty() && is_ascii_white_space(label.front())) label.remove_prefix(1);
  while (!label.empty() && is_ascii_white_space(label.back())) label.remove_suffix(1);
  const std::string lower = lower_ascii(label);
  // lower_bound relies on kLabels being sorted by plain byte comparison of string_view; an entry
  // out of order can make labels after it unfindable.
  const auto* entry =
      std::lower_bound(std::begin(kLabels), std::end(kLabels), lower,
                       [](const Label& item, const std::string& wanted) { return item.label < wanted; });
  // lower_bound only gives the first entry not less than the label, so an exact match is checked
  // here; "utf" lands on "utf-16" and is rejected.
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
    // An ASCII run is copied in one append: eight bytes at a time while none has its high bit set,
    // then byte by byte to the end of the run.
    if (s[i] < 0x80) {
      std::size_t j = i + 1;
      while (j + 8 <= n) {
        std::uint64_t word;
        // memcpy reads the eight bytes without assuming any alignment of the input.
        std::memcpy(&word, s + j, 8);
        // The mask keeps the top bit of each of the eight bytes, so any nonzero result means a
        // non-ASCII byte somewhere in the word.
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
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    // A lead of 0xC2 to 0xDF needs one continuation byte. 0xC0 and 0xC1 could only start overlong
    // forms, so they fall to the else branch together with the bytes 0x80 to 0xC1 and 0xF5 to
    // 0xFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
      needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      needed = 2;
      // The first continuation after 0xE0 must be at least 0xA0, which excludes overlong
      // three-byte forms; after 0xED it must be at most 0x9F, which excludes the surrogates U+D800
      // to U+DFFF.
      if (lead == 0xE0) lower = 0xA0;
      if (lead == 0xED) upper = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      needed = 3;
      // Likewise, 0xF0 excludes overlong four-byte forms, and 0xF4 keeps the code point at most
      // U+10FFFF.
      if (lead == 0xF0) lower = 0x90;
      if (lead == 0xF4) upper = 0x8F;
    } else {
      // A byte that cannot start a sequence becomes one U+FFFD and is consumed alone.
      out.append(kReplacementCharacter);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    std::size_t seen = 0;
    // Only the first continuation byte has the narrowed range; every byte after it must lie in
    // 0x80 to 0xBF.
    while (seen < needed && j < n && s[j] >= lower && s[j] <= upper) {
      lower = 0x80;
      upper = 0xBF;
      ++j;
      ++seen;
    }
    // A complete sequence is copied unchanged. A truncated one becomes one U+FFFD, and i = j
    // leaves the offending byte for the next round: for E2 82 41, 82 is accepted but 41 is not, so
    // the output is U+FFFD followed by 'A'.
    if (seen == needed) {
      out.append(bytes.data() + i, j - i);
    } else {
      out.append(kReplacementCharacter);
    }
    i = j;
  }
  return out;
}

// Decodes UTF-16 two bytes at a time into UTF-8, pairing a lead surrogate with the trail surrogate
// that follows it; unpaired surrogates become U+FFFD.
std::string decode_utf16(std::string_view bytes, bool big_endian) {
  std::string out;
  out.reserve(bytes.size());
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  char16_t lead_surrogate = 0;
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    const char16_t unit =
        big_endian ? static_cast<char16_t>(s[i] << 8 | s[i + 1]) : static_cast<char16_t>(s[i + 1] << 8 | s[i]);
    // A pending lead plus a trail gives 0x10000 + ((lead - 0xD800) << 10) + (trail - 0xDC00); for
    // example, D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
    if (lead_surrogate != 0) {
      const char16_t lead = lead_surrogate;
      lead_surrogate = 0;
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((static_cast<char32_t>(lead) - 0xD800) << 10) + (unit - 0xDC00));
        continue;
      }
      out.append(kReplacementCharacter);  // and the unit is read again below
    }
    // A lead is held until the next unit, while a trail with no lead before it becomes one U+FFFD.
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      lead_surrogate = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out.append(kReplacementCharacter);
    } else {
      append_utf8(out, unit);
    }
  }
  // A lead surrogate with nothing after it, or a final odd byte, adds one U+FFFD; when both occur,
  // only one is added.
  if (lead_surrogate != 0 || i < bytes.size()) out.append(kReplacementCharacter);
  return out;
}

// Bytes below 0x80 stay ASCII, and each higher byte b maps to U+F780 + (b - 0x80); for example,
// 0x81 maps to U+F781.
std::string decode_user_defined(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    append_utf8(out, byte < 0x80 ? byte : 0xF780 + (byte - 0x80));
  }
  return out;
}

std::string decode_single_byte(std::string_view bytes, const Encoding& encoding) {
  // Requires a single_byte encoding, whose high_half is set. The table's 128 entries cover bytes
  // 0x80 to 0xFF, so byte 0x80 reads entry 0.
  const std::span<const std::uint16_t, 128> table = *encoding.high_half;
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out.push_back(c);
    } else {
      const char32_t cp = table[byte - 0x80];
      // A zero entry marks an unmapped byte, which becomes U+FFFD.
      if (cp != 0) {
        append_utf8(out, cp);
      } else {
        out.append(kReplacementCharacter);
      }
    }
  }
  return out;
}

}  // namespace

namespace {

// The encoding chosen for a body, and how many leading bytes decode_body skips before decoding.
struct Sniffed {
  const Encoding* encoding;
  std::size_t mark_size;  // bytes of a byte-order mark to drop
};

// A byte-order mark wins over the header; the UTF-8 mark is tested first, then the two UTF-16
// ones. Without a mark, the charset parameter is used when its label is known; otherwise,
// including for a malformed header, the body is read as UTF-8.
Sniffed sniff(std::string_view bytes, std::string_view content_type) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return {&kUtf8, 3};
  if (bytes.starts_with("\xFF\xFE")) return {&kUtf16le, 2};
  if (bytes.starts_with("\xFE\xFF")) return {&kUtf16be, 2};
  if (const std::optional<std::string> label = charset_parameter(content_type)) {
    if (const Encoding* named = encoding_for_label(*label)) return {named, 0};
  }
  return {&kUtf8, 0};
}

// Dispatches on the decoder; the remaining multi-byte decoders live in detail.
std::string decode_as(std::string_view bytes, const Encoding& encoding) {
  switch (encoding.decoder) {
    case Decoder::utf8: return decode_utf8(bytes);
    case Decoder::utf16le: return decode_utf16(bytes, false);
    case Decoder::utf16be: return decode_utf16(bytes, true);
    // The replacement decoder turns a whole non-empty body into one U+FFFD, and an empty body into
    // empty text.
    case Decoder::replacement: return bytes.empty() ? std::string() : std::string(kReplacementCharacter);
    case Decoder::x_user_defined: return decode_user_defined(bytes);
    case Decoder::single_byte: return decode_single_byte(bytes, encoding);
    case Decoder::gb18030: return detail::decode_gb18030(bytes);
    case Decoder::big5: return detail::decode_big5(bytes);
    case Decoder::euc_jp: return detail::decode_euc_jp(bytes);
    case Decoder::iso_2022_jp: return detail::decode_iso_2022_jp(bytes);
    case Decoder::shift_jis: return detail::decode_shift_jis(bytes);
    case Decoder::euc_kr: return detail::decode_euc_kr(bytes);
  }
  // Reached only if decoder holds a value outside the enumerators; UTF-8 is then the fallback.
  return decode_utf8(bytes);
}

}  // namespace

// The mark is dropped by substr on the view, and the chosen decoder builds a new string.
std::string decode_body(std::string_view bytes, std::string_view content_type) {
  const Sniffed sniffed = sniff(bytes, content_type);
  return decode_as(bytes.substr(sniffed.mark_size), *sniffed.encoding);
}

// Makes the same choice of encoding, but when it is UTF-8 and the bytes after any mark pass
// is_valid_utf8, the caller's buffer is reused: the mark is erased in place and the string moved
// out, skipping decode_utf8's copy.
std::string decode_body(std::string&& bytes, std::string_view content_type) {
  const Sniffed sniffed = sniff(bytes, content_type);
  // mark_size never exceeds bytes.size(), since sniff only sets it when the mark is present, so
  // substr cannot throw.
  if (sniffed.encoding->decoder == Decoder::utf8 && is_valid_utf8(std::string_view(bytes).substr(sniffed.mark_size))) {
    bytes.erase(0, sniffed.mark_size);
    return std::move(bytes);
  }
  // Otherwise the buffer is only read, as in the other overload.
  return decode_as(std::string_view(bytes).substr(sniffed.mark_size), *sniffed.encoding);
}

}  // namespace qv::text
