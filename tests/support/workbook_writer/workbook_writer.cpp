/*
 * Builds the XML texts of an .xlsx package and writes them into a ZIP file through libzip.
 * Workbook::parts assembles the generated parts from the sheets and the optional texts, then
 * applies replacements and omissions, and write hands the list to write_zip. ZipWriter queues
 * entries on an open archive: held texts become buffer sources, and streamed parts become function
 * sources that libzip pulls through StreamedPart::read. Nothing is read from either kind until
 * close(), so texts_ and streamed_ keep their objects alive until close() succeeds or the writer
 * is destroyed.
 */
#include "workbook_writer.hpp"

#include "platform/xlsx/zip_handles.hpp"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace qv::workbook_writer {
namespace {

constexpr std::string_view package_relationships_ns = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view office_relationships_ns =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view office_document_type =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";

}  // namespace

// Replaces &, <, > and the double quote with entities, so the text fits both element content and
// double-quoted attributes; e.g. a"b becomes a&quot;b. Every other character, the apostrophe
// included, passes through.
std::string xml_escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// The Override for /xl/workbook.xml is always written first, then each override in the given
// order; part names and types are inserted without escaping.
std::string content_types(const std::vector<std::pair<std::string, std::string_view>>& overrides) {
  std::string xml =
      std::string(declaration) +
      R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
      R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
      R"(<Default Extension="xml" ContentType="application/xml"/>)"
      R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)";
  for (const auto& [part, type] : overrides)
    xml += R"(<Override PartName=")" + part + R"(" ContentType=")" + std::string(type) + R"("/>)";
  return xml + "</Types>";
}

std::string package_relationships() { return relationships({{"rId1", office_document_type, "xl/workbook.xml"}}); }

std::string relationships(const std::vector<Relationship>& all) {
  std::string xml =
      std::string(declaration) + R"(<Relationships xmlns=")" + std::string(package_relationships_ns) + R"(">)";
  // Ids and targets go in unescaped, so callers can pass any text, including broken XML for
  // damaged cases.
  for (const Relationship& r : all)
    xml += R"(<Relationship Id=")" + r.id + R"(" Type=")" + std::string(r.type) + R"(" Target=")" + r.target + R"("/>)";
  return xml + "</Relationships>";
}

std::string workbook_part(const std::vector<SheetEntry>& sheets, const std::optional<std::string>& properties) {
  std::string xml = std::string(declaration) + R"(<workbook xmlns=")" + std::string(main_ns) + R"(" xmlns:r=")" +
                    std::string(office_relationships_ns) + R"(">)";
  // The properties text is inserted verbatim as attributes; e.g. date1904="1" gives <workbookPr
  // date1904="1"/>.
  if (properties) xml += "<workbookPr " + *properties + "/>";
  xml += "<sheets>";
  // Sheet n (from 1) gets sheetId n and r:id rId{n}, which must match the ids Workbook::parts
  // gives the worksheet relationships; e.g. sheets "A&B" and "C" (hidden) give <sheet
  // name="A&amp;B" sheetId="1" r:id="rId1"/><sheet name="C" sheetId="2" state="hidden"
  // r:id="rId2"/>.
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    xml += R"(<sheet name=")" + xml_escaped(sheets[i].name) + R"(" sheetId=")" + std::to_string(i + 1) + '"';
    // An empty state writes no attribute; a non-empty one is inserted unescaped.
    if (!sheets[i].state.empty()) xml += R"( state=")" + sheets[i].state + '"';
    xml += R"( r:id="rId)" + std::to_string(i + 1) + R"("/>)";
  }
  return xml + "</sheets></workbook>";
}

// rows is inserted as given, so it must already be row and cell XML.
std::string worksheet(std::string_view rows) {
  return std::string(declaration) + R"(<worksheet xmlns=")" + std::string(main_ns) + R"("><sheetData>)" +
         std::string(rows) + "</sheetData></worksheet>";
}

std::string shared_strings(const std::vector<std::string>& texts) {
  std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?><sst xmlns=")" + std::string(main_ns) + R"(">)";
  // xml:space="preserve" keeps the leading and trailing blanks of each text.
  for (const auto& t : texts) xml += "<si><t xml:space=\"preserve\">" + xml_escaped(t) + "</t></si>";
  return xml + "</sst>";
}

