/*
 * Turns a sheet part's XML into a stream of typed cells. SheetHandler receives start, end and text
 * events from stream_part and walks a fixed path of states from the root through sheetData, row
 * and c down to the value, skipping every other subtree by depth. Each row and cell gets a
 * position, either from its r attribute or by counting on from the one before it. When a cell
 * closes, its collected value is typed by t (and, for numbers, by the style's format class) and
 * handed to the sink. One Cell object is reused for every cell, so fields a case does not set keep
 * their earlier values.
 */
#include "platform/xlsx/sheet_cells.hpp"

#include <charconv>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <locale.h>
#include <span>
#include <string_view>

#include "platform/xlsx/rich_text.hpp"
#include "platform/xlsx/xml_part.hpp"

namespace qv::xlsx {

// Accepts letters and then digits, nothing else. Up to three letters form a base-26 column counted
// from 1, and up to seven digits form the row; both become zero-based. For "AB12", A gives 1 and B
// gives 1 * 26 + 2 = 28, the row is 12, so position becomes {11, 27}. A "$", a space or a missing
// part returns false and leaves position as it was.
bool parse_cell_reference(std::string_view reference, CellPosition& position) {
  const char* p = reference.data();
  const char* const end = p + reference.size();
  std::uint32_t column = 0;
  int letters = 0;
  for (; p < end; ++p) {
    // Setting bit 0x20 folds A-Z onto a-z. Every other byte gives 26 or more after 'a' is
    // subtracted, because values below 'a' wrap around as unsigned, so the first non-letter ends
    // the loop.
    const unsigned letter = (static_cast<unsigned char>(*p) | 0x20u) - 'a';  // either case
    if (letter >= 26) break;
    // Three letters reach at most 18278 (ZZZ), so column cannot overflow; max_columns decides the
    // real limit after the loop.
    if (++letters > 3) return false;
    column = column * 26 + letter + 1;
  }
  if (letters == 0 || column > max_columns) return false;
  std::uint32_t row = 0;
  int digits = 0;
  for (; p < end; ++p) {
    const unsigned digit = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
    if (digit > 9) return false;
    // Seven digits keep row below 10^7, far from overflowing uint32_t; max_rows bounds it after
    // the loop.
    if (++digits > 7) return false;
    row = row * 10 + digit;
  }
  // Row 0 and an empty digit part are rejected here, so the subtractions below cannot wrap.
  if (digits == 0 || row == 0 || row > max_rows) return false;
  position = {row - 1, column - 1};
  return true;
}

namespace detail {
namespace {

using Attributes = std::span<const Attribute>;

// A decimal number beyond a double's range (an infinity), or so small that from_chars gives
// up on it although it may still be a subnormal double: strtod in the "C" locale decides,
// whatever locale the process runs in.
double beyond_double(std::string_view text) {
  // Created once, on first use, and kept for the life of the process. With it, strtod_l reads "."
  // as the decimal point even when the process locale uses ",".
  static const locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  // strtod_l needs a terminated string and the view is not terminated, so the text is copied.
  const std::string terminated(text);
  return strtod_l(terminated.c_str(), nullptr, c_locale);
}

// A number as the sheet stores it: the whole text must be one decimal (or inf/nan) number,
// an optional leading "+" allowed. Magnitudes beyond a double become infinities or zero.
bool parse_number(std::string_view text, double& out) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  // from_chars accepts a leading "-" but not "+", so one "+" is stripped here; "+-1" and "++1" are
  // refused rather than read as signed numbers.
  if (begin != end && *begin == '+') {
    ++begin;
    if (begin != end && (*begin == '+' || *begin == '-')) return false;
  }
  if (begin == end) return false;
  // Exponents and the inf and nan spellings are accepted. stop must reach end, so trailing text
  // such as "12px" makes the whole text fail.
  const auto [stop, error] = std::from_chars(begin, end, out);
  if (stop != end) return false;
  // On result_out_of_range, from_chars leaves out unchanged, so strtod_l supplies the value:
  // "1e400" gives infinity, and "1e-320" gives a subnormal or zero.
  if (error == std::errc::result_out_of_range) {
    out = beyond_double(std::string_view(begin, static_cast<std::size_t>(end - begin)));
    return true;
  }
  return error == std::errc{};
}

constexpr std::string_view main_namespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view strict_namespace = "http://purl.oclc.org/ooxml/spreadsheetml/main";

// none means the cell had no t attribute. unknown is any t value not listed, and it fails the
// sheet when that cell ends.
enum class CellType : std::uint8_t { none, number, shared, formula_text, inline_text, boolean, error, date, unknown };

CellType cell_type_of(std::string_view t) {
  if (t == "s") return CellType::shared;
  if (t == "n") return CellType::number;
  if (t == "str") return CellType::formula_text;
  if (t == "inlineStr") return CellType::inline_text;
  if (t == "b") return CellType::boolean;
  if (t == "e") return CellType::error;
  if (t == "d") return CellType::date;
  return CellType::unknown;
}

// Only <sheetData>/<row>/<c> and the value inside each cell are looked at; every other
// subtree is skipped by counting its depth, so nesting costs no memory in here and no
// handler recurses.
struct SheetHandler final : PartHandler {
  // document is the state before the root element; each later state names the element the handler
  // is inside.
  enum class State : std::uint8_t { document, root, sheet_data, row, cell, value, inline_string };

