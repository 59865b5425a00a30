// The packed table's writer copies short texts as fixed-size blocks: texts of every length
// around that size, with markup at their start, middle and end, at the block's end and away
// from it, must come out exactly as each byte escaped in turn, with nothing after them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "odoo/xmlrpc_encode.hpp"
#include "packed_table.hpp"

namespace qv::odoo {
namespace {

using test::escaped_byte_by_byte;

std::string rows_by_hand(const Rows& rows) {
  std::string out;
  for (const Row& row : rows) {
    out += "<value><array><data>";
    for (const std::string& cell : row) out += "<value><string>" + escaped_byte_by_byte(cell) + "</string></value>";
    out += "</data></array></value>";
  }
  return out;
}

// A text of `length` bytes, cycling through letters, with `markup` put at `where`
// (0 for none, else its offset plus one).
std::string text_of(std::size_t length, std::size_t where, char markup) {
  std::string text;
  for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
  if (where > 0 && where <= length) text[where - 1] = markup;
  return text;
}

TEST(PackedRowsWriter, TextsOfEveryLengthAroundTheFixedCopy) {
  struct Shape {
    const char* name;
    std::size_t where;  // see text_of
    char markup;
  };
  const Shape shapes[] = {{"plain", 0, 0},
                          {"markup first", 1, '&'},
                          {"markup second", 2, '<'},
                          {"markup last of 31", 31, '>'},
                          {"markup last of 32", 32, '&'}};
  for (const Shape& shape : shapes) {
    for (std::size_t length = 0; length <= 70; ++length) {
      const std::string text = text_of(length, shape.where, shape.markup);
      // The text alone (the block's end right after it), before a short last cell, after a
      // long first one, and twice in a row.
      const std::vector<Rows> tables = {
          {{text}},
          {{text, "z"}},
          {{std::string(40, 'q'), text}, {"x"}},
          {{text, text}, {text}},
      };
      for (const Rows& rows : tables) {
        const test::PackedTable table(rows);
        std::string written = "head|";
        append_rows(written, table.view(), 9);
        EXPECT_EQ(written, "head|" + rows_by_hand(rows)) << shape.name << ", length " << length;
      }
    }
  }
}

}  // namespace
}  // namespace qv::odoo
