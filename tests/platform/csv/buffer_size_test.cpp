// The reader gives the same records, errors and count whatever the size of its buffer: at
// the size it reads files with (whose ends only a large file reaches) and at the smallest
// ones, where nearly every record, quote pair and UTF-8 sequence crosses a buffer end.

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/csv/csv_reader.hpp"
#include "reference_reader.hpp"

namespace qv::csv {
namespace {

// 0 stands for Reader::open's own buffer.
constexpr std::size_t kBufferSizes[] = {0, 64, 128, 192, 4096};
constexpr std::size_t kOnlyOpen[] = {0};
// The size Reader::open reads with: its ends are where the large files below put their
// pieces.
constexpr std::size_t kOpenBuffer = 8192;

class BufferSizeTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const int fd : files_) ::close(fd);
  }

  std::string file_of(std::string_view content) {
    const int fd = ::memfd_create("csv-buffer-case", 0);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    files_.push_back(fd);
    return "/proc/self/fd/" + std::to_string(fd);
  }

  static Result<Reader> open(const std::string& path, std::size_t buffer) {
    return buffer == 0 ? Reader::open(path) : Reader::open_with_buffer_for_testing(path, buffer);
  }

  // Reads the content whole, records alone and as a count, with each buffer size, and holds
  // each to the byte-by-byte reading.
  void expect_read_alike(std::string_view content, const std::string& where,
                         std::span<const std::size_t> buffers = kBufferSizes) {
    const std::string path = file_of(content);
    const reference::Reading want = reference::read_bytes(content);
    for (const std::size_t buffer : buffers) {
      const std::string at = where + ", buffer " + std::to_string(buffer);
      auto whole = open(path, buffer);
      ASSERT_TRUE(whole.has_value()) << at;
      EXPECT_EQ(reference::read_all(*whole), want) << at;
      auto records = open(path, buffer);
      ASSERT_TRUE(records.has_value()) << at;
      EXPECT_EQ(reference::read_all(*records, false).items, want.items) << at;
      auto counted = open(path, buffer);
      ASSERT_TRUE(counted.has_value()) << at;
      EXPECT_EQ(counted->count_remaining(), want.items.size()) << at;
    }
  }

  std::vector<int> files_;
};

// What the parser and the count must carry across a buffer end: quotes (doubled, closing,
// opening after a separator, stray), line ends of each kind and blank lines, separators,
// multi-byte and broken UTF-8, and records of the wrong length.
const std::vector<std::string>& crossing_pieces() {
  static const std::vector<std::string> pieces = {
      "\"a,\"\"b\"\"\r\nc\",d\n",
      "\"\"\"\"\"\",\"\"\n",
      "1,2\r\n\r\n3,4\r\n",
      "x,\"q\"\r",
      "\n\n\r\r\n",
      "e\xC3\xA9,\xE2\x82\xAC\xF0\x9F\x98\x80\n",
      "\xC3,\xFF\n",
      "a\"b,c\"\"d\n",
      "\"q\"x\"y,z\n",
      "1,2,3\n",
  };
  return pieces;
}

TEST_F(BufferSizeTest, ReadsAlikeAtTheEndsOfTheDefaultBuffer) {
  // Each piece at every offset around the first two ends of Reader::open's buffer, a
  // byte-order mark at the start of some files; filler records of two fields before it.
  for (std::size_t p = 0; p < crossing_pieces().size(); ++p) {
    const std::string& piece = crossing_pieces()[p];
    for (const std::size_t end : {kOpenBuffer, 2 * kOpenBuffer}) {
      for (std::size_t at = end - piece.size() - 1; at <= end + 1; ++at) {
        std::string content = p % 2 == 0 ? "\xEF\xBB\xBF"
                                           "h1,h2\n"
                                         : "h1,h2\n";
        while (content.size() + 16 < at) content += "filler,record\n";
        content += "f," + std::string(at - content.size() - 3, 'x') + "\n";
        content += piece + "t,u\n";
        expect_read_alike(content, "piece " + std::to_string(p) + " at " + std::to_string(at), kOnlyOpen);
      }
    }
  }
}

TEST_F(BufferSizeTest, ReadsRandomRecordsAlikeWithEverySize) {
  std::mt19937 random(4096);
  const auto& pieces = crossing_pieces();
  for (int round = 0; round < 60; ++round) {
    std::string content = round % 3 == 0 ? "\xEF\xBB\xBF" : "";
    const std::size_t target = round % 10 == 0 ? 3 * kOpenBuffer : 200 + random() % 4000;
    while (content.size() < target) {
      content += pieces[random() % pieces.size()];
      content += std::string(random() % 40, random() % 3 == 0 ? ',' : 'v');
      if (random() % 5 == 0) content += "\n";
    }
    expect_read_alike(content, "round " + std::to_string(round));
  }
}

}  // namespace
}  // namespace qv::csv
