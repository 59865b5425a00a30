/*
 * Parses an XML-RPC methodCall into a method name and Value params, and encodes Values back into
 * response and fault bodies. CallParser walks the text with one byte cursor, pos_, that each step
 * advances: take matches exact tags after blanks, text_until and decode read element text, and
 * value_element and typed recurse through arrays and structs. Tags must appear exactly as written,
 * with no attributes. The first mismatch ends the parse with a message naming the expected token
 * and the byte offset. Encoding runs the other way through append_value, which writes one type
 * element per Value and recurses for arrays and structs.
 */
#include "xmlrpc_codec.hpp"

#include <charconv>
#include <cstdint>
#include <cstdlib>

namespace qv::test {

namespace {

// Writes code as 1 to 4 UTF-8 bytes chosen by range: below 0x80 one byte, below 0x800 two, below
// 0x10000 three, otherwise four; e.g. 0xE9 gives C3 A9.
void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

class CallParser {
 public:
  explicit CallParser(std::string_view text) : text_(text) {}

  // The params element is optional, and <params></params> with no param gives an empty list. An
  // error from a value is passed up unchanged, so its own message survives.
  Result<MethodCall> parse() {
    skip_declaration();
    MethodCall call;
    if (!open("methodCall") || !open("methodName")) return failure("methodCall");
    auto name = text_until("</methodName>");
    if (!name) return failure("methodName");
    call.method = std::move(*name);
    if (!close("methodName")) return failure("/methodName");
    if (open("params")) {
      while (open("param")) {
        auto value = value_element();
        if (!value) return std::unexpected(value.error());
        call.params.push_back(std::move(*value));
        if (!close("param")) return failure("/param");
      }
      if (!close("params")) return failure("/params");
    }
    if (!close("methodCall")) return failure("/methodCall");
    return call;
  }

 private:
  // pos_ is where matching stopped, e.g. "expected /param at byte 120".
  std::unexpected<Error> failure(std::string_view expected) const {
    return fail("not a method call: expected " + std::string(expected) + " at byte " + std::to_string(pos_));
  }

  void skip_blanks() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\n' || text_[pos_] == '\r' || text_[pos_] == '\t'))
      ++pos_;
  }

  // An unterminated declaration moves pos_ to the end, so the following open("methodCall") fails.
  void skip_declaration() {
    skip_blanks();
    if (text_.substr(pos_, 5) == "<?xml") {
      const auto end = text_.find("?>", pos_);
      pos_ = end == std::string_view::npos ? text_.size() : end + 2;
    }
  }

  // Blanks before the token are consumed even when it does not match; pos_ never passes
  // text_.size(), so substr stays in range.
  bool take(std::string_view token) {
    skip_blanks();
    if (text_.substr(pos_, token.size()) != token) return false;
    pos_ += token.size();
    return true;
  }
  bool open(std::string_view name) { return take("<" + std::string(name) + ">"); }
  bool close(std::string_view name) { return take("</" + std::string(name) + ">"); }
  bool empty_element(std::string_view name) { return take("<" + std::string(name) + "/>"); }

  // Raw text up to `end` (not consumed), entities decoded.
  Result<std::string> text_until(std::string_view end) {
    const auto stop = text_.find(end, pos_);
    // A missing end tag is reported as that tag at the current position.
    if (stop == std::string_view::npos) return failure(end);
    auto decoded = decode(text_.substr(pos_, stop - pos_));
    pos_ = stop;
    return decoded;
  }

