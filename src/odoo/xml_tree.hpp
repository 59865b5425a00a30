#pragma once
// A small document tree over expat, for XML-RPC replies: names without their namespace,
// element children in document order, each element's leading text. A document type
// declaration is refused. A tree is not shared between threads while it is built; parsing
// is safe on any number of threads at once.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/value/value.hpp"

namespace qv::odoo {

// The message of every failure to read a reply's markup; the cause says what and where.
inline constexpr std::string_view kXmlParseError = "XML Parse Error";

// One element. Only what the reading of replies looks at is kept: the local name,
// the element children in document order, and the element's own text, which is its first
// child node when that node is text (character data and CDATA sections merged). Text that
// follows a comment, a processing instruction or a child element is never looked at, so it
// is not stored.
struct XmlNode {
  std::string_view name;
  std::string_view text;  // has text when text.data() is not null
  XmlNode* first_child = nullptr;
  XmlNode* next_sibling = nullptr;

  [[nodiscard]] bool has_text() const { return text.data() != nullptr; }
};

// A parsed document. Nodes live in fixed blocks, so dropping a tree of any depth is a flat
// loop, and the texts point into one pool that is sized to the body up front: character
// data never holds more bytes than the markup it came from, so the pool never moves.
class XmlDocument {
 public:
  explicit XmlDocument(std::size_t body_size) { pool_.reserve(body_size); }

  // A node named by the local part of an expat name ("uri\x01local" or "local").
  XmlNode* new_node(std::string_view qualified_name);
  // Appends to the pool; the text stays in place. False when the pool would have to grow,
  // which the size given to the constructor rules out.
  bool append_text(XmlNode& node, std::string_view piece);

  XmlNode* root = nullptr;

 private:
  static constexpr std::size_t kBlockSize = 4096;
  std::vector<std::unique_ptr<XmlNode[]>> blocks_;
  std::size_t used_ = 0;
  // Node-based, so the names' addresses are stable; looked up by view, without a copy.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
  };
  std::unordered_set<std::string, NameHash, std::equal_to<>> names_;
  std::string pool_;
};

// Parses UTF-8 text (a declared encoding is ignored: the body is already text). Errors:
// "XML Parse Error", with the cause and its line and column.
[[nodiscard]] Result<std::unique_ptr<XmlDocument>> parse_xml(std::string_view body);

// Lookups over a tree; inline, since reading a reply walks them once per node.

// The first child element of that name, or null.
[[nodiscard]] inline const XmlNode* first_named(const XmlNode& parent, std::string_view name) {
  for (const XmlNode* child = parent.first_child; child != nullptr; child = child->next_sibling) {
    if (child->name == name) return child;
  }
  return nullptr;
}

// The node itself or its first following sibling of that name, or null.
[[nodiscard]] inline const XmlNode* next_named(const XmlNode* node, std::string_view name) {
  while (node != nullptr && node->name != name) node = node->next_sibling;
  return node;
}

// The element's leading text; empty when it has none.
[[nodiscard]] inline std::string_view text_of(const XmlNode& node) {
  return node.has_text() ? node.text : std::string_view();
}

}  // namespace qv::odoo
