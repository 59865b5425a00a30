#pragma once
// Private to the XLSX reader: the shared-strings part, read whole when a workbook opens, and
// the store that holds its texts (or the first of them) for the sheets' cells to refer to
// by index.

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.hpp"

namespace qv::xlsx::detail {

// A workbook can hold millions of shared strings, most of them a few bytes long (a sheet
// of unique names and addresses has two a row), so per string this keeps its text and one
// byte or so of length, nothing more. Texts lie in blocks of bytes, each after its length
// as a LEB128 number; each group of `group_size` strings lies in one block, and one address
// per group finds it, so a lookup steps over at most group_size - 1 texts. Blocks and the
// group index grow in fixed steps, never by copying what is stored, so memory stays near
// the size of the texts while they are read. A store may be bounded: it then holds the
// strings in order while their texts fit in the bound and only counts the rest, so that a
// table of any size can be checked and counted in little memory. Filled by one thread; once
// filled, const methods may be called from any thread.
class SharedStrings {
 public:
  SharedStrings() = default;
  // Holds the texts of the first strings, as long as all of them together fit in
  // `held_bytes`; from the first string that does not fit on, strings are only counted.
  explicit SharedStrings(std::size_t held_bytes) : held_bytes_left_(held_bytes) {}

  // Every string read, held or not.
  [[nodiscard]] std::size_t size() const { return count_; }
  // The strings 0 to held() - 1 have their texts here; every one when the store is unbounded.
  [[nodiscard]] std::size_t held() const { return held_; }

  // The text of string `i`, which must be below held().
  [[nodiscard]] std::string_view at(std::size_t i) const {
    const char* p = groups_[i / group_size / groups_step][i / group_size % groups_step];
    for (std::size_t skip = i % group_size; skip != 0; --skip) {
      const std::uint64_t length = read_length(p);
      p += length;
    }
    const std::uint64_t length = read_length(p);
    return {p, static_cast<std::size_t>(length)};
  }

  // Adds `text` to the string being read.
  void append(std::string_view text) {
    if (!holding_) return;
    if (text.size() > held_bytes_left_) return stop_holding();
    held_bytes_left_ -= text.size();
    if (!reading_) begin_string();
    make_room(text.size());
    Block& b = blocks_.back();
    std::memcpy(b.bytes.get() + b.used, text.data(), text.size());
    b.used += text.size();
  }

  // Ends the string being read: it becomes string size() - 1.
  void close_string();

 private:
  static constexpr std::size_t block_size = 1 << 20;
  static constexpr std::size_t group_size = 16;
  static constexpr std::size_t groups_step = 1 << 12;  // group addresses a piece of the index
  static constexpr std::size_t max_length_bytes = 10;  // of a 64-bit length

  struct Block {
    std::unique_ptr<char[]> bytes;
    std::size_t capacity = 0;
    std::size_t used = 0;
  };

  // Reads the length before a text and moves `p` to the text.
  static std::uint64_t read_length(const char*& p) {
    std::uint64_t length = 0;
    for (unsigned shift = 0;; shift += 7) {
      const auto byte = static_cast<unsigned char>(*p++);
      length |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) return length;
    }
  }

  // Starts a string: one byte for its length, which close_string widens when the text is
  // longer than 127 bytes.
  void begin_string();

  // Makes room for `more` bytes after the string being read, in the last block or in a new
  // one, which the strings of the current group move to so that the group stays whole.
  void make_room(std::size_t more) {
    if (blocks_.empty() || blocks_.back().used + more > blocks_.back().capacity) move_to_new_block(more);
  }
  void move_to_new_block(std::size_t more);

  // The string being read went past the bound: its bytes are given back, and it and every
  // later string are only counted.
  void stop_holding();

  std::vector<Block> blocks_;
  std::vector<std::unique_ptr<const char*[]>> groups_;  // where each group starts, groups_step a piece
  std::size_t count_ = 0;
  std::size_t held_ = 0;
  std::size_t held_bytes_left_ = SIZE_MAX;  // of text, before the bound
  bool holding_ = true;                     // strings are still held, not only counted
  bool reading_ = false;                    // a string has begun and is not closed yet
  std::size_t group_start_ = 0;             // in the last block, of the current group
  std::size_t current_start_ = 0;           // in the last block, of the length byte of the string being read
};

// Reads every string of the shared-strings part `part` into `strings`, in order.
[[nodiscard]] Result<void> read_shared_strings(zip_t* archive, const std::string& part, SharedStrings& strings);

// The texts of the strings `indices` (ascending, no index twice) of the shared-strings part
// `part`, in that order, and in `count` how many strings the part holds.
[[nodiscard]] Result<std::vector<std::string>> read_chosen_shared_strings(zip_t* archive, const std::string& part,
                                                                          std::span<const std::size_t> indices,
                                                                          std::size_t& count);

}  // namespace qv::xlsx::detail
