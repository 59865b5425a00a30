#include "platform/xlsx/shared_strings.hpp"

#include <algorithm>
#include <span>
#include <utility>

#include "platform/xlsx/rich_text.hpp"
#include "platform/xlsx/xml_part.hpp"

namespace qv::xlsx::detail {
namespace {

// <sst> holds one <si> per string, read by RichText. Every other subtree is skipped by
// counting its depth, so that nesting costs no memory here and no handler recurses. The
// texts go to a `Store`: append(text) for each piece of the string being read, then
// close_string().
template <class Store>
struct SharedStringsHandler final : PartHandler {
  enum class State : std::uint8_t { document, table, item };
  Store* strings = nullptr;
  State state = State::document;
  std::uint64_t skip = 0;
  RichText item;

  void start(std::string_view, std::string_view local, std::span<const Attribute>) override {
    if (skip != 0) {
      ++skip;
      return;
    }
    switch (state) {
      case State::document: state = State::table; return;
      case State::table:
        if (local == "si") {
          state = State::item;
          item.begin();
          return;
        }
        break;
      case State::item:
        if (item.open(local)) return;
        break;
    }
    skip = 1;
  }
  void end() override {
    if (skip != 0) {
      --skip;
      return;
    }
    if (state != State::item) {
      state = State::document;
    } else if (item.close()) {
      strings->close_string();
      state = State::table;
    }
  }
  void text(std::string_view text) override {
    if (skip == 0 && state == State::item && item.in_text()) strings->append(text);
  }
};

}  // namespace

void SharedStrings::begin_string() {
  reading_ = true;
  const bool group_begins = held_ % group_size == 0;
  if (group_begins && !blocks_.empty()) group_start_ = blocks_.back().used;
  make_room(1);
  Block& b = blocks_.back();
  if (group_begins) {
    group_start_ = b.used;
    const std::size_t group = held_ / group_size;
    if (group % groups_step == 0) groups_.push_back(std::make_unique_for_overwrite<const char*[]>(groups_step));
    groups_.back()[group % groups_step] = b.bytes.get() + group_start_;
  }
  current_start_ = b.used;
  b.used += 1;
}

void SharedStrings::close_string() {
  ++count_;
  if (!holding_) return;
  // Each string costs a length byte at least, so the bound holds for empty strings too.
  if (held_bytes_left_ == 0) return stop_holding();
  --held_bytes_left_;
  if (!reading_) begin_string();
  Block* b = &blocks_.back();
  std::uint64_t length = b->used - current_start_ - 1;
  std::size_t length_bytes = 1;
  for (std::uint64_t rest = length >> 7; rest != 0; rest >>= 7) ++length_bytes;
  if (length_bytes > 1) {
    make_room(length_bytes - 1);
    b = &blocks_.back();
    char* text = b->bytes.get() + current_start_ + 1;
    std::memmove(text + length_bytes - 1, text, static_cast<std::size_t>(length));
    b->used += length_bytes - 1;
  }
  auto* out = reinterpret_cast<unsigned char*>(b->bytes.get() + current_start_);
  for (; length >= 0x80; length >>= 7) *out++ = static_cast<unsigned char>(length | 0x80);
  *out = static_cast<unsigned char>(length);
  reading_ = false;
  ++held_;
}

void SharedStrings::stop_holding() {
  // A group this string began keeps its address; no string of it is held, so none is read.
  if (reading_) blocks_.back().used = current_start_;
  reading_ = false;
  holding_ = false;
}

void SharedStrings::move_to_new_block(std::size_t more) {
  // What moves: the strings of the current group before the one being read, and that one
  // begun so far (with room for its length to widen).
  const std::size_t moved = blocks_.empty() ? 0 : blocks_.back().used - group_start_;
  Block fresh;
  fresh.capacity = std::max(block_size, 2 * (moved + more + max_length_bytes));
  fresh.bytes = std::make_unique_for_overwrite<char[]>(fresh.capacity);
  if (moved != 0) std::memcpy(fresh.bytes.get(), blocks_.back().bytes.get() + group_start_, moved);
  fresh.used = moved;
  const std::size_t current_offset = moved != 0 ? current_start_ - group_start_ : 0;
  if (!blocks_.empty()) {
    blocks_.back().used = group_start_;
    if (group_start_ == 0) blocks_.pop_back();  // it held nothing but this group
  }
  blocks_.push_back(std::move(fresh));
  // A group that has begun now starts the new block; one about to begin is placed by
  // begin_string.
  if (moved != 0) groups_.back()[held_ / group_size % groups_step] = blocks_.back().bytes.get();
  group_start_ = 0;
  current_start_ = current_offset;
}

Result<void> read_shared_strings(zip_t* archive, const std::string& part, SharedStrings& strings) {
  SharedStringsHandler<SharedStrings> handler;
  handler.strings = &strings;
  return stream_part(archive, part, handler);
}

namespace {

// Keeps the texts of the chosen strings only.
struct ChosenStrings {
  std::span<const std::size_t> indices;  // ascending
  std::vector<std::string> texts;        // of the indices found so far, the last one being read
  std::size_t count = 0;                 // strings closed

  [[nodiscard]] bool chosen() const { return texts.size() < indices.size() && indices[texts.size()] == count; }
  void append(std::string_view text) {
    if (chosen()) current.append(text);
  }
  void close_string() {
    if (chosen()) texts.push_back(std::exchange(current, {}));
    ++count;
  }
  std::string current;
};

}  // namespace

Result<std::vector<std::string>> read_chosen_shared_strings(zip_t* archive, const std::string& part,
                                                            std::span<const std::size_t> indices, std::size_t& count) {
  ChosenStrings chosen;
  chosen.indices = indices;
  SharedStringsHandler<ChosenStrings> handler;
  handler.strings = &chosen;
  if (auto read = stream_part(archive, part, handler); !read) return std::unexpected(std::move(read.error()));
  count = chosen.count;
  return std::move(chosen.texts);
}

}  // namespace qv::xlsx::detail
