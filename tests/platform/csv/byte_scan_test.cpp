/*
 * Holds the word- and block-level byte scanners of the CSV detail namespace to byte-by-byte
 * readings. The scanners cover UTF-8 validation of a prefix, search for the first comma, CR or LF,
 * eight-byte word primitives, 64-byte block masks and bit search over mask arrays. Each one is
 * driven at every offset within a word or block and across their ends, where lane and carry
 * mistakes show. valid_utf8_prefix is checked against fixed cases and against
 * reference::valid_utf8_prefix. first_ill_formed over block masks is in turn checked against
 * valid_utf8_prefix.
 */
#include "platform/csv/byte_scan.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "reference_reader.hpp"

namespace qv::csv::detail {
namespace {

TEST(ValidUtf8Prefix, StopsAtTheFirstIllFormedSequence) {
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t prefix;
  };
  // A truncated or ill-formed sequence ends the prefix before its lead byte, so "abc\xE2\x82"
  // gives 3. Overlong forms, surrogates and values past U+10FFFF are rejected. ED 9F BF, which is
  // U+D7FF, is accepted whole.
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
    // Three kinds of bad start are tried: a byte that never occurs in UTF-8, a lead followed by an
    // ASCII 'b', and E2 followed by '(' where a continuation byte is required.
    for (const char* bad : {"\xFF", "\xC3", "\xE2\x28\xA1"}) {
      std::string bytes(at, 'a');
      bytes += bad;
      bytes += std::string(20, 'b');
      EXPECT_EQ(valid_utf8_prefix(bytes.data(), bytes.size()), at) << "offset " << at;
      // Putting a well-formed two-byte sequence at the same offset shows that a non-ASCII byte in
      // the word is not itself an error.
      std::string good(at, 'a');
      good += "\xC3\xA9";
      good += std::string(at, 'b');
      EXPECT_EQ(valid_utf8_prefix(good.data(), good.size()), good.size()) << "offset " << at;
    }
  }
}

