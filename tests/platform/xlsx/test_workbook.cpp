#include "test_workbook.hpp"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "platform/xlsx/zip_handles.hpp"

namespace qv::test_workbook {
namespace {

std::string content_types(const Workbook& book) {
  std::string xml =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
      R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
      R"(<Default Extension="xml" ContentType="application/xml"/>)"
      R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)";
  for (std::size_t i = 0; i < book.sheets.size(); ++i)
    xml += R"(<Override PartName="/xl/worksheets/sheet)" + std::to_string(i + 1) + R"(.xml" ContentType=")" +
           std::string(book.sheets[i].content_type) + R"("/>)";
  if (book.shared_strings)
    xml +=
        R"(<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>)";
  if (book.styles)
    xml +=
        R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)";
  return xml + "</Types>";
}

std::string workbook_relationships(const Workbook& book) {
  std::string xml = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  for (std::size_t i = 0; i < book.sheets.size(); ++i)
    xml += R"(<Relationship Id="rId)" + std::to_string(i + 1) + R"(" Type=")" +
           std::string(book.sheets[i].relationship_type) + R"(" Target="worksheets/sheet)" + std::to_string(i + 1) +
           R"(.xml"/>)";
  if (book.shared_strings)
    xml +=
        R"(<Relationship Id="rIdS" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)";
  if (book.styles)
    xml +=
        R"(<Relationship Id="rIdT" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)";
  return xml + "</Relationships>";
}

std::string workbook_part(const Workbook& book) {
  std::string xml = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                    R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
                    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)";
  if (book.properties) xml += "<workbookPr " + *book.properties + "/>";
  xml += "<sheets>";
  for (std::size_t i = 0; i < book.sheets.size(); ++i) {
    xml += R"(<sheet name=")" + xml_escaped(book.sheets[i].name) + R"(" sheetId=")" + std::to_string(i + 1) + '"';
    if (!book.sheets[i].state.empty()) xml += R"( state=")" + book.sheets[i].state + '"';
    xml += R"( r:id="rId)" + std::to_string(i + 1) + R"("/>)";
  }
  return xml + "</sheets></workbook>";
}

void put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
void put64(std::string& out, std::uint64_t v) {
  put32(out, static_cast<std::uint32_t>(v & 0xFFFFFFFF));
  put32(out, static_cast<std::uint32_t>(v >> 32));
}

// Raw deflate of `data`, with Z_FULL_FLUSH (byte-aligned, history reset) unless `finish`.
std::string deflate_raw(z_stream& stream, const std::string& data, int flush) {
  std::string out;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  char buffer[65536];
  do {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    if (deflate(&stream, flush) == Z_STREAM_ERROR) throw std::runtime_error("deflate failed");
    out.append(buffer, sizeof buffer - stream.avail_out);
  } while (stream.avail_out == 0 || stream.avail_in != 0);
  return out;
}

struct DirectoryEntry {
  std::string name;
  std::uint32_t crc = 0;
  std::uint64_t compressed = 0;
  std::uint64_t size = 0;  // what the directory claims
  std::uint64_t offset = 0;
};

// Appends a local header (ZIP64 when the size needs it) for a deflated entry.
void local_header(std::string& out, const DirectoryEntry& e) {
  const bool zip64 = e.size > 0xFFFFFFFEull;
  put32(out, 0x04034b50);
  put16(out, zip64 ? 45 : 20);
  put16(out, 0);  // flags
  put16(out, 8);  // deflate
  put16(out, 0);
  put16(out, 0x21);
  put32(out, e.crc);
  put32(out, zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(e.compressed));
  put32(out, zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(e.size));
  put16(out, static_cast<std::uint32_t>(e.name.size()));
  put16(out, zip64 ? 20 : 0);
  out += e.name;
  if (zip64) {
    put16(out, 0x0001);
    put16(out, 16);
    put64(out, e.size);
    put64(out, e.compressed);
  }
}

void central_header(std::string& out, const DirectoryEntry& e) {
  const bool zip64 = e.size > 0xFFFFFFFEull;
  put32(out, 0x02014b50);
  put16(out, zip64 ? 45 : 20);
  put16(out, zip64 ? 45 : 20);
  put16(out, 0);
  put16(out, 8);
  put16(out, 0);
  put16(out, 0x21);
  put32(out, e.crc);
  put32(out, zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(e.compressed));
  put32(out, zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(e.size));
  put16(out, static_cast<std::uint32_t>(e.name.size()));
  put16(out, zip64 ? 20 : 0);
  put16(out, 0);  // comment
  put16(out, 0);  // disk
  put16(out, 0);  // internal attributes
  put32(out, 0);  // external attributes
  put32(out, static_cast<std::uint32_t>(e.offset));
  out += e.name;
  if (zip64) {
    put16(out, 0x0001);
    put16(out, 16);
    put64(out, e.size);
    put64(out, e.compressed);
  }
}

}  // namespace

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

std::string worksheet(std::string_view rows) {
  return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><worksheet xmlns=")" + std::string(main_ns) +
         R"("><sheetData>)" + std::string(rows) + "</sheetData></worksheet>";
}

std::string shared_strings(const std::vector<std::string>& texts) {
  std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?><sst xmlns=")" + std::string(main_ns) + R"(">)";
  for (const auto& t : texts) xml += "<si><t xml:space=\"preserve\">" + xml_escaped(t) + "</t></si>";
  return xml + "</sst>";
}

