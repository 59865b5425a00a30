#include "lib/file_sources.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "platform/value/json_write.hpp"
#include "platform/value/text.hpp"

namespace qv {
namespace {

constexpr const char* cannot_open_text = "Cannot open Excel file";
constexpr const char* no_sheets_text = "No sheets found";
constexpr const char* reading_worksheet_text = "Error reading worksheet";
constexpr const char* empty_sheet_text = "Excel file is empty";

struct ChosenSheet {
  xlsx::Workbook workbook;
  std::string name;
};

// A pass that only scans the sheet opens it with xlsx::StringTable::counted: it needs no
// more than the header row's texts, and so stays small however large the table; a pass
// over the rows holds the whole table.
Result<ChosenSheet> open_sheet(const std::string& path, const std::optional<std::string>& sheet,
                               xlsx::StringTable table) {
  auto workbook = xlsx::Workbook::open(path, table);
  if (!workbook) return fail(cannot_open_text, std::move(workbook.error()));
  std::string name;
  if (sheet) {
    name = *sheet;
  } else {
    if (workbook->sheets().empty()) return fail(no_sheets_text);
    name = workbook->sheets().front().name;
  }
  return ChosenSheet{std::move(*workbook), std::move(name)};
}

}  // namespace

// The used range and the cells of its first row, found in one pass over the sheet. Only the
// cells of the lowest row seen so far are kept, so the pass holds a row, not the sheet.
// Outside the anonymous namespace because SheetScanMemo keeps one.
struct SheetScan {
  std::uint32_t first_row = 0;
  std::uint32_t last_row = 0;
  std::uint32_t first_column = 0;
  std::uint32_t last_column = 0;
  // By column; a later cell at the same place replaces an earlier one, as when the sheet is
  // laid out, so this holds at most one text per column. A shared string's text is looked
  // up once the pass is over (header_texts), as the workbook may not hold it.
  struct FirstRowCell {
    std::string text;
    std::size_t shared_string = xlsx::no_shared_string;
  };
  std::map<std::uint32_t, FirstRowCell> first_row_cells;
  bool rows_in_order = true;              // no cell came after a cell of a lower row
  std::size_t shared_strings_needed = 0;  // one past the highest index a cell refers to

