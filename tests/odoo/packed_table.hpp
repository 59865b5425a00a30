#pragma once
// A Rows laid out in one block, as a batch of an import holds its rows, for the encoder's
// tests.

#include <string>
#include <vector>

#include "odoo/xmlrpc_encode.hpp"

namespace qv::odoo::test {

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
