#include "odoo/xmlrpc_encode.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/value/json_write.hpp"

namespace qv::odoo {
namespace {

constexpr std::string_view kCellOpen = "<value><string>";
constexpr std::string_view kCellClose = "</string></value>";
constexpr std::string_view kRowOpen = "<value><array><data>";
constexpr std::string_view kRowClose = "</data></array></value>";

// The three bytes the encoder escapes; '<' and '>' differ only in the bit 0x02.
constexpr bool is_markup(char c) { return c == '&' || (c | 0x02) == '>'; }

// What escaping adds to a text's length: "&amp;" for '&', "&lt;" and "&gt;" for the others.
constexpr std::size_t growth_of(char c) { return c == '&' ? 4 : 3; }

constexpr std::string_view entity_of(char c) { return c == '&' ? "&amp;" : c == '<' ? "&lt;" : "&gt;"; }

// The first markup byte in [p, end), or end. Looks at sixteen bytes at a time where SSE2
// is there, and eight elsewhere and for the last bytes: texts that need no escaping,
// nearly all of them, then cost a fraction of a byte-by-byte look.
const char* find_markup(const char* p, const char* const end) {
#if defined(__SSE2__)
  const __m128i ampersand = _mm_set1_epi8('&');
  const __m128i greater = _mm_set1_epi8('>');
  const __m128i less_bit = _mm_set1_epi8(0x02);
  for (; end - p >= 16; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hits =
        _mm_or_si128(_mm_cmpeq_epi8(bytes, ampersand), _mm_cmpeq_epi8(_mm_or_si128(bytes, less_bit), greater));
    if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits)); mask != 0) {
      return p + std::countr_zero(mask);
    }
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighs = 0x8080808080808080;
    // Flags each zero byte of x; a byte above a zero one may be flagged too, never one below,
    // so the lowest flag is exact.
    const auto zero_bytes = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
    for (; end - p >= 8; p += 8) {
      std::uint64_t word;
      std::memcpy(&word, p, sizeof word);
      const std::uint64_t found =
          zero_bytes(word ^ (kOnes * '&')) | zero_bytes((word | (kOnes * 0x02)) ^ (kOnes * '>'));
      if (found != 0) return p + std::countr_zero(found) / 8;
    }
  }
  while (p != end && !is_markup(*p)) ++p;
  return p;
}

char* put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

template <class Integer>
void append_integer(std::string& out, Integer number) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  out.append(digits, end);
}

void append_cells(std::string& out, const Row& cells) {
  for (const std::string& cell : cells) {
    out.append(kCellOpen);
    append_escaped_xml_text(out, cell);
    out.append(kCellClose);
  }
}

// Escaping only ever grows a text, so the unescaped sizes give a lower bound that is exact
// for the usual cell without markup characters.
std::size_t cells_size(const Row& cells) {
  std::size_t size = 0;
  for (const std::string& cell : cells) size += kCellOpen.size() + cell.size() + kCellClose.size();
  return size;
}

// A Rows read as a RowsView is, without the view's call per cell.
struct PlainRows {
  const Rows& rows;
  [[nodiscard]] std::size_t size() const { return rows.size(); }
  [[nodiscard]] std::size_t cell_count(std::size_t row) const { return rows[row].size(); }
  [[nodiscard]] std::string_view cell(std::size_t row, std::size_t column) const { return rows[row][column]; }
};

template <class Table>
void append_table(std::string& out, const Table& rows, std::size_t room_after) {
  const std::size_t row_count = rows.size();
  std::size_t size = 0;
  for (std::size_t row = 0; row < row_count; ++row) {
    const std::size_t cell_count = rows.cell_count(row);
    size += kRowOpen.size() + kRowClose.size() + cell_count * (kCellOpen.size() + kCellClose.size());
    for (std::size_t column = 0; column < cell_count; ++column) size += rows.cell(row, column).size();
  }
  out.reserve(out.size() + size + room_after);
  for (std::size_t row = 0; row < row_count; ++row) {
    out.append(kRowOpen);
    const std::size_t cell_count = rows.cell_count(row);
    for (std::size_t column = 0; column < cell_count; ++column) {
      out.append(kCellOpen);
      append_escaped_xml_text(out, rows.cell(row, column));
      out.append(kCellClose);
    }
    out.append(kRowClose);
  }
}

// Most cells are shorter than this: their text is copied as a block of this fixed size
// (the bytes past the text are overwritten by what follows it), one or two vector moves
// instead of a call to memcpy for a length that changes from cell to cell.
constexpr std::size_t kShortText = 32;

// Copies [text, text + length) to `out`, which has kShortText bytes of room past the
// text's end; the block's text goes on to `text_end`.
char* put_text(char* out, const char* text, std::size_t length, const char* text_end) {
  if (length <= kShortText && static_cast<std::size_t>(text_end - text) >= kShortText) {
    std::memcpy(out, text, kShortText);
  } else {
    std::memcpy(out, text, length);
  }
  return out + length;
}

}  // namespace

// A packed table is sized in one pass over its block and written straight into memory:
// tags and cells copied one after another, and the block searched for markup once, from
// one markup byte to the next, so a cell without any is copied whole.
PackedRowsText::PackedRowsText(const PackedRows& rows) : rows_(rows) {
  const char* const text = rows.text.data();
  const char* const text_end = text + rows.text.size();
  size_ = rows.row_ends.size() * (kRowOpen.size() + kRowClose.size()) +
          rows.cell_ends.size() * (kCellOpen.size() + kCellClose.size()) + rows.text.size();
  first_markup_ = find_markup(text, text_end);
  for (const char* p = first_markup_; p != text_end; p = find_markup(p + 1, text_end)) size_ += growth_of(*p);
}

