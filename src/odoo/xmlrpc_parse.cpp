#include "odoo/xmlrpc_parse.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "odoo/access_denied.hpp"
#include "odoo/xml_tree.hpp"
#include "platform/text/ascii.hpp"
#include "platform/value/json_write.hpp"
#include "platform/value/text.hpp"

namespace qv::odoo {

namespace {

// Containers nested deeper than this are refused. Odoo's own marshaller (Python, recursive)
// cannot write replies half as deep, and every later reader of the value (the JSON writer,
// the engine) walks it recursively on a thread's stack.
constexpr std::size_t kMaxNesting = 1000;

bool is_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::size_t count_digits(std::string_view text, std::size_t from) {
  std::size_t end = from;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  return end - from;
}

// An optional sign and ASCII digits within the signed 64-bit range; anything else is 0.
std::int64_t integer_of(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (!is_digits(digits)) return 0;
  // from_chars takes a minus sign but no plus sign; keeping the minus lets the most
  // negative value parse.
  const char* begin = text.front() == '-' ? text.data() : digits.data();
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(begin, text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return number;
}

// The decimal exponent of the first significant digit of a validated decimal number; only
// its sign is used, to tell an overflow from an underflow.
long long magnitude_of(std::string_view number) {
  constexpr long long kBound = 1'000'000'000;
  std::size_t i = 0;
  long long magnitude = 0;
  bool significant = false;
  std::size_t integer_digits = 0;
  for (; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
    if (number[i] != '0') significant = true;
    if (significant) ++integer_digits;
  }
  if (significant) {
    magnitude = static_cast<long long>(integer_digits) - 1;
  } else if (i < number.size() && number[i] == '.') {
    long long zeros = 0;
    for (++i; i < number.size() && number[i] == '0'; ++i) ++zeros;
    magnitude = -zeros - 1;
  }
  const std::size_t e = number.find_first_of("eE");
  if (e != std::string_view::npos) {
    std::size_t j = e + 1;
    const bool negative = j < number.size() && number[j] == '-';
    if (j < number.size() && (number[j] == '+' || number[j] == '-')) ++j;
    long long exponent = 0;
    for (; j < number.size(); ++j) exponent = std::min(kBound, exponent * 10 + (number[j] - '0'));
    magnitude += negative ? -exponent : exponent;
  }
  return magnitude;
}

// A sign, then a decimal number or one of inf, infinity, nan; anything else is 0.0, and
// a result that is not finite becomes null.
Value double_of(std::string_view text) {
  std::string_view number = text;
  bool negative = false;
  if (!number.empty() && (number.front() == '+' || number.front() == '-')) {
    negative = number.front() == '-';
    number.remove_prefix(1);
  }
  if (text::equals_ignoring_ascii_case(number, "inf") || text::equals_ignoring_ascii_case(number, "infinity") ||
      text::equals_ignoring_ascii_case(number, "nan")) {
    return Value(nullptr);
  }
  std::size_t i = count_digits(number, 0);
  std::size_t mantissa_digits = i;
  if (i < number.size() && number[i] == '.') {
    const std::size_t fraction = count_digits(number, i + 1);
    mantissa_digits += fraction;
    i += 1 + fraction;
  }
  if (mantissa_digits == 0) return Value(0.0);
  if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
    ++i;
    if (i < number.size() && (number[i] == '+' || number[i] == '-')) ++i;
    const std::size_t exponent_digits = count_digits(number, i);
    if (exponent_digits == 0) return Value(0.0);
    i += exponent_digits;
  }
  if (i != number.size()) return Value(0.0);

  double result = 0.0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), result);
  if (error == std::errc::result_out_of_range) {
    if (magnitude_of(number) > 0) return Value(nullptr);
    result = 0.0;
  } else if (error != std::errc() || end != number.data() + number.size()) {
    return Value(0.0);
  }
  if (negative) result = -result;
  if (!std::isfinite(result)) return Value(nullptr);
  return Value(result);
}

enum class Kind : std::uint8_t { integer, nil, boolean, floating, array, structure, text };

Kind kind_of(std::string_view name) {
  if (name == "int" || name == "i4") return Kind::integer;
  if (name == "string") return Kind::text;
  if (name == "struct") return Kind::structure;
  if (name == "array") return Kind::array;
  if (name == "double") return Kind::floating;
  if (name == "boolean") return Kind::boolean;
  if (name == "nil") return Kind::nil;
  return Kind::text;  // i8, base64, dateTime.iso8601 and unknown names keep their text as it is
}

