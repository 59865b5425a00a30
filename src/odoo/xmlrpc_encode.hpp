#pragma once
// Text fragments of XML-RPC requests. Pure functions; safe on any number of threads.

#include <concepts>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/value/value.hpp"

namespace qv::odoo {

using Row = std::vector<std::string>;  // one text per field, in field-list order
using Rows = std::vector<Row>;

// A table of texts held in one block: the cell texts back to back, where each cell ends in
// `text`, and where each row ends in `cell_ends` (one past its last cell). The encoder
// writes such a table after one pass that sizes it, without a call per cell.
struct PackedRows {
  std::string_view text;
  std::span<const std::size_t> cell_ends;
  std::span<const std::size_t> row_ends;

  [[nodiscard]] std::size_t size() const { return row_ends.size(); }
  [[nodiscard]] std::size_t first_cell(std::size_t row) const { return row == 0 ? 0 : row_ends[row - 1]; }
  [[nodiscard]] std::size_t cell_count(std::size_t row) const { return row_ends[row] - first_cell(row); }
  [[nodiscard]] std::string_view cell(std::size_t row, std::size_t column) const {
    const std::size_t index = first_cell(row) + column;
    const std::size_t begin = index == 0 ? 0 : cell_ends[index - 1];
    return text.substr(begin, cell_ends[index] - begin);
  }
};

// The rows of a load call as the encoder reads them, whatever holds them: a Rows, a
// PackedRows or a table that gives one through packed(), or any table with size(),
// cell_count(row) and cell(row, column) giving a text, so that a batch is encoded from where
// it was collected. Refers to the table, which must outlive the view; cheap to copy.
class RowsView {
 public:
  template <class Table>
  requires(!std::is_same_v<Table, RowsView>) RowsView(const Table& table)
  noexcept  // NOLINT(google-explicit-constructor): a view of any table
      : table_(&table) {
    if constexpr (std::is_same_v<Table, PackedRows>) {
      packed_ = table;
      has_packed_ = true;
    } else if constexpr (requires {
                           { table.packed() } -> std::same_as<PackedRows>;
                         }) {
      packed_ = table.packed();
      has_packed_ = true;
    }
    if constexpr (std::is_same_v<Table, Rows>) {
      plain_ = &table;
      size_ = [](const void* t) { return static_cast<const Rows*>(t)->size(); };
      cell_count_ = [](const void* t, std::size_t row) { return (*static_cast<const Rows*>(t))[row].size(); };
      cell_ = [](const void* t, std::size_t row, std::size_t column) {
        return std::string_view((*static_cast<const Rows*>(t))[row][column]);
      };
    } else {
      size_ = [](const void* t) { return static_cast<std::size_t>(static_cast<const Table*>(t)->size()); };
      cell_count_ = [](const void* t, std::size_t row) {
        return static_cast<std::size_t>(static_cast<const Table*>(t)->cell_count(row));
      };
      cell_ = [](const void* t, std::size_t row, std::size_t column) {
        return std::string_view(static_cast<const Table*>(t)->cell(row, column));
      };
    }
  }

  [[nodiscard]] std::size_t size() const { return size_(table_); }
  [[nodiscard]] std::size_t cell_count(std::size_t row) const { return cell_count_(table_, row); }
  [[nodiscard]] std::string_view cell(std::size_t row, std::size_t column) const { return cell_(table_, row, column); }
  // The table itself when it is a Rows, so that the encoder reads it without a call per cell.
  [[nodiscard]] const Rows* plain_rows() const { return plain_; }
  // The table's block when it is packed, or null.
  [[nodiscard]] const PackedRows* packed_rows() const { return has_packed_ ? &packed_ : nullptr; }

 private:
  const void* table_;
  const Rows* plain_ = nullptr;
  PackedRows packed_;
  bool has_packed_ = false;
  std::size_t (*size_)(const void*);
  std::size_t (*cell_count_)(const void*, std::size_t);
  std::string_view (*cell_)(const void*, std::size_t, std::size_t);
};

// & -> &amp;, then < -> &lt;, then > -> &gt;; nothing else changes.
[[nodiscard]] std::string escape_xml_text(std::string_view text);
void append_escaped_xml_text(std::string& out, std::string_view text);

// One type element (boolean, int, double, string, array, struct), not wrapped in value.
[[nodiscard]] std::string value_to_xmlrpc(Value value);
[[nodiscard]] std::string encode_array_items(Array items);
[[nodiscard]] std::string encode_row_cells(const Row& cells);
[[nodiscard]] std::string encode_rows(const Rows& rows);
[[nodiscard]] std::string encode_field_names(const std::vector<std::string>& names);

// The same, appending to `out` (the request builders use these to avoid copies).
// append_rows makes room at once for the rows and for `room_after` more bytes, which the
// caller means to append after them.
void append_rows(std::string& out, RowsView rows, std::size_t room_after = 0);
void append_rows(std::string& out, const Rows& rows);
void append_field_names(std::string& out, const std::vector<std::string>& names);

// The text append_rows writes for a packed table, sized first and then written into memory
// the caller owns, so that a request can be written where it is sent from rather than into
// a string to be copied there. Refers to the table's block, which must outlive it.
class PackedRowsText {
 public:
  // Short texts are copied as fixed-size blocks: write() may store up to this many bytes
  // past the end it returns, which the caller must own and then overwrite.
  static constexpr std::size_t kSpill = 32;

  explicit PackedRowsText(const PackedRows& rows);
  [[nodiscard]] std::size_t size() const { return size_; }
  // Writes the size() bytes at `at`; returns their end.
  char* write(char* at) const;

 private:
  PackedRows rows_;
  std::size_t size_ = 0;
  const char* first_markup_ = nullptr;  // where the search for markup in the block begins
};

}  // namespace qv::odoo