std::string styles(const std::vector<std::pair<std::uint32_t, std::string>>& formats,
                   const std::vector<std::uint32_t>& cell_format_ids) {
  std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns=")" + std::string(main_ns) + R"(">)";
  if (!formats.empty()) {
    xml += "<numFmts>";
    for (const auto& [id, code] : formats)
      xml += R"(<numFmt numFmtId=")" + std::to_string(id) + R"(" formatCode=")" + xml_escaped(code) + R"("/>)";
    xml += "</numFmts>";
  }
  xml += R"(<cellStyleXfs count="1"><xf numFmtId="14"/></cellStyleXfs><cellXfs>)";
  for (const std::uint32_t id : cell_format_ids) xml += R"(<xf numFmtId=")" + std::to_string(id) + R"(" xfId="0"/>)";
  return xml + "</cellXfs></styleSheet>";
}

std::vector<std::pair<std::string, std::string>> Workbook::parts() const {
  std::vector<std::pair<std::string, std::string>> parts = {
      {"[Content_Types].xml", content_types(*this)},
      {"_rels/.rels",
       R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
       R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
       R"(</Relationships>)"},
      {"xl/workbook.xml", workbook_part(*this)},
      {"xl/_rels/workbook.xml.rels", workbook_relationships(*this)},
  };
  for (std::size_t i = 0; i < sheets.size(); ++i)
    parts.emplace_back("xl/worksheets/sheet" + std::to_string(i + 1) + ".xml", sheets[i].xml);
  if (shared_strings) parts.emplace_back("xl/sharedStrings.xml", *shared_strings);
  if (styles) parts.emplace_back("xl/styles.xml", *styles);
  for (const auto& [name, text] : replaced_parts) {
    bool replaced = false;
    for (auto& part : parts)
      if (part.first == name) {
        part.second = text;
        replaced = true;
      }
    if (!replaced) parts.emplace_back(name, text);
  }
  std::erase_if(parts, [&](const auto& part) {
    return std::find(omitted_parts.begin(), omitted_parts.end(), part.first) != omitted_parts.end();
  });
  return parts;
}

void Workbook::write(const std::string& path) const { write_zip(path, parts()); }

void write_zip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  int code = 0;
  xlsx::detail::ZipArchive archive(zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code));
  if (!archive) throw std::runtime_error("cannot create " + path);
  for (const auto& [name, text] : entries) {
    xlsx::detail::ZipSource source(zip_source_buffer(archive.get(), text.data(), text.size(), 0));
    if (!source || zip_file_add(archive.get(), name.c_str(), source.get(), ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
      throw std::runtime_error("cannot add " + name);
    }
    (void)source.release();  // the archive has it now
  }
  // The buffers above must live until here, where libzip reads and deflates them.
  if (!xlsx::detail::close_archive(archive)) throw std::runtime_error("cannot write " + path);
}

void write_raw_zip(const std::string& path, const std::vector<RawEntry>& entries, const std::optional<ZeroBomb>& bomb) {
  std::string file;
  std::vector<DirectoryEntry> directory;

  const auto add = [&](DirectoryEntry entry, const std::string& data) {
    entry.offset = file.size();
    local_header(file, entry);
    file += data;
    directory.push_back(std::move(entry));
  };

  for (const auto& raw : entries) {
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    const std::string data = deflate_raw(stream, raw.data, Z_FINISH);
    deflateEnd(&stream);
    DirectoryEntry entry;
    entry.name = raw.name;
    entry.crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(raw.data.data()), static_cast<uInt>(raw.data.size())));
    entry.compressed = data.size();
    entry.size = raw.claimed_size ? *raw.claimed_size : raw.data.size();
    add(std::move(entry), data);
  }

  if (bomb) {
    constexpr std::uint64_t block = 1 << 20;
    if (bomb->size % block != 0 || bomb->size < 2 * block) throw std::runtime_error("bomb size must be whole MiB");
    const std::string zeros(block, '\0');
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    const std::string first = deflate_raw(stream, zeros, Z_FULL_FLUSH);
    const std::string repeated = deflate_raw(stream, zeros, Z_FULL_FLUSH);
    if (deflate_raw(stream, zeros, Z_FULL_FLUSH) != repeated) throw std::runtime_error("deflate blocks differ");
    const std::string last = deflate_raw(stream, std::string(), Z_FINISH);
    deflateEnd(&stream);

    const uLong block_crc = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(block));
    uLong crc = block_crc;
    std::string data = first;
    for (std::uint64_t done = block; done < bomb->size; done += block) {
      data += repeated;
      crc = crc32_combine(crc, block_crc, static_cast<z_off_t>(block));
    }
    data += last;
    DirectoryEntry entry;
    entry.name = bomb->name;
    entry.crc = static_cast<std::uint32_t>(crc);
    entry.compressed = data.size();
    entry.size = bomb->size;
    add(std::move(entry), data);
  }

  const std::uint64_t directory_offset = file.size();
  for (const auto& entry : directory) central_header(file, entry);
  const std::uint64_t directory_size = file.size() - directory_offset;
  put32(file, 0x06054b50);
  put16(file, 0);
  put16(file, 0);
  put16(file, static_cast<std::uint32_t>(directory.size()));
  put16(file, static_cast<std::uint32_t>(directory.size()));
  put32(file, static_cast<std::uint32_t>(directory_size));
  put32(file, static_cast<std::uint32_t>(directory_offset));
  put16(file, 0);

  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(file.data(), static_cast<std::streamsize>(file.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qv-xlsx-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::write(std::string_view name, std::string_view bytes) const {
  const std::string path = file(name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
  return path;
}

}  // namespace qv::test_workbook