Value scalar_of(const XmlNode& element, Kind kind) {
  switch (kind) {
    case Kind::integer: return Value(integer_of(text_of(element)));
    case Kind::nil: return Value(nullptr);
    case Kind::boolean: return Value(text_of(element) == "1");
    case Kind::floating: return element.has_text() ? double_of(element.text) : Value(0.0);
    case Kind::text:
    case Kind::array:
    case Kind::structure: break;
  }
  return Value(std::string(text_of(element)));
}

// An array or struct being filled. `cursor` is the next child to look at: of `data` for an
// array, of the struct element for a struct.
struct Container {
  const XmlNode* cursor;
  Value value;
  std::string key;  // a struct's member whose value is a container being filled above
  bool is_struct;
};

Container open_container(const XmlNode& element, Kind kind) {
  if (kind == Kind::structure) return {element.first_child, Value(Value::value_t::object), {}, true};
  const XmlNode* data = first_named(element, "data");
  return {data != nullptr ? data->first_child : nullptr, Value(Value::value_t::array), {}, false};
}

void add_item(Container& container, Value item) {
  if (container.is_struct) {
    container.value.get_ref<Object&>().insert_or_assign(std::move(container.key), std::move(item));
  } else {
    container.value.get_ref<Array&>().push_back(std::move(item));
  }
}

std::string fault_message(std::string_view fault_text) {
  const std::vector<std::string_view> lines = fault_lines(fault_text);
  const std::string_view last = lines.empty() ? fault_text : lines.back();
  const auto contains = [last](std::string_view part) { return last.find(part) != std::string_view::npos; };
  if (contains("database") && contains("does not exist")) {
    return "Database yang Anda isi tidak ditemukan (does not exist).";
  }
  if (contains("Access Denied")) return std::string(kAccessDeniedText);
  std::string message;
  message.reserve(last.size() + fault_text.size() + 24);
  message.append(last);
  message.append("\n\n📝 DETAIL LOG:\n");
  message.append(fault_text);
  return message;
}

Result<Value> parse_fault(const XmlNode& fault) {
  const XmlNode* value = first_named(fault, "value");
  if (value == nullptr) return fail("Fault has no value");
  if (value->first_child == nullptr) return fail("Empty value node");
  Result<Value> detail = parse_xmlrpc_value(*value->first_child);
  if (!detail) return detail;
  if (detail->is_object()) {
    const auto& members = detail->get_ref<const Object&>();
    const auto fault_string = members.find("faultString");
    if (fault_string != members.end() && fault_string->second.is_string()) {
      return fail(fault_message(fault_string->second.get_ref<const std::string&>()));
    }
  }
  return fail("Odoo Error: " + json::write(*detail));
}

// The reader of plain replies (read_plain_xmlrpc_response, read_plain_load_response). Each
// step either consumes what it expects or gives up on the whole reply; nothing it accepts
// can be read differently by the tree: no references, no carriage returns, no names other
// than the literal tags.
class PlainReply {
 public:
  explicit PlainReply(std::string_view body) : at_(body.data()), end_(body.data() + body.size()) {}

  std::optional<Value> read() {
    Value value;
    if (!read_head() || !read_value(&value, 0) || !read_tail()) return std::nullopt;
    return value;
  }

  std::optional<LoadReply> read_load() {
    LoadReply reply;
    if (!read_head() || !read_load_value(reply) || !read_tail()) return std::nullopt;
    return reply;
  }

 private:
  static constexpr std::size_t kMaxDepth = 32;

  bool read_head() {
    static_cast<void>(take("<?xml version='1.0'?>") || take("<?xml version=\"1.0\"?>"));
    skip_blanks();
    if (!take("<methodResponse>") || !take_after_blanks("<params>") || !take_after_blanks("<param>")) return false;
    skip_blanks();
    return true;
  }

  bool read_tail() {
    if (!take_after_blanks("</param>") || !take_after_blanks("</params>") || !take_after_blanks("</methodResponse>")) {
      return false;
    }
    skip_blanks();
    return at_ == end_;
  }

  // Every token is a literal, so each comparison has a length known here and compiles to a
  // few loads and compares instead of a call into the C library, half a dozen times per id.
  template <std::size_t N>
  bool take(const char (&token)[N]) {
    constexpr std::size_t size = N - 1;
    if (static_cast<std::size_t>(end_ - at_) < size || std::memcmp(at_, token, size) != 0) return false;
    at_ += size;
    return true;
  }

