/*
 * Tests of qv::csv::Reader that write bytes into a fresh temporary directory, open a Reader on
 * them and compare what it hands out, as show() texts or "! " plus an error message, with
 * hand-written expectations or with the byte-by-byte reference::read_bytes. The fixture makes the
 * directory in SetUp and removes it in TearDown, and its helpers write, open and count in that
 * order. The cases cover record and field splitting, quoting, line ends, the byte-order mark,
 * errors that stand in place of a record while reading goes on, counting, storage reuse, moves,
 * open failures, pipes, buffer boundaries, random input and a very long line.
 */
#include "platform/csv/csv_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "reference_reader.hpp"

namespace qv::csv {
namespace {

namespace fs = std::filesystem;

using reference::read_all;
using reference::Reading;
using reference::show;

// Each test gets its own directory in dir_, so files and FIFOs with the same name in different
// tests never meet.
class CsvReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must live in a writable
    // buffer; std::string::data() gives one.
    std::string pattern = (fs::temp_directory_path() / "qv-csv-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // dir_ takes the pattern only after mkdtemp has filled in the random part, so it names the
    // directory that was made.
    dir_ = pattern;
  }
  // remove_all also takes any files and FIFOs the test left in the directory.
  void TearDown() override { fs::remove_all(dir_); }

  // Binary mode keeps \r and \r\n bytes as written. The temporary stream is flushed and closed at
  // the end of the statement, so the file is complete before its path is returned. Writing twice
  // with the default name replaces the first content.
  std::string write(std::string_view content, const std::string& name = "data.csv") {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
    return path.string();
  }

  // A gtest ASSERT cannot be used in a function that returns a value, so a failed open throws
  // instead, and gtest reports the uncaught exception as a test failure.
  Reader open(std::string_view content) {
    auto reader = Reader::open(write(content));
    if (!reader) throw std::runtime_error("cannot open the test file: " + reader.error().message);
    return std::move(*reader);
  }

  // With after_header the header is read and dropped first. The tests expect the same number
  // either way, so count_remaining counts only data records, whether or not the header was taken.
  std::uint64_t count(std::string_view content, bool after_header) {
    Reader reader = open(content);
    if (after_header) (void)reader.read_header();
    return reader.count_remaining();
  }

