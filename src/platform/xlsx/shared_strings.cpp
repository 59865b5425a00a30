#include "platform/xlsx/shared_strings.hpp"

#include <algorithm>
#include <span>

#include "platform/xlsx/rich_text.hpp"
#include "platform/xlsx/xml_part.hpp"

namespace qv::xlsx::detail {
namespace {

// <sst> holds one <si> per string, read by RichText. Every other subtree is skipped by
// counting its depth, so that nesting costs no memory here and no handler recurses.
struct SharedStringsHandler final : PartHandler {
  enum class State : std::uint8_t { document, table, item };
  SharedStrings* strings = nullptr;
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

void SharedStrings::move_to_new_block(std::size_t more) {
  const std::size_t partial = blocks_.empty() ? 0 : blocks_.back().used - current_start_;
  Block fresh;
  fresh.capacity = std::max(block_size, 2 * (partial + more));
  fresh.bytes = std::make_unique_for_overwrite<char[]>(fresh.capacity);
  if (partial != 0) std::memcpy(fresh.bytes.get(), blocks_.back().bytes.get() + current_start_, partial);
  fresh.used = partial;
  if (!blocks_.empty()) {
    blocks_.back().used = current_start_;
    if (current_start_ == 0) blocks_.pop_back();  // it held nothing but this string
  }
  blocks_.push_back(std::move(fresh));
  current_start_ = 0;
}

Result<void> read_shared_strings(zip_t* archive, const std::string& part, SharedStrings& strings) {
  SharedStringsHandler handler;
  handler.strings = &strings;
  return stream_part(archive, part, handler);
}

}  // namespace qv::xlsx::detail
