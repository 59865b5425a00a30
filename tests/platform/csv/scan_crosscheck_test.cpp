// The reader against a byte-by-byte reading (reference_reader.hpp), texts of records and
// errors alike, on generated files that put each byte that matters at every place relative
// to the words, vectors and 64-byte blocks that the scanning takes at a time and to the ends
// of the 8 KiB buffer, and on files that arrive through a pipe in pieces.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/csv/csv_reader.hpp"
#include "reference_reader.hpp"

namespace qv::csv {
namespace {

namespace fs = std::filesystem;

class ScanCrossCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qv-csv-scan-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Reads the bytes from a file (header then records, and the count; records alone too
  // unless `quick`) and holds each to the byte-by-byte reading. The file is an in-memory
  // one: there are tens of thousands of them.
  void expect_read_alike(std::string_view content, const std::string& where, bool quick = false) {
    const int fd = ::memfd_create("csv-case", 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const reference::Reading want = reference::read_bytes(content);
    {
      auto reader = Reader::open(path);
      ASSERT_TRUE(reader.has_value()) << where;
      const reference::Reading got = reference::read_all(*reader);
      EXPECT_EQ(got.header, want.header) << where;
      EXPECT_EQ(got.items, want.items) << where;
    }
    if (!quick) {
      auto reader = Reader::open(path);
      ASSERT_TRUE(reader.has_value()) << where;
      EXPECT_EQ(reference::read_all(*reader, false).items, want.items) << where;
    }
    auto reader = Reader::open(path);
    ASSERT_TRUE(reader.has_value()) << where;
    EXPECT_EQ(reader->count_remaining(), want.items.size()) << where;
    ::close(fd);
  }

  fs::path dir_;
};

// The texts whose bytes the scanning treats apart: separators, quotes (opening, doubled,
// closing, literal), line ends of each kind, and UTF-8 well-formed or not, whole or cut.
const std::vector<std::string>& pieces() {
  static const std::vector<std::string> all = {
      ",",
      "\"",
      "\"\"",
      "\r\n",
      "\n\r",
      "\r",
      "\n",
      ",\"q\"",
      "\"a,b\"",
      "\"x\"\"y\"",
      "\"\n\"",
      "\"\r\n\",",
      "\xC3\xA9",
      "\xE2\x82\xAC",
      "\xF0\x9F\x98\x80",
      "\xEF\xBB\xBF",
      "\xFF",
      "\x80",
      "\xC3",
      "\xE2\x82",
      "\xF0\x9F\x98",
      "\xC0\xAF",
      "\xED\xA0\x80",
      "\xC3\n",
      "\"\xE2\x82\"\xAC",
  };
  return all;
}

// Where a piece is put: its first byte at every offset near the start (words, vectors and
// blocks) and near the first two buffer ends.
std::vector<std::size_t> places() {
  std::vector<std::size_t> out;
  for (std::size_t at = 10; at < 140; ++at) out.push_back(at);
  for (std::size_t at = 8192 - 24; at <= 8192 + 24; ++at) out.push_back(at);
  for (std::size_t at = 16384 - 6; at <= 16384 + 6; ++at) out.push_back(at);
  return out;
}

TEST_F(ScanCrossCheck, EachPieceAtEveryPlace) {
  const std::string tail = ",t\r\n1,2\n\"q\"\"\",\xC3\xA9\r\r\n";
  for (const std::string& piece : pieces()) {
    for (const std::size_t at : places()) {
      // In unquoted text, in quoted text, at a field's start; near the start of the file
      // after a byte-order mark too.
      const std::string header = "h1,h2\n";
      std::vector<std::string> layouts = {
          header + std::string(at - header.size(), 'x') + piece + tail,
          header + "\"" + std::string(at - header.size() - 1, 'x') + piece + "\"" + tail,
          header + std::string(at - header.size() - 1, 'x') + "," + piece + "\n1,2\n",
      };
      if (at < 1000)
        layouts.push_back("\xEF\xBB\xBF" + header + std::string(at - header.size() - 3, 'x') + piece + tail);
      for (std::size_t layout = 0; layout < layouts.size(); ++layout) {
        expect_read_alike(layouts[layout],
                          "piece \"" + piece + "\" at " + std::to_string(at) + ", layout " + std::to_string(layout),
                          true);
        if (HasFailure()) return;  // one case's report is enough
      }
    }
  }
}

// Every file of up to four pieces from a small alphabet, alone and twice over (so that the
// first copy is the header of the second).
TEST_F(ScanCrossCheck, EveryShortFile) {
  const std::vector<std::string> alphabet = {"a", ",", "\"", "\n", "\r", "\xC3\xA9", "\xFF"};
  std::vector<std::size_t> digits;
  for (;;) {
    std::string content;
    for (const std::size_t d : digits) content += alphabet[d];
    expect_read_alike(content, "\"" + content + "\"");
    expect_read_alike(content + content, "\"" + content + content + "\"");
    if (HasFailure()) return;
    std::size_t k = 0;
    while (k < digits.size() && ++digits[k] == alphabet.size()) digits[k++] = 0;
    if (k == digits.size()) {
      if (digits.size() == 4) break;
      digits.push_back(0);
    }
  }
}

// Pipes hand the bytes over as they were written, in pieces of any size, so buffer ends
// fall anywhere and reads come back short with an earlier read's bytes after them.
TEST_F(ScanCrossCheck, FilesThroughAPipeInPiecesOfAnySize) {
  std::mt19937 random(31);
  for (int round = 0; round < 40; ++round) {
    std::string content = round % 4 == 0 ? "\xEF\xBB\xBF" : "";
    while (content.size() < 2000 + random() % 20000) {
      const std::string& piece = pieces()[random() % pieces().size()];
      content += piece;
      content += std::string(random() % 50, random() % 2 == 0 ? 'x' : ',');
      if (random() % 8 == 0) content += "\r\n";
    }
    const std::string fifo = (dir_ / ("round" + std::to_string(round) + ".fifo")).string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const unsigned seed = random();
    std::thread writer([&] {
      std::mt19937 sizes(seed);
      const int fd = ::open(fifo.c_str(), O_WRONLY);
      for (std::size_t done = 0; done < content.size();) {
        const std::size_t size = std::min<std::size_t>(1 + sizes() % 300, content.size() - done);
        const ssize_t wrote = ::write(fd, content.data() + done, size);
        if (wrote <= 0) break;
        done += static_cast<std::size_t>(wrote);
        if (sizes() % 4 == 0) std::this_thread::yield();
      }
      ::close(fd);
    });
    auto reader = Reader::open(fifo);
    ASSERT_TRUE(reader.has_value()) << reader.error().message;
    const reference::Reading got = reference::read_all(*reader);
    writer.join();
    const reference::Reading want = reference::read_bytes(content);
    EXPECT_EQ(got.header, want.header) << "round " << round;
    EXPECT_EQ(got.items, want.items) << "round " << round;
  }
}

}  // namespace
}  // namespace qv::csv
