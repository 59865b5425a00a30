#include "platform/xlsx/shared_strings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qv::xlsx::detail {
namespace {

// A text of `length` bytes that differs from its neighbours, so that a lookup landing on the
// wrong string or the wrong offset shows.
std::string text_of(std::size_t index, std::size_t length) {
  std::string text(length, '\0');
  for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + (index * 7 + i) % 26);
  return text;
}

// Every string reads back as it was added, however it was split into pieces and wherever
// it fell: across length-byte widths, groups, and blocks (1 MiB) outgrown by the group
// being moved or by one string.
TEST(SharedStringsStore, GivesBackEveryTextAsAdded) {
  struct Case {
    const char* name;
    std::vector<std::size_t> lengths;
    std::size_t piece;  // appended this many bytes at a time; 0: one piece
  };
  const auto repeated = [](std::size_t count, auto length_of) {
    std::vector<std::size_t> lengths;
    for (std::size_t i = 0; i < count; ++i) lengths.push_back(length_of(i));
    return lengths;
  };
  const Case cases[] = {
      {"none", {}, 0},
      {"one empty", {0}, 0},
      {"empty strings past a group", repeated(40, [](std::size_t) { return std::size_t{0}; }), 0},
      {"lengths around the length byte's widths", {127, 128, 0, 16383, 16384, 1, 2097151, 2097152, 3}, 0},
      {"many short strings over several blocks", repeated(200'000, [](std::size_t i) { return 5 + i % 40; }), 0},
      {"short strings in pieces", repeated(20'000, [](std::size_t i) { return i % 300; }), 7},
      // 1 + 100 and 2 + 200 bytes, then a text that fills the block before its length widens.
      {"a text that fills its block exactly", {(std::size_t{1} << 20) - 1, 5}, 0},
      {"a text that fills its block exactly after others of its group", {100, 200, 1'048'272, 5}, 0},
      {"a string longer than a block in the middle of a group", {10, 20, std::size_t{3} << 20, 30, 40}, 0},
      {"a long string read in pieces after a nearly full block",
       [] {
         std::vector<std::size_t> lengths(8, (std::size_t{1} << 20) / 8 - 3);
         lengths.push_back(std::size_t{5} << 19);
         lengths.push_back(12);
         return lengths;
       }(),
       4096},
  };
  for (const auto& c : cases) {
    SharedStrings strings;
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < c.lengths.size(); ++i) {
      texts.push_back(text_of(i, c.lengths[i]));
      const std::string& text = texts.back();
      const std::size_t piece = c.piece == 0 ? text.size() : c.piece;
      for (std::size_t at = 0; at < text.size(); at += piece) strings.append(std::string_view(text).substr(at, piece));
      strings.close_string();
    }
    ASSERT_EQ(strings.size(), texts.size()) << c.name;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const std::string_view got = strings.at(i);
      ASSERT_EQ(got.size(), texts[i].size()) << c.name << ", string " << i;
      ASSERT_TRUE(got == texts[i]) << c.name << ", string " << i;
    }
  }
}

// A bounded store holds the strings in order while their texts, and a byte of length each,
// fit in the bound; from the first that does not, it only counts them, so a lookup never
// lands on a string it gave back.
TEST(SharedStringsStore, HoldsTheFirstStringsWithinItsBound) {
  struct Case {
    const char* name;
    std::size_t bound;
    std::vector<std::size_t> lengths;
    std::size_t piece;  // appended this many bytes at a time; 0: one piece
    std::size_t held;
  };
  const Case cases[] = {
      {"nothing fits", 0, {3, 4}, 0, 0},
      {"every string fits exactly", 9, {3, 4}, 0, 2},
      {"one byte short of the second", 8, {3, 4}, 0, 1},
      {"empty strings cost their length byte", 2, {0, 0, 0}, 0, 2},
      {"the bound falls inside a string read in pieces", 10, {2, 20, 1}, 3, 1},
      {"no string after one that did not fit", 10, {2, 20, 1, 1}, 0, 1},
      {"past a group and a block", (std::size_t{3} << 20) + 378, {100, 200, std::size_t{3} << 20, 30, 40, 5}, 0, 5},
  };
  for (const auto& c : cases) {
    SharedStrings strings(c.bound);
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < c.lengths.size(); ++i) {
      texts.push_back(text_of(i, c.lengths[i]));
      const std::string& text = texts.back();
      const std::size_t piece = c.piece == 0 ? std::max<std::size_t>(text.size(), 1) : c.piece;
      for (std::size_t at = 0; at < text.size(); at += piece) strings.append(std::string_view(text).substr(at, piece));
      strings.close_string();
    }
    EXPECT_EQ(strings.size(), texts.size()) << c.name;
    ASSERT_EQ(strings.held(), c.held) << c.name;
    for (std::size_t i = 0; i < c.held; ++i) EXPECT_TRUE(strings.at(i) == texts[i]) << c.name << ", string " << i;
  }
}

}  // namespace
}  // namespace qv::xlsx::detail