static_assert(PackedRowsText::kSpill == kShortText);

char* PackedRowsText::write(char* at) const {
  const char* const text = rows_.text.data();
  const char* const text_end = text + rows_.text.size();
  const char* markup = first_markup_;
  std::size_t cell = 0;
  const char* begin = text;
  for (const std::size_t row_end : rows_.row_ends) {
    at = put(at, kRowOpen);
    for (; cell < row_end; ++cell) {
      at = put(at, kCellOpen);
      const char* const end = text + rows_.cell_ends[cell];
      for (; markup < end; markup = find_markup(markup + 1, text_end)) {
        at = put_text(at, begin, static_cast<std::size_t>(markup - begin), text_end);
        at = put(at, entity_of(*markup));
        begin = markup + 1;
      }
      at = put_text(at, begin, static_cast<std::size_t>(end - begin), text_end);
      begin = end;
      at = put(at, kCellClose);
    }
    at = put(at, kRowClose);
  }
  return at;
}

namespace {

void append_packed(std::string& out, const PackedRows& rows, std::size_t room_after) {
  const PackedRowsText packed(rows);
  const std::size_t size = packed.size();
  // The string is written kSpill bytes longer, for the last text's fixed-size copy, and
  // then cut to its size.
  out.reserve(out.size() + size + std::max(room_after, PackedRowsText::kSpill));
  // The lengths are computed here, not taken from the size handed in: g++ 12 hands in the
  // capacity when the string grows.
  const std::size_t written = out.size() + size;
  out.resize_and_overwrite(written + PackedRowsText::kSpill, [&](char* base, std::size_t) {
    packed.write(base + written - size);
    return written;
  });
}

void append_value(std::string& out, const Value& value);

void append_items(std::string& out, const Array& items) {
  for (const Value& item : items) {
    out.append("<value>");
    append_value(out, item);
    out.append("</value>");
  }
}

void append_value(std::string& out, const Value& value) {
  switch (value.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded: out.append("<boolean>0</boolean>"); return;
    case Value::value_t::boolean:
      out.append(value.get<bool>() ? "<boolean>1</boolean>" : "<boolean>0</boolean>");
      return;
    case Value::value_t::number_integer:
      out.append("<int>");
      append_integer(out, value.get<std::int64_t>());
      out.append("</int>");
      return;
    case Value::value_t::number_unsigned: {
      const auto number = value.get<std::uint64_t>();
      // XML-RPC has no unsigned type: what does not fit a signed 64-bit int travels as a
      // double element that still carries every digit.
      const bool fits = number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
      out.append(fits ? "<int>" : "<double>");
      append_integer(out, number);
      out.append(fits ? "</int>" : "</double>");
      return;
    }
    case Value::value_t::number_float:
      out.append("<double>");
      out.append(json::double_text(value.get<double>()));
      out.append("</double>");
      return;
    case Value::value_t::string:
      out.append("<string>");
      append_escaped_xml_text(out, value.get_ref<const std::string&>());
      out.append("</string>");
      return;
    case Value::value_t::array:
    case Value::value_t::binary:
      out.append("<array><data>");
      if (value.is_array()) append_items(out, value.get_ref<const Array&>());
      out.append("</data></array>");
      return;
    case Value::value_t::object:
      out.append("<struct>");
      for (const auto& [key, member] : value.get_ref<const Object&>()) {
        out.append("<member><name>");
        append_escaped_xml_text(out, key);
        out.append("</name><value>");
        append_value(out, member);
        out.append("</value></member>");
      }
      out.append("</struct>");
      return;
  }
}

}  // namespace

void append_escaped_xml_text(std::string& out, std::string_view text) {
  const char* run = text.data();
  const char* const end = text.data() + text.size();
  for (const char* p = find_markup(run, end); p != end; p = find_markup(run, end)) {
    out.append(run, p);
    out.append(entity_of(*p));
    run = p + 1;
  }
  out.append(run, end);
}

std::string escape_xml_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped_xml_text(out, text);
  return out;
}

std::string value_to_xmlrpc(Value value) {
  std::string out;
  append_value(out, value);
  return out;
}

std::string encode_array_items(Array items) {
  std::string out;
  append_items(out, items);
  return out;
}

std::string encode_row_cells(const Row& cells) {
  std::string out;
  out.reserve(cells_size(cells));
  append_cells(out, cells);
  return out;
}

void append_rows(std::string& out, RowsView rows, std::size_t room_after) {
  if (const PackedRows* packed = rows.packed_rows()) return append_packed(out, *packed, room_after);
  if (const Rows* plain = rows.plain_rows()) return append_table(out, PlainRows{*plain}, room_after);
  append_table(out, rows, room_after);
}

void append_rows(std::string& out, const Rows& rows) { append_rows(out, RowsView(rows)); }

std::string encode_rows(const Rows& rows) {
  std::string out;
  append_rows(out, rows);
  return out;
}

void append_field_names(std::string& out, const std::vector<std::string>& names) {
  out.reserve(out.size() + cells_size(names));
  append_cells(out, names);
}

std::string encode_field_names(const std::vector<std::string>& names) {
  std::string out;
  append_field_names(out, names);
  return out;
}

}  // namespace qv::odoo
