/*
 * Reads a UTF-8 package part as XML, checking well-formedness and the namespace rules itself, and
 * reports start, end and text events to a PartHandler. A Scanner keeps one growable buffer, filled
 * through the ReadChunk callback. Each token method either consumes a whole token and advances
 * pos_, or returns more, in which case run() refills and retries the token from the same position,
 * or records a reason and fails. Tables of byte classes let long plain runs pass with one lookup
 * per byte. Namespace bindings form a stack tagged with the declaring depth and are popped as
 * elements close. read_prolog runs first and decides whether the part is UTF-8 at all.
 */
#include "platform/xlsx/xml_scan.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/text/ascii.hpp"
#include "platform/text/utf8.hpp"

namespace qv::xlsx::detail {
namespace {

// The reserved namespace names against which declarations are checked.
constexpr std::string_view xml_namespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view xmlns_namespace = "http://www.w3.org/2000/xmlns/";

// Byte classes. In text, "plain" bytes need no attention; in attribute values, likewise.
enum : std::uint8_t { plain = 0, special = 1 };

// In text, '<' ends the run, '&' starts a reference and ']' may start "]]>". CR and the other
// control bytes need handling, and bytes from 0x80 up are checked as UTF-8. Tab and LF pass as
// plain.
constexpr std::array<std::uint8_t, 256> make_text_classes() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const bool control = c < 0x20 && c != '\t' && c != '\n';
    t[c] = (control || c == '<' || c == '&' || c == ']' || c >= 0x80) ? special : plain;
  }
  return t;
}
// In values, every control byte is special, tab, LF and CR included, since each is normalised to a
// blank. '>' and ']' are plain.
constexpr std::array<std::uint8_t, 256> make_value_classes() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = (c < 0x20 || c == '<' || c == '&' || c >= 0x80) ? special : plain;
  return t;
}
// Bit 1: may start a name, bit 2: may continue one, bit 4: the colon. Non-ASCII bytes are
// checked as UTF-8 apart.
constexpr std::array<std::uint8_t, 256> make_name_classes() {
  // For example, 'a' gets 3, '5' gets 2, ':' gets 7 and a blank gets 0. Every byte from 0x80 up
  // may start a name here, and scan_name then checks it as UTF-8.
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const bool start = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
    const bool rest = start || (c >= '0' && c <= '9') || c == '-' || c == '.';
    t[c] = static_cast<std::uint8_t>((start ? 3 : rest ? 2 : 0) | (c == ':' ? 4 : 0));
  }
  return t;
}
// Adds the closing quote to the stopping bytes; the other quote character stays plain inside the
// value.
constexpr std::array<std::uint8_t, 256> make_quoted_classes(char quote) {
  auto t = make_value_classes();
  t[static_cast<unsigned char>(quote)] = special;
  return t;
}
constexpr std::array<std::uint8_t, 256> make_space_classes() {
  std::array<std::uint8_t, 256> t{};
  t[' '] = t['\t'] = t['\n'] = t['\r'] = 1;
  return t;
}
constexpr auto text_classes = make_text_classes();
constexpr auto double_quoted_classes = make_quoted_classes('"');
constexpr auto single_quoted_classes = make_quoted_classes('\'');
constexpr auto space_classes = make_space_classes();
constexpr auto value_classes = make_value_classes();
constexpr auto name_classes = make_name_classes();

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The code points the XML Char rule admits: control characters other than tab, LF and CR are out,
// and so are the surrogates D800–DFFF and U+FFFE and U+FFFF.
bool is_xml_char(std::uint32_t c) {
  if (c < 0x20) return c == '\t' || c == '\n' || c == '\r';
  return c <= 0xD7FF || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The length of the UTF-8 sequence at p (a byte >= 0x80): > 0 when it is a well-formed XML
// character, 0 when it runs past `end`, -1 when it is malformed or no XML character.
int utf8_sequence(const char* p, const char* end) {
  const auto b0 = static_cast<unsigned char>(*p);
  int length = 0;
  std::uint32_t c = 0;
  // Lead bytes C0 and C1 could only start overlong two-byte forms, and bytes above F4 only code
  // points beyond U+10FFFF, so both fall through to -1.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    c = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    c = b0 & 0x07;
  } else {
    return -1;
  }
  for (int i = 1; i < length; ++i) {
    // A sequence cut off by the buffer's end gives 0, so the caller can refill and try again
    // rather than fail.
    if (p + i >= end) return 0;
    const auto b = static_cast<unsigned char>(p[i]);
    if ((b & 0xC0) != 0x80) return -1;
    c = (c << 6) | (b & 0x3F);
  }
  // Rejects overlong three- and four-byte forms and code points above U+10FFFF. For example, E2 82
  // AC builds c = 0x2, then 0x82, then 0x20AC, and returns 3.
  if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF))) return -1;
  return is_xml_char(c) ? length : -1;
}