TEST(FindFirstOf, FindsTheFirstOfThreeBytesAtEveryOffset) {
  for (std::size_t length = 0; length < 50; ++length) {
    // high_bits is shared by every call for one length. It must still be zero at the end, since
    // all these inputs are ASCII.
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

// Here a non-ASCII byte sits before the comma. The hit must still be the comma at index length,
// and high_bits must be nonzero.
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

// The word primitives against a byte-by-byte reading: every byte value at every place in a
// word, among neighbours that would show a carry or a borrow from one byte into the next.
TEST(WordScan, EqualBytesAndHighBitsAtEveryPlace) {
  for (int value = 0; value < 256; ++value) {
    for (int place = 0; place < 8; ++place) {
      // value - 1 and value + 1 wrap through the char cast at the ends: -1 becomes 0xFF and 256
      // becomes 0x00.
      for (const int neighbour : {0x00, 0x7F, 0x80, 0xFF, value - 1, value + 1}) {
        char bytes[8];
        std::memset(bytes, static_cast<char>(neighbour), sizeof bytes);
        bytes[place] = static_cast<char>(value);
        // The expected masks put byte k in the kth lane, so load_word must place the first byte
        // lowest.
        const std::uint64_t word = load_word(bytes);
        std::uint64_t high = 0;
        // gather_high_bits must put the top bit of byte k in bit k; for example, only byte 3 high
        // gives 0b1000.
        for (int k = 0; k < 8; ++k) high |= static_cast<std::uint64_t>((bytes[k] & 0x80) != 0) << k;
        EXPECT_EQ(gather_high_bits(word), high) << value << " at " << place;
        for (const char wanted : {',', '"', '\r', '\n', '\0', '\x7F', '\x80', '\xFF'}) {
          std::uint64_t equal = 0;
          // equal_bytes marks a match in the top bit of its byte lane, bit 8k+7; a match in byte 2
          // gives bit 23.
          for (int k = 0; k < 8; ++k) equal |= static_cast<std::uint64_t>(bytes[k] == wanted) << (8 * k + 7);
          EXPECT_EQ(equal_bytes(word, wanted), equal) << value << " at " << place << " for " << int{wanted};
        }
      }
    }
  }
}

// What classify_block, block_masks and comma_mask give for a block, byte by byte.
struct BlockReading {
  // Bit i stands for byte i of the 64-byte block. special covers commas, quotes, CR and LF.
  std::uint64_t special = 0;
  std::uint64_t non_ascii = 0;
  std::uint64_t quotes = 0;
  std::uint64_t line_ends = 0;
  std::uint64_t commas = 0;
};

BlockReading read_block(const char* block) {
  BlockReading out;
  for (int i = 0; i < 64; ++i) {
    const char c = block[i];
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (c == ',' || c == '"' || c == '\r' || c == '\n') out.special |= bit;
    if ((c & 0x80) != 0) out.non_ascii |= bit;
    if (c == '"') out.quotes |= bit;
    if (c == '\r' || c == '\n') out.line_ends |= bit;
    if (c == ',') out.commas |= bit;
  }
  return out;
}

void expect_block_read_alike(const char* block, const std::string& where) {
  const BlockReading want = read_block(block);
  // The three scanners are compared separately, so a mismatch names the mask that differs.
  const ByteClasses classes = classify_block(block);
  EXPECT_EQ(classes.special, want.special) << where;
  EXPECT_EQ(classes.non_ascii, want.non_ascii) << where;
  const BlockMasks masks = block_masks(block);
  EXPECT_EQ(masks.quotes, want.quotes) << where;
  EXPECT_EQ(masks.line_ends, want.line_ends) << where;
  EXPECT_EQ(comma_mask(block), want.commas) << where;
}

TEST(BlockScan, AgreesWithAByteByByteReading) {
  // Every byte value at every place of a block (the four 16-byte parts and eight words).
  for (int value = 0; value < 256; ++value) {
    for (int place = 0; place < 64; ++place) {
      std::string block(64, 'x');
      block[place] = static_cast<char>(value);
      expect_block_read_alike(block.data(), std::to_string(value) + " at " + std::to_string(place));
    }
  }
  // Dense blocks of the bytes that matter and their neighbours.
  const std::string alphabet = std::string(",\"\r\n+-!#\t\x0B\x0C\x0E\x7F\x80\xFF\xC3\xA9 a", 20) + '\0';
  // The seed is fixed so a failing round repeats. The random blocks pack separators next to
  // control bytes and high bytes.
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    std::string block(64, ' ');
    for (char& c : block) c = alphabet[random() % alphabet.size()];
    expect_block_read_alike(block.data(), "round " + std::to_string(round));
  }
}

// next_set_bit(masks, from, end) gives the first set bit at or after from and below end, or end if
// there is none. Walking from down from end keeps next at the nearest set bit at or above from.
TEST(NextSetBit, FindsTheFirstBitFromEveryPlace) {
  std::mt19937 random(11);
  for (const std::size_t end : {1u, 7u, 8u, 9u, 63u, 64u, 65u, 128u, 200u, 8191u, 8192u}) {
    for (const int density : {0, 1, 16, 64}) {  // bits per 1000
      // The array holds one zero word more than the bits need.
      std::vector<std::uint64_t> masks((end + 63) / 64 + 1, 0);
      std::vector<bool> bits(end, false);
      for (std::size_t i = 0; i < end; ++i) {
        // Density is in bits per 1000: 0 leaves every word clear, while 64 gives about one set bit
        // per 64-bit word.
        bits[i] = static_cast<int>(random() % 1000) < density;
        if (bits[i]) masks[i / 64] |= std::uint64_t{1} << (i % 64);
      }
      std::size_t next = end;
      for (std::size_t from = end; from-- > 0;) {
        if (bits[from]) next = from;
        ASSERT_EQ(next_set_bit(masks.data(), from, end), next) << "end " << end << " from " << from;
      }
      // Starting at end itself must give end.
      EXPECT_EQ(next_set_bit(masks.data(), end, end), end);
    }
  }
}

// first_ill_formed over a block's masks says what valid_utf8_prefix says from each place,
// and valid_utf8_prefix what a decoding of each code point says.
TEST(ValidUtf8Prefix, AgreesWithDecodingAtEveryPlace) {
  // The sequences are valid two-, three- and four-byte forms, the byte-order mark, lone bytes,
  // truncations, the overlongs C0 AF and E0 9F BF, a surrogate, a value past U+10FFFF, a lead of
  // F5, and bad continuations.
  const std::vector<std::string> sequences = {"\xC3\xA9",
                                              "\xE2\x82\xAC",
                                              "\xF0\x9F\x98\x80",
                                              "\xF4\x8F\xBF\xBF",
                                              "\xEF\xBB\xBF",
                                              "\xFF",
                                              "\x80",
                                              "\xBF",
                                              "\xC3",
                                              "\xE2\x82",
                                              "\xF0\x9F\x98",
                                              "\xC0\xAF",
                                              "\xE0\x9F\xBF",
                                              "\xED\xA0\x80",
                                              "\xF4\x90\x80\x80",
                                              "\xF5\x80\x80\x80",
                                              "\xC3\x28",
                                              "\xE2\x28\xA1"};
  for (const auto& first : sequences) {
    for (const auto& second : sequences) {
      // Offsets up to 139 carry the pair across the first two block ends and through every word
      // place. A gap of 64 puts the second sequence a block after the first.
      for (std::size_t at = 0; at < 140; ++at) {
        for (const std::size_t gap : {0u, 1u, 7u, 64u}) {
          const std::string text = std::string(at, 'a') + first + std::string(gap, 'b') + second + "cd";
          const std::size_t want = reference::valid_utf8_prefix(text);
          ASSERT_EQ(valid_utf8_prefix(text.data(), text.size()), want) << "at " << at << " gap " << gap;

          // The masks over a copy with room for whole blocks, the bytes after the end
          // left non-ASCII as a buffer's may be.
          std::string padded = text + std::string(64, '\xFF');
          // This allows one mask word per block plus a spare zero word.
          std::vector<std::uint64_t> non_ascii((text.size() + 63) / 64 + 1);
          // Each block of the padded copy is classified, so the last block's bytes past the text
          // read as non-ASCII 0xFF.
          for (std::size_t word = 0; word + 1 < non_ascii.size(); ++word) {
            non_ascii[word] = classify_block(padded.data() + 64 * word).non_ascii;
          }
          // Mask bits past the text's end are cleared. For a text of 70 bytes, word 1 keeps its
          // low 6 bits. The index is size - 2 because of the spare word.
          if (text.size() % 64 != 0) non_ascii[non_ascii.size() - 2] &= (std::uint64_t{1} << (text.size() % 64)) - 1;
          // The starting places are the start, the first sequence's lead, just past it, and the
          // prefix's own end.
          for (const std::size_t from : {std::size_t{0}, at, at + first.size(), want}) {
            if (from > text.size()) continue;
            // first_ill_formed returns an absolute position, so the expected value is from plus
            // the valid length counted from there.
            EXPECT_EQ(first_ill_formed(text.data(), non_ascii.data(), from, text.size()),
                      from + valid_utf8_prefix(text.data() + from, text.size() - from))
                << "at " << at << " gap " << gap << " from " << from;
          }
        }
      }
    }
  }
}

// Every lead byte with every second byte, and later bytes in or out of the continuation range.
TEST(ValidUtf8Prefix, AgreesWithDecodingForEverySequence) {
  const unsigned char later[] = {0x41, 0x80, 0xBF, 0xC0};  // the second byte's ranges are all walked
  // The 'a' in front moves the lead byte off index 0. Each size from 2 upward cuts the sequence
  // after its lead, second, third or fourth byte.
  for (int lead = 0x80; lead < 0x100; ++lead) {
    for (int second = 0; second < 0x100; ++second) {
      for (const unsigned char third : later) {
        for (const unsigned char fourth : later) {
          const std::string bytes = {'a', static_cast<char>(lead), static_cast<char>(second), static_cast<char>(third),
                                     static_cast<char>(fourth)};
          for (std::size_t size = 2; size <= bytes.size(); ++size) {
            const std::string_view text(bytes.data(), size);
            ASSERT_EQ(valid_utf8_prefix(text.data(), text.size()), reference::valid_utf8_prefix(text))
                << std::hex << lead << ' ' << second << ' ' << int{third} << ' ' << int{fourth} << " size " << size;
          }
        }
      }
    }
  }
}

// The marks sit at both ends of the block and inside each of its 16-byte parts.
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
  // Bit i of prefix_xor is the XOR of input bits 0 through i. 0b1000100 has bits 2 and 6 set, so
  // bits 2 to 5 come out set and bit 6 comes out clear.
  EXPECT_EQ(prefix_xor(0b1000100), 0b0111100u);
  EXPECT_EQ(count_bits(0), 0u);
  EXPECT_EQ(count_bits(~std::uint64_t{0}), 64u);
  // 0x8000000000000101 has bits 0, 8 and 63 set.
  EXPECT_EQ(count_bits(0x8000000000000101ULL), 3u);
}

}  // namespace
}  // namespace qv::csv::detail
