#pragma once
// Private to the XLSX reader: the shared-strings part, read whole when a workbook opens, and
// the store that holds its texts for the sheets' cells to refer to by index.

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.hpp"

namespace qv::xlsx::detail {

// A workbook can hold millions of shared strings, so a std::string each would cost several
// times their text. Texts lie end to end in blocks of bytes and each string is one packed
// end position (block, offset); a string never spans blocks, so one starting a block starts
// at offset 0. Blocks and the index grow in fixed steps, never by copying what is stored,
// so memory stays near the size of the texts while they are read. Filled by one thread;
// once filled, const methods may be called from any thread.
class SharedStrings {
 public:
  [[nodiscard]] std::size_t size() const { return count_; }

  // The text of string `i`, which must be below size().
  [[nodiscard]] std::string_view at(std::size_t i) const {
    const std::uint64_t end = end_of(i);
    const std::uint64_t block = end >> offset_bits;
    std::uint64_t begin = block << offset_bits;
    if (i > 0 && (end_of(i - 1) >> offset_bits) == block) begin = end_of(i - 1);
    const Block& b = blocks_[block];
    return {b.bytes.get() + (begin & offset_mask), static_cast<std::size_t>((end - begin))};
  }

  // Adds `text` to the string being read.
  void append(std::string_view text) {
    if (blocks_.empty() || blocks_.back().used + text.size() > blocks_.back().capacity) move_to_new_block(text.size());
    Block& b = blocks_.back();
    std::memcpy(b.bytes.get() + b.used, text.data(), text.size());
    b.used += text.size();
  }

  // Ends the string being read: it becomes string size() - 1.
  void close_string() {
    if (blocks_.empty()) move_to_new_block(0);
    if (count_ % index_step == 0) index_.push_back(std::make_unique<std::uint64_t[]>(index_step));
    index_.back()[count_ % index_step] = ((blocks_.size() - 1) << offset_bits) | blocks_.back().used;
    current_start_ = blocks_.back().used;
    ++count_;
  }

 private:
  static constexpr unsigned offset_bits = 40;
  static constexpr std::uint64_t offset_mask = (std::uint64_t{1} << offset_bits) - 1;
  static constexpr std::size_t block_size = 1 << 20;
  static constexpr std::size_t index_step = 1 << 16;

  struct Block {
    std::unique_ptr<char[]> bytes;
    std::size_t capacity = 0;
    std::size_t used = 0;
  };

  [[nodiscard]] std::uint64_t end_of(std::size_t i) const { return index_[i / index_step][i % index_step]; }

  // Carries the string begun so far into a block with room for `more` bytes after it; a
  // string longer than a block gets a block of its own, grown by doubling.
  void move_to_new_block(std::size_t more);

  std::vector<Block> blocks_;
  std::vector<std::unique_ptr<std::uint64_t[]>> index_;  // packed end positions, index_step a piece
  std::size_t count_ = 0;
  std::size_t current_start_ = 0;  // in the last block, of the string being read
};

// Reads every string of the shared-strings part `part` into `strings`, in order.
[[nodiscard]] Result<void> read_shared_strings(zip_t* archive, const std::string& part, SharedStrings& strings);

}  // namespace qv::xlsx::detail