// A reference "&...;" starting at p. Appends its character to `out`; returns the bytes it
// takes, 0 when it may run past `end`, -1 when it is malformed or names another entity.
int decode_reference(const char* p, const char* end, std::string& out) {
  // For example, "&#x41;" has the body "#x41" and the digits "41", appends 'A' and returns 6.
  constexpr int longest = 32;  // "&#x10FFFF;" with leading zeros to spare
  const char* semicolon = static_cast<const char*>(
      std::memchr(p, ';', static_cast<std::size_t>(std::min<std::ptrdiff_t>(end - p, longest))));
  // Without ';' in the window, fewer than 32 bytes available means the reference may still
  // complete after a refill, so 0 is returned; a full window without one is too long.
  if (semicolon == nullptr) return end - p < longest ? 0 : -1;
  const std::string_view body(p + 1, static_cast<std::size_t>(semicolon - p - 1));
  const int taken = static_cast<int>(semicolon - p + 1);
  // A body of only "#" fails this test and is then refused by the entity names below.
  if (body.size() >= 2 && body[0] == '#') {
    std::uint32_t c = 0;
    // Only a lowercase x marks a hexadecimal reference.
    const bool hex = body[1] == 'x';
    const std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty()) return -1;
    for (char d : digits) {
      std::uint32_t v = 0;
      if (d >= '0' && d <= '9') v = static_cast<std::uint32_t>(d - '0');
      else if (hex && d >= 'a' && d <= 'f') v = static_cast<std::uint32_t>(d - 'a' + 10);
      else if (hex && d >= 'A' && d <= 'F') v = static_cast<std::uint32_t>(d - 'A' + 10);
      else return -1;
      c = c * (hex ? 16 : 10) + v;
      // The check after each digit keeps c bounded, so a long run of digits cannot wrap.
      if (c > 0x10FFFF) return -1;
    }
    if (!is_xml_char(c)) return -1;
    text::append_utf8(out, static_cast<char32_t>(c));
    return taken;
  }
  // Only the five predefined entities are known, since package parts have no document type
  // declaration to define others.
  if (body == "lt") out += '<';
  else if (body == "gt") out += '>';
  else if (body == "amp") out += '&';
  else if (body == "apos") out += '\'';
  else if (body == "quot") out += '"';
  else return -1;
  return taken;
}

// Checks that [p, end) holds only XML characters (comments, processing instructions).
bool valid_chars(const char* p, const char* end) {
  while (p < end) {
    const auto b = static_cast<unsigned char>(*p);
    if (b < 0x80) {
      if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') return false;
      ++p;
      continue;
    }
    const int n = utf8_sequence(p, end);
    if (n <= 0) return false;
    p += n;
  }
  return true;
}

// The prefix is empty for a default namespace declaration. uri views a name in the scanner's
// namespaces_, and depth is 0 only for the built-in "xml" binding.
struct Binding {
  std::string prefix;
  std::string_view uri;  // interned
  std::size_t depth;     // the element depth that declared it
};

// An attribute value that needed decoding lies in the scanner's value store, which may move
// while later values are added; its view is made once the tag is read.
struct StoredValue {
  // attribute is the attribute's index in attributes_; offset and length give its span in store_.
  std::size_t attribute = 0;
  std::size_t offset = 0;
  std::size_t length = 0;
};

class Scanner {
 public:
  // The buffer has at least 16 bytes, whatever is asked. Binding "xml" at depth 0 means
  // close_element's popping loop always finds a binding it stops at.
  Scanner(const ReadChunk& read, PartHandler& handler, std::size_t buffer_size)
      : read_(read), handler_(handler), buffer_(buffer_size < 16 ? 16 : buffer_size) {
    bindings_.push_back({"xml", intern(xml_namespace), 0});
  }