  fs::path dir_;
};

// Each record is written as show() text, fields joined by "|" inside brackets, so empty fields and
// kept blanks stay visible.
TEST_F(CsvReaderTest, SplitsRecordsAndFields) {
  struct Case {
    const char* name;
    std::string content;
    std::string header;
    std::vector<std::string> records;
  };
  // Only a quote as a field's first byte opens quoted text, line ends count as CR, LF or CR LF
  // alike, blank lines make no record, and only a single byte-order mark at the very start is
  // skipped.
  const Case cases[] = {
      {"plain", "a,b\n1,2\n3,4\n", "[a|b]", {"[1|2]", "[3|4]"}},
      {"no final line end", "a,b\n1,2", "[a|b]", {"[1|2]"}},
      {"CR LF", "a,b\r\n1,2\r\n", "[a|b]", {"[1|2]"}},
      {"CR only", "a,b\r1,2\r3,4", "[a|b]", {"[1|2]", "[3|4]"}},
      {"mixed line ends", "a,b\r\n1,2\n3,4\r5,6", "[a|b]", {"[1|2]", "[3|4]", "[5|6]"}},
      {"blank lines everywhere", "\n\r\n\ra,b\n\n\r\n1,2\r\n\r\n\n3,4\n\n\n", "[a|b]", {"[1|2]", "[3|4]"}},
      {"empty fields", "a,b,c\n,,\n1,,\n", "[a|b|c]", {"[||]", "[1||]"}},
      {"trailing separator is an empty field", "a,b\n1,\n", "[a|b]", {"[1|]"}},
      {"blanks are kept", " a , b \n 1,2 \n", "[ a | b ]", {"[ 1|2 ]"}},
      {"a line of blanks is a record", "a\n \n", "[a]", {"[ ]"}},
      {"quoted separator", "a,b\n\"x,y\",2\n", "[a|b]", {"[x,y|2]"}},
      {"doubled quotes", "a,b\n\"say \"\"hi\"\"\",\"\"\"\"\n", "[a|b]", {"[say \"hi\"|\"]"}},
      {"line breaks inside quotes", "a,b\n\"1\r\n2\",\"3\r4\n5\"\n", "[a|b]", {"[1\r\n2|3\r4\n5]"}},
      {"quoted empty field", "a,b\n\"\",\"\"\n", "[a|b]", {"[|]"}},
      {"quoted header", "\"x,1\",\"y\"\"\"\n1,2\n", "[x,1|y\"]", {"[1|2]"}},
      {"text after a closing quote is kept", "a,b\n\"ab\"cd,2\n", "[a|b]", {"[abcd|2]"}},
      {"quotes after a closing quote are literal", "a,b\n\"ab\"c\"d\",2\n", "[a|b]", {"[abc\"d\"|2]"}},
      {"quote inside an unquoted field is literal", "a,b\nab\"cd,x\"y\"\n", "[a|b]", {"[ab\"cd|x\"y\"]"}},
      {"quote after a blank is literal", "a,b,c\n1, \"x,y\"\n", "[a|b|c]", {"[1| \"x|y\"]"}},
      {"unterminated quote runs to the end", "a,b\n1,\"open\n2,3\n", "[a|b]", {"[1|open\n2,3\n]"}},
      {"closing quote at the end of the file", "a,b\n1,\"x\"\"\"", "[a|b]", {"[1|x\"]"}},
      {"separator at the end of the file", "a,b\n1,", "[a|b]", {"[1|]"}},
      {"opening quote at the end of the file", "a,b\n1,\"", "[a|b]", {"[1|]"}},
      {"empty file", "", "[]", {}},
      {"only blank lines", "\r\n\n\r", "[]", {}},
      {"header only", "a,b,,a\n", "[a|b||a]", {}},
      {"header only without line end", "Name", "[Name]", {}},
      {"byte-order mark skipped",
       "\xEF\xBB\xBF"
       "a,b\n1,2\n",
       "[a|b]",
       {"[1|2]"}},
      {"byte-order mark before a quote", "\xEF\xBB\xBF\"a\",b\n1,2\n", "[a|b]", {"[1|2]"}},
      {"byte-order mark then blank line", "\xEF\xBB\xBF\na\n1\n", "[a]", {"[1]"}},
      {"only a byte-order mark", "\xEF\xBB\xBF", "[]", {}},
      {"byte-order mark elsewhere is kept",
       "a,b\n\xEF\xBB\xBF"
       "1,\xEF\xBB\xBF\n",
       "[a|b]",
       {"[\xEF\xBB\xBF"
        "1|\xEF\xBB\xBF]"}},
      {"two byte-order marks",
       "\xEF\xBB\xBF\xEF\xBB\xBF"
       "a\n",
       "[\xEF\xBB\xBF"
       "a]",
       {}},
      {"UTF-8 text",
       "n\xC3\xA1me,\xF0\x9F\x98\x80\nB\xC3\xBC"
       "cher,\xE2\x82\xAC\n",
       "[n\xC3\xA1me|\xF0\x9F\x98\x80]",
       {"[B\xC3\xBC"
        "cher|\xE2\x82\xAC]"}},
  };
  // Each case gets a fresh reader on its own file; the case name labels any failing expectation.
  for (const auto& c : cases) {
    Reader reader = open(c.content);
    const Reading got = read_all(reader);
    EXPECT_EQ(got.header, c.header) << c.name;
    EXPECT_EQ(got.items, c.records) << c.name;
  }
}

// A record that fails yields an error item in its place and the next call reads on. Byte is where
// that record's reading began, just after the previous line end, and line is one more than the
// line feeds before it.
TEST_F(CsvReaderTest, ReportsFailingRecordsInPlaceAndReadsOn) {
  struct Case {
    const char* name;
    std::string content;
    std::string header;
    std::vector<std::string> items;
  };
  const Case cases[] = {
      {"field counts",
       "a,b\n1,2\n1,2,3\n4\n5,6\n",
       "[a|b]",
       {"[1|2]",
        "! CSV error: record 2 (line: 3, byte: 8): found record with 3 fields, but the previous record has 2 fields",
        "! CSV error: record 3 (line: 4, byte: 14): found record with 1 fields, but the previous record has 2 fields",
        "[5|6]"}},
      {"the header's count, not the previous record's",
       "a,b\n1\n2\n3,4\n",
       "[a|b]",
       {"! CSV error: record 1 (line: 2, byte: 4): found record with 1 fields, but the previous record has 2 fields",
        "! CSV error: record 2 (line: 3, byte: 6): found record with 1 fields, but the previous record has 2 fields",
        "[3|4]"}},
      {"CR LF: a record's reading begins at the LF of the line before",
       "a,b\r\n1,2\r\n1,2,3\r\n",
       "[a|b]",
       {"[1|2]",
        "! CSV error: record 2 (line: 2, byte: 9): found record with 3 fields, but the previous record has 2 fields"}},
      {"CR only: no line feed, no new line",
       "a,b\r1,2,3\r",
       "[a|b]",
       {"! CSV error: record 1 (line: 1, byte: 4): found record with 3 fields, but the previous record has 2 fields"}},
      {"blank lines belong to the reading of the record after them",
       "a,b\n\n\n1,2,3\n\r\n4\n",
       "[a|b]",
       {"! CSV error: record 1 (line: 2, byte: 4): found record with 3 fields, but the previous record has 2 fields",
        "! CSV error: record 2 (line: 5, byte: 12): found record with 1 fields, but the previous record has 2 fields"}},
      {"after a quoted field over several lines",
       "a,b\n\"x\ny\nz\",2\n1\n",
       "[a|b]",
       {"[x\ny\nz|2]",
        "! CSV error: record 2 (line: 5, byte: 14): found record with 1 fields, but the previous record has 2 fields"}},
      {"invalid UTF-8 in a field",
       "a,b\n1,x\xFFy\n2,3\n",
       "[a|b]",
       {"! CSV parse error: record 1 (line 2, field: 1, byte: 4): invalid utf-8: invalid UTF-8 in field 1 near "
        "byte index 1",
        "[2|3]"}},
      {"the first bad field is named",
       "a,b,c\n\xC3\xA9,\xC3\xA9\xC3,\xFF\n",
       "[a|b|c]",
       {"! CSV parse error: record 1 (line 2, field: 1, byte: 6): invalid utf-8: invalid UTF-8 in field 1 near "
        "byte index 2"}},
      {"index counts the field's own bytes after unquoting",
       "a\n\"x\"\"\xE2\x82\"\n",
       "[a]",
       {"! CSV parse error: record 1 (line 2, field: 0, byte: 2): invalid utf-8: invalid UTF-8 in field 0 near "
        "byte index 2"}},
      {"surrogate and overlong forms are invalid",
       "a,b\n\xED\xA0\x80,1\nx,\xC0\xAF\n",
       "[a|b]",
       {"! CSV parse error: record 1 (line 2, field: 0, byte: 4): invalid utf-8: invalid UTF-8 in field 0 near "
        "byte index 0",
        "! CSV parse error: record 2 (line 3, field: 1, byte: 10): invalid utf-8: invalid UTF-8 in field 1 near "
        "byte index 0"}},
      {"field count is tested before UTF-8",
       "a,b\n\xFF\n\xFF,1,2\n",
       "[a|b]",
       {"! CSV error: record 1 (line: 2, byte: 4): found record with 1 fields, but the previous record has 2 fields",
        "! CSV error: record 2 (line: 3, byte: 6): found record with 3 fields, but the previous record has 2 fields"}},
      {"byte offsets count a skipped byte-order mark",
       "\xEF\xBB\xBF"
       "a,b\n1,2,3\n",
       "[a|b]",
       {"! CSV error: record 1 (line: 2, byte: 7): found record with 3 fields, but the previous record has 2 fields"}},
      {"invalid header, data read on",
       "\xFF,b\n1,2\n3\n",
       "! CSV parse error: record 0 (line 1, field: 0, byte: 0): invalid utf-8: invalid UTF-8 in field 0 near byte "
       "index 0",
       {"[1|2]",
        "! CSV error: record 2 (line: 3, byte: 8): found record with 1 fields, but the previous record has 2 fields"}},
      {"invalid header after a byte-order mark and blank lines",
       "\xEF\xBB\xBF\n\na,b\xC3\n",
       "! CSV parse error: record 0 (line 1, field: 1, byte: 0): invalid utf-8: invalid UTF-8 in field 1 near byte "
       "index 1",
       {}},
      {"a byte-order mark cut short is no mark",
       "\xEF\xBB",
       "! CSV parse error: record 0 (line 1, field: 0, byte: 0): invalid utf-8: invalid UTF-8 in field 0 near byte "
       "index 0",
       {}},
  };
  // Each case is checked four ways: with the header, without asking for it, and counted after and
  // without reading the header.
  for (const auto& c : cases) {
    Reader reader = open(c.content);
    const Reading got = read_all(reader);
    EXPECT_EQ(got.header, c.header) << c.name;
    EXPECT_EQ(got.items, c.items) << c.name;
    // Passing over the header without asking for it changes nothing after it.
    Reader skipping = open(c.content);
    EXPECT_EQ(read_all(skipping, false).items, c.items) << c.name;
    // Failing records count like the others.
    EXPECT_EQ(count(c.content, true), c.items.size()) << c.name;
    EXPECT_EQ(count(c.content, false), c.items.size()) << c.name;
  }
}

// Past the 64th field the reader keeps no separate note of which fields need the UTF-8
// check; a bad byte far to the right is still found.
TEST_F(CsvReaderTest, InvalidUtf8InARecordOfManyFields) {
  // Seventy fields per row: the good row ends with a valid two-byte sequence in field 69, the bad
  // row has a valid one in field 66 and an incomplete one in quoted field 69.
  std::string header;
  std::string good;
  std::string bad;
  for (int i = 0; i < 70; ++i) {
    const std::string comma = i > 0 ? "," : "";
    header += comma + "h" + std::to_string(i);
    good += comma + (i == 69 ? "\xC3\xA9" : "v");
    // After unquoting, field 69 holds "v\xC3", so the bad byte is at index 1 of the field.
    bad += comma + (i == 69 ? "\"v\xC3\"" : i == 66 ? "\xC3\xA9" : "v");
  }
  const std::string content = header + "\n" + good + "\n" + bad + "\n";
  Reader reader = open(content);
  const Reading got = read_all(reader);
  ASSERT_EQ(got.items.size(), 2u);
  EXPECT_FALSE(got.items[0].starts_with("!")) << got.items[0];
  // Record 2 begins just after the LF of the good row, so its byte offset is the header, the good
  // row and their two line feeds.
  const std::string at = std::to_string(header.size() + 1 + good.size() + 1);
  EXPECT_EQ(got.items[1], "! CSV parse error: record 2 (line 3, field: 69, byte: " + at +
                              "): invalid utf-8: invalid UTF-8 in field 69 near byte index 1");
}

// After one next(), records 2, 3 and 4 remain, since the blank line is no record. Counting
// consumes them, so next() then gives end and a second count gives 0.
TEST_F(CsvReaderTest, CountsFromWhereReadingStopped) {
  Reader reader = open("a\n1\n2\n\n3\n4\n");
  Record record;
  Error error;
  ASSERT_EQ(reader.next(record, error), Next::record);
  EXPECT_EQ(show(record), "[1]");
  EXPECT_EQ(reader.count_remaining(), 3u);
  EXPECT_EQ(reader.next(record, error), Next::end);
  EXPECT_EQ(reader.count_remaining(), 0u);
}

// The second field is shorter than the first, 90 bytes against 100, so it fits in the storage the
// first left behind, and the test expects the same data pointer.
TEST_F(CsvReaderTest, ReusesTheRecordsStorage) {
  Reader reader = open("a,b\n" + std::string(100, 'x') + ",1\n" + std::string(90, 'y') + ",2\n");
  Record record;
  Error error;
  ASSERT_EQ(reader.next(record, error), Next::record);
  const char* storage = record[0].data();
  ASSERT_EQ(reader.next(record, error), Next::record);
  EXPECT_EQ(record[0], std::string(90, 'y'));
  EXPECT_EQ(record[0].data(), storage);
}

// The header of a reader can be asked for after records were read, and a moved-from
// reader is empty rather than broken.
TEST_F(CsvReaderTest, HeaderAfterRecordsAndMovedFromReader) {
  Reader reader = open("a,b\n1,2\n");
  Record record;
  Error error;
  ASSERT_EQ(reader.next(record, error), Next::record);
  // The header is still given after records were read, with its own fields.
  auto header = reader.read_header();
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(show(*header), "[a|b]");

  Reader moved = std::move(reader);
  // The moved-from reader acts as one at its end: next() gives end and nothing is left to count.
  EXPECT_EQ(reader.next(record, error), Next::end);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(reader.count_remaining(), 0u);           // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(moved.next(record, error), Next::end);
}

// The message is the system's error text followed by the error number in parentheses.
TEST_F(CsvReaderTest, OpenFailuresCarryTheSystemsText) {
  auto missing = Reader::open((dir_ / "missing.csv").string());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");

  // The path goes below a regular file that write() just made, so the failure is about the path,
  // not a missing file.
  auto below_a_file = Reader::open(write("x") + "/inner.csv");
  ASSERT_FALSE(below_a_file.has_value());
  EXPECT_EQ(below_a_file.error().message, "Not a directory (os error 20)");
}

// Opening a directory succeeds, but its first read fails. The failure is handed out once: as the
// header's error, as the first item of next() when the header was not asked for, or as one counted
// item, and after that there is nothing.
TEST_F(CsvReaderTest, ADirectoryOpensButFailsToReadOnce) {
  const std::string path = dir_.string();
  {
    auto reader = Reader::open(path);
    ASSERT_TRUE(reader.has_value());
    const Reading got = read_all(*reader);
    EXPECT_EQ(got.header, "! Is a directory (os error 21)");
    EXPECT_TRUE(got.items.empty());
    EXPECT_EQ(reader->count_remaining(), 0u);
  }
  {
    auto reader = Reader::open(path);
    ASSERT_TRUE(reader.has_value());
    EXPECT_EQ(read_all(*reader, false).items, std::vector<std::string>{"! Is a directory (os error 21)"});
  }
  {
    auto reader = Reader::open(path);
    ASSERT_TRUE(reader.has_value());
    // Counting consumes the single failure, so the second count gives 0 and next() gives end.
    EXPECT_EQ(reader->count_remaining(), 1u);
    EXPECT_EQ(reader->count_remaining(), 0u);
    Record record;
    Error error;
    EXPECT_EQ(reader->next(record, error), Next::end);
  }
}

// The reader keeps the file open from open() on, so removing the path afterwards leaves its bytes
// readable.
TEST_F(CsvReaderTest, AFileDeletedAfterOpeningStillReads) {
  const std::string path = write("a,b\n1,2\n3,4\n");
  auto reader = Reader::open(path);
  ASSERT_TRUE(reader.has_value());
  fs::remove(path);
  const Reading got = read_all(*reader);
  EXPECT_EQ(got.header, "[a|b]");
  EXPECT_EQ(got.items, (std::vector<std::string>{"[1|2]", "[3|4]"}));
}

// A pipe hands the bytes over as the writer wrote them, one at a time here: the
// byte-order mark, quotes and line ends arrive in pieces.
TEST_F(CsvReaderTest, ReadsFromAPipeInSmallPieces) {
  const std::string content =
      "\xEF\xBB\xBF"
      "id,\"na,me\"\r\n1,\"x\r\ny\"\r\n\r\n2,z\xC3\xA9\r\n3\r\n";
  // A reading from a regular file is the baseline that the pipe readings must match.
  const Reading from_file = [&] {
    Reader reader = open(content);
    return read_all(reader);
  }();
  ASSERT_EQ(from_file.header, "[id|na,me]");
  ASSERT_EQ(from_file.items.size(), 3u);

  // One pass reads through next(), the other only counts, each through its own FIFO since a FIFO
  // is read to its end once.
  for (const bool counting : {false, true}) {
    const std::string fifo = (dir_ / (counting ? "count.fifo" : "read.fifo")).string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO blocks until the other end is opened too, so the writer runs in its own
    // thread while Reader::open waits in this one.
    std::thread writer([&] {
      const int fd = ::open(fifo.c_str(), O_WRONLY);
      for (char byte : content) {
        // One byte per write call; a failed write stops the writer early.
        if (::write(fd, &byte, 1) != 1) break;
      }
      ::close(fd);
    });
    auto reader = Reader::open(fifo);
    ASSERT_TRUE(reader.has_value()) << reader.error().message;
    if (counting) {
      EXPECT_EQ(reader->count_remaining(), 3u);
    } else {
      const Reading got = read_all(*reader);
      EXPECT_EQ(got.header, from_file.header);
      EXPECT_EQ(got.items, from_file.items);
    }
    // The thread captures fifo and content by reference, so it is joined before they go out of
    // scope.
    writer.join();
  }
}

// A field, a quote pair or a CR LF that straddles the end of the 8 KiB buffer reads as it
// does anywhere else, and positions after it stay exact.
TEST_F(CsvReaderTest, StraddlingTheBufferEnd) {
  struct Tail {
    const char* name;
    std::string text;
    // Besides "{T}", "{T+6}" stands for six bytes past the tail's offset.
    std::vector<std::string> items;  // "{T}" stands for the byte offset of the tail
  };
  const Tail tails[] = {
      {"quoted fields", "\"a,\"\"b\",\"c\r\nd\"\r\ne,f\r\n", {"[a,\"b|c\r\nd]", "[e|f]"}},
      {"doubled quotes only", "\"\"\"\"\"\",\"\"\n", {"[\"\"|]"}},
      {"CR LF pairs", "1,2\r\n\r\n3,4\r\n", {"[1|2]", "[3|4]"}},
      {"separator then quote", ",\"q\"\n", {"[|q]"}},
      {"errors",
       "1,2,3\r\n\xC3\xA9,x\xF0\x9F\x98\n5,6\n",
       {"! CSV error: record 2 (line: 3, byte: {T}): found record with 3 fields, but the previous record has 2 "
        "fields",
        "! CSV parse error: record 3 (line 3, field: 1, byte: {T+6}): invalid utf-8: invalid UTF-8 in field 1 near "
        "byte index 1",
        "[5|6]"}},
  };
  const std::string header = "h1,h2\n";
  for (const auto& tail : tails) {
    // The tail starts from two bytes before the point where it would end at 8192 up to two bytes
    // past 8192, so each of its bytes, and the gaps on either side, fall on the buffer end in
    // turn.
    for (std::size_t offset = 8192 - tail.text.size() - 2; offset <= 8192 + 2; ++offset) {
      // header, then one record "f,xxx...\n" that ends just before the tail's offset
      const std::size_t filler = offset - header.size() - 3;
      const std::string content = header + "f," + std::string(filler, 'x') + "\n" + tail.text;
      std::vector<std::string> expected{"[f|" + std::string(filler, 'x') + "]"};
      for (std::string item : tail.items) {
        for (const auto& [mark, value] : {std::pair{"{T}", offset}, std::pair{"{T+6}", offset + 6}}) {
          if (const auto at = item.find(mark); at != std::string::npos) {
            item.replace(at, std::string_view(mark).size(), std::to_string(value));
          }
        }
        expected.push_back(item);
      }
      Reader reader = open(content);
      const Reading got = read_all(reader);
      EXPECT_EQ(got.header, "[h1|h2]") << tail.name << " at " << offset;
      EXPECT_EQ(got.items, expected) << tail.name << " at " << offset;
      EXPECT_EQ(count(content, false), expected.size()) << tail.name << " at " << offset;
    }
  }
}

TEST_F(CsvReaderTest, AHeaderLongerThanTheBuffer) {
  const std::string long_field(20000, 'h');
  // Two 20000-byte header fields, the first quoted and ending in a doubled quote, so the header
  // spans several 8 KiB buffer fills.
  Reader reader = open("\"" + long_field + "\"\"\"," + long_field + "\n1,2\n");
  const Reading got = read_all(reader);
  EXPECT_EQ(got.header, "[" + long_field + "\"|" + long_field + "]");
  EXPECT_EQ(got.items, std::vector<std::string>{"[1|2]"});
}

// Random text made of the pieces that matter to the parser, weighted towards plain text
// so that records get long enough to cross buffer ends; most quoting in it is malformed.
std::string random_pieces(std::mt19937& random, std::size_t target) {
  // "," appears twice to weigh separators up; "\xFF" is never valid UTF-8 and a lone "\xC3" is a
  // cut-short sequence.
  static const std::vector<std::string> pieces = {
      "a", "bc", "defghij", ",", ",", "\"", "\"\"", "\r", "\n", "\r\n", "\xC3\xA9", "\xE2\x82\xAC", "\xFF", "\xC3"};
  std::string content;
  while (content.size() < target) {
    content += pieces[random() % pieces.size()];
    // In one of four steps a run of 0 to 59 x's follows, so records grow long enough to cross
    // buffer ends.
    if (random() % 4 == 0) content += std::string(random() % 60, 'x');
  }
  return content;
}

// Random well-formed records of three fields, quoted fields holding separators, doubled
// quotes and line breaks, with now and then a record of another length, a blank line or
// a stray quote.
std::string random_records(std::mt19937& random, std::size_t target) {
  // The last ending is a CR LF followed by a blank line.
  static const char* const ends[] = {"\n", "\r\n", "\r", "\r\n\r\n"};
  static const char* const inside[] = {"a", ",", "\"\"", "\n", "\r\n", "\xC3\xA9", "xyz"};
  std::string content;
  while (content.size() < target) {
    // One record in ten gets 2 to 4 fields instead of 3, giving field count errors.
    const std::size_t fields = random() % 10 == 0 ? 2 + random() % 3 : 3;
    for (std::size_t f = 0; f < fields; ++f) {
      if (f > 0) content += ',';
      if (random() % 3 == 0) {
        content += '"';
        // A quoted field holds up to 11 pieces, drawn from separators, doubled quotes, line breaks
        // and UTF-8 text.
        for (std::size_t n = random() % 12; n > 0; --n) content += inside[random() % 7];
        content += '"';
        if (random() % 40 == 0) content += "x\"";  // text after the closing quote
      } else {
        content += std::string(random() % 20, 'v');
        if (random() % 40 == 0) content += '"';  // a quote inside unquoted text
      }
    }
    content += ends[random() % 4];
  }
  return content;
}

TEST_F(CsvReaderTest, AgreesWithAByteByByteReadingOnRandomInput) {
  // A fixed seed makes each round's input the same on every run, so a failing round can be found
  // again by its number.
  std::mt19937 random(20240601);
  for (int round = 0; round < 400; ++round) {
    // Every fifth round starts with a byte-order mark.
    std::string content = round % 5 == 0 ? "\xEF\xBB\xBF" : "";
    // Every third round is about 30000 bytes, crossing several 8 KiB buffer ends; the others are
    // under 400 bytes.
    const std::size_t target = round % 3 == 0 ? 30000 : random() % 400;
    content += round % 2 == 0 ? random_pieces(random, target) : random_records(random, target);
    // The reference reading, one byte at a time, is what the reader must give for the same bytes.
    const Reading expected = reference::read_bytes(content);
    Reader reader = open(content);
    const Reading got = read_all(reader);
    EXPECT_EQ(got.header, expected.header) << "round " << round;
    EXPECT_EQ(got.items, expected.items) << "round " << round;
    // Counting must agree with the number of items the reference gives.
    EXPECT_EQ(count(content, false), expected.items.size()) << "round " << round;
  }
}

// A 200 MB line without a line end, through a pipe: the field grows with the input, and
// counting holds nothing. Sanitizer builds, many times slower, take a smaller line.
TEST_F(CsvReaderTest, AVeryLongLine) {
  // Chunks of 1 MiB: 200 of them make the 200 MB line, 32 under sanitizers.
  constexpr std::size_t chunk = 1 << 20;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr std::size_t chunks = 32;
#else
  constexpr std::size_t chunks = 200;
#endif
  for (const bool counting : {false, true}) {
    const std::string fifo = (dir_ / (counting ? "count.fifo" : "read.fifo")).string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
      const int fd = ::open(fifo.c_str(), O_WRONLY);
      (void)::fcntl(fd, F_SETPIPE_SZ, 1 << 20);  // fewer hand-overs between the two threads
      // The counting pass writes "h\n" first, so the long line becomes the one data record that
      // count_remaining counts; the reading pass writes no head, so the long line is the header.
      const std::string head = counting ? "h\n" : "";
      const std::string block(chunk, 'x');
      bool ok = ::write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size());
      for (std::size_t i = 0; ok && i < chunks; ++i) {
        // A write to a pipe may take fewer bytes than asked, so each chunk is written until all of
        // it is done or a write fails.
        for (std::size_t done = 0; ok && done < chunk;) {
          const ssize_t wrote = ::write(fd, block.data() + done, chunk - done);
          ok = wrote > 0;
          done += ok ? static_cast<std::size_t>(wrote) : 0;
        }
      }
      ::close(fd);
    });
    auto reader = Reader::open(fifo);
    ASSERT_TRUE(reader.has_value());
    if (counting) {
      EXPECT_EQ(reader->count_remaining(), 1u);
    } else {
      auto header = reader->read_header();
      ASSERT_TRUE(header.has_value());
      ASSERT_EQ(header->size(), 1u);
      // The header holds one field of every byte written, chunk times chunks, all of them x.
      EXPECT_EQ((*header)[0].size(), chunk * chunks);
      EXPECT_EQ((*header)[0].find_first_not_of('x'), std::string::npos);
    }
    writer.join();
  }
}

}  // namespace
}  // namespace qv::csv
