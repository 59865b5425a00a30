/*
 * Quotes text in debug notation, writes doubles without exponents, trims Unicode white space and
 * lower-cases text. Characters are decoded with read_utf8, which returns the byte length of the
 * character at an offset, or 0 when the bytes there are not UTF-8. ICU supplies the character
 * categories, the Grapheme_Extend property and the case mapping.
 */
#include "platform/value/text.hpp"

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <charconv>
#include <cmath>
#include <cstdint>

namespace qv::text {

namespace {

// Space is the only space separator counted as printable. Controls, format characters, surrogates,
// private-use and unassigned code points, and line and paragraph separators are all escaped.
bool is_printable(char32_t cp) {
  if (cp == U' ') return true;
  switch (u_charType(static_cast<UChar32>(cp))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR: return false;
    default: return true;
  }
}

void append_hex_escape(std::string& out, char32_t cp) {
  char buf[12];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<std::uint32_t>(cp), 16);
  (void)ec;
  out += "\\u{";
  out.append(buf, end);
  out += '}';
}

bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

}  // namespace

void append_debug_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    // Printable ASCII other than the quotation mark and the reverse solidus is copied byte by byte
    // without decoding.
    if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    char32_t cp;
    const std::size_t len = read_utf8(text, i, cp);
    // Each undecodable byte becomes one U+FFFD, and decoding resumes at the very next byte.
    if (len == 0) {
      out += "\xEF\xBF\xBD";  // bytes that are not UTF-8 cannot be shown as themselves
      ++i;
      continue;
    }
    switch (cp) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\t': out += "\\t"; break;
      case U'\r': out += "\\r"; break;
      case U'\n': out += "\\n"; break;
      case U'\0': out += "\\0"; break;
      default:
        if (is_printable(cp) && !u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_GRAPHEME_EXTEND)) {
          out.append(text.data() + i, len);
        } else {
          append_hex_escape(out, cp);
        }
    }
    i += len;
  }
  out += '"';
}

std::string debug_quoted(std::string_view text) {
  std::string out;
  append_debug_quoted(out, text);
  return out;
}

std::string debug_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    append_debug_quoted(out, items[i]);
  }
  out += ']';
  return out;
}

// Example: 1.5e-7 prints as "1.5e-07", which gives digits "15" and e = -7, so the result is "0."
// plus six zeros plus "15" = 0.00000015.
std::string plain_double_text(double value) {
  if (std::isnan(value)) return "NaN";
  std::string out;
  if (std::signbit(value)) out += '-';
  const double magnitude = std::fabs(value);
  if (std::isinf(magnitude)) return out + "inf";
  if (magnitude == 0.0) return out + "0";
  char buf[40];
  // Scientific form yields the shortest round-trip digits with one digit before the point, e.g.
  // 1234.5 becomes "1.2345e+03".
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
  (void)ec;
  std::string digits;
  const char* p = buf;
  for (; p < end && *p != 'e'; ++p) {
    if (*p != '.') digits += *p;
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int e = 0;
  // The '+' of a positive exponent is skipped because from_chars accepts no leading plus sign.
  if (p < end) std::from_chars(p + 1 + (p[1] == '+'), end, e);
  const auto n = static_cast<int>(digits.size());
  if (e < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-e - 1), '0');
    out += digits;
  } else if (n > e + 1) {
    out += digits.substr(0, static_cast<std::size_t>(e + 1));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(e + 1));
  } else {
    out += digits;
    out.append(static_cast<std::size_t>(e + 1 - n), '0');
  }
  return out;
}

// Trimming from either end stops at the first byte run that does not decode as a white-space
// character.
std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t cp;
    const std::size_t len = read_utf8(text, begin, cp);
    if (len == 0 || !is_white_space(cp)) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;  // step back to the first byte of the last character
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    char32_t cp;
    if (read_utf8(text, start, cp) != end - start || !is_white_space(cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

// Uses the root locale, so no language-specific case rules apply.
std::string to_lower(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

}  // namespace qv::text