  // Text at depth 0 may only be blanks. Token methods leave pos_ at the token's start when they
  // return more, so after a refill the same token is scanned again from its beginning. The loop
  // ends only once the buffer is drained and the part has ended.
  Result<ScanOutcome> run() {
    if (auto prolog = read_prolog(); !prolog || *prolog == ScanOutcome::other_encoding) return prolog;
    for (;;) {
      if (pos_ == end_) {
        if (eof_) break;
        if (auto more = fill(); !more) return std::unexpected(more.error());
        continue;
      }
      Step step = buffer_[pos_] == '<' ? markup() : (depth_ == 0 ? outside_text() : text());
      if (step == Step::failed) return fail_text();
      // A handler's stop ends the scan with its own reason, without the syntax prefix.
      if (handler_.stopped()) return fail(handler_.failure());
      if (step == Step::more) {
        if (eof_) return syntax("the document ends inside markup");
        if (auto more = fill(); !more) return std::unexpected(more.error());
      }
    }
    if (!root_seen_) return syntax("no element found");
    if (depth_ != 0) return syntax("the document ends before its root element closes");
    return ScanOutcome::done;
  }

 private:
  enum class Step { done, more, failed };

  // Only the first reason is kept, so a later failure cannot mask the one that caused it.
  Step error(std::string reason) {
    if (reason_.empty()) reason_ = std::move(reason);
    return Step::failed;
  }
  std::unexpected<Error> syntax(std::string reason) { return fail("not well-formed XML: " + reason); }
  std::unexpected<Error> fail_text() { return syntax(reason_); }

  // Keeps the unread bytes, then reads after them; grows the buffer only when one token
  // fills it entirely.
  Result<void> fill() {
    // For example, with a 16-byte buffer, pos_ 10 and end_ 16, six bytes move to the front, end_
    // becomes 6, and up to 10 new bytes are read after them.
    if (pos_ > 0) {
      std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
      end_ -= pos_;
      pos_ = 0;
    }
    // After the move, a full buffer means one unfinished token fills all of it, so the buffer
    // doubles, and the retry has room to find the token's end.
    if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
    auto got = read_(buffer_.data() + end_, buffer_.size() - end_);
    if (!got) return std::unexpected(got.error());
    // A zero-byte read is taken as the end of the part, so ReadChunk must return 0 only there.
    if (*got == 0) eof_ = true;
    end_ += *got;
    return {};
  }

  // Fills until at least `count` bytes are buffered or the part ends.
  Result<void> want(std::size_t count) {
    // Stops at the end of the part even when fewer bytes are buffered, so callers must check what
    // is available.
    while (end_ - pos_ < count && !eof_)
      if (auto more = fill(); !more) return more;
    return {};
  }

  const char* at(std::size_t i) const { return buffer_.data() + i; }

  // A byte-order mark, then the XML declaration, whose encoding decides who reads the rest.
  Result<ScanOutcome> read_prolog() {
    if (auto more = want(4); !more) return std::unexpected(more.error());
    const auto avail = end_ - pos_;
    const auto* b = reinterpret_cast<const unsigned char*>(at(pos_));
    // These are the two UTF-16 byte-order marks.
    if (avail >= 2 && ((b[0] == 0xFE && b[1] == 0xFF) || (b[0] == 0xFF && b[1] == 0xFE)))
      return ScanOutcome::other_encoding;
    // '<' next to a zero byte is how UTF-16 without a byte-order mark begins.
    if (avail >= 2 && ((b[0] == 0 && b[1] == '<') || (b[0] == '<' && b[1] == 0))) return ScanOutcome::other_encoding;
    // The UTF-8 byte-order mark is skipped.
    if (avail >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) pos_ += 3;

    if (auto more = want(6); !more) return std::unexpected(more.error());
    // The blank after "<?xml" is required, so a processing instruction whose target only begins
    // with "xml" is not taken for the declaration.
    if (end_ - pos_ >= 6 && std::memcmp(at(pos_), "<?xml", 5) == 0 && is_space(*at(pos_ + 5))) {
      const char* close = nullptr;
      // find searches from pos_ again after each fill, because fill may move the bytes, which
      // invalidates an earlier pointer.
      for (;;) {
        close = find(pos_, "?>");
        if (close != nullptr || eof_) break;
        if (auto more = fill(); !more) return std::unexpected(more.error());
      }
      if (close == nullptr) return syntax("unclosed XML declaration");
      const std::string_view declaration(at(pos_), static_cast<std::size_t>(close - at(pos_)));
      if (!valid_chars(declaration.data(), declaration.data() + declaration.size()))
        return syntax("invalid character in the XML declaration");
      // Without an encoding, the declaration leaves the part as UTF-8. For example,
      // encoding="UTF-16" lowercases to "utf-16" and hands the part to expat; US-ASCII is a subset
      // of UTF-8 and stays here.
      if (const auto e = declaration.find("encoding"); e != std::string_view::npos) {
        std::size_t i = e + 8;
        while (i < declaration.size() && is_space(declaration[i])) ++i;
        if (i < declaration.size() && declaration[i] == '=') ++i;
        while (i < declaration.size() && is_space(declaration[i])) ++i;
        if (i >= declaration.size() || (declaration[i] != '"' && declaration[i] != '\''))
          return syntax("malformed XML declaration");
        const auto stop = declaration.find(declaration[i], i + 1);
        if (stop == std::string_view::npos) return syntax("malformed XML declaration");
        const std::string encoding = text::lower_ascii(declaration.substr(i + 1, stop - i - 1));
        if (encoding != "utf-8" && encoding != "us-ascii") return ScanOutcome::other_encoding;
      }
      // Skips past the "?>" that ends the declaration.
      pos_ = static_cast<std::size_t>(close - buffer_.data()) + 2;
    }
    return ScanOutcome::done;
  }

