// Every pointer of every index of the Encoding Standard, read from the index files as the
// standard publishes them, decodes through its decoder to the index's code point, and a
// pointer the index leaves out decodes to U+FFFD (with an ASCII trail byte read again).
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/text/body_decode.hpp"
#include "platform/text/utf8.hpp"
#include "byte_strings.hpp"

namespace qv::text {
namespace {

using test::kFffd;

// The file is a script that assigns one object literal, which is JSON.
const nlohmann::json& indexes() {
  static const nlohmann::json parsed = [] {
    std::ifstream file(QV_TEST_ENCODING_INDEXES, std::ios::binary);
    const std::string script{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const std::size_t assignment = script.find("global[\"encoding-indexes\"] =");
    const std::size_t begin = script.find('{', assignment);
    const std::size_t end = script.find("\n};", begin);
    if (assignment == std::string::npos || begin == std::string::npos || end == std::string::npos)
      return nlohmann::json();
    return nlohmann::json::parse(script.substr(begin, end + 2 - begin));
  }();
  return parsed;
}

std::string utf8_of(char32_t cp) {
  std::string out;
  append_utf8(out, cp);
  return out;
}

std::string decoded(const std::string& body, const char* label) {
  return decode_body(body, std::string("text/plain; charset=") + label);
}

std::string two_bytes(unsigned lead, unsigned trail) { return {static_cast<char>(lead), static_cast<char>(trail)}; }

// What a two-byte sequence the index has no code point for decodes to.
std::string unmapped(unsigned trail) { return trail < 0x80 ? kFffd + static_cast<char>(trail) : kFffd; }

struct Checked {
  std::size_t mapped = 0;
  std::size_t unmapped = 0;
  std::size_t failures = 0;
};

// Walks one index; `bytes_of` gives a pointer's bytes and its trail byte, `expect_unmapped`
// what a pointer without a code point gives (empty to skip it).
Checked check_index(const char* index_name, const char* label, const std::function<std::string(std::size_t)>& bytes_of,
                    const std::function<std::string(std::size_t, const std::string&)>& expect_unmapped) {
  Checked checked;
  const nlohmann::json& index = indexes().at(index_name);
  for (std::size_t pointer = 0; pointer < index.size(); ++pointer) {
    const std::string body = bytes_of(pointer);
    if (body.empty()) continue;
    std::string expected;
    if (index[pointer].is_null()) {
      expected = expect_unmapped(pointer, body);
      if (expected.empty()) continue;
      ++checked.unmapped;
    } else {
      expected = utf8_of(index[pointer].get<char32_t>());
      ++checked.mapped;
    }
    const std::string got = decoded(body, label);
    if (got != expected && ++checked.failures <= 10) {
      ADD_FAILURE() << label << " (index " << index_name << ") pointer " << pointer;
    }
  }
  return checked;
}

TEST(EncodingIndexes, TheIndexFilesAreThere) {
  ASSERT_TRUE(indexes().is_object()) << QV_TEST_ENCODING_INDEXES;
  EXPECT_EQ(indexes().size(), 33u);
}

TEST(EncodingIndexes, EverySingleByteIndexDecodesByteForByte) {
  ASSERT_TRUE(indexes().is_object());
  const char* names[] = {
      "ibm866",       "iso-8859-2",   "iso-8859-3",   "iso-8859-4",   "iso-8859-5",   "iso-8859-6",    "iso-8859-7",
      "iso-8859-8",   "iso-8859-10",  "iso-8859-13",  "iso-8859-14",  "iso-8859-15",  "iso-8859-16",   "koi8-r",
      "koi8-u",       "macintosh",    "windows-874",  "windows-1250", "windows-1251", "windows-1252",  "windows-1253",
      "windows-1254", "windows-1255", "windows-1256", "windows-1257", "windows-1258", "x-mac-cyrillic"};
  std::size_t bytes_checked = 0;
  for (const char* name : names) {
    const nlohmann::json& index = indexes().at(name);
    ASSERT_EQ(index.size(), 128u) << name;
    std::string body;
    std::string expected;
    for (int byte = 0; byte < 256; ++byte) {
      std::string one;
      if (byte < 0x80) {
        one.push_back(static_cast<char>(byte));
      } else {
        const nlohmann::json& cp = index[static_cast<std::size_t>(byte - 0x80)];
        one = cp.is_null() ? kFffd : utf8_of(cp.get<char32_t>());
      }
      EXPECT_EQ(decoded(std::string(1, static_cast<char>(byte)), name), one) << name << " byte " << byte;
      body.push_back(static_cast<char>(byte));
      expected += one;
    }
    EXPECT_EQ(decoded(body, name), expected) << name;
    bytes_checked += 256;
  }
  EXPECT_EQ(bytes_checked, 27u * 256u);
}

// Shift_JIS reaches every pointer of jis0208; the pointers 8836 to 10715, which the index
// leaves out, are the user-defined area in the private use area.
TEST(EncodingIndexes, Jis0208ThroughShiftJis) {
  ASSERT_TRUE(indexes().is_object());
  const auto bytes_of = [](std::size_t pointer) {
    const std::size_t lead = pointer / 188;
    const std::size_t trail = pointer % 188;
    return two_bytes(static_cast<unsigned>(lead + (lead < 0x1F ? 0x81 : 0xC1)),
                     static_cast<unsigned>(trail + (trail < 0x3F ? 0x40 : 0x41)));
  };
  const auto expect_unmapped = [](std::size_t pointer, const std::string& body) {
    if (pointer >= 8836 && pointer <= 10715) return utf8_of(static_cast<char32_t>(0xE000 - 8836 + pointer));
    return unmapped(static_cast<unsigned char>(body[1]));
  };
  const Checked checked = check_index("jis0208", "shift_jis", bytes_of, expect_unmapped);
  EXPECT_EQ(checked.failures, 0u);
  EXPECT_EQ(checked.mapped, 7724u);
  EXPECT_EQ(checked.unmapped, 11280u - 7724u);
}

// EUC-JP and ISO-2022-JP reach the first 94 x 94 pointers of jis0208.
TEST(EncodingIndexes, Jis0208ThroughEucJpAndIso2022Jp) {
  ASSERT_TRUE(indexes().is_object());
  const auto euc_bytes = [](std::size_t pointer) {
    if (pointer >= 94 * 94) return std::string();
    return two_bytes(static_cast<unsigned>(pointer / 94 + 0xA1), static_cast<unsigned>(pointer % 94 + 0xA1));
  };
  const auto iso_bytes = [](std::size_t pointer) {
    if (pointer >= 94 * 94) return std::string();
    return "\x1B$B" + two_bytes(static_cast<unsigned>(pointer / 94 + 0x21), static_cast<unsigned>(pointer % 94 + 0x21));
  };
  const auto unmapped_fffd = [](std::size_t, const std::string&) { return kFffd; };
  const Checked euc = check_index("jis0208", "euc-jp", euc_bytes, unmapped_fffd);
  const Checked iso = check_index("jis0208", "iso-2022-jp", iso_bytes, unmapped_fffd);
  EXPECT_EQ(euc.failures + iso.failures, 0u);
  EXPECT_EQ(euc.mapped, iso.mapped);
  EXPECT_EQ(euc.mapped + euc.unmapped, 8836u);
}

TEST(EncodingIndexes, Jis0212ThroughEucJp) {
  ASSERT_TRUE(indexes().is_object());
  const auto bytes_of = [](std::size_t pointer) {
    return "\x8F" + two_bytes(static_cast<unsigned>(pointer / 94 + 0xA1), static_cast<unsigned>(pointer % 94 + 0xA1));
  };
  const Checked checked =
      check_index("jis0212", "euc-jp", bytes_of, [](std::size_t, const std::string&) { return kFffd; });
  EXPECT_EQ(checked.failures, 0u);
  EXPECT_EQ(checked.mapped, 6067u);
  EXPECT_EQ(checked.mapped + checked.unmapped, 8836u);
}

TEST(EncodingIndexes, EucKr) {
  ASSERT_TRUE(indexes().is_object());
  const auto bytes_of = [](std::size_t pointer) {
    return two_bytes(static_cast<unsigned>(pointer / 190 + 0x81), static_cast<unsigned>(pointer % 190 + 0x41));
  };
  const auto expect_unmapped = [](std::size_t, const std::string& body) {
    return unmapped(static_cast<unsigned char>(body[1]));
  };
  const Checked checked = check_index("euc-kr", "euc-kr", bytes_of, expect_unmapped);
  EXPECT_EQ(checked.failures, 0u);
  EXPECT_EQ(checked.mapped, 17048u);
  EXPECT_EQ(checked.mapped + checked.unmapped, 23940u);
}

// The same index through the gbk label, which names the gb18030 decoder.
TEST(EncodingIndexes, Gb18030TwoBytes) {
  ASSERT_TRUE(indexes().is_object());
  const auto bytes_of = [](std::size_t pointer) {
    const std::size_t trail = pointer % 190;
    return two_bytes(static_cast<unsigned>(pointer / 190 + 0x81),
                     static_cast<unsigned>(trail + (trail < 0x3F ? 0x40 : 0x41)));
  };
  const auto none = [](std::size_t, const std::string&) { return kFffd; };
  const Checked gb18030 = check_index("gb18030", "gb18030", bytes_of, none);
  const Checked gbk = check_index("gb18030", "gbk", bytes_of, none);
  EXPECT_EQ(gb18030.failures + gbk.failures, 0u);
  EXPECT_EQ(gb18030.mapped, 23940u);
  EXPECT_EQ(gbk.mapped, 23940u);
}

// Each range's first and last pointer as four bytes; the last range runs to U+10FFFF.
TEST(EncodingIndexes, Gb18030FourByteRanges) {
  ASSERT_TRUE(indexes().is_object());
  const nlohmann::json& ranges = indexes().at("gb18030-ranges");
  const auto four_bytes = [](std::size_t pointer) {
    std::string out;
    out.push_back(static_cast<char>(pointer / 12600 + 0x81));
    out.push_back(static_cast<char>(pointer % 12600 / 1260 + 0x30));
    out.push_back(static_cast<char>(pointer % 1260 / 10 + 0x81));
    out.push_back(static_cast<char>(pointer % 10 + 0x30));
    return out;
  };
  std::size_t checked = 0;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const auto first = ranges[i][0].get<std::size_t>();
    const auto code_point = ranges[i][1].get<char32_t>();
    const bool basic_plane = code_point < 0x10000;
    // The basic plane's ranges end at pointer 39419 (U+FFFF); the last range at U+10FFFF.
    const std::size_t last =
        i + 1 < ranges.size() ? ranges[i + 1][0].get<std::size_t>() - 1 : first + (0x10FFFF - code_point);
    const std::size_t end = basic_plane && i + 1 == ranges.size() - 1 ? 39419 : last;
    for (const std::size_t pointer : {first, end}) {
      const char32_t expected = pointer == 7457 ? 0xE7C7 : static_cast<char32_t>(code_point + (pointer - first));
      EXPECT_EQ(decoded(four_bytes(pointer), "gb18030"), utf8_of(expected)) << "range " << i << " pointer " << pointer;
      ++checked;
    }
  }
  EXPECT_EQ(checked, 2 * ranges.size());
  EXPECT_EQ(ranges.size(), 207u);
}

// The four pointers that stand for two code points are absent from the index and checked
// with the other edge cases.
TEST(EncodingIndexes, Big5) {
  ASSERT_TRUE(indexes().is_object());
  const auto bytes_of = [](std::size_t pointer) {
    if (pointer == 1133 || pointer == 1135 || pointer == 1164 || pointer == 1166) return std::string();
    const std::size_t trail = pointer % 157;
    return two_bytes(static_cast<unsigned>(pointer / 157 + 0x81),
                     static_cast<unsigned>(trail + (trail < 0x3F ? 0x40 : 0x62)));
  };
  const auto expect_unmapped = [](std::size_t, const std::string& body) {
    return unmapped(static_cast<unsigned char>(body[1]));
  };
  const Checked checked = check_index("big5", "big5", bytes_of, expect_unmapped);
  EXPECT_EQ(checked.failures, 0u);
  EXPECT_EQ(checked.mapped, 18590u);
  EXPECT_EQ(checked.mapped + checked.unmapped, 19782u - 4u);
}

}  // namespace
}  // namespace qv::text