std::string styles(const std::vector<std::pair<std::uint32_t, std::string>>& formats,
                   const std::vector<std::uint32_t>& cell_format_ids) {
  std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns=")" + std::string(main_ns) + R"(">)";
  // With no custom formats, the numFmts element is left out entirely rather than written empty.
  if (!formats.empty()) {
    xml += "<numFmts>";
    for (const auto& [id, code] : formats)
      xml += R"(<numFmt numFmtId=")" + std::to_string(id) + R"(" formatCode=")" + xml_escaped(code) + R"("/>)";
    xml += "</numFmts>";
  }
  xml += R"(<cellStyleXfs count="1"><xf numFmtId="14"/></cellStyleXfs><cellXfs>)";
  // Each cell format points to the single cell style format through xfId 0, so its index in
  // cellXfs is its position in cell_format_ids.
  for (const std::uint32_t id : cell_format_ids) xml += R"(<xf numFmtId=")" + std::to_string(id) + R"(" xfId="0"/>)";
  return xml + "</cellXfs></styleSheet>";
}

std::vector<std::pair<std::string, std::string>> Workbook::parts() const {
  std::vector<std::pair<std::string, std::string_view>> overrides;
  std::vector<Relationship> links;
  std::vector<SheetEntry> entries;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    overrides.emplace_back("/xl/worksheets/sheet" + n + ".xml", sheets[i].content_type);
    // The relationship id rId{n} and the target worksheets/sheet{n}.xml (relative to xl/) match
    // the r:id that workbook_part writes for the same index.
    links.push_back({"rId" + n, sheets[i].relationship_type, "worksheets/sheet" + n + ".xml"});
    entries.push_back({sheets[i].name, sheets[i].state});
  }
  if (shared_strings) {
    overrides.emplace_back("/xl/sharedStrings.xml", shared_strings_content);
    // The fixed ids rIdS and rIdT cannot collide with the numbered sheet ids.
    links.push_back({"rIdS", shared_strings_type, "sharedStrings.xml"});
  }
  if (styles) {
    overrides.emplace_back("/xl/styles.xml", styles_content);
    links.push_back({"rIdT", styles_type, "styles.xml"});
  }
  std::vector<std::pair<std::string, std::string>> parts = {
      {"[Content_Types].xml", content_types(overrides)},
      {"_rels/.rels", package_relationships()},
      {"xl/workbook.xml", workbook_part(entries, properties)},
      {"xl/_rels/workbook.xml.rels", relationships(links)},
  };
  for (std::size_t i = 0; i < sheets.size(); ++i)
    parts.emplace_back("xl/worksheets/sheet" + std::to_string(i + 1) + ".xml", sheets[i].xml);
  if (shared_strings) parts.emplace_back("xl/sharedStrings.xml", *shared_strings);
  if (styles) parts.emplace_back("xl/styles.xml", *styles);
  // Every generated part with the same name is overwritten, and a name with no match is appended
  // at the end. For example, replacing "xl/workbook.xml" changes it in place, while "xl/extra.xml"
  // becomes the last part; no content type override is added for it.
  for (const auto& [name, text] : replaced_parts) {
    bool replaced = false;
    for (auto& part : parts)
      if (part.first == name) {
        part.second = text;
        replaced = true;
      }
    if (!replaced) parts.emplace_back(name, text);
  }
  // Omission runs after replacement, so a part that is both replaced and omitted is left out.
  std::erase_if(parts, [&](const auto& part) {
    return std::find(omitted_parts.begin(), omitted_parts.end(), part.first) != omitted_parts.end();
  });
  return parts;
}

void Workbook::write(const std::string& path) const { write_zip(path, parts()); }

// A part produced piece by piece into `pending`, handed to libzip as it asks.
struct ZipWriter::StreamedPart {
  Produce produce;
  // pending holds the current piece; offset counts the bytes of it already copied to libzip.
  std::string pending;
  std::size_t offset = 0;
  // Set once produce answers false; that last piece is still delivered before the reads end.
  bool done = false;
  zip_error_t error{};