  // The first occurrence of `needle` at or after `from`, or null.
  const char* find(std::size_t from, std::string_view needle) const {
    // Searches only the buffered bytes, so null may just mean more must be read.
    const std::string_view hay(at(from), end_ - from);
    const auto i = hay.find(needle);
    return i == std::string_view::npos ? nullptr : hay.data() + i;
  }

  // Between the root element and the document's edges only blanks may stand.
  Step outside_text() {
    while (pos_ < end_ && buffer_[pos_] != '<') {
      if (!is_space(buffer_[pos_]))
        return error(root_seen_ ? "text after the root element" : "text before the root element");
      ++pos_;
    }
    return Step::done;
  }

  void deliver(const char* begin, const char* end) {
    // Empty runs are not delivered, so a handler never gets an empty text event from here.
    if (begin != end) handler_.text(std::string_view(begin, static_cast<std::size_t>(end - begin)));
  }

  // A run of plain bytes is delivered as one view into the buffer, while references and line ends
  // are delivered as separate calls, so one text node may reach the handler in several pieces.
  Step text() {
    const char* p = at(pos_);
    const char* const end = at(end_);
    const char* run = p;
    while (p < end) {
      const auto b = static_cast<unsigned char>(*p);
      if (text_classes[b] == plain) {
        ++p;
        continue;
      }
      if (b == '<') break;
      if (b >= 0x80) {
        const int n = utf8_sequence(p, end);
        if (n < 0) return error("invalid UTF-8 or character in text");
        if (n == 0) {
          if (eof_) return error("invalid UTF-8 in text");
          break;
        }
        p += n;
        continue;
      }
      if (b == ']') {
        // Near the buffer's end, ']' waits for two more bytes to rule out "]]>".
        if (end - p < 3 && !eof_) break;
        if (end - p >= 3 && p[1] == ']' && p[2] == '>') return error("]]> in text");
        ++p;
        continue;
      }
      deliver(run, p);
      // Returning done after a stop lets run() see stopped() and end with the handler's reason.
      if (handler_.stopped()) return Step::done;
      if (b == '&') {
        scratch_.clear();
        const int n = decode_reference(p, end, scratch_);
        if (n < 0) return error("malformed or undefined reference");
        if (n == 0) {
          // A reference cut by the buffer's end leaves pos_ at its '&', to be decoded whole after
          // the refill.
          pos_ = static_cast<std::size_t>(p - buffer_.data());
          return eof_ ? error("unterminated reference") : Step::more;
        }
        handler_.text(scratch_);
        if (handler_.stopped()) return Step::done;
        p += n;
      } else if (b == '\r') {
        // A CR at the buffer's end waits for the next byte, so that a CR LF pair is never split.
        if (p + 1 == end && !eof_) {
          pos_ = static_cast<std::size_t>(p - buffer_.data());
          return Step::more;
        }
        // CR LF and a lone CR both end a line as LF; the LF of a pair is kept as text.
        if (p + 1 == end || p[1] != '\n') handler_.text("\n");
        if (handler_.stopped()) return Step::done;
        ++p;
      } else {
        // Any remaining special byte is a control character other than tab, LF or CR.
        return error("invalid character in text");
      }
      run = p;
    }
    deliver(run, p);
    pos_ = static_cast<std::size_t>(p - buffer_.data());
    // A break before '<' or at the end of the buffer is complete, while any other break is a UTF-8
    // sequence or a ']' waiting for more bytes.
    if (p < end && *p != '<') return Step::more;  // a sequence cut by the buffer's end
    return Step::done;
  }

  Step markup() {
    // The byte after '<' selects the kind of markup, so at least two bytes are needed.
    if (end_ - pos_ < 2) return Step::more;
    const char next = buffer_[pos_ + 1];
    if (next == '/') return end_tag();
    if (next == '!') return declaration();
    if (next == '?') return processing_instruction();
    return start_tag();
  }

