#pragma once
// Private to the XLSX reader: a streaming, namespace-aware scanner for UTF-8 XML. It exists
// because expat, at about 65 MB/s, spends several seconds on the sheet of a million-row
// workbook; this one does the same job several times faster. It checks what matters for
// well-formedness as expat does — tag nesting and names, attribute syntax and duplicates,
// character and entity references (only the five predefined entities), CDATA sections,
// comments and processing instructions, UTF-8 and the XML character range, bound namespace
// prefixes, nothing but markup outside the root element — and refuses a document type
// declaration. Its one leniency: any well-formed non-ASCII character is taken as a name
// character. Text may arrive in several pieces; line ends arrive as "\n" and attribute
// values normalised, as XML 1.0 requires.

#include <cstddef>
#include <functional>

#include "platform/error/error.hpp"
#include "platform/xlsx/xml_part.hpp"

namespace qv::xlsx::detail {

// Reads up to `capacity` bytes into `into`; 0 at the end of the part.
using ReadChunk = std::function<Result<std::size_t>(char* into, std::size_t capacity)>;

enum class ScanOutcome {
  done,
  // The document declares or uses an encoding other than UTF-8 (UTF-16, ISO-8859-1 ...);
  // nothing has been reported to the handler, and the part should go to expat.
  other_encoding,
};

inline constexpr std::size_t scan_chunk_size = 256 * 1024;

// Reads the whole document through a buffer that starts at `buffer_size` bytes and grows
// only to hold one markup token (a tag, comment, CDATA section) larger than it.
[[nodiscard]] Result<ScanOutcome> scan_xml(const ReadChunk& read, PartHandler& handler,
                                           std::size_t buffer_size = scan_chunk_size);

}  // namespace qv::xlsx::detail