  // Each entity runs from & to the next semicolon. For example, "a &lt; b" gives "a < b", while "a
  // & b;" reads the entity " b" and fails as unknown.
  Result<std::string> decode(std::string_view raw) const {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '&') {
        out += raw[i];
        continue;
      }
      const auto semi = raw.find(';', i);
      if (semi == std::string_view::npos) return fail("bare & in text");
      const std::string_view entity = raw.substr(i + 1, semi - i - 1);
      if (entity == "amp") out += '&';
      else if (entity == "lt") out += '<';
      else if (entity == "gt") out += '>';
      else if (entity == "quot") out += '"';
      else if (entity == "apos") out += '\'';
      else if (!entity.empty() && entity[0] == '#') {
        // "#x41" and "#65" both give A: hex digits follow x or X, and decimal digits follow #.
        // Empty or overflowing digits, or trailing characters, fail the from_chars check.
        const bool hex = entity.size() > 1 && (entity[1] == 'x' || entity[1] == 'X');
        std::uint32_t code = 0;
        const auto digits = entity.substr(hex ? 2 : 1);
        auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
        if (ec != std::errc() || p != digits.data() + digits.size()) return fail("bad character reference");
        append_utf8(out, code);
      } else {
        return fail("unknown entity &" + std::string(entity) + ";");
      }
      // Jumping to the semicolon lets the loop's increment resume just after it.
      i = semi;
    }
    return out;
  }

  Result<Value> value_element() {
    if (!open("value")) return failure("value");
    skip_blanks_keep();
    // A value without a type element is a string, blanks included.
    if (pos_ >= text_.size() || text_[pos_] != '<' || text_.substr(pos_, 8) == "</value>") {
      auto text = text_until("</value>");
      if (!text) return std::unexpected(text.error());
      // Consumes the 8 characters of </value>, which text_until left in place.
      pos_ += 8;
      return Value(std::move(*text));
    }
    auto value = typed();
    if (!value) return value;
    if (!close("value")) return failure("/value");
    return value;
  }

  // After <value>: look past blanks for a type element without losing a bare text's blanks.
  void skip_blanks_keep() {
    // Moves pos_ past blanks only when a type element follows. For example, "<value>  hi</value>"
    // keeps pos_ at the blanks and yields "  hi", while "<value>  <int>3</int></value>" lands on
    // <int>.
    std::size_t p = pos_;
    while (p < text_.size() && (text_[p] == ' ' || text_[p] == '\n' || text_[p] == '\r' || text_[p] == '\t')) ++p;
    if (p < text_.size() && text_[p] == '<' && text_.substr(p, 8) != "</value>") pos_ = p;
  }

  Result<Value> typed() {
    if (open("string")) {
      auto text = text_until("</string>");
      // A failure inside, decoding included, is reported as a missing </string>.
      if (!text || !close("string")) return failure("/string");
      return Value(std::move(*text));
    }
    if (empty_element("string")) return Value("");
    // All three integer tags read into int64, and the closing tag must match the opening one.
    for (std::string_view name : {"int", "i4", "i8"}) {
      if (open(name)) {
        auto text = text_until("</" + std::string(name) + ">");
        if (!text) return std::unexpected(text.error());
        std::int64_t number = 0;
        auto [p, ec] = std::from_chars(text->data(), text->data() + text->size(), number);
        if (ec != std::errc() || p != text->data() + text->size()) return failure("integer");
        if (!close(name)) return failure("/int");
        return Value(number);
      }
    }
    if (open("double")) {
      auto text = text_until("</double>");
      if (!text || !close("double")) return failure("/double");
      return Value(std::strtod(text->c_str(), nullptr));
    }
    if (open("boolean")) {
      auto text = text_until("</boolean>");
      if (!text || !close("boolean")) return failure("/boolean");
      // Only the exact text 1 is true; 0 and anything else are false.
      return Value(*text == "1");
    }
    if (empty_element("nil")) return Value(nullptr);
    if (open("array")) {
      Value array = Value::array();
      // <data/> is accepted as an empty array, as is <data></data> through the loop below.
      if (empty_element("data")) {
        if (!close("array")) return failure("/array");
        return array;
      }
      if (!open("data")) return failure("data");
      for (;;) {
        skip_blanks();
        if (close("data")) break;
        auto item = value_element();
        if (!item) return item;
        array.push_back(std::move(*item));
      }
      if (!close("array")) return failure("/array");
      return array;
    }
    if (open("struct")) {
      Value object = Value::object();
      // A struct with no member is empty; each member needs its name and then its value, in that
      // order.
      while (open("member")) {
        if (!open("name")) return failure("name");
        auto name = text_until("</name>");
        if (!name || !close("name")) return failure("/name");
        auto item = value_element();
        if (!item) return item;
        object[*name] = std::move(*item);
        if (!close("member")) return failure("/member");
      }
      if (!close("struct")) return failure("/struct");
      return object;
    }
    return failure("a type element");
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// Only &, < and > are escaped, which is what element text needs; quotes pass through because no
// attribute is written.
void append_escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
}

void append_value(std::string& out, const Value& value) {
  switch (value.type()) {
    case Value::value_t::null: out += "<nil/>"; break;
    case Value::value_t::boolean: out += value.get<bool>() ? "<boolean>1</boolean>" : "<boolean>0</boolean>"; break;
    case Value::value_t::number_integer: out += "<int>" + std::to_string(value.get<std::int64_t>()) + "</int>"; break;
    // Unsigned integers also go out as <int>, in decimal.
    case Value::value_t::number_unsigned: out += "<int>" + std::to_string(value.get<std::uint64_t>()) + "</int>"; break;
    case Value::value_t::number_float: {
      char buffer[64];
      // std::to_chars with no precision writes the shortest text that reads back as the same
      // double.
      auto [p, ec] = std::to_chars(buffer, buffer + sizeof buffer, value.get<double>());
      (void)ec;
      out += "<double>";
      out.append(buffer, p);
      out += "</double>";
      break;
    }
    case Value::value_t::string:
      out += "<string>";
      append_escaped(out, value.get_ref<const std::string&>());
      out += "</string>";
      break;
    case Value::value_t::array:
      out += "<array><data>";
      // Each array item, like each struct member's value, is wrapped in its own <value>, which
      // encode_value leaves out at the top level.
      for (const auto& item : value) {
        out += "<value>";
        append_value(out, item);
        out += "</value>";
      }
      out += "</data></array>";
      break;
    case Value::value_t::object:
      out += "<struct>";
      for (const auto& [name, item] : value.items()) {
        out += "<member><name>";
        append_escaped(out, name);
        out += "</name><value>";
        append_value(out, item);
        out += "</value></member>";
      }
      out += "</struct>";
      break;
    // Any other type is written as <nil/>.
    default: out += "<nil/>";
  }
}

}  // namespace

// Each call builds a new parser, so no state carries over between bodies.
Result<MethodCall> parse_method_call(std::string_view body) { return CallParser(body).parse(); }

std::string encode_value(const Value& value) {
  std::string out;
  append_value(out, value);
  return out;
}

std::string method_response(const Value& value) {
  return "<?xml version='1.0'?>\n<methodResponse>\n<params>\n<param>\n<value>" + encode_value(value) +
         "</value>\n</param>\n</params>\n</methodResponse>\n";
}

std::string fault_response_value(const Value& value) {
  return "<?xml version='1.0'?>\n<methodResponse>\n<fault>\n<value>" + encode_value(value) +
         "</value>\n</fault>\n</methodResponse>\n";
}

// faultCode holds the int code and faultString holds the text, both as members of one struct.
std::string fault_response(int code, std::string_view fault_string) {
  return fault_response_value(Value{{"faultCode", code}, {"faultString", std::string(fault_string)}});
}

}  // namespace qv::test