  void skip_blanks() {
    while (at_ != end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\t' || *at_ == '\r')) ++at_;
  }

  template <std::size_t N>
  bool take_after_blanks(const char (&token)[N]) {
    skip_blanks();
    return take(token);
  }

  // The text up to the next '<' when it consists of bytes allowed by `allowed` only.
  template <class Allowed>
  bool take_text(std::string_view& text, Allowed allowed) {
    const char* const start = at_;
    while (at_ != end_ && allowed(*at_)) ++at_;
    text = std::string_view(start, static_cast<std::size_t>(at_ - start));
    return at_ != end_ && *at_ == '<';
  }

  static bool is_number_byte(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+'; }
  static bool is_name_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }

  // The readers below store what they read in `value`, or with no `value` only check it:
  // a member the caller does not keep must still be one the tree reads the same, but
  // building it (an array of a thousand ids, say) and freeing it again would be wasted.
  // `items`, when given, gets the item count of an array.

  // "<value>", one typed element, "</value>", blanks around the element.
  bool read_value(Value* value, std::size_t depth, std::size_t* items = nullptr) {
    if (!take("<value>")) return false;
    skip_blanks();
    if (!read_typed(value, depth, items)) return false;
    return take_after_blanks("</value>");
  }

  bool read_typed(Value* value, std::size_t depth, std::size_t* items = nullptr) {
    std::string_view text;
    if (take("<int>")) {
      if (!take_text(text, is_number_byte) || !take("</int>")) return false;
      if (value != nullptr) *value = Value(integer_of(text));
      return true;
    }
    if (take("<i4>")) {
      if (!take_text(text, is_number_byte) || !take("</i4>")) return false;
      if (value != nullptr) *value = Value(integer_of(text));
      return true;
    }
    if (take("<boolean>")) {
      if (!take_text(text, is_number_byte) || !take("</boolean>")) return false;
      if (value != nullptr) *value = Value(text == "1");
      return true;
    }
    if (depth == kMaxDepth) return false;
    if (take("<array>")) return read_array(value, depth + 1, items);
    if (take("<struct>")) return read_struct(value, depth + 1);
    return false;
  }

  bool read_array(Value* value, std::size_t depth, std::size_t* items) {
    if (!take_after_blanks("<data>")) return false;
    Array* kept = nullptr;
    if (value != nullptr) {
      *value = Value(Value::value_t::array);
      kept = &value->get_ref<Array&>();
    }
    std::size_t count = 0;
    for (skip_blanks(); !take("</data>"); skip_blanks()) {
      ++count;
      if (kept == nullptr) {
        if (!read_value(nullptr, depth)) return false;
        continue;
      }
      Value item;
      if (!read_value(&item, depth)) return false;
      kept->push_back(std::move(item));
    }
    if (items != nullptr) *items = count;
    return take_after_blanks("</array>");
  }

  // "<member>", "<name>" and the name, "</name>", and the blanks up to the member's value.
  bool take_member_name(std::string_view& name) {
    if (!take("<member>") || !take_after_blanks("<name>") || !take_text(name, is_name_byte) || !take("</name>")) {
      return false;
    }
    skip_blanks();
    return true;
  }

  bool read_struct(Value* value, std::size_t depth) {
    Object* kept = nullptr;
    if (value != nullptr) {
      *value = Value(Value::value_t::object);
      kept = &value->get_ref<Object&>();
    }
    for (skip_blanks(); !take("</struct>"); skip_blanks()) {
      std::string_view name;
      if (!take_member_name(name)) return false;
      Value member;
      if (!read_value(kept != nullptr ? &member : nullptr, depth) || !take_after_blanks("</member>")) return false;
      if (kept != nullptr) kept->insert_or_assign(std::string(name), std::move(member));
    }
    return true;
  }

  // The reply's value as read_value(…, 0) reads it, keeping only what a load answer is
  // read for. A later member of the same name replaces an earlier one, as in the tree.
  bool read_load_value(LoadReply& reply) {
    if (!take("<value>")) return false;
    skip_blanks();
    if (take("<struct>")) {
      for (skip_blanks(); !take("</struct>"); skip_blanks()) {
        std::string_view name;
        if (!take_member_name(name)) return false;
        bool read = false;
        if (name == "ids") {
          reply.id_count = 0;
          read = read_value(nullptr, 1, &reply.id_count);
        } else {
          read = read_value(name == "messages" ? &reply.messages : nullptr, 1);
        }
        if (!read || !take_after_blanks("</member>")) return false;
      }
    } else if (!read_typed(nullptr, 0)) {
      return false;
    }
    return take_after_blanks("</value>");
  }

  const char* at_;
  const char* const end_;
};

}  // namespace