  // A name starting at p; returns its end, or null when it is no name, or `end` itself
  // when the buffer ends inside it.
  // Sets name_has_colon_.
  const char* scan_name(const char* p, const char* end) {
    // The first byte must be able to start a name, and a name ends at the first ASCII byte of
    // class 0. name_has_colon_ is set only when the name ends inside the buffer, and in every
    // other case the caller retries or fails anyway.
    name_has_colon_ = false;
    if (p == end) return end;
    const auto first = static_cast<unsigned char>(*p);
    if ((name_classes[first] & 1) == 0) return nullptr;
    std::uint8_t seen = 0;
    while (p < end) {
      const auto b = static_cast<unsigned char>(*p);
      if (b < 0x80) {
        const std::uint8_t c = name_classes[b];
        if (c == 0) {
          name_has_colon_ = (seen & 4) != 0;
          return p;
        }
        seen |= c;
        ++p;
        continue;
      }
      const int n = utf8_sequence(p, end);
      if (n < 0) return nullptr;
      if (n == 0) return end;
      p += n;
    }
    return end;
  }

  // Splits "p:local"; false when the name breaks the namespace rules for colons.
  static bool split_qname(std::string_view qname, std::string_view& prefix, std::string_view& local) {
    // Refuses a leading or trailing colon and a second colon, as the namespace rules require.
    const auto colon = qname.find(':');
    if (colon == std::string_view::npos) {
      prefix = {};
      local = qname;
      return true;
    }
    if (colon == 0 || colon + 1 == qname.size() || qname.find(':', colon + 1) != std::string_view::npos) return false;
    prefix = qname.substr(0, colon);
    local = qname.substr(colon + 1);
    return true;
  }

  // Equal namespace names share one address for the whole scan, as handlers may rely on.
  std::string_view intern(std::string_view uri) { return *namespaces_.emplace(uri).first; }

