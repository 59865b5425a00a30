/*
 * Builds ZIP packages byte by byte for the tests. Each raw entry is deflated with zlib, given a
 * local header and recorded in a directory list, and the list's size field may hold a claimed
 * value instead of the real one. An optional zero bomb is put together from copies of one
 * compressed block, with its CRC combined block by block, so its zeros are never held whole. The
 * central directory and its end record follow the entries, and the whole file is written in one
 * go.
 */
#include "test_workbook.hpp"

#include <zlib.h>

#include <fstream>
#include <stdexcept>

namespace qv::test_workbook {
namespace {

// ZIP fields are little-endian, low byte first; put32 and put64 write their low half first, so
// put32(0x11223344) gives the bytes 44 33 22 11.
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
    // Only Z_STREAM_ERROR counts as failure; zlib's Z_BUF_ERROR, returned when a call has nothing
    // left to do, is not fatal.
    if (deflate(&stream, flush) == Z_STREAM_ERROR) throw std::runtime_error("deflate failed");
    out.append(buffer, sizeof buffer - stream.avail_out);
  } while (stream.avail_out == 0 || stream.avail_in != 0);
  return out;
}

// offset is where the entry's local header starts in the file. size is what both headers state,
// and it can differ from the data's real inflated length.
struct DirectoryEntry {
  std::string name;
  std::uint32_t crc = 0;
  std::uint64_t compressed = 0;
  std::uint64_t size = 0;  // what the directory claims
  std::uint64_t offset = 0;
};

// From the CRC to the extra field's length, alike in the local and the central header.
void put_sizes(std::string& out, const DirectoryEntry& e, bool zip64) {
  put32(out, e.crc);
  put32(out, zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(e.compressed));
  put32(out, zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(e.size));
  put16(out, static_cast<std::uint32_t>(e.name.size()));
  // A ZIP64 entry puts 0xFFFFFFFF in both 32-bit size fields and carries a 20-byte extra field: 4
  // bytes of header plus two 8-byte sizes.
  put16(out, zip64 ? 20 : 0);
}

// The name and, for ZIP64, the extra field holding the real sizes.
void put_name(std::string& out, const DirectoryEntry& e, bool zip64) {
  out += e.name;
  if (zip64) {
    // The ZIP64 extended-information block, id 1, with 16 bytes of data. The uncompressed size
    // comes before the compressed one, the reverse of put_sizes' order.
    put16(out, 0x0001);
    put16(out, 16);
    put64(out, e.size);
    put64(out, e.compressed);
  }
}

// Appends a local header (ZIP64 when the size needs it) for a deflated entry.
void local_header(std::string& out, const DirectoryEntry& e) {
  // Only the stated size decides ZIP64. A claim above 0xFFFFFFFE, such as 1 << 40, moves both
  // sizes into the extra field even when the real data is small.
  const bool zip64 = e.size > 0xFFFFFFFEull;
  put32(out, 0x04034b50);
  // Version needed to extract: 45 for ZIP64 entries, 20 otherwise.
  put16(out, zip64 ? 45 : 20);
  put16(out, 0);  // flags
  put16(out, 8);  // deflate
  put16(out, 0);
  put16(out, 0x21);
  put_sizes(out, e, zip64);
  put_name(out, e, zip64);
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
  put_sizes(out, e, zip64);
  put16(out, 0);  // comment
  put16(out, 0);  // disk
  put16(out, 0);  // internal attributes
  put32(out, 0);  // external attributes
  // The local header's offset is written in 32 bits only, with no ZIP64 offset in the extra field,
  // so entries are expected to start below 4 GiB.
  put32(out, static_cast<std::uint32_t>(e.offset));
  put_name(out, e, zip64);
}

}  // namespace

void write_raw_zip(const std::string& path, const std::vector<RawEntry>& entries, const std::optional<ZeroBomb>& bomb) {
  std::string file;
  std::vector<DirectoryEntry> directory;

  // The offset is taken before the local header is appended, so the central directory points at
  // the header's first byte. Directory entries keep the order of the calls.
  const auto add = [&](DirectoryEntry entry, const std::string& data) {
    entry.offset = file.size();
    local_header(file, entry);
    file += data;
    directory.push_back(std::move(entry));
  };

  for (const auto& raw : entries) {
    z_stream stream{};
    // Negative window bits (-15) make zlib write raw deflate with no zlib header or trailer, which
    // is what ZIP method 8 stores.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    const std::string data = deflate_raw(stream, raw.data, Z_FINISH);
    deflateEnd(&stream);
    DirectoryEntry entry;
    entry.name = raw.name;
    entry.crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(raw.data.data()), static_cast<uInt>(raw.data.size())));
    entry.compressed = data.size();
    // The CRC is always computed from the real data; only the size field follows claimed_size.
    entry.size = raw.claimed_size ? *raw.claimed_size : raw.data.size();
    add(std::move(entry), data);
  }

  if (bomb) {
    constexpr std::uint64_t block = 1 << 20;
    // The size must be a whole number of 1 MiB blocks and at least two of them, since the first
    // and the repeated block are both used. For example, 10 GiB is 10240 blocks.
    if (bomb->size % block != 0 || bomb->size < 2 * block) throw std::runtime_error("bomb size must be whole MiB");
    const std::string zeros(block, '\0');
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // The first block is kept apart from the repeated one. A third block is compared with the
    // second to confirm that the output really repeats before it is copied.
    const std::string first = deflate_raw(stream, zeros, Z_FULL_FLUSH);
    const std::string repeated = deflate_raw(stream, zeros, Z_FULL_FLUSH);
    if (deflate_raw(stream, zeros, Z_FULL_FLUSH) != repeated) throw std::runtime_error("deflate blocks differ");
    // Finishing on empty input closes the deflate stream with its final block, which is appended
    // after the last copy.
    const std::string last = deflate_raw(stream, std::string(), Z_FINISH);
    deflateEnd(&stream);

    const uLong block_crc = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(block));
    uLong crc = block_crc;
    std::string data = first;
    // One repeated copy is added for every block after the first: 10240 blocks give the first plus
    // 10239 copies. crc32_combine extends the CRC by one block of zeros each time, matching what a
    // CRC of all the zeros would give.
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
  // End of central directory record: two zero disk numbers, the entry count for this disk and in
  // total, the directory's size and offset, and an empty comment.
  put32(file, 0x06054b50);
  put16(file, 0);
  put16(file, 0);
  put16(file, static_cast<std::uint32_t>(directory.size()));
  put16(file, static_cast<std::uint32_t>(directory.size()));
  put32(file, static_cast<std::uint32_t>(directory_size));
  put32(file, static_cast<std::uint32_t>(directory_offset));
  put16(file, 0);

  // trunc replaces any earlier file at the path. The stream is checked only after the write, so a
  // failed open also ends in the thrown error.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(file.data(), static_cast<std::streamsize>(file.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string text_cell(std::string_view ref, std::string_view text) {
  // The text goes through xml_escaped, and the cell is typed inlineStr so its text sits in the
  // sheet itself rather than in the shared strings.
  return "<c r=\"" + std::string(ref) + "\" t=\"inlineStr\"><is><t>" + xml_escaped(text) + "</t></is></c>";
}

}  // namespace qv::test_workbook