  // libzip calls this for each source command with the StreamedPart as user data; open, close and
  // free need no work, because ZipWriter::streamed_ owns the part.
  static zip_int64_t callback(void* user, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* part = static_cast<StreamedPart*>(user);
    switch (command) {
      case ZIP_SOURCE_OPEN:
      case ZIP_SOURCE_CLOSE:
      case ZIP_SOURCE_FREE: return 0;
      case ZIP_SOURCE_READ: return part->read(static_cast<char*>(data), length);
      // A freshly initialised stat marks no field as valid, so the size is not declared in
      // advance.
      case ZIP_SOURCE_STAT: {
        zip_stat_init(static_cast<zip_stat_t*>(data));
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR: return zip_error_to_data(&part->error, data, length);
      // Only the commands in this bitmap are supported; any other answers -1.
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
      default: return -1;
    }
  }

  // Fills out with up to length bytes, calling produce whenever pending is used up. For example,
  // with length 10 and 2 bytes left in pending, it copies 2, produces the next piece and copies up
  // to 8 more. A return below length means the part ended, and 0 means nothing is left.
  zip_int64_t read(char* out, zip_uint64_t length) {
    zip_uint64_t written = 0;
    while (written < length) {
      if (offset == pending.size()) {
        if (done) break;
        pending.clear();
        offset = 0;
        // A piece that comes back empty only loops to produce again.
        done = !produce(pending);
        continue;
      }
      const std::size_t n = std::min<std::size_t>(length - written, pending.size() - offset);
      std::memcpy(out + written, pending.data() + offset, n);
      offset += n;
      written += n;
    }
    return static_cast<zip_int64_t>(written);
  }
};

// ZIP_TRUNCATE makes an existing file be replaced rather than added to.
ZipWriter::ZipWriter(const std::string& path) : path_(path) {
  int code = 0;
  archive_ = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive_ == nullptr) throw std::runtime_error("cannot create " + path);
}

// After close(), archive_ is null, so the handle receives nullptr; otherwise it takes the
// unwritten archive.
ZipWriter::~ZipWriter() { const xlsx::detail::ZipArchive discarded(archive_); }

void ZipWriter::add_source(const std::string& name, void* source, Compression compression) {
  // The wrapper owns the source until zip_file_add succeeds, because release() is reached only
  // after a successful add. A null source, from a failed buffer or function creation, skips the
  // add and throws.
  xlsx::detail::ZipSource zip_source(static_cast<zip_source_t*>(source));
  // ZIP_FL_OVERWRITE makes a second entry with the same name replace the first one's data.
  const zip_int64_t index =
      !zip_source ? -1 : zip_file_add(archive_, name.c_str(), zip_source.get(), ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
  if (index < 0) throw std::runtime_error("cannot add " + name + ": " + zip_strerror(archive_));
  (void)zip_source.release();  // the archive has it now
  // Compression is set per entry after it is added; only stored needs a call.
  if (compression == Compression::stored && zip_set_file_compression(archive_, index, ZIP_CM_STORE, 0) != 0) {
    throw std::runtime_error("cannot store " + name);
  }
}

void ZipWriter::add(const std::string& name, std::string text, Compression compression) {
  // The text is held through unique_ptr so its data pointer stays put when texts_ grows; freep 0
  // means libzip never frees that buffer.
  texts_.push_back(std::make_unique<std::string>(std::move(text)));
  const std::string& held = *texts_.back();
  add_source(name, zip_source_buffer(archive_, held.data(), held.size(), 0), compression);
}

void ZipWriter::add_streamed(const std::string& name, Produce produce, Compression compression) {
  // The StreamedPart address goes to libzip as user data, so it needs its own heap allocation that
  // stays fixed.
  streamed_.push_back(std::make_unique<StreamedPart>());
  streamed_.back()->produce = std::move(produce);
  add_source(name, zip_source_function(archive_, &StreamedPart::callback, streamed_.back().get()), compression);
}

void ZipWriter::close() {
  // archive_ is nulled before closing, so a throw leaves nothing for the destructor to close
  // again.
  xlsx::detail::ZipArchive archive(std::exchange(archive_, nullptr));
  if (!xlsx::detail::close_archive(archive)) {
    throw std::runtime_error("cannot write " + path_ + ": " + zip_strerror(archive.get()));
  }
  // The held texts and producers are released only after a successful close; on a throw they stay
  // until the destructor.
  texts_.clear();
  streamed_.clear();
}

void write_zip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries,
               Compression compression) {
  ZipWriter writer(path);
  // Each text is copied, since add takes it by value and keeps it until close.
  for (const auto& [name, text] : entries) writer.add(name, text, compression);
  writer.close();
}

}  // namespace qv::workbook_writer