  const SharedStrings* strings = nullptr;
  const std::vector<FormatClass>* cell_formats = nullptr;
  const CellSink* sink = nullptr;

  State state = State::document;
  // Depth inside a skipped element: 1 on the element itself, more for elements nested in it. While
  // it is nonzero, every event is ignored.
  std::uint64_t skip = 0;

  std::int64_t row_index = -1;    // the current <row>
  std::uint32_t last_row = 0;     // of the previous <c>, for cells without a reference
  std::int64_t last_column = -1;  // -1 before the first cell of a row
  CellPosition position{};
  CellType type = CellType::none;
  std::uint32_t style = 0;
  bool has_value = false;
  bool has_inline = false;
  std::string value;
  std::string inline_value;
  RichText inline_text;  // inside <is>
  Cell cell;
  const char* sheet_namespace = nullptr;  // the address of the namespace last found to be ours

  // Elements of the sheet's own vocabulary (or of no namespace, as some writers leave them);
  // a foreign element with the same local name (an extension inside a row, say) is skipped.
  // Namespace names keep one address for the part, so one comparison by address suffices.
  bool is_sheet_namespace(std::string_view ns) {
    // An empty namespace counts as the sheet's own. The address comparison is the fast path for
    // each element after the first one matched by text.
    if (ns.empty() || ns.data() == sheet_namespace) return true;
    if (ns != main_namespace && ns != strict_namespace) return false;
    sheet_namespace = ns.data();
    return true;
  }

  void start(std::string_view ns, std::string_view local, Attributes attributes) override {
    if (skip != 0) {
      ++skip;
      return;
    }
    // The root element is taken whatever its name or namespace.
    if (state == State::document) {
      state = State::root;
      return;
    }
    if (is_sheet_namespace(ns)) {
      switch (state) {
        case State::root:
          if (local == "sheetData") {
            state = State::sheet_data;
            return;
          }
          break;
        case State::sheet_data:
          if (local == "row") return start_row(attributes);
          break;
        case State::row:
          if (local == "c") return start_cell(attributes);
          break;
        case State::cell:
          if (local == "v") {
            state = State::value;
            has_value = true;
            value.clear();
            return;
          }
          if (local == "is") {
            state = State::inline_string;
            has_inline = true;
            inline_value.clear();
            inline_text.begin();
            return;
          }
          break;
        case State::inline_string:
          // Elements inside <is> are tracked by inline_text; any it does not accept are skipped
          // like any other.
          if (inline_text.open(local)) return;
          break;
        default: break;
      }
    }
    // Reached by every element not expected in the current state, including an element of another
    // namespace with an expected name.
    skip = 1;
  }

  void end() override {
    // The end of a skipped element brings skip back to 0 without touching state.
    if (skip != 0) {
      --skip;
      return;
    }
    switch (state) {
      case State::value: state = State::cell; break;
      case State::inline_string:
        // Only when close() returns true does the state go back to cell.
        if (inline_text.close()) state = State::cell;
        break;
      case State::cell:
        // The cell is typed and delivered at its end tag, once both <v> and <is> have been seen,
        // in whatever order they came.
        state = State::row;
        finish_cell();
        break;
      case State::row: state = State::sheet_data; break;
      case State::sheet_data: state = State::root; break;
      // The root's end returns the state to document.
      default: state = State::document; break;
    }
  }

  void text(std::string_view text) override {
    if (skip != 0) return;
    // Text can arrive in several pieces, so it is appended; value was cleared when <v> began.
    if (state == State::value) value.append(text);
    else if (state == State::inline_string && inline_text.in_text()) inline_value.append(text);
  }

  void start_row(Attributes attributes) {
    state = State::row;
    // A row without r follows the previous row. The first such row is 0, since row_index starts at
    // -1; with r="5" the row becomes 4.
    std::int64_t next = row_index + 1;
    if (const auto r = attribute_value(attributes, "r")) {
      std::uint32_t number = 0;
      if (!parse_unsigned(*r, number) || number == 0 || number > max_rows)
        return stop("invalid row number " + std::string(*r));
      next = static_cast<std::int64_t>(number) - 1;
    }
    // Also covers rows without r: a bare row after the last allowed row would step past max_rows.
    if (next >= static_cast<std::int64_t>(max_rows)) return stop("too many rows");
    row_index = next;
    // Cells without r in this row start at (row, 0).
    last_row = static_cast<std::uint32_t>(row_index);
    last_column = -1;
  }

