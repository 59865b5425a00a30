#include "platform/csv/byte_scan.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qv::csv::detail {
namespace {

TEST(ValidUtf8Prefix, StopsAtTheFirstIllFormedSequence) {
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t prefix;
  };
  const Case cases[] = {
      {"empty", "", 0},
      {"ascii", "plain text, 0-9", 15},
      {"two-byte", "caf\xC3\xA9", 5},
      {"three-byte", "\xE2\x82\xAC 5", 5},
      {"four-byte", "\xF0\x9F\x98\x80!", 5},
      {"highest code point", "\xF4\x8F\xBF\xBF", 4},
      {"lone continuation", "ab\x80", 2},
      {"invalid byte", "a\xFF", 1},
      {"overlong two-byte", "\xC0\x80", 0},
      {"overlong C1", "\xC1\xBF", 0},
      {"overlong three-byte", "x\xE0\x80\x80", 1},
      {"overlong four-byte", "\xF0\x80\x80\x80", 0},
      {"surrogate", "ok\xED\xA0\x80", 2},
      {"last before surrogates", "\xED\x9F\xBF", 3},
      {"past U+10FFFF", "\xF4\x90\x80\x80", 0},
      {"lead F5", "\xF5\x80\x80\x80", 0},
      {"truncated at the end", "abc\xE2\x82", 3},
      {"truncated four-byte", "\xF0\x9F\x98", 0},
      {"bad second continuation", "\xE2\x82x", 0},
      {"bad third continuation", "\xF0\x9F\x98x", 0},
      {"valid then bad", "\xC3\xA9\xC3", 2},
      {"nul is valid", std::string("a\0b", 3), 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(valid_utf8_prefix(c.bytes.data(), c.bytes.size()), c.prefix) << c.name;
  }
}

TEST(ValidUtf8Prefix, FindsTheBadByteAtEveryOffsetOfALongAsciiRun) {
  // The ASCII run is taken eight bytes at a time; the bad byte may sit anywhere in a word.
  for (std::size_t at = 0; at < 40; ++at) {
    for (const char* bad : {"\xFF", "\xC3", "\xE2\x28\xA1"}) {
      std::string bytes(at, 'a');
      bytes += bad;
      bytes += std::string(20, 'b');
      EXPECT_EQ(valid_utf8_prefix(bytes.data(), bytes.size()), at) << "offset " << at;
      std::string good(at, 'a');
      good += "\xC3\xA9";
      good += std::string(at, 'b');
      EXPECT_EQ(valid_utf8_prefix(good.data(), good.size()), good.size()) << "offset " << at;
    }
  }
}

TEST(FindFirstOf, FindsTheFirstOfThreeBytesAtEveryOffset) {
  for (std::size_t length = 0; length < 50; ++length) {
    unsigned high_bits = 0;
    const std::string none(length, 'x');
    EXPECT_EQ(find_first_of(none.data(), none.data() + length, ',', '\n', '\r', high_bits), none.data() + length)
        << "length " << length;
    EXPECT_EQ(high_bits, 0u);
    for (std::size_t at = 0; at < length; ++at) {
      for (char wanted : {',', '\n', '\r'}) {
        std::string bytes(length, 'x');
        bytes[at] = wanted;
        if (at + 1 < length) bytes[length - 1] = ',';  // a later hit must not win
        EXPECT_EQ(find_first_of(bytes.data(), bytes.data() + length, ',', '\n', '\r', high_bits), bytes.data() + at)
            << "length " << length << " at " << at;
      }
    }
    EXPECT_EQ(high_bits, 0u);
  }
}

TEST(FindFirstOf, TellsOfHighBitsBeforeTheHit) {
  for (std::size_t length = 1; length < 40; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      std::string bytes(length, 'x');
      bytes[at] = '\xC3';
      bytes += ',';
      unsigned high_bits = 0;
      EXPECT_EQ(find_first_of(bytes.data(), bytes.data() + bytes.size(), ',', '\n', '\r', high_bits),
                bytes.data() + length);
      EXPECT_NE(high_bits, 0u) << "length " << length << " at " << at;
    }
  }
}

TEST(FindQuote, CountsTheLineFeedsBeforeTheQuote) {
  for (std::size_t length = 0; length < 50; ++length) {
    for (std::size_t at = 0; at <= length; ++at) {
      // a line feed at every third byte, the quote at `at` (none when at == length)
      std::string bytes(length, 'x');
      std::uint64_t feeds_before = 0;
      for (std::size_t i = 0; i < length; i += 3) {
        bytes[i] = '\n';
        feeds_before += i < at ? 1 : 0;
      }
      if (at < length) bytes[at] = '"';
      std::uint64_t line_feeds = 0;
      unsigned high_bits = 0;
      EXPECT_EQ(find_quote(bytes.data(), bytes.data() + length, line_feeds, high_bits), bytes.data() + at)
          << "length " << length << " at " << at;
      EXPECT_EQ(line_feeds, feeds_before) << "length " << length << " at " << at;
      EXPECT_EQ(high_bits, 0u);
    }
  }
  const std::string text = "caf\xC3\xA9\"";
  std::uint64_t line_feeds = 0;
  unsigned high_bits = 0;
  EXPECT_EQ(find_quote(text.data(), text.data() + text.size(), line_feeds, high_bits), text.data() + 5);
  EXPECT_NE(high_bits, 0u);
}

TEST(BlockMasks, MarksQuotesLineEndsAndCommas) {
  std::string block(64, 'x');
  block[0] = '"';
  block[5] = '\n';
  block[17] = '\r';
  block[33] = ',';
  block[63] = '"';
  const BlockMasks masks = block_masks(block.data());
  EXPECT_EQ(masks.quotes, (std::uint64_t{1} << 63) | 1u);
  EXPECT_EQ(masks.line_ends, (std::uint64_t{1} << 17) | (std::uint64_t{1} << 5));
  EXPECT_EQ(comma_mask(block.data()), std::uint64_t{1} << 33);
  EXPECT_EQ(prefix_xor(0b1000100), 0b0111100u);
  EXPECT_EQ(count_bits(0), 0u);
  EXPECT_EQ(count_bits(~std::uint64_t{0}), 64u);
  EXPECT_EQ(count_bits(0x8000000000000101ULL), 3u);
}

}  // namespace
}  // namespace qv::csv::detail
