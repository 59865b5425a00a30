#pragma once
// Private to the XLSX reader: the events every part handler receives and the reading of
// their attributes, and the two ways a package part is streamed to a handler: expat for the
// small parts, and our own scanner (xml_scan.hpp) for the two parts that grow with the data,
// the sheets and the shared strings. Either way a part is inflated chunk by chunk, so memory stays bounded whatever
// size the ZIP directory claims and however far a damaged or hostile entry would inflate.

#include <expat.h>
#include <zip.h>

#include <charconv>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/error/error.hpp"

namespace qv::xlsx::detail {

// No part of a real package nests elements more than a few dozen deep. The XML reader holds
// every open element (expat about 150 bytes each), so a hostile part of a few kilobytes
// that opens millions of elements would otherwise cost gigabytes; deeper than this, the
// part is not accepted.
inline constexpr std::size_t max_element_depth = 250'000;

// An attribute after namespace processing; `ns` is empty for an unprefixed attribute.
// Namespace declarations (xmlns, xmlns:p) are not reported as attributes.
struct Attribute {
  std::string_view ns;
  std::string_view local;
  std::string_view value;
};

// The receiver of one part's events. The views passed in are valid only during the call,
// except namespace names: those stay valid for the whole part, and equal ones share one
// address, so a handler may recognise a namespace by its address alone. A handler that
// finds content it cannot accept calls stop(); no event follows, and the reason becomes the
// part's error.
class PartHandler {
 public:
  virtual ~PartHandler() = default;
  virtual void start(std::string_view ns, std::string_view local, std::span<const Attribute> attributes) = 0;
  virtual void end() = 0;
  virtual void text(std::string_view text) = 0;

  void stop(std::string reason);
  [[nodiscard]] bool stopped() const { return !failure_.empty(); }
  [[nodiscard]] const std::string& failure() const { return failure_; }

  // Set while expat drives this handler, so that stop() can halt it.
  XML_Parser parser = nullptr;

 private:
  std::string failure_;
};

[[nodiscard]] const Attribute* find_attribute(std::span<const Attribute> attributes, std::string_view local);

// The value of the unprefixed attribute `local`, when the element has one.
[[nodiscard]] inline std::optional<std::string_view> attribute_value(std::span<const Attribute> attributes,
                                                                     std::string_view local) {
  if (const Attribute* a = find_attribute(attributes, local)) return a->value;
  return std::nullopt;
}

// An attribute's whole text as an unsigned decimal (an index, a row number): no sign, no
// space, nothing after the digits, and within the range of `Unsigned`.
template <class Unsigned>
[[nodiscard]] bool parse_unsigned(std::string_view text, Unsigned& out) {
  if (text.empty()) return false;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc{} && stop == text.data() + text.size();
}

// Finds a part by name, ignoring letter case as package part names do.
[[nodiscard]] bool locate_part(zip_t* archive, const std::string& part, zip_uint64_t& index);

// The failures of a part that is not there or cannot be inflated, in the words every caller
// uses for them.
[[nodiscard]] Error missing_part_error(const std::string& part);
[[nodiscard]] Error unreadable_part_error(const std::string& part, zip_file_t* file);
// A part whose content was refused, by its handler or as XML.
[[nodiscard]] Error refused_part_error(const std::string& part, const std::string& reason);

// Streams a part through expat (namespace-aware; a document type declaration is refused,
// as package parts may not carry one).
[[nodiscard]] Result<void> parse_part(zip_t* archive, const std::string& part, PartHandler& handler);

// Streams a large part through the scanner, with inflation running one chunk ahead on a
// second thread. Parts in an encoding other than UTF-8 go to expat instead.
[[nodiscard]] Result<void> stream_part(zip_t* archive, const std::string& part, PartHandler& handler);

}  // namespace qv::xlsx::detail
