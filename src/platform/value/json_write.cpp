/*
 * Serializes a Value as compact JSON text with no spaces. append_value recurses through arrays and
 * objects, sending strings to append_string and floats to append_double. double_text takes the
 * shortest round-trip digits and lays them out in fixed notation for decimal exponents -5 through
 * 15, and in scientific notation otherwise. write and number_text are the entry points that start
 * from an empty string.
 */
#include "platform/value/json_write.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace qv::json {

namespace {

// Shortest round-trip digits of a finite, non-zero |value| and the decimal exponent of the
// first digit.
struct Decimal {
  // The shortest form of a double has at most 17 significant digits, so 24 bytes hold them.
  char digits[24];
  int count = 0;
  int exponent = 0;
};

Decimal shortest_decimal(double magnitude) {
  char buf[40];
  // Scientific format with no precision gives the shortest round-trip digits. For example, 1234.5
  // gives "1.2345e+03", which becomes digits "12345" and exponent 3.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
  (void)ec;  // 40 bytes always suffice for a double
  Decimal d;
  const char* p = buf;
  for (; p < end && *p != 'e'; ++p) {
    if (*p != '.') d.digits[d.count++] = *p;
  }
  while (d.count > 1 && d.digits[d.count - 1] == '0') --d.count;
  // The '+' is skipped because from_chars does not accept a leading plus, while it does parse '-'.
  if (p < end) std::from_chars(p + 1 + (p[1] == '+'), end, d.exponent);
  return d;
}

}  // namespace

std::string double_text(double value) {
  std::string out;
  // signbit keeps the sign of -0.0, which is then written as "-0.0".
  if (std::signbit(value)) out += '-';
  const double magnitude = std::fabs(value);
  if (magnitude == 0.0) return out + "0.0";
  const Decimal d = shortest_decimal(magnitude);
  const std::string_view digits(d.digits, static_cast<std::size_t>(d.count));
  const int e = d.exponent;
  // Worked cases: 0.00123 (digits "123", e=-3) gives "0." + "00" + "123". 1234.5 splits into
  // "1234.5". 1000 (digits "1", e=3) gives "1" + "000" + ".0". 1e16 gives "1e+16", and 1.5e-7
  // gives "1.5e-7", with no exponent padding.
  if (e >= -5 && e <= 15) {
    if (e < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-e - 1), '0');
      out += digits;
    } else if (d.count > e + 1) {
      out += digits.substr(0, static_cast<std::size_t>(e + 1));
      out += '.';
      out += digits.substr(static_cast<std::size_t>(e + 1));
    } else {
      out += digits;
      out.append(static_cast<std::size_t>(e + 1 - d.count), '0');
      out += ".0";
    }
    return out;
  }
  out += digits[0];
  if (d.count > 1) {
    out += '.';
    out += digits.substr(1);
  }
  out += e < 0 ? "e-" : "e+";
  out += std::to_string(std::abs(e));
  return out;
}

void append_double(std::string& out, double value) {
  // JSON has no literal for NaN or infinity, so these are written as null.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  out += double_text(value);
}

void append_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the pending run of bytes that need no escape
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Bytes from 0x20 up, other than the quote and the backslash, are copied unescaped in runs;
    // this includes non-ASCII bytes. Any other byte first flushes the pending run.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

namespace {

template <class Int>
void append_integer(std::string& out, Int n) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  (void)ec;
  out.append(buf, end);
}

}  // namespace

void append_value(std::string& out, const Value& value) {
  switch (value.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded:
    // Binary values have no JSON form here and are written as null.
    case Value::value_t::binary: out += "null"; return;
    case Value::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case Value::value_t::number_integer: append_integer(out, value.get<std::int64_t>()); return;
    case Value::value_t::number_unsigned: append_integer(out, value.get<std::uint64_t>()); return;
    case Value::value_t::number_float: append_double(out, value.get<double>()); return;
    case Value::value_t::string: append_string(out, value.get_ref<const std::string&>()); return;
    case Value::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : value.get_ref<const Array&>()) {
        if (!first) out += ',';
        first = false;
        append_value(out, item);
      }
      out += ']';
      return;
    }
    case Value::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : value.get_ref<const Object&>()) {
        if (!first) out += ',';
        first = false;
        // Keys are written in the order the Object iterates them.
        append_string(out, key);
        out += ':';
        append_value(out, item);
      }
      out += '}';
      return;
    }
  }
}

std::string write(const Value& value) {
  std::string out;
  append_value(out, value);
  return out;
}

std::string number_text(const Value& number) {
  std::string out;
  // Any value that is not a number leaves the result empty.
  if (number.is_number_integer() || number.is_number_unsigned() || number.is_number_float()) append_value(out, number);
  return out;
}

}  // namespace qv::json