std::optional<Value> read_plain_xmlrpc_response(std::string_view body) { return PlainReply(body).read(); }

std::optional<LoadReply> read_plain_load_response(std::string_view body) { return PlainReply(body).read_load(); }

// Walks nested arrays and structs with an explicit stack, so that the depth of a reply
// never reaches the depth of the call stack.
Result<Value> parse_xmlrpc_value(const XmlNode& element) {
  const Kind kind = kind_of(element.name);
  if (kind != Kind::array && kind != Kind::structure) return scalar_of(element, kind);

  std::vector<Container> open;
  open.push_back(open_container(element, kind));
  std::optional<Value> finished;
  for (;;) {
    Container& top = open.back();
    if (finished) {
      add_item(top, std::move(*finished));
      finished.reset();
    }
    const XmlNode* item = next_named(top.cursor, top.is_struct ? "member" : "value");
    if (item == nullptr) {
      Value done = std::move(top.value);
      open.pop_back();
      if (open.empty()) return done;
      finished.emplace(std::move(done));
      continue;
    }
    top.cursor = item->next_sibling;

    const XmlNode* holder = item;
    if (top.is_struct) {
      const XmlNode* name = first_named(*item, "name");
      if (name == nullptr) return fail("Member missing name");
      holder = first_named(*item, "value");
      if (holder == nullptr) return fail("Member missing value");
      top.key = std::string(text_of(*name));
    }
    if (holder->first_child != nullptr) {
      const XmlNode& inner = *holder->first_child;
      const Kind inner_kind = kind_of(inner.name);
      if (inner_kind == Kind::array || inner_kind == Kind::structure) {
        if (open.size() >= kMaxNesting) {
          return fail(std::string(kXmlParseError), Error("values nested deeper than " + std::to_string(kMaxNesting)));
        }
        open.push_back(open_container(inner, inner_kind));  // `top` is not used past this point
        continue;
      }
      add_item(top, scalar_of(inner, inner_kind));
    } else if (top.is_struct) {
      add_item(top, Value(std::string(text_of(*holder))));
    } else if (holder->has_text()) {
      add_item(top, Value(std::string(holder->text)));
    }
  }
}

Result<Value> parse_xmlrpc_response(std::string_view body) {
  if (std::optional<Value> plain = read_plain_xmlrpc_response(body)) return std::move(*plain);
  return parse_xmlrpc_response_tree(body);
}

Result<LoadReply> parse_load_response(std::string_view body) {
  if (std::optional<LoadReply> plain = read_plain_load_response(body)) return std::move(*plain);
  Result<Value> value = parse_xmlrpc_response_tree(body);
  if (!value) return std::unexpected(std::move(value.error()));
  return load_reply_of(std::move(*value));
}

LoadReply load_reply_of(Value value) {
  LoadReply reply;
  if (!value.is_object()) return reply;
  Object& members = value.get_ref<Object&>();
  if (const auto messages = members.find("messages"); messages != members.end()) {
    reply.messages = std::move(messages->second);
  }
  if (const auto ids = members.find("ids"); ids != members.end() && ids->second.is_array()) {
    reply.id_count = ids->second.size();
  }
  return reply;
}

Result<Value> parse_xmlrpc_response_tree(std::string_view body) {
  Result<std::unique_ptr<XmlDocument>> document = parse_xml(body);
  if (!document) return std::unexpected(std::move(document.error()));
  const XmlNode& root = *(*document)->root;

  if (const XmlNode* fault = first_named(root, "fault")) return parse_fault(*fault);
  const XmlNode* params = first_named(root, "params");
  if (params == nullptr) return fail("No params in response");
  const XmlNode* param = first_named(*params, "param");
  if (param == nullptr) return fail("No param in params");
  const XmlNode* value = first_named(*param, "value");
  if (value == nullptr) return fail("No value in param");
  if (value->first_child == nullptr) return Value(nullptr);
  return parse_xmlrpc_value(*value->first_child);
}

std::vector<std::string_view> fault_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    const std::string_view line = text::trim_white_space(
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (!line.empty()) lines.push_back(line);
    if (end == std::string_view::npos) return lines;
    start = end + 1;
  }
}

}  // namespace qv::odoo