  void start_cell(Attributes attributes) {
    state = State::cell;
    // The handler is reused for every cell, so each per-cell field is reset here.
    type = CellType::none;
    style = 0;
    has_value = false;
    has_inline = false;
    bool referenced = false;
    for (const auto& a : attributes) {
      if (!a.ns.empty() || a.local.size() != 1) continue;  // r, s and t: one letter, no namespace
      switch (a.local[0]) {
        case 'r':
          if (!parse_cell_reference(a.value, position)) return stop("invalid cell reference " + std::string(a.value));
          referenced = true;
          break;
        case 's':
          // An unreadable style falls back to cell format 0 instead of failing.
          if (!parse_unsigned(a.value, style)) style = 0;
          break;
        // An unknown t does not stop the read here; finish_cell fails it when the cell ends.
        case 't': type = cell_type_of(a.value); break;
        default: break;
      }
    }
    // A cell without r goes right after the previous cell, in that cell's row: after r="C3", a
    // bare <c> becomes D3, {2, 3}. last_row follows referenced cells too, so it can differ from
    // row_index.
    if (!referenced) {
      const std::int64_t column = last_column + 1;
      if (column >= static_cast<std::int64_t>(max_columns)) return stop("too many columns");
      position = {last_row, static_cast<std::uint32_t>(column)};
    }
    last_row = position.row;
    last_column = position.column;
  }

  void deliver() { (*sink)(position, cell); }

  FormatClass style_format() const {
    // A style index beyond the table counts as a plain number. When the workbook has no styles
    // part, every style does.
    return style < cell_formats->size() ? (*cell_formats)[style] : FormatClass::number;
  }

  void deliver_number(double number) {
    cell.format = style_format();
    // Any format class other than number marks the value as a date or time serial.
    cell.kind = cell.format == FormatClass::number ? CellKind::number : CellKind::date_time;
    cell.number = number;
    cell.text = {};
    deliver();
    // Reset so that later cells whose cases do not set format do not carry a date class over.
    cell.format = FormatClass::number;
  }

  void deliver_text(CellKind kind, std::string_view text) {
    cell.kind = kind;
    cell.text = text;
    deliver();
  }

  void finish_cell() {
    if (stopped()) return;
    double number = 0;
    switch (type) {
      case CellType::shared: {
        // A shared cell without <v> delivers nothing.
        if (!has_value) return;
        std::uint64_t index = 0;
        // The index is checked against size(), which also counts the strings past the bound.
        if (!parse_unsigned(value, index) || index >= strings->size())
          return stop("invalid shared string index " + value);
        cell.shared_string = static_cast<std::size_t>(index);
        // A string past held() is delivered with empty text; shared_string carries its index so
        // the text can still be found.
        deliver_text(CellKind::text, index < strings->held() ? strings->at(index) : std::string_view());
        // Reset so no later cell carries this index.
        cell.shared_string = no_shared_string;
        return;
      }
      case CellType::inline_text:
        // <is> is preferred over <v> when both are present.
        if (has_inline) return deliver_text(CellKind::text, inline_value);
        if (has_value) return deliver_text(CellKind::text, value);
        return;
      case CellType::formula_text:
        if (!has_value) return;
        // A formula's text result that reads as a number is delivered as a number, without
        // consulting the style's format class.
        if (parse_number(value, number)) {
          cell.kind = CellKind::number;
          cell.number = number;
          cell.text = {};
          return deliver();
        }
        return deliver_text(CellKind::text, value);
      case CellType::boolean:
        if (!has_value) return;
        cell.kind = CellKind::boolean;
        // Anything but "0" counts as true, including an empty value.
        cell.boolean = value != "0";
        cell.text = {};
        return deliver();
      case CellType::error:
        if (!has_value) return;
        return deliver_text(CellKind::error, value);
      case CellType::date:
        if (!has_value) return;
        // The text of a d cell is passed on unparsed.
        return deliver_text(CellKind::iso_date_time, value);
      case CellType::number:
        // An empty <v/> on a number cell is skipped rather than failed.
        if (!has_value || value.empty()) return;
        if (!parse_number(value, number)) return stop("invalid number " + value);
        return deliver_number(number);
      case CellType::none:
        if (!has_value) return;
        // With no t, the value becomes a number when it parses as one, and text otherwise.
        if (parse_number(value, number)) return deliver_number(number);
        return deliver_text(CellKind::text, value);
      case CellType::unknown: return stop("unknown cell type");
    }
  }
};

}  // namespace

// The context is referred to, not copied, so its strings and formats must outlive the call.
// date1904 is set once on the reused Cell.
Result<void> read_sheet_cells(zip_t* archive, const std::string& part, const SheetContext& context,
                              const CellSink& sink) {
  SheetHandler handler;
  handler.strings = &context.strings;
  handler.cell_formats = &context.cell_formats;
  handler.cell.date1904 = context.date1904;
  handler.sink = &sink;
  return stream_part(archive, part, handler);
}

}  // namespace detail
}  // namespace qv::xlsx
