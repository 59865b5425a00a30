#pragma once
// Text fragments of XML-RPC requests. Pure functions; safe on any number of threads.

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/value/value.hpp"

namespace qv::odoo {

using Row = std::vector<std::string>;  // one text per field, in field-list order
using Rows = std::vector<Row>;

// The rows of a load call as the encoder reads them, whatever holds them: a Rows, or any
// table with size(), cell_count(row) and cell(row, column) giving a text, so that a batch is
// encoded from where it was collected. Refers to the table, which must outlive the view;
// cheap to copy.
class RowsView {
 public:
  template <class Table>
  requires(!std::is_same_v<Table, RowsView>) RowsView(const Table& table)
  noexcept  // NOLINT(google-explicit-constructor): a view of any table
      : table_(&table) {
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

 private:
  const void* table_;
  const Rows* plain_ = nullptr;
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
void append_rows(std::string& out, RowsView rows);
void append_rows(std::string& out, const Rows& rows);
void append_field_names(std::string& out, const std::vector<std::string>& names);

}  // namespace qv::odoo