  const Binding* lookup(std::string_view prefix) {
    // Searches from the newest binding, so inner declarations shadow outer ones. The cache holds a
    // pointer into bindings_, which any push or pop may move, so it is cleared whenever bindings_
    // changes.
    if (last_prefix_binding_ != nullptr && last_prefix_binding_->prefix == prefix) return last_prefix_binding_;
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it)
      if (it->prefix == prefix) return last_prefix_binding_ = &*it;
    return nullptr;
  }

  // pos_ stays at '<' until the whole tag has been read, so every more return rescans the tag
  // after the refill. Value views into buffer_ hold until the next fill, which comes only after
  // the handler has returned.
  Step start_tag() {
    const char* const begin = at(pos_);
    const char* const end = at(end_);
    const char* p = begin + 1;
    const char* name_end = scan_name(p, end);
    if (name_end == nullptr) return error("invalid element name");
    if (name_end == end) return Step::more;
    const std::string_view qname(p, static_cast<std::size_t>(name_end - p));
    const bool prefixed = name_has_colon_;
    p = name_end;

    // Attributes are first taken as written (local = the qualified name, no namespace).
    attributes_.clear();
    stored_.clear();
    store_.clear();
    bool empty = false;
    bool qualified = false;  // a namespace declaration or a prefixed attribute is among them
    for (;;) {
      const char* q = p;
      while (q < end && space_classes[static_cast<unsigned char>(*q)]) ++q;
      if (q == end) return Step::more;
      if (*q == '>') {
        p = q + 1;
        break;
      }
      if (*q == '/') {
        if (q + 1 == end) return Step::more;
        if (q[1] != '>') return error("expected > after /");
        empty = true;
        p = q + 2;
        break;
      }
      // When no blank was skipped, the attribute name directly follows the element name or the
      // previous value.
      if (q == p) return error("attributes must be separated by blanks");
      const char* attr_end = scan_name(q, end);
      if (attr_end == nullptr) return error("invalid attribute name");
      if (attr_end == end) return Step::more;
      Attribute attribute;
      attribute.local = std::string_view(q, static_cast<std::size_t>(attr_end - q));
      // Only tags with a declaration or a prefixed attribute pay for namespace processing.
      if (name_has_colon_ || is_declaration(attribute.local)) qualified = true;
      q = attr_end;
      while (q < end && space_classes[static_cast<unsigned char>(*q)]) ++q;
      if (q == end) return Step::more;
      if (*q != '=') return error("expected = after an attribute name");
      ++q;
      while (q < end && space_classes[static_cast<unsigned char>(*q)]) ++q;
      if (q == end) return Step::more;
      const char quote = *q;
      if (quote != '"' && quote != '\'') return error("attribute value without quotes");
      ++q;
      // Most values are plain: one pass finds their end.
      const auto& classes = quote == '"' ? double_quoted_classes : single_quoted_classes;
      const char* v = q;
      while (v < end && classes[static_cast<unsigned char>(*v)] == plain) ++v;
      if (v == end) return Step::more;
      if (*v == quote) {
        attribute.value = std::string_view(q, static_cast<std::size_t>(v - q));
        p = v + 1;
      } else {
        // A value cannot contain its own quote, so the first quote found is its end.
        const char* close = static_cast<const char*>(std::memchr(v, quote, static_cast<std::size_t>(end - v)));
        if (close == nullptr) return Step::more;
        if (Step s = decode_value(q, close); s != Step::done) return s;
        p = close + 1;
      }
      attributes_.push_back(attribute);
    }
    // The views into store_ are made only now, because appending later values may reallocate
    // store_.
    for (const auto& stored : stored_)
      attributes_[stored.attribute].value = std::string_view(store_).substr(stored.offset, stored.length);
    // Names are first compared as written. qualify_attributes compares them again by namespace and
    // local name.
    for (std::size_t i = 1; i < attributes_.size(); ++i)
      for (std::size_t j = 0; j < i; ++j)
        if (attributes_[j].local == attributes_[i].local) return error("duplicate attribute");

    const std::size_t depth = depth_ + 1;
    if (depth > max_element_depth) return error("elements nested deeper than " + std::to_string(max_element_depth));
    if (qualified)
      if (Step s = qualify_attributes(depth); s != Step::done) return s;

    std::string_view prefix;
    std::string_view local = qname;
    // The element's prefix is resolved after this tag's own declarations are bound, so xmlns:p on
    // an element applies to its own name.
    if (prefixed && !split_qname(qname, prefix, local)) return error("invalid qualified name");
    // An unprefixed element takes the default namespace. Unprefixed attributes, by contrast, keep
    // an empty namespace.
    std::string_view ns = default_namespace_;
    if (!prefix.empty()) {
      const Binding* binding = lookup(prefix);
      if (binding == nullptr) return error("unbound prefix");
      ns = binding->uri;
    }

    root_seen_ = true;
    if (depth_ == 0 && closed_root_) return error("a second root element");
    // The name is copied into open_text_ because the buffer's bytes move on each fill. The copy is
    // what the end tag is matched against.
    open_names_.push_back({open_text_.size(), qname.size()});
    open_text_.append(qname);
    depth_ = depth;
    // pos_ moves past the tag before the handler runs, so a stop leaves the scanner at a token
    // boundary.
    pos_ = static_cast<std::size_t>(p - buffer_.data());
    handler_.start(ns, local, attributes_);
    // An empty-element tag gets its end event at once, unless the handler has stopped.
    if (empty && !handler_.stopped()) close_element();
    return Step::done;
  }

  // Binds the tag's namespace declarations (for the element and its attributes alike), drops
  // them from the attributes, and gives each other attribute its namespace and local name.
  Step qualify_attributes(std::size_t depth) {
    for (const auto& a : attributes_) {
      if (!is_declaration(a.local)) continue;
      const std::string_view value = a.value;
      if (a.local == "xmlns") {
        // The xml and xmlns namespace names cannot serve as the default namespace.
        if (value == xml_namespace || value == xmlns_namespace) return error("reserved namespace as default");
        bindings_.push_back({std::string(), intern(value), depth});
      } else {
        // The prefix is what follows "xmlns:".
        const std::string_view prefix = a.local.substr(6);
        if (prefix.empty() || prefix.find(':') != std::string_view::npos) return error("invalid namespace prefix");
        if (prefix == "xmlns") return error("the prefix xmlns cannot be declared");
        // The prefix xml may be bound only to its reserved namespace, and that namespace only to
        // xml.
        if ((prefix == "xml") != (value == xml_namespace)) return error("the prefix xml is reserved");
        if (value.empty()) return error("a prefix cannot be undeclared");
        bindings_.push_back({std::string(prefix), intern(value), depth});
      }
    }
    // The default namespace and the lookup cache are refreshed before any attribute prefix is
    // resolved.
    bindings_changed();
    std::size_t kept = 0;
    // The list is compacted in place. kept never exceeds i, and each attribute is copied before
    // its slot may be overwritten, so no unread entry is lost.
    for (std::size_t i = 0; i < attributes_.size(); ++i) {
      const Attribute a = attributes_[i];
      if (is_declaration(a.local)) continue;
      std::string_view attribute_prefix;
      std::string_view attribute_local;
      if (!split_qname(a.local, attribute_prefix, attribute_local)) return error("invalid qualified name");
      std::string_view ns;
      if (!attribute_prefix.empty()) {
        const Binding* b = lookup(attribute_prefix);
        if (b == nullptr) return error("unbound prefix");
        ns = b->uri;
      }
      // Checks by namespace and local name, so a:x and b:x with both prefixes bound to one
      // namespace are duplicates.
      for (std::size_t j = 0; j < kept; ++j)
        if (attributes_[j].local == attribute_local && attributes_[j].ns == ns) return error("duplicate attribute");
      attributes_[kept++] = {ns, attribute_local, a.value};
    }
    attributes_.resize(kept);
    return Step::done;
  }

  void bindings_changed() {
    const Binding* binding = lookup({});
    default_namespace_ = binding != nullptr ? binding->uri : std::string_view();
    last_prefix_binding_ = nullptr;
  }

  static bool is_declaration(std::string_view qname) {
    // Matches "xmlns" and "xmlns:..." only; a name such as "xmlnsa" is an ordinary attribute.
    return qname.size() >= 5 && qname[0] == 'x' && qname.starts_with("xmlns") && (qname.size() == 5 || qname[5] == ':');
  }

  // Checks and normalises the value [p, close) into the value store: references decoded,
  // each tab, line end and CR LF pair one blank. Its view is made once the tag is read.
  Step decode_value(const char* p, const char* close) {
    StoredValue stored;
    stored.attribute = attributes_.size();
    stored.offset = store_.size();
    const char* scan = p;
    while (scan < close) {
      const auto b = static_cast<unsigned char>(*scan);
      if (value_classes[b] == plain) {
        store_ += *scan++;
      } else if (b == '<') {
        return error("< in an attribute value");
      } else if (b == '&') {
        const int n = decode_reference(scan, close, store_);
        // close bounds the reference, so a missing ';' gives 0 here and fails rather than waiting
        // for more.
        if (n <= 0) return error("malformed or undefined reference");
        scan += n;
      } else if (b == '\r') {
        store_ += ' ';
        scan += (scan + 1 < close && scan[1] == '\n') ? 2 : 1;
      } else if (b == '\t' || b == '\n') {
        store_ += ' ';
        ++scan;
      } else if (b >= 0x80) {
        const int n = utf8_sequence(scan, close);
        if (n <= 0) return error("invalid UTF-8 or character in an attribute value");
        store_.append(scan, static_cast<std::size_t>(n));
        scan += n;
      } else {
        return error("invalid character in an attribute value");
      }
    }
    stored.length = store_.size() - stored.offset;
    stored_.push_back(stored);
    return Step::done;
  }

  void close_element() {
    // Pops every binding declared at this depth. The "xml" binding at depth 0 stops the loop,
    // since depth_ is at least 1 here.
    if (bindings_.back().depth == depth_) {
      while (bindings_.back().depth == depth_) bindings_.pop_back();
      bindings_changed();
    }
    open_text_.resize(open_names_.back().first);
    open_names_.pop_back();
    --depth_;
    // After the root closes, only blanks, comments and processing instructions may follow.
    if (depth_ == 0) closed_root_ = true;
    handler_.end();
  }

  Step end_tag() {
    if (depth_ != 0) {
      // Nearly always the end tag is exactly "</" + the open element's name + ">".
      const auto [offset, length] = open_names_.back();
      // The fast path compares the bytes at once and needs the whole end tag buffered; any other
      // form, a blank before '>' for example, takes the full path below.
      if (end_ - pos_ >= length + 3 && buffer_[pos_ + 2 + length] == '>' &&
          std::memcmp(at(pos_ + 2), open_text_.data() + offset, length) == 0) {
        pos_ += length + 3;
        close_element();
        return Step::done;
      }
    }
    const char* const end = at(end_);
    const char* p = at(pos_ + 2);
    const char* name_end = scan_name(p, end);
    if (name_end == nullptr) return error("invalid end tag");
    if (name_end == end) return Step::more;
    const std::string_view qname(p, static_cast<std::size_t>(name_end - p));
    p = name_end;
    while (p < end && is_space(*p)) ++p;
    if (p == end) return Step::more;
    if (*p != '>') return error("malformed end tag");
    // The tag is checked as syntax first, then against the open element.
    if (depth_ == 0) return error("end tag without a start tag");
    const auto [offset, length] = open_names_.back();
    if (qname.size() != length ||
        !std::equal(qname.begin(), qname.end(), open_text_.begin() + static_cast<std::ptrdiff_t>(offset)))
      return error("mismatched end tag");
    pos_ = static_cast<std::size_t>(p + 1 - buffer_.data());
    close_element();
    return Step::done;
  }

  // <!-- -->, <![CDATA[ ]]> and <!DOCTYPE, which package parts may not carry.
  Step declaration() {
    // Nine bytes are enough to tell "<![CDATA[" and "<!DOCTYPE" apart, unless the part ends
    // sooner.
    if (end_ - pos_ < 9 && !eof_) return Step::more;
    const std::string_view head(at(pos_), std::min<std::size_t>(end_ - pos_, 9));
    if (head.starts_with("<!--")) {
      // The first "--" after "<!--" must end the comment; "<!-- a -- b -->" is refused.
      const char* close = find(pos_ + 4, "--");
      if (close == nullptr) return Step::more;
      // A "--" at the buffer's end needs the next byte before it can be judged.
      if (close + 2 == at(end_)) return Step::more;
      if (close[2] != '>') return error("-- inside a comment");
      if (!valid_chars(at(pos_ + 4), close)) return error("invalid character in a comment");
      pos_ = static_cast<std::size_t>(close + 3 - buffer_.data());
      return Step::done;
    }
    if (head == "<![CDATA[") {
      // CDATA may only stand inside the root element.
      if (depth_ == 0) return error("CDATA outside the root element");
      const char* close = find(pos_ + 9, "]]>");
      if (close == nullptr) return Step::more;
      const char* p = at(pos_ + 9);
      if (!valid_chars(p, close)) return error("invalid character in CDATA");
      const char* run = p;
      // CDATA content is delivered raw, with the same CR handling as text, and delivery stops once
      // the handler stops.
      for (; p < close && !handler_.stopped(); ++p) {
        if (*p != '\r') continue;
        deliver(run, p);
        if (p + 1 == close || p[1] != '\n') handler_.text("\n");
        run = p + 1;
      }
      deliver(run, close);
      pos_ = static_cast<std::size_t>(close + 3 - buffer_.data());
      return Step::done;
    }
    if (head.starts_with("<!DOCTYPE")) return error("a document type declaration is not allowed");
    return error("unknown markup declaration");
  }

  Step processing_instruction() {
    const char* const end = at(end_);
    const char* p = at(pos_ + 2);
    const char* name_end = scan_name(p, end);
    if (name_end == nullptr) return error("invalid processing instruction target");
    if (name_end == end) return Step::more;
    // A target named xml in any letter case is a declaration out of place.
    if (text::equals_ignoring_ascii_case(std::string_view(p, static_cast<std::size_t>(name_end - p)), "xml"))
      return error("XML declaration not at the start");
    const char* close = find(static_cast<std::size_t>(name_end - buffer_.data()), "?>");
    if (close == nullptr) return Step::more;
    // The target must be followed by a blank or end right at "?>". The instruction is then
    // skipped, and nothing is delivered.
    if (name_end != close && !is_space(*name_end)) return error("malformed processing instruction");
    if (!valid_chars(name_end, close)) return error("invalid character in a processing instruction");
    pos_ = static_cast<std::size_t>(close + 2 - buffer_.data());
    return Step::done;
  }

  // The caller's ReadChunk is held by reference and must outlive the scan.
  const ReadChunk& read_;
  PartHandler& handler_;
  std::vector<char> buffer_;
  // The unread bytes are buffer_[pos_, end_).
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;

  std::size_t depth_ = 0;
  bool root_seen_ = false;
  bool closed_root_ = false;
  // Each open element's name, as an offset and length into open_text_, innermost last.
  std::vector<std::pair<std::size_t, std::size_t>> open_names_;  // into open_text_
  std::string open_text_;
  std::vector<Binding> bindings_;  // the first, "xml", is never unbound
  std::string_view default_namespace_;
  const Binding* last_prefix_binding_ = nullptr;  // reset whenever bindings_ changes
  std::unordered_set<std::string> namespaces_;    // every namespace name seen, at a fixed address

  bool name_has_colon_ = false;  // of the name scan_name found last
  std::vector<StoredValue> stored_;
  std::string store_;
  std::vector<Attribute> attributes_;
  std::string scratch_;
  std::string reason_;
};

}  // namespace

// Builds a scanner for this one part and runs it to the end.
Result<ScanOutcome> scan_xml(const ReadChunk& read, PartHandler& handler, std::size_t buffer_size) {
  Scanner scanner(read, handler, buffer_size);
  return scanner.run();
}

}  // namespace qv::xlsx::detail
