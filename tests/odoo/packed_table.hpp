#pragma once
// What the encoder's tests share: a Rows laid out in one block, as a batch of an import
// holds its rows, and the escaping done the plain way.

#include <string>
#include <string_view>
#include <vector>

#include "odoo/xmlrpc_encode.hpp"

namespace qv::odoo::test {

// The escaping written the plain way, byte by byte, to hold the encoder's quick search to.
inline std::string escaped_byte_by_byte(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  return out;
}

struct PackedTable {
  std::string text;
  std::vector<std::size_t> cell_ends;
  std::vector<std::size_t> row_ends;

  explicit PackedTable(const Rows& rows) {
    for (const Row& row : rows) {
      for (const std::string& cell : row) {
        text += cell;
        cell_ends.push_back(text.size());
      }
      row_ends.push_back(cell_ends.size());
    }
  }
  [[nodiscard]] PackedRows view() const { return {text, cell_ends, row_ends}; }
};

}  // namespace qv::odoo::test