  [[nodiscard]] std::uint32_t width() const { return last_column - first_column + 1; }
};

namespace {

Result<SheetScan> scan_sheet(ChosenSheet& chosen) {
  SheetScan scan;
  bool any = false;
  std::uint32_t previous_row = 0;
  auto read = chosen.workbook.read_cells(chosen.name, [&](xlsx::CellPosition at, const xlsx::Cell& cell) {
    if (!any) {
      any = true;
      scan.first_row = scan.last_row = at.row;
      scan.first_column = scan.last_column = at.column;
    } else {
      if (at.row < previous_row) scan.rows_in_order = false;
      scan.last_row = std::max(scan.last_row, at.row);
      scan.first_column = std::min(scan.first_column, at.column);
      scan.last_column = std::max(scan.last_column, at.column);
      if (at.row < scan.first_row) {
        scan.first_row = at.row;
        scan.first_row_cells.clear();
      }
    }
    previous_row = at.row;
    if (cell.shared_string != xlsx::no_shared_string)
      scan.shared_strings_needed = std::max(scan.shared_strings_needed, cell.shared_string + 1);
    if (at.row == scan.first_row) {
      SheetScan::FirstRowCell& kept = scan.first_row_cells[at.column];
      kept.shared_string = cell.shared_string;
      if (cell.shared_string == xlsx::no_shared_string) kept.text = cell_text(cell);
      else kept.text.clear();
    }
  });
  if (!read) return fail(reading_worksheet_text, std::move(read.error()));
  if (!any) return fail(empty_sheet_text);
  return scan;
}

// The keyed digest of the chosen sheet's part as stored: the keyed hash of each piece,
// folded in order by a step that is one-to-one in the digest so far and in the piece's hash,
// so that a piece changed anywhere changes the digest unless its keyed hash collides. None
// for a sheet whose part gives nothing to compare (a chart sheet) or cannot be read: a scan
// then says what it says of that sheet.
std::optional<std::uint64_t> stored_digest(const ChosenSheet& chosen, const SheetScanMemo& memo) {
  std::uint64_t digest = 0;
  const auto read = chosen.workbook.read_stored_sheet(
      chosen.name, [&](std::string_view piece) { digest = (digest ^ memo.hash(piece)) * 0x9E3779B97F4A7C15ULL + 1; });
  if (!read || !*read) return std::nullopt;
  return digest;
}

}  // namespace

struct SheetScanMemo::Kept {
  SheetScan scan;
  std::uint64_t digest = 0;
};

SheetScanMemo::SheetScanMemo() = default;
SheetScanMemo::~SheetScanMemo() = default;

namespace {

// The scan of the chosen sheet: the memo's, when it holds one of this very part and the
// table the sheet refers to is still large enough, else a new one.
Result<SheetScan> scan_or_recall(ChosenSheet& chosen, const SheetScanMemo* memo) {
  if (memo != nullptr && memo->kept) {
    const auto digest = stored_digest(chosen, *memo);
    if (digest && *digest == memo->kept->digest &&
        memo->kept->scan.shared_strings_needed <= chosen.workbook.shared_string_count())
      return memo->kept->scan;
  }
  return scan_sheet(chosen);
}

Result<std::vector<std::string>> header_texts(const ChosenSheet& chosen, const SheetScan& scan) {
  std::vector<std::string> headers(scan.width());
  std::vector<std::size_t> shared;
  std::vector<std::size_t> shared_columns;
  for (const auto& [column, cell] : scan.first_row_cells) {
    if (cell.shared_string == xlsx::no_shared_string) {
      headers[column - scan.first_column] = cell.text;
    } else {
      shared.push_back(cell.shared_string);
      shared_columns.push_back(column - scan.first_column);
    }
  }
  if (shared.empty()) return headers;
  auto texts = chosen.workbook.shared_string_texts(shared);
  if (!texts) return fail(reading_worksheet_text, std::move(texts.error()));
  for (std::size_t i = 0; i < shared.size(); ++i) headers[shared_columns[i]] = std::move((*texts)[i]);
  return headers;
}

// A date-time serial as its calendar text under a date or date-and-time format, else (a time,
// a duration, no calendar date) the serial in plain decimal.
std::string date_time_text(const xlsx::Cell& cell) {
  std::optional<std::string> date;
  if (cell.format == xlsx::FormatClass::date || cell.format == xlsx::FormatClass::date_time)
    date = xlsx::serial_date_text(cell.number, cell.date1904, cell.format == xlsx::FormatClass::date_time);
  return date ? std::move(*date) : text::plain_double_text(cell.number);
}

// One write and a flush, so the line never interleaves with other output.
void write_detected_headers(const std::vector<std::string>& headers) {
  const std::string line = "📝 Detected Headers: " + text::debug_list(headers) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

// Lays out the rows after the header row one at a time, top to bottom, into a `Layout`:
// each cell is set at its column of the used range, each row handed out once complete (an
// empty one for a row without cells), then cleared for the next.
template <class Layout>
class RowBuilder {
 public:
  RowBuilder(const SheetScan& scan, Layout& layout) : scan_(scan), layout_(layout), next_row_(scan.first_row + 1) {}

  void add(xlsx::CellPosition at, const xlsx::Cell& cell) {
    // Cells outside the range found by the first pass (a file changed in between) are dropped.
    if (at.row <= scan_.first_row || at.row > scan_.last_row) return;
    if (at.column < scan_.first_column || at.column > scan_.last_column) return;
    if (filling_ && at.row != current_row_) {
      if (at.row < current_row_) return;
      flush();
    }
    if (!filling_) {
      deliver_empty_rows_before(at.row);
      filling_ = true;
      current_row_ = at.row;
    }
    layout_.set(at.column - scan_.first_column, cell);
  }

  void finish() {
    if (filling_) flush();
    deliver_empty_rows_before(scan_.last_row + 1);
  }

 private:
  void flush() {
    layout_.deliver();
    layout_.clear();
    filling_ = false;
    next_row_ = current_row_ + 1;
  }

  void deliver_empty_rows_before(std::uint32_t row) {
    for (; next_row_ < row; ++next_row_) layout_.deliver();
  }

  const SheetScan& scan_;
  Layout& layout_;
  std::uint32_t next_row_;  // the next row to deliver
  std::uint32_t current_row_ = 0;
  bool filling_ = false;
};

// A row object whose keys are made once: each column's cell lands in its header's member
// only when the column is the rightmost with that header, which is the member's final value
// when the row is laid out left to right.
class ObjectLayout {
 public:
  ObjectLayout(const std::vector<std::string>& headers, const std::function<void(const Value& row)>& on_row)
      : on_row_(on_row), row_(Value::object()) {
    for (const auto& header : headers) row_[header] = nullptr;
    std::map<std::string_view, std::size_t> rightmost;
    for (std::size_t i = 0; i < headers.size(); ++i) rightmost[headers[i]] = i;
    slots_.resize(headers.size(), nullptr);
    for (const auto& [header, column] : rightmost) slots_[column] = &row_[std::string(header)];
  }

  void set(std::size_t column, const xlsx::Cell& cell) {
    if (Value* slot = slots_[column]) {
      *slot = cell_value(cell);
      touched_.push_back(slot);
    }
  }
  void deliver() { on_row_(row_); }
  void clear() {
    for (Value* slot : touched_) *slot = nullptr;
    touched_.clear();
  }

 private:
  const std::function<void(const Value& row)>& on_row_;
  Value row_;
  std::vector<Value*> slots_;  // by column of the range; null where a column to the right wins
  std::vector<Value*> touched_;
};

// The row texts of the asked columns, each name fed by the rightmost column with that
// header, as the row object's member is.
class CellsLayout {
 public:
  CellsLayout(const std::vector<std::string>& headers, const std::vector<std::string>& columns,
              const std::function<void(const RowCells& row)>& on_row)
      : on_row_(on_row),
        texts_(columns.size()),
        views_(columns.size()),
        booleans_(columns.size(), 0),
        slots_(headers.size()) {
    for (std::size_t slot = 0; slot < columns.size(); ++slot) {
      const auto rightmost = std::find(headers.rbegin(), headers.rend(), columns[slot]);
      if (rightmost != headers.rend()) slots_[static_cast<std::size_t>(headers.rend() - rightmost) - 1].push_back(slot);
    }
  }

  void set(std::size_t column, const xlsx::Cell& cell) {
    for (const std::size_t slot : slots_[column]) {
      texts_[slot] = row_cell_text(cell);
      booleans_[slot] = cell.kind == xlsx::CellKind::boolean ? 1 : 0;
      touched_.push_back(slot);
    }
  }
  void deliver() {
    for (std::size_t slot = 0; slot < texts_.size(); ++slot) views_[slot] = texts_[slot];
    on_row_(RowCells(views_, booleans_));
  }
  void clear() {
    for (const std::size_t slot : touched_) {
      texts_[slot].clear();
      booleans_[slot] = 0;
    }
    touched_.clear();
  }

 private:
  const std::function<void(const RowCells& row)>& on_row_;
  std::vector<std::string> texts_;  // by asked column
  std::vector<std::string_view> views_;
  std::vector<std::uint8_t> booleans_;
  std::vector<std::vector<std::size_t>> slots_;  // by column of the range: the asked columns it feeds
  std::vector<std::size_t> touched_;
};

// The rows of the chosen sheet, laid out into `layout` by a second pass over the sheet.
template <class Layout>
Result<void> lay_out_rows(ChosenSheet& chosen, const SheetScan& scan, Layout& layout) {
  RowBuilder<Layout> rows(scan, layout);
  Result<void> read;
  if (scan.rows_in_order) {
    read = chosen.workbook.read_cells(chosen.name,
                                      [&](xlsx::CellPosition at, const xlsx::Cell& cell) { rows.add(at, cell); });
  } else {
    // Rows out of document order are rare enough to be sorted in memory, as they come.
    struct KeptCell {
      xlsx::CellPosition at;
      xlsx::Cell cell;
      std::string text;  // what cell.text refers to once placed
    };
    std::vector<KeptCell> cells;
    read = chosen.workbook.read_cells(chosen.name, [&](xlsx::CellPosition at, const xlsx::Cell& cell) {
      if (at.row > scan.first_row) cells.push_back({at, cell, std::string(cell.text)});
    });
    if (read) {
      std::stable_sort(cells.begin(), cells.end(),
                       [](const KeptCell& a, const KeptCell& b) { return a.at.row < b.at.row; });
      for (auto& kept : cells) {
        kept.cell.text = kept.text;
        rows.add(kept.at, kept.cell);
      }
    }
  }
  if (!read) return fail(reading_worksheet_text, std::move(read.error()));
  rows.finish();
  return {};
}

// Opens and scans the sheet, writes the detected-headers line and lays the rows out into
// the layout that `make_layout` builds from the header texts.
template <class MakeLayout>
Result<void> pass_over_rows(const std::string& path, const std::optional<std::string>& sheet, MakeLayout make_layout,
                            const SheetScanMemo* memo = nullptr) {
  auto chosen = open_sheet(path, sheet, xlsx::StringTable::whole);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  // The first pass reads the whole sheet, so a part that fails anywhere fails here, before
  // any row has been handed out; a recalled scan read these very bytes.
  auto scan = scan_or_recall(*chosen, memo);
  if (!scan) return std::unexpected(std::move(scan.error()));
  auto headers = header_texts(*chosen, *scan);
  if (!headers) return std::unexpected(std::move(headers.error()));
  write_detected_headers(*headers);
  auto layout = make_layout(*headers);
  return lay_out_rows(*chosen, *scan, layout);
}

}  // namespace

bool is_csv_path(std::string_view path) {
  const std::string lower = text::to_lower(path);
  return lower.size() >= 4 && lower.ends_with(".csv");
}

Result<csv::Reader> open_csv_reader(const std::string& path) { return csv::Reader::open(path); }

std::string cell_text(const xlsx::Cell& cell) {
  switch (cell.kind) {
    case xlsx::CellKind::number:
    case xlsx::CellKind::date_time: return text::plain_double_text(cell.number);
    case xlsx::CellKind::integer: return std::to_string(cell.integer);
    case xlsx::CellKind::boolean: return cell.boolean ? "true" : "false";
    case xlsx::CellKind::text:
    case xlsx::CellKind::iso_date_time:
    case xlsx::CellKind::iso_duration:
    case xlsx::CellKind::error: return std::string(cell.text);
    case xlsx::CellKind::empty: break;
  }
  return {};
}

Value cell_value(const xlsx::Cell& cell) {
  switch (cell.kind) {
    case xlsx::CellKind::number: return std::isfinite(cell.number) ? Value(cell.number) : Value(nullptr);
    case xlsx::CellKind::integer:
      if (cell.integer >= 0) return Value(static_cast<std::uint64_t>(cell.integer));
      return Value(cell.integer);
    case xlsx::CellKind::text: return cell.text.empty() ? Value(nullptr) : Value(std::string(cell.text));
    case xlsx::CellKind::boolean: return Value(cell.boolean);
    case xlsx::CellKind::date_time: return Value(date_time_text(cell));
    case xlsx::CellKind::iso_date_time:
    case xlsx::CellKind::iso_duration:
    case xlsx::CellKind::error:
    case xlsx::CellKind::empty: break;
  }
  return Value(nullptr);
}

std::string row_cell_text(const xlsx::Cell& cell) {
  switch (cell.kind) {
    case xlsx::CellKind::number: {
      const double number = cell.number;
      if (!std::isfinite(number)) return {};  // a null row value
      if (number == 0) return "0";            // either sign
      if (number == std::trunc(number)) return text::plain_double_text(number);
      return json::number_text(Value(number));
    }
    case xlsx::CellKind::integer: return std::to_string(cell.integer);
    case xlsx::CellKind::text: return std::string(cell.text);
    case xlsx::CellKind::boolean: return cell.boolean ? "true" : "false";
    case xlsx::CellKind::date_time: return date_time_text(cell);
    case xlsx::CellKind::iso_date_time:
    case xlsx::CellKind::iso_duration:
    case xlsx::CellKind::error:
    case xlsx::CellKind::empty: break;
  }
  return {};
}

Result<std::vector<std::string>> list_sheet_names(const std::string& path) {
  auto workbook = xlsx::Workbook::open(path, xlsx::StringTable::counted);
  if (!workbook) return fail(cannot_open_text, std::move(workbook.error()));
  std::vector<std::string> names;
  names.reserve(workbook->sheets().size());
  for (const auto& sheet : workbook->sheets()) names.push_back(sheet.name);
  return names;
}

Result<std::vector<std::string>> read_sheet_headers(const std::string& path, const std::optional<std::string>& sheet) {
  auto chosen = open_sheet(path, sheet, xlsx::StringTable::counted);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  auto scan = scan_sheet(*chosen);
  if (!scan) return std::unexpected(std::move(scan.error()));
  return header_texts(*chosen, *scan);
}

Result<std::uint64_t> count_sheet_rows(const std::string& path, const std::optional<std::string>& sheet,
                                       SheetScanMemo* memo) {
  auto chosen = open_sheet(path, sheet, xlsx::StringTable::counted);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  // Taken before the scan, so that a part changed during it differs from the digest.
  std::optional<std::uint64_t> digest;
  if (memo != nullptr) {
    memo->kept.reset();
    digest = stored_digest(*chosen, *memo);
  }
  auto scan = scan_sheet(*chosen);
  if (!scan) return std::unexpected(std::move(scan.error()));
  auto headers = header_texts(*chosen, *scan);
  if (!headers) return std::unexpected(std::move(headers.error()));
  write_detected_headers(*headers);
  const auto count = static_cast<std::uint64_t>(scan->last_row - scan->first_row);
  if (digest) memo->kept = std::make_unique<SheetScanMemo::Kept>(SheetScanMemo::Kept{std::move(*scan), *digest});
  return count;
}

Result<void> for_each_sheet_row(const std::string& path, const std::optional<std::string>& sheet,
                                const std::function<void(const Value& row)>& on_row) {
  return pass_over_rows(path, sheet,
                        [&](const std::vector<std::string>& headers) { return ObjectLayout(headers, on_row); });
}

Result<void> for_each_sheet_row_cells(const std::string& path, const std::optional<std::string>& sheet,
                                      const std::vector<std::string>& columns,
                                      const std::function<void(const RowCells& row)>& on_row, SheetScanMemo* memo) {
  return pass_over_rows(
      path, sheet, [&](const std::vector<std::string>& headers) { return CellsLayout(headers, columns, on_row); },
      memo);
}

Result<std::vector<Value>> read_sheet_table(const std::string& path, const std::optional<std::string>& sheet) {
  std::vector<Value> table;
  auto read = for_each_sheet_row(path, sheet, [&](const Value& row) { table.push_back(row); });
  if (!read) return std::unexpected(std::move(read.error()));
  return table;
}

}  // namespace qv
